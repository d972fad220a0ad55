// The function catalogue: what the module offers its host.
#pragma once

#include <cstdint>

namespace zbk {

// Answers query type 1 (descriptor block) and 2 (entry block) with a new block
// from the host allocator; any other type: null, nothing allocated.
void* catalogue_query(int32_t query_type);

}  // namespace zbk
