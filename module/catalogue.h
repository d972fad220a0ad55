// The function catalogue: what the module offers its host.
//
// function_descriptor (40 bytes, little-endian):
//   offset 0   24 bytes  function name, NUL-padded ("EWMAARL")
//   offset 24   2 bytes  argument count (3)
//   offset 26   2 bytes  argument count again (3): the function takes exactly that many
//   offset 28   4 bytes  character code 0x42 ('B'), meaning the host's
//   offset 32   4 bytes  0, meaning the host's
//   offset 36   4 bytes  character code 0x49 ('I'), meaning the host's
//
// Answer blocks, each a new block from the host allocator (flag word 0x2006),
// owned by the host afterwards:
//   descriptor block (type 1), 16 bytes: offset 0 the descriptor count as a
//     signed 32-bit integer, offsets 4..7 not written, offset 8 a pointer to
//     the first descriptor of the module's static array;
//   entry block (type 2), 8 + 8n bytes: offsets 0..7 not written, offset
//     8 + 8i the entry point of the function descriptor i describes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/contract/call_contract.h"

namespace zbk {

struct function_descriptor {
  char name[24];           // 0
  uint16_t arg_count_min;  // 24
  uint16_t arg_count_max;  // 26
  uint32_t type_letter;    // 28
  uint32_t reserved;       // 32
  uint32_t class_letter;   // 36
};
static_assert(sizeof(function_descriptor) == 40);
static_assert(offsetof(function_descriptor, arg_count_min) == 24);
static_assert(offsetof(function_descriptor, arg_count_max) == 26);
static_assert(offsetof(function_descriptor, type_letter) == 28);
static_assert(offsetof(function_descriptor, reserved) == 32);
static_assert(offsetof(function_descriptor, class_letter) == 36);

inline constexpr int32_t CATALOGUE_QUERY_DESCRIPTORS = 1;  // query type: the descriptor block
inline constexpr int32_t CATALOGUE_QUERY_ENTRIES = 2;      // query type: the entry block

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
