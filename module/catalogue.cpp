// The function catalogue. The descriptor array and the entry-point array are
// constant-initialised static data: no code runs at load time, and every
// query builds a new answer block from the host allocator.
#include "module/catalogue.h"

#include <cstddef>
#include <cstring>

#include "module/ewma_arl_function.h"
#include "module/host_services.h"

namespace zbk {

constinit const function_descriptor catalogue_descriptors[] = {
    {"EWMAARL", 3, 3, 0x42, 0, 0x49},
};
constinit const int32_t catalogue_size = sizeof catalogue_descriptors / sizeof catalogue_descriptors[0];

namespace {

constinit const catalogue_function catalogue_entries[] = {&ewma_arl};
static_assert(sizeof catalogue_entries / sizeof catalogue_entries[0] ==
              sizeof catalogue_descriptors / sizeof catalogue_descriptors[0]);

void* allocate_block(uint32_t size) {
  void* block = host_allocate(size, HOST_ALLOC_FLAGS);
  if (block == nullptr) host_error(HOST_ERROR_NO_MEMORY, 0);
  return block;
}

}  // namespace

void* result_block_alloc(int32_t kind, int32_t n, const function_descriptor* descriptors,
                         const catalogue_function* entries) {
  if (kind == CATALOGUE_QUERY_DESCRIPTORS) {
    unsigned char* block = static_cast<unsigned char*>(allocate_block(sizeof(descriptor_block)));
    if (block == nullptr) return nullptr;
    std::memcpy(block + offsetof(descriptor_block, count), &n, 4);
    std::memcpy(block + offsetof(descriptor_block, descriptors), &descriptors, 8);
    return block;
  }
  if (kind == CATALOGUE_QUERY_ENTRIES) {
    // 8n + 8 wraps around as 32-bit arithmetic does.
    const uint32_t size = 8u * static_cast<uint32_t>(n) + uint32_t{ENTRY_BLOCK_ENTRIES};
    unsigned char* block = static_cast<unsigned char*>(allocate_block(size));
    if (block == nullptr) return nullptr;
    for (int32_t i = 0; i < n; ++i)
      std::memcpy(block + ENTRY_BLOCK_ENTRIES + 8 * static_cast<size_t>(i), &entries[i], 8);
    return block;
  }
  return nullptr;
}

void* catalogue_query(int32_t query_type) {
  if (query_type == CATALOGUE_QUERY_DESCRIPTORS) {
    return result_block_alloc(CATALOGUE_QUERY_DESCRIPTORS, catalogue_size, catalogue_descriptors, nullptr);
  }
  if (query_type == CATALOGUE_QUERY_ENTRIES) {
    return result_block_alloc(CATALOGUE_QUERY_ENTRIES, catalogue_size, nullptr, catalogue_entries);
  }
  return nullptr;
}

}  // namespace zbk
