// The process's edges on Linux: the bytes are UTF-8 already and pass as they are.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "host/system_io.h"

namespace zbk::host {

void program_arguments(int argc, char** argv, std::vector<std::string>& words, std::vector<char*>& argv_out) {
  words.assign(argv, argv + argc);
  argv_out.clear();
  for (std::string& w : words) argv_out.push_back(w.data());
  argv_out.push_back(nullptr);
}

void prepare_standard_streams() {}

namespace {

bool write_all(const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(STDOUT_FILENO, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// The writer behind standard output with --crlf: each LF goes out as CR LF.
ssize_t crlf_write(void*, const char* data, size_t n) {
  const std::string_view text(data, n);
  size_t from = 0;
  while (from < n) {
    const size_t nl = text.find('\n', from);
    const size_t end = nl == std::string_view::npos ? n : nl;
    if (!write_all(data + from, end - from)) return -1;
    if (nl == std::string_view::npos) break;
    if (!write_all("\r\n", 2)) return -1;
    from = nl + 1;
  }
  return static_cast<ssize_t>(n);
}

}  // namespace

bool use_crlf_output() {
  cookie_io_functions_t io{};
  io.write = crlf_write;
  FILE* f = fopencookie(nullptr, "w", io);
  if (f == nullptr) return false;
  // Line-buffered on a terminal, as stdout itself would be.
  if (isatty(STDOUT_FILENO) == 1) (void)std::setvbuf(f, nullptr, _IOLBF, BUFSIZ);
  std::fflush(stdout);
  stdout = f;
  return true;
}

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool environment_value(const char* name, std::string& value) {
  const char* v = std::getenv(name);
  if (v == nullptr) return false;
  value = v;
  return true;
}

std::filesystem::path utf8_path(const std::string& path) { return std::filesystem::path(path); }

std::string path_utf8(const std::filesystem::path& path) { return path.string(); }

}  // namespace zbk::host
