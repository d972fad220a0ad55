// The function catalogue: what the module offers its host.
//
// The descriptor and the answer blocks are the host interface's
// (zobekrun/host_abi.h, section 3):
//   descriptor block (type 1), 16 bytes: the count, 4 bytes not written, a
//     pointer to the first descriptor of the module's static array;
//   entry block (type 2), 8 + 8n bytes: 8 bytes not written, then the entry
//     points.
// Each answer is a new block from the host allocator, owned by the host
// afterwards.
#pragma once

#include <cstdint>

#include "zobekrun/host_abi.h"

namespace zbk {

// The module's descriptors, in catalogue order (one: EWMAARL).
extern const function_descriptor catalogue_descriptors[];
extern const int32_t catalogue_size;

// Answers query type 1 (descriptor block) and 2 (entry block) with a new block
// from the host allocator; any other type: null, nothing allocated.
void* catalogue_query(int32_t query_type);

// Builds an answer block: kind 1 from n and the descriptor pointer, kind 2 from
// n entry points (size 8n + 8 in 32-bit arithmetic); any other kind null. When
// the allocator fails: host error 1016 and, if the error service returns, null.
void* result_block_alloc(int32_t kind, int32_t n, const function_descriptor* descriptors,
                         const catalogue_function* entries);

}  // namespace zbk
