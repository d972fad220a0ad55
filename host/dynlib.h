// Loading a dynamic library, the host's one view of it on every system.
// host/linux/dynlib_linux.cpp implements it with dlopen; a Windows twin with
// LoadLibrary.
#pragma once

#include <cstdint>
#include <string>

namespace zbk::host {

struct dynlib {
  void* handle = nullptr;  // the system's handle; null when nothing is open
};

// Opens the library file at `path` (a path, never a name looked up in the
// system's search path) with every symbol bound at once. On failure returns
// false with the system's reason in `error`.
bool dynlib_open(dynlib& lib, const std::string& path, std::string& error);

// The address of the exported symbol `name`, or null when it has none.
void* dynlib_symbol(const dynlib& lib, const char* name);

// Releases the library (a no-op when nothing is open).
void dynlib_close(dynlib& lib);

// Whether `address` lies in the loaded image of the library, and if so its
// offset from the image's load address.
bool dynlib_contains(const dynlib& lib, const void* address, uintptr_t* offset = nullptr);

// The name of the module file on this system ("zobekrun.so").
const char* dynlib_module_file_name();

// The absolute path of the running program, or "" when the system does not tell.
std::string executable_path();

}  // namespace zbk::host
