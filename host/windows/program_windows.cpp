// The program's start on Windows: its arguments from the wide command line,
// and the standard streams' modes. A file of its own, so that only the tool
// links shell32 (CommandLineToArgvW), not every program on the host library.
// windows.h first: shellapi.h builds on its definitions.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdlib>

#include "host/system_io.h"
#include "host/windows/wide_text.h"

namespace zbk::host {

namespace {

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
    for (int i = 0; i < count; ++i) words.push_back(utf8_from_wide(wide[i]));
    LocalFree(wide);
  } else {
    words.assign(argv, argv + argc);
  }
  argv_out.clear();
  for (std::string& w : words) argv_out.push_back(w.data());
  argv_out.push_back(nullptr);
}

void prepare_standard_streams() {
  // Input from a file or pipe as bytes (a 0x1A byte is data, not the end);
  // from a console in text mode, where Ctrl+Z ends the input as people
  // there expect.
  if (_isatty(_fileno(stdin)) == 0) _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Standard error unbuffered, as C has it (this runtime buffers it when it
  // is not a console), so a message stands between the rows around it.
  std::setvbuf(stderr, nullptr, _IONBF, 0);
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

}  // namespace zbk::host
