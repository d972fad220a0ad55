// What the module-file and catalogue code of the reference host share: the
// wording of a problem with a module file, a fault code as text, and the
// tests that a record lies wholly inside one segment of the module's image,
// aligned for its type, and that a function pointer points to its code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/reference_host.h"

namespace zbk::host::detail {

// "module file 'PATH': WHAT".
std::string problem(const module_file& m, const std::string& what);

// "0xXXXXXXXX (NAME)", NAME "unknown" for a code without one.
std::string fault_text(uint32_t code);

// Whether the `size` bytes from `start` lie wholly inside one readable
// segment of the module's image.
bool range_in_module(const module_file& m, const void* start, size_t size);

// Whether `address` lies in an executable segment of the module.
bool code_in_module(const module_file& m, const void* address);

// Whether `address` is a multiple of `alignment`.
inline bool aligned(const void* address, size_t alignment) {
  return reinterpret_cast<uintptr_t>(address) % alignment == 0;
}

}  // namespace zbk::host::detail
