// Files, environment variables and paths on Windows: UTF-8 inside, the
// wide-character interfaces outside (_wfopen, _wgetenv, wide paths).
#include <windows.h>

#include <cstdlib>

#include "host/system_io.h"
#include "host/windows/wide_text.h"

namespace zbk::host {

std::string utf8_from_wide(std::wstring_view text) {
  // The conversion call fails on a length of zero, so empty text is answered here.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The call without a buffer only measures; the explicit length keeps the terminator out of the
  // count, so U+00E9, one wide unit, gives n = 2.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide_from_utf8(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), n);
  return out;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  // Both wide temporaries live until the full expression ends, so their pointers hold throughout
  // the call.
  return _wfopen(wide_from_utf8(path).c_str(), wide_from_utf8(mode).c_str());
}

bool environment_value(const char* name, std::string& value) {
  const wchar_t* v = _wgetenv(wide_from_utf8(name).c_str());
  // An unset variable leaves value untouched.
  if (v == nullptr) return false;
  value = utf8_from_wide(v);
  return true;
}

// Going through wide text keeps the narrow path constructor from reading the bytes in the active
// code page.
std::filesystem::path utf8_path(const std::string& path) { return std::filesystem::path(wide_from_utf8(path)); }

std::string path_utf8(const std::filesystem::path& path) { return utf8_from_wide(path.native()); }

}  // namespace zbk::host
