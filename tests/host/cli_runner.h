// Test helper: runs the zobekrun tool with arguments, a standard input and
// changes to its environment, and collects its exit status and both output
// streams (through temporary files, so no pipe can fill up). On Windows the
// tool is started with CreateProcessW, its arguments and environment in the
// wide form of their UTF-8 text, as a user's shell starts it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zbk::test {

struct cli_result {
  int status = -1;  // the exit status, or -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

// One change to the tool's environment: the variable set to `value`, or
// removed without one.
struct env_change {
  std::string name;
  std::optional<std::string> value;
};

// The module file's name on this system, and the tool's.
#ifdef _WIN32
inline constexpr const char* MODULE_FILE_NAME = "zobekrun.dll";
inline constexpr const char* TOOL_FILE_NAME = "zobekrun.exe";
#else
inline constexpr const char* MODULE_FILE_NAME = "zobekrun.so";
inline constexpr const char* TOOL_FILE_NAME = "zobekrun";
#endif

#ifdef _WIN32
inline std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// A file system path from its UTF-8 spelling.
inline std::filesystem::path utf8_path(const std::string& text) { return std::filesystem::path(widen(text)); }
#else
inline std::filesystem::path utf8_path(const std::string& text) { return std::filesystem::path(text); }
#endif

// A fresh temporary file, empty, with a name unique within the process and
// among processes; returns its name.
inline std::string temp_path(const char* tag) {
  static std::atomic<unsigned> serial{0};
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = ".";
#ifdef _WIN32
  const unsigned long pid = GetCurrentProcessId();
#else
  const unsigned long pid = static_cast<unsigned long>(getpid());
#endif
  const std::string name = std::string("zbk_cli_") + tag + "_" + std::to_string(pid) + "_" + std::to_string(serial++);
  const fs::path path = dir / name;
  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  return path.string();
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(utf8_path(path), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(utf8_path(path), std::ios::binary | std::ios::trunc);
  out << text;
}

#ifdef _WIN32
// One argument quoted for the C runtime's command-line parser: backslashes
// are literal except before a quote.
inline std::wstring quote_argument(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') q.append(backslashes * 2 + 1, L'\\');
    else q.append(backslashes, L'\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, L'\\');
  return q + L"\"";
}

// The process's environment block with `changes` applied.
inline std::wstring environment_block(const std::vector<env_change>& changes) {
  std::vector<std::wstring> vars;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) vars.emplace_back(p);
  FreeEnvironmentStringsW(block);
  for (const env_change& c : changes) {
    const std::wstring prefix = widen(c.name) + L"=";
    std::erase_if(vars, [&](const std::wstring& v) {
      return v.size() >= prefix.size() && CompareStringOrdinal(v.data(), static_cast<int>(prefix.size()), prefix.data(),
                                                               static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
    });
    if (c.value) vars.push_back(prefix + widen(*c.value));
  }
  std::wstring out;
  for (const std::wstring& v : vars) out += v + L'\0';
  return out + L'\0';
}

inline HANDLE inheritable_file(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}
#endif

// Runs `program` with `args`. With `merged`, standard error goes to the same
// file as standard output (r.out holds both, in the order written; r.err is
// empty), as on a terminal.
inline cli_result run_program(const std::string& program, const std::vector<std::string>& args,
                              const std::string& input = "", bool merged = false,
                              const std::vector<env_change>& env = {}) {
  const std::string in_path = temp_path("in"), out_path = temp_path("out"), err_path = temp_path("err");
  write_file(in_path, input);
  cli_result r;
  std::string abnormal = "not started";
#ifdef _WIN32
  write_file(out_path, "");
  std::wstring line = quote_argument(widen(program));
  for (const auto& a : args) line += L" " + quote_argument(widen(a));
  HANDLE in = inheritable_file(in_path, false), out = inheritable_file(out_path, true);
  HANDLE err = merged ? out : inheritable_file(err_path, true);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  std::wstring block = environment_block(env);
  // A loaded Wine server now and then refuses to start a process (the error
  // is transient, not the tool's): try again a few times before calling the
  // tool not started, and name the error when it stays.
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(250u * static_cast<unsigned>(attempt));
    started = CreateProcessW(widen(program).c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                             block.data(), nullptr, &si, &pi) != 0;
    if (!started) abnormal = "not started (error " + std::to_string(static_cast<unsigned long>(GetLastError())) + ")";
  }
  CloseHandle(in);
  CloseHandle(out);
  if (!merged) CloseHandle(err);
  if (started) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code) && code <= 255) r.status = static_cast<int>(code);
    else {
      char text[16];
      std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
      abnormal = std::string("exit code ") + text;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
#else
  std::vector<std::string> argv_store;
  argv_store.push_back(program);
  for (const auto& a : args) argv_store.push_back(a);
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  write_file(out_path, "");
  write_file(err_path, "");
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(in_path.c_str(), O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_TRUNC);
    const int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || err < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(merged ? out : err, 2);
    for (const env_change& c : env) {
      if (c.value) setenv(c.name.c_str(), c.value->c_str(), 1);
      else unsetenv(c.name.c_str());
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  else if (pid > 0 && WIFSIGNALED(status)) abnormal = "signal " + std::to_string(WTERMSIG(status));
  else abnormal = "no exit status";
#endif
  r.out = read_file(out_path);
  r.err = merged ? std::string() : read_file(err_path);
  // How the tool ended when it did not exit normally, for the failure message.
  if (r.status < 0) r.err += "\n[the tool did not exit normally: " + abnormal + "]\n";
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  std::remove(err_path.c_str());
  return r;
}

// The "key: value" lines of an output (info's), by key.
inline std::map<std::string, std::string> key_values(const std::string& out) {
  std::map<std::string, std::string> map;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": ");
    if (colon != std::string::npos) map[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return map;
}

// Runs the tool under test.
inline cli_result run_cli(const std::vector<std::string>& args, const std::string& input = "", bool merged = false,
                          const std::vector<env_change>& env = {}) {
  return run_program(ZBK_CLI_PATH, args, input, merged, env);
}

}  // namespace zbk::test
