// The module's two exported entry points.
//
// Load-time entry: Linux has none of its own. The module defines no
// constructors and no load-time code of any kind (every record is
// constant-initialised), so loading it runs nothing of the module's. The
// Windows library entry, which only reports success, lives with the Windows
// platform files.
#include <cstring>

#include "module/host_services.h"
#include "module/records.h"
#include "platform/export.h"

// Binds the module to its host: keeps the context (replacing any earlier one)
// and returns the image information. The second argument is not used.
extern "C" ZBK_EXPORT const zbk::image_information* mcn_main(zbk::host_context* context, int64_t unused) {
  (void)unused;
  zbk::host_bind(context);
  return &zbk::image_info;
}

// Copies the 208 bytes of the version record into the caller's buffer, which
// may have any alignment. Needs no binding. Returns 0.
extern "C" ZBK_EXPORT int64_t qzvercn1(void* buffer) {
  std::memcpy(buffer, &zbk::version_info, sizeof zbk::version_info);
  return 0;
}
