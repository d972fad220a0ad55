// The Windows realisation of the module file: exports by name with ordinals,
// the export table's module name, the version resource, the imports, and the
// records as a host reads them through LoadLibrary.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/reference_host.h"
#include "zobekrun_identity.h"

namespace zbk {
namespace {

// Checks the DLL at three levels: the export and import tables in the mapped image, the version
// resource in the file, and the records a host reads by calling it. A module handle is the address
// where the image is mapped, and the table offsets count from there, so the fixture's tests add
// them to image_of. The resource test works from the path alone, and the last test loads the
// module through the host's helpers instead of the fixture.
const unsigned char* image_of(HMODULE h) { return reinterpret_cast<const unsigned char*>(h); }

// The DOS header at the start of the image holds, in e_lfanew, the offset of the PE headers.
const IMAGE_NT_HEADERS64* nt_headers(HMODULE h) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image_of(h));
  return reinterpret_cast<const IMAGE_NT_HEADERS64*>(image_of(h) + dos->e_lfanew);
}

class LoadedDll : public ::testing::Test {
 protected:
  void SetUp() override {
    dll_ = LoadLibraryA(ZBK_MODULE_PATH);
    ASSERT_NE(dll_, nullptr) << "cannot load " << ZBK_MODULE_PATH;
  }
  // Runs even when SetUp failed, so the handle may still be null.
  void TearDown() override {
    if (dll_ != nullptr) FreeLibrary(dll_);
  }
  HMODULE dll_ = nullptr;
};

TEST_F(LoadedDll, ExportsTwoNamesAtOrdinalsOneAndTwoUnderItsOwnName) {
  FARPROC by_name_1 = GetProcAddress(dll_, "mcn_main");
  FARPROC by_name_2 = GetProcAddress(dll_, "qzvercn1");
  ASSERT_NE(by_name_1, nullptr);
  ASSERT_NE(by_name_2, nullptr);
  // MAKEINTRESOURCEA passes a number in place of a name pointer, so this looks up by ordinal and
  // must reach the same address.
  EXPECT_EQ(GetProcAddress(dll_, MAKEINTRESOURCEA(1)), by_name_1);
  EXPECT_EQ(GetProcAddress(dll_, MAKEINTRESOURCEA(2)), by_name_2);

  const IMAGE_DATA_DIRECTORY& dir = nt_headers(dll_)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(dir.VirtualAddress, 0u);
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(image_of(dll_) + dir.VirtualAddress);
  EXPECT_STREQ(reinterpret_cast<const char*>(image_of(dll_) + exports->Name), "zobekrun.dll");
  EXPECT_EQ(exports->Base, 1u);
  // As many functions as names: nothing is exported by ordinal alone.
  EXPECT_EQ(exports->NumberOfFunctions, 2u);
  ASSERT_EQ(exports->NumberOfNames, 2u);
  const auto* names = reinterpret_cast<const DWORD*>(image_of(dll_) + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(image_of(dll_) + exports->AddressOfNameOrdinals);
  // The name table is sorted, as the loader's search needs, so mcn_main comes first.
  EXPECT_STREQ(reinterpret_cast<const char*>(image_of(dll_) + names[0]), "mcn_main");
  EXPECT_STREQ(reinterpret_cast<const char*>(image_of(dll_) + names[1]), "qzvercn1");
  // The ordinal table holds zero-based indexes, 0 and 1 here; adding the base of 1 gives the
  // public ordinals.
  EXPECT_EQ(ordinals[0] + exports->Base, 1u);
  EXPECT_EQ(ordinals[1] + exports->Base, 2u);
}

TEST_F(LoadedDll, ImportsOnlyTheSystemLibraryAndTheSystemRuntime) {
  const IMAGE_DATA_DIRECTORY& dir = nt_headers(dll_)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::set<std::string> imported;
  // A zero address means there is no import table; the set then stays empty and the test passes.
  if (dir.VirtualAddress != 0) {
    for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(image_of(dll_) + dir.VirtualAddress);
         d->Name != 0; ++d) {
      std::string name = reinterpret_cast<const char*>(image_of(dll_) + d->Name);
      // Windows ignores case in DLL names, so they are compared in lower case. The cast to
      // unsigned char is needed because tolower is undefined for negative values other than EOF.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      imported.insert(name);
    }
  }
  for (const std::string& name : imported) {
    EXPECT_TRUE(name == "kernel32.dll" || name == "msvcrt.dll") << "unexpected import " << name;
  }
}

