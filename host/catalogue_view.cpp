// The catalogue as the host sees it: both query types answered under the
// module control state, the blocks read and checked against the module's
// image.
#include "host/module_file_checks.h"
#include "host/reference_host.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace zbk::host {

using detail::aligned;
using detail::code_in_module;
using detail::fault_text;
using detail::problem;
using detail::range_in_module;

namespace {

// Whether an answer of a catalogue query is a block of the bound host's
// allocator of at least `size` bytes; the problem in `error` when not.
bool answer_block_fits(const module_file& m, int type, const void* block, size_t size, std::string& error) {
  // The second look, with size 0, only picks the message: it tells a block that is too short for
  // its layout from a pointer the allocator does not own. With no host bound neither look is made
  // and the answer is refused.
  if (m.host != nullptr && m.host->owns_block(block, size)) return true;
  const std::string query = "catalogue query type " + std::to_string(type);
  if (m.host != nullptr && m.host->owns_block(block, 0)) {
    error = problem(m, query + " answered a block smaller than the " + std::to_string(size) + " bytes of its layout");
  } else {
    error = problem(m, query + " answered a pointer that is not a block of the host's allocator");
  }
  return false;
}

}  // namespace

// Null comes back in three cases: no catalogue query is bound, the query faulted, or the query
// itself answered null. Only `fault` tells the second from the others, so a caller that must know
// passes it. It is reset even when no call is made, so an object reused between calls never shows
// an earlier fault.
void* query_catalogue(const module_file& m, int32_t type, guarded_outcome* fault) {
  if (m.record == nullptr || m.record->catalogue == nullptr) {
    if (fault != nullptr) *fault = {};
    return nullptr;
  }
  const catalogue_query_fn query = m.record->catalogue;
  void* answer = nullptr;
  const guarded_outcome outcome = module_call([&] { answer = query(type); });
  if (fault != nullptr) *fault = outcome;
  return outcome.faulted ? nullptr : answer;
}

// The checks run from the outside in, since each makes the next read possible: the query is module
// code, both blocks are large enough, the count is in range, the descriptors lie in the module,
// each entry is module code. A failure part way leaves `out` partly filled, so it is usable only
// when true is returned.
bool read_catalogue(const module_file& m, catalogue_view& out, std::string& error) {
  out = {};
  if (m.record == nullptr) {
    error = problem(m, "not bound");
    return false;
  }
  if (m.record->catalogue == nullptr || !code_in_module(m, reinterpret_cast<const void*>(m.record->catalogue))) {
    error = problem(m, "the module record's catalogue query is not code of the module");
    return false;
  }
  guarded_outcome fault;
  const auto* descriptors = static_cast<const uint8_t*>(query_catalogue(m, CATALOGUE_QUERY_DESCRIPTORS, &fault));
  if (fault.faulted) {
    error = problem(m, "catalogue query type 1 raised the floating-point fault " + fault_text(fault.code));
    return false;
  }
  const auto* entries = static_cast<const uint8_t*>(query_catalogue(m, CATALOGUE_QUERY_ENTRIES, &fault));
  if (fault.faulted) {
    error = problem(m, "catalogue query type 2 raised the floating-point fault " + fault_text(fault.code));
    return false;
  }
  out.descriptor_block = descriptors;
  out.entry_block = entries;
  // Two null answers are a valid catalogue without functions; one null answer alone is an error.
  if (descriptors == nullptr && entries == nullptr) return true;
  if (descriptors == nullptr || entries == nullptr) {
    error = problem(m, std::string("catalogue query type ") + (descriptors == nullptr ? "1" : "2") +
                           " answered null, the other did not");
    return false;
  }
  // The count is not known yet, so the entry block is held only to the part before its table here;
  // its full length is checked once the count has been read.
  if (!answer_block_fits(m, CATALOGUE_QUERY_DESCRIPTORS, descriptors, sizeof(descriptor_block), error) ||
      !answer_block_fits(m, CATALOGUE_QUERY_ENTRIES, entries, ENTRY_BLOCK_ENTRIES, error))
    return false;
  int32_t count = 0;
  std::memcpy(&count, descriptors + offsetof(descriptor_block, count), sizeof count);
  if (count < 0 || count > CATALOGUE_MAX_FUNCTIONS) {
    error = problem(m, "the descriptor block's count " + std::to_string(count) + " is out of range");
    return false;
  }
  // The range check on count must come first: a negative count cast to size_t would turn into a
  // huge size. With count 3 the block must hold ENTRY_BLOCK_ENTRIES + 24 bytes.
  if (!answer_block_fits(m, CATALOGUE_QUERY_ENTRIES, entries, ENTRY_BLOCK_ENTRIES + 8 * static_cast<size_t>(count),
                         error))
    return false;
  out.count = count;
  const uint8_t* first = nullptr;
  std::memcpy(&first, descriptors + offsetof(descriptor_block, descriptors), sizeof first);
  // With a count of 0 the descriptor pointer is not looked at and may be null, as the loop below
  // then reads nothing.
  if (count > 0 &&
      (first == nullptr || !range_in_module(m, first, sizeof(function_descriptor) * static_cast<size_t>(count)))) {
    error = problem(m, "the function descriptors lie outside the module");
    return false;
  }
  if (count > 0 && !aligned(first, alignof(function_descriptor))) {
    error = problem(m, "the function descriptors are misaligned");
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* d = first + sizeof(function_descriptor) * static_cast<size_t>(i);
    function_info f;
    f.descriptor = d;
    // The length is bounded by the field, so a name that fills it without a terminating zero is
    // still read correctly.
    f.name.assign(reinterpret_cast<const char*>(d),
                  strnlen(reinterpret_cast<const char*>(d), sizeof(function_descriptor::name)));
    std::memcpy(&f.count_24, d + offsetof(function_descriptor, arg_count_min), 2);
    std::memcpy(&f.count_26, d + offsetof(function_descriptor, arg_count_max), 2);
    std::memcpy(&f.letter_28, d + offsetof(function_descriptor, type_letter), 4);
    std::memcpy(&f.field_32, d + offsetof(function_descriptor, reserved), 4);
    std::memcpy(&f.letter_36, d + offsetof(function_descriptor, class_letter), 4);
    // Descriptor i and entry i belong together by index alone; entry 2 is read 16 bytes into the
    // table.
    std::memcpy(&f.entry, entries + ENTRY_BLOCK_ENTRIES + 8 * static_cast<size_t>(i), sizeof f.entry);
    // One entry outside the module's code rejects the whole catalogue, so callers never get a
    // function from a partly valid one.
    if (!code_in_module(m, reinterpret_cast<const void*>(f.entry))) {
      error = problem(m, "the entry point of catalogue function " + std::to_string(i) + " is not code of the module");
      return false;
    }
    out.functions.push_back(std::move(f));
  }
  return true;
}

// The match is exact, case included, and the first of two equal names wins. The pointer refers
// into `catalogue.functions` and is valid only as long as that vector is unchanged.
const function_info* find_function(const catalogue_view& catalogue, std::string_view name) {
  for (const function_info& f : catalogue.functions) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

}  // namespace zbk::host
