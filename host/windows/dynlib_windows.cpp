// Dynamic libraries on Windows: LoadLibrary, GetProcAddress, and the loaded
// image's extent from its headers.
#include <windows.h>

#include "host/dynlib.h"
#include "host/system_io.h"

namespace zbk::host {

namespace {

std::string last_error_text() {
  const DWORD code = GetLastError();
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) text[--n] = '\0';
  std::string out = n > 0 ? std::string(text, n) : std::string("system error");
  return out + " (error " + std::to_string(code) + ")";
}

}  // namespace

bool dynlib_open(dynlib& lib, const std::string& path, std::string& error) {
  dynlib_close(lib);
  // Resolve against the given path only, never the system's search order.
  // The path is UTF-8; the wide form names any file.
  const std::wstring wide = utf8_path(path).native();
  HMODULE handle = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(lib.handle), reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(ordinal))));
}

void dynlib_close(dynlib& lib) {
  if (lib.handle != nullptr) FreeLibrary(static_cast<HMODULE>(lib.handle));
  lib.handle = nullptr;
}

bool dynlib_contains(const dynlib& lib, const void* address, uintptr_t* offset) {
  if (lib.handle == nullptr || address == nullptr) return false;
  const auto* base = static_cast<const unsigned char*>(lib.handle);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const uintptr_t start = reinterpret_cast<uintptr_t>(base);
  const uintptr_t at = reinterpret_cast<uintptr_t>(address);
  if (at < start || at - start >= nt->OptionalHeader.SizeOfImage) return false;
  if (offset != nullptr) *offset = at - start;
  return true;
}

const char* dynlib_module_file_name() { return "zobekrun.dll"; }

std::string executable_path() {
  // In UTF-8, from the wide name (long paths included).
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) return "";
    if (n < size) {
      buffer.resize(n);
      return path_utf8(std::filesystem::path(buffer));
    }
    if (size >= 32768) return "";
    buffer.resize(size * 2);
  }
}

}  // namespace zbk::host
