// Loading a dynamic library, the host's one view of it on every system.
// host/linux/dynlib_linux.cpp implements it with dlopen; a Windows twin with
// LoadLibrary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zbk::host {

struct dynlib {
  void* handle = nullptr;  // the system's handle; null when nothing is open
};

// Checks, before the loader sees it, that the file at `path` is one the
// loader can map without harm to the process: on Linux a 64-bit
// little-endian ELF shared object for this machine (x86-64) whose program
// header table and every loadable segment lie within the file (the loader
// maps segments past the end of a truncated file, and reading them ends the
// process with SIGBUS). The file is opened without blocking, so a FIFO does
// not hang. On Windows the loader checks the file itself and reports a
// problem as an error: there the check only asks for a regular file. On
// failure returns false with the problem in `error` ("truncated: ...").
bool dynlib_check_file(const std::string& path, std::string& error);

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

// The access of the loaded image's memory: bits of the segment (Linux) or
// section (Windows) that holds a range.
inline constexpr int DYNLIB_READ = 1;
inline constexpr int DYNLIB_WRITE = 2;
inline constexpr int DYNLIB_EXECUTE = 4;

// The access bits of the one loaded segment of the library that holds all
// `size` bytes from `address`; 0 when no single segment holds them all (a
// range that runs from one segment into the next, or into a gap between
// them, is not held). `size` 0 counts as 1. When the range is held and
// `remaining` is given, the number of bytes from `address` to the end of
// that segment goes there.
int dynlib_segment_access(const dynlib& lib, const void* address, size_t size, size_t* remaining = nullptr);

// The name of the module file on this system ("zobekrun.so").
const char* dynlib_module_file_name();

// The absolute path of the running program, or "" when the system does not tell.
std::string executable_path();

}  // namespace zbk::host