// The block name 040904E4 joins language 0x0409 and code page 0x04E4, which is 1252. A key that is
// not found gives "<missing>", so the comparison fails with a readable value.
std::string version_string(const std::vector<char>& info, const char* key) {
  char path[128];
  std::snprintf(path, sizeof path, "\\StringFileInfo\\040904E4\\%s", key);
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), path, &value, &length) || value == nullptr) return "<missing>";
  return std::string(static_cast<const char*>(value));
}

TEST(VersionResource, CarriesTheIdentityInUsEnglishCodePage1252) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(ZBK_MODULE_PATH, &ignored);
  ASSERT_GT(size, 0u);
  // VerQueryValueA returns pointers into this buffer, so it must live as long as they are used.
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(ZBK_MODULE_PATH, 0, size, info.data()));

  const struct {
    const char* key;
    const char* value;
  } entries[] = {
      {"CompanyName", ZBK_ID_COMPANY_NAME}, {"FileDescription", ZBK_ID_FILE_DESCRIPTION},
      {"FileVersion", ZBK_ID_FILE_VERSION}, {"InternalName", "zobekrun"},
      {"LegalCopyright", ZBK_ID_COPYRIGHT}, {"OriginalFilename", "zobekrun.dll"},
      {"ProductName", ZBK_ID_PRODUCT_NAME}, {"ProductVersion", ZBK_ID_PRODUCT_VERSION},
  };
  for (const auto& e : entries) EXPECT_EQ(version_string(info, e.key), e.value) << e.key;

  void* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &translation, &length));
  // Four bytes are one pair of WORDs, language then code page, so the file declares a single
  // translation.
  ASSERT_EQ(length, 4u);
  const auto* pair = static_cast<const WORD*>(translation);
  EXPECT_EQ(pair[0], 0x0409);
  EXPECT_EQ(pair[1], 1252);

  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two parts: major and minor in the first, patch in the high half of the
  // second.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), ZBK_ID_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), ZBK_ID_VERSION_MINOR);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), ZBK_ID_VERSION_PATCH);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
}

TEST(DllRecords, HostBindsWalksAndReadsTheVersionRecord) {
  host::reference_host host;
  host::module_file m;
  std::string error;
  // Loads without binding, which open_module would also do, so the version record can be read
  // first.
  ASSERT_TRUE(host::load_module(m, ZBK_MODULE_PATH, error)) << error;

  // The version record can be had before binding.
  version_record before{};
  int64_t rc = -1;
  ASSERT_TRUE(host::read_version(m, before, rc, error)) << error;
  EXPECT_EQ(rc, 0);

  ASSERT_TRUE(host::bind_module(m, host, error)) << error;
  ASSERT_NE(m.record, nullptr);
  EXPECT_STREQ(m.record->name, "zobekrun");
  EXPECT_EQ(m.mcn_main(host.context(), 0), m.image);

  version_record after{};
  ASSERT_TRUE(host::read_version(m, after, rc, error)) << error;
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  // Views the record as 64-bit slots. Slot 3 is a number, the build time, so the pointer check
  // below leaves it out; slots 17 to 25 must be zero.
  const auto* slots = reinterpret_cast<const uint64_t*>(&after);
  for (int i = 17; i < 26; ++i) EXPECT_EQ(slots[i], 0u) << "slot " << i;
  EXPECT_EQ(static_cast<int64_t>(slots[3]), static_cast<int64_t>(ZBK_ID_BUILD_TIME));
  EXPECT_STREQ(reinterpret_cast<const char*>(slots[15]), "WIN64");
  for (int i : {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
    EXPECT_TRUE(host::module_contains(m, reinterpret_cast<const void*>(slots[i]))) << "slot " << i;
}

}  // namespace
}  // namespace zbk
