#include "module/catalogue.h"

namespace zbk {

void* catalogue_query(int32_t) { return nullptr; }

}  // namespace zbk
