// What the module file exposes, read from the file's own tables.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "module_support.h"

namespace zbk {
namespace {

TEST(ModuleExports, TheDynamicSymbolTableDefinesExactlyTheTwoEntryPoints) {
  const test::elf_file& elf = test::module_elf();
  ASSERT_EQ(elf.error, "");
  std::set<std::string> defined;
  for (const test::elf_symbol& s : elf.dynsym) {
    if (s.section == SHN_UNDEF || s.bind == STB_LOCAL) continue;
    defined.insert(s.name);
    EXPECT_EQ(s.type, static_cast<unsigned>(STT_FUNC)) << s.name;
  }
  EXPECT_EQ(defined, (std::set<std::string>{"mcn_main", "qzvercn1"}));
}

// Nothing of the module runs at load time: the compiler emits a
// _GLOBAL__sub_I_ function for every file with dynamic initialisation.
TEST(ModuleExports, TheModuleHasNoStaticConstructors) {
  const test::elf_file& elf = test::module_elf();
  ASSERT_FALSE(elf.symtab.empty()) << "the module file has no symbol table to check";
  for (const test::elf_symbol& s : elf.symtab) {
    EXPECT_NE(s.name.rfind("_GLOBAL__sub_I", 0), 0u) << s.name;
    EXPECT_NE(s.name.rfind("_GLOBAL__I", 0), 0u) << s.name;
  }
}

}  // namespace
}  // namespace zbk
