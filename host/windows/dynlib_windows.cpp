// Dynamic libraries on Windows: LoadLibrary, GetProcAddress, and the loaded
// image's extent from its headers.
#include <windows.h>

#include "host/dynlib.h"

namespace zbk::host {

namespace {

// Builds the message from the calling thread's last error, so it must run straight after the
// failed call, before another system call can replace the code.
std::string last_error_text() {
  const DWORD code = GetLastError();
  char text[512] = {};
  // Inserts stay unexpanded because no arguments are passed for them. A failed lookup returns 0,
  // and the text becomes "system error" with the code still appended.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
  std::string out = n > 0 ? std::string(text, n) : std::string("system error");
  // The system's texts name the file as an insert ("Bad EXE format for %1.",
  // "%1 is not a valid Win32 application."); the host's message names it.
  for (size_t at = out.find("%1"); at != std::string::npos; at = out.find("%1", at)) out.replace(at, 2, "the file");
  return out + " (error " + std::to_string(code) + ")";
}

}  // namespace

bool dynlib_check_file(const std::string& path, std::string& error) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // The caller's message supplies the file name; this text holds only the problem.
    error = "cannot be examined: " + last_error_text();
    return false;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    error = "not a regular file";
    return false;
  }
  // The loader checks the image itself (a truncated or foreign file is an
  // error of LoadLibraryEx, never a crash).
  return true;
}

// Whatever `lib` held is released first, so a failed open leaves the handle null and a later
// dynlib_close does nothing.
bool dynlib_open(dynlib& lib, const std::string& path, std::string& error) {
  dynlib_close(lib);
  // Resolve against the given path only, never the system's search order.
  HMODULE handle = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle == nullptr) {
    error = last_error_text();
    return false;
  }
  lib.handle = handle;
  return true;
}

void* dynlib_symbol(const dynlib& lib, const char* name) {
  if (lib.handle == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(lib.handle), name));
}

void* dynlib_symbol_ordinal(const dynlib& lib, unsigned ordinal) {
  if (lib.handle == nullptr) return nullptr;
  // GetProcAddress takes an ordinal in place of a name pointer when only the low 16 bits are set,
  // so the ordinal must fit in 16 bits; a larger value would be read as an address.
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(lib.handle), reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal))));
}

void dynlib_close(dynlib& lib) {
  if (lib.handle != nullptr) FreeLibrary(static_cast<HMODULE>(lib.handle));
  // Clearing the handle makes a second close harmless and lets the lookups answer null or false.
  lib.handle = nullptr;
}

bool dynlib_contains(const dynlib& lib, const void* address, uintptr_t* offset) {
  if (lib.handle == nullptr || address == nullptr) return false;
  // The handle of a loaded module is its base address, so the headers can be read in place.
  const auto* base = static_cast<const unsigned char*>(lib.handle);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  // The lower bound is tested first so that the subtraction cannot wrap. The end is exclusive:
  // with an image size of 0x5000, offset 0x4FFF is inside and 0x5000 is not.
  if (at < start || at - start >= nt->OptionalHeader.SizeOfImage) return false;
  if (offset != nullptr) *offset = at - start;
  return true;
}

// Returns the access bits of the one region, headers or a section, that holds the whole range. A
// range that crosses a boundary gives 0, and `remaining` is then left unwritten.
int dynlib_segment_access(const dynlib& lib, const void* address, size_t size, size_t* remaining) {
  if (lib.handle == nullptr || address == nullptr) return 0;
  const auto* base = static_cast<const unsigned char*>(lib.handle);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const uintptr_t start = reinterpret_cast<uintptr_t>(address);
  // An empty range is tested as one byte, so its address must still lie in a region.
  const size_t length = size != 0 ? size : 1;
  if (start < reinterpret_cast<uintptr_t>(base) || start + length < start) return 0;
  const uintptr_t offset = start - reinterpret_cast<uintptr_t>(base);
  if (offset < nt->OptionalHeader.SizeOfHeaders && length <= nt->OptionalHeader.SizeOfHeaders - offset) {
    if (remaining != nullptr) *remaining = nt->OptionalHeader.SizeOfHeaders - offset;
    return DYNLIB_READ;
  }
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const uintptr_t extent = section->Misc.VirtualSize != 0 ? section->Misc.VirtualSize : section->SizeOfRawData;
    // For a section at 0x2000 with extent 0x300, offset 0x22F8 with length 8 ends exactly at the
    // extent and passes, leaving 8 in `remaining`; length 9 is rejected.
    if (offset < section->VirtualAddress || offset - section->VirtualAddress >= extent ||
        offset - section->VirtualAddress + length > extent)
      continue;
    const DWORD c = section->Characteristics;
    if (remaining != nullptr) *remaining = extent - (offset - section->VirtualAddress);
    return ((c & IMAGE_SCN_MEM_READ) != 0 ? DYNLIB_READ : 0) | ((c & IMAGE_SCN_MEM_WRITE) != 0 ? DYNLIB_WRITE : 0) |
           ((c & IMAGE_SCN_MEM_EXECUTE) != 0 ? DYNLIB_EXECUTE : 0);
  }
  return 0;
}

const char* dynlib_module_file_name() { return "zobekrun.dll"; }

std::string executable_path() {
  char buffer[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A result equal to the buffer size means the path was cut off, so it is dropped rather than
  // returned in part.
  if (n == 0 || n >= sizeof buffer) return "";
  return std::string(buffer, n);
}

}  // namespace zbk::host
