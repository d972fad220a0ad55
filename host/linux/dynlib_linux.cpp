// Dynamic libraries on Linux: dlopen, dlsym, and the link map for the image range.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

#include "host/dynlib.h"

namespace zbk::host {

bool dynlib_open(dynlib& lib, const std::string& path, std::string& error) {
  dynlib_close(lib);
  // A name without a slash would be searched for along the library path.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "unknown dlopen failure";
    return false;
  }
  lib.handle = handle;
  return true;
}

void* dynlib_symbol(const dynlib& lib, const char* name) {
  if (lib.handle == nullptr) return nullptr;
  return dlsym(lib.handle, name);
}

void dynlib_close(dynlib& lib) {
  if (lib.handle != nullptr) dlclose(lib.handle);
  lib.handle = nullptr;
}

bool dynlib_contains(const dynlib& lib, const void* address, uintptr_t* offset) {
  if (lib.handle == nullptr || address == nullptr) return false;
  link_map* own = nullptr;
  if (dlinfo(lib.handle, RTLD_DI_LINKMAP, &own) != 0 || own == nullptr) return false;
  Dl_info info;
  void* extra = nullptr;
  if (dladdr1(address, &info, &extra, RTLD_DL_LINKMAP) == 0) return false;
  if (static_cast<link_map*>(extra) != own) return false;
  if (offset != nullptr) *offset = reinterpret_cast<uintptr_t>(address) - own->l_addr;
  return true;
}

const char* dynlib_module_file_name() { return "zobekrun.so"; }

std::string executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  return std::string(buffer, static_cast<size_t>(n));
}

}  // namespace zbk::host
