// The process's edges on Windows: UTF-8 inside, the wide-character interfaces
// outside (the wide command line, _wgetenv, _wfopen, wide paths).
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdlib>

#include "host/system_io.h"

namespace zbk::host {

namespace {

std::string utf8_from_wide(const wchar_t* text, int length) {
  if (length == 0) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide_from_utf8(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), n);
  return out;
}

UINT console_output_code_page = 0;

void restore_console_code_page() {
  if (console_output_code_page != 0) SetConsoleOutputCP(console_output_code_page);
}

}  // namespace

void program_arguments(int argc, char** argv, std::vector<std::string>& words, std::vector<char*>& argv_out) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    words.clear();
    for (int i = 0; i < count; ++i) words.push_back(utf8_from_wide(wide[i], static_cast<int>(wcslen(wide[i]))));
    LocalFree(wide);
  } else {
    words.assign(argv, argv + argc);
  }
  argv_out.clear();
  for (std::string& w : words) argv_out.push_back(w.data());
  argv_out.push_back(nullptr);
}

void prepare_standard_streams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // The tool's texts are UTF-8; a console shows them as such, and gets its
  // own code page back when the tool ends.
  const UINT page = GetConsoleOutputCP();
  if (page != 0 && page != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
    console_output_code_page = page;
    std::atexit(restore_console_code_page);
  }
}

bool use_crlf_output() {
  std::fflush(stdout);
  return _setmode(_fileno(stdout), _O_TEXT) != -1;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(wide_from_utf8(path).c_str(), wide_mode.c_str());
}

bool environment_value(const char* name, std::string& value) {
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  const wchar_t* v = _wgetenv(wide_name.c_str());
  if (v == nullptr) return false;
  value = utf8_from_wide(v, static_cast<int>(wcslen(v)));
  return true;
}

std::filesystem::path utf8_path(const std::string& path) { return std::filesystem::path(wide_from_utf8(path)); }

std::string path_utf8(const std::filesystem::path& path) {
  const std::wstring& w = path.native();
  return utf8_from_wide(w.data(), static_cast<int>(w.size()));
}

bool read_line(std::FILE* f, std::string& line) {
  line.clear();
  _lock_file(f);
  int c;
  while ((c = _getc_nolock(f)) != EOF) {
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  _unlock_file(f);
  return !line.empty();
}

}  // namespace zbk::host
