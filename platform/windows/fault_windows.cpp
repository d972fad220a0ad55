// Faults on Windows: structured exceptions. A raised code is continuable
// (flags 0, no arguments); processor traps arrive as EXCEPTION_FLT_* from the
// system itself.
#include "platform/fault.h"

#include <windows.h>

namespace zbk {

void fault_raise(uint32_t code) { RaiseException(static_cast<DWORD>(code), 0, 0, nullptr); }

}  // namespace zbk
