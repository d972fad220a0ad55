// The facts of the library's names as the installed headers alone give them.
#include "zobekrun/zobekrun.h"

#include "api_facts.h"

namespace zbk::test {
ZBK_API_FACTS(public_api_facts)
}  // namespace zbk::test
