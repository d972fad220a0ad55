// What the module-file and catalogue code of the reference host share: the
// wording of a problem with a module file, a fault code as text, and the
// test that a record lies wholly inside the module's image.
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

// Whether the `size` bytes from `start` lie inside the module's image.
bool range_in_module(const module_file& m, const void* start, size_t size);

}  // namespace zbk::host::detail
