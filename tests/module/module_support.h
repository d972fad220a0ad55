// Helpers for the tests of the module file: its own symbol table, addresses
// of its internal objects in the loaded image, fresh copies of the file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/reference_host.h"
#include "support/elf_reader.h"

namespace zbk::test {

inline const elf_file& module_elf() {
  static const elf_file elf = read_elf(ZBK_MODULE_PATH);
  return elf;
}

// The module's load address, found from an address known to lie in it.
inline uintptr_t load_base(const host::module_file& m) {
  uintptr_t offset = 0;
  const void* known = reinterpret_cast<const void*>(m.qzvercn1);
  if (!host::module_contains(m, known, &offset)) return 0;
  return reinterpret_cast<uintptr_t>(known) - offset;
}

// The loaded address of the object or function of the module's own symbol
// table whose mangled name is exactly `name`; null when there is none. The
// whole name is compared: a sanitizer build adds aliases (`__odr_asan.` and
// the like) that end in the same characters.
inline const void* internal_address(const host::module_file& m, const std::string& name) {
  for (const elf_symbol& s : module_elf().symtab) {
    if (s.section != 0 && s.name == name) return reinterpret_cast<const void*>(load_base(m) + s.value);
  }
  return nullptr;
}

// The host context the module holds, read from its module-wide variable.
inline host_context* stored_context(const host::module_file& m) {
  const void* slot = internal_address(m, "_ZN3zbk12_GLOBAL__N_113bound_contextE");
  if (slot == nullptr) return reinterpret_cast<host_context*>(-1);
  return *static_cast<host_context* const*>(slot);
}

// A copy of the module file under a new name in a temporary directory: the
// system loads it as an object of its own, with its static data as built.
class module_copy {
 public:
  module_copy() {
    char dir_template[] = "/tmp/zbk-module-XXXXXX";
    const char* dir = mkdtemp(dir_template);
    if (dir == nullptr) return;
    dir_ = dir;
    path_ = dir_ + "/zobekrun.so";
    std::error_code ec;
    std::filesystem::copy_file(ZBK_MODULE_PATH, path_, ec);
    if (ec) path_.clear();
  }
  ~module_copy() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

}  // namespace zbk::test
