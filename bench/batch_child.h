// What the batch benchmarks share: an input file of designs, and one run of
// `zobekrun batch` on it as a child process with its wall time and peak
// resident memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace zbk::bench {

// A path for a temporary file (created empty), in $TMPDIR or /tmp.
inline std::string temp_file(const char* tag) {
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zbk_" + tag + "_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return "";
  close(fd);
  return path;
}

// `lines` designs of a small cycling grid (in-control and shifted, five
// weights with limits near an in-control ARL of 500) under a header; with
// `hostile`, every 100th line is malformed in turn: blank, too long (5000
// bytes), a NUL byte, invalid UTF-8, a wrong field count.
inline bool write_designs(const char* path, long lines, bool hostile) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  static const char* lambdas[] = {"0.05", "0.1", "0.2", "0.5", "1"};
  static const char* ks[] = {"2.615", "2.814", "2.962", "3.071", "3.09"};
  const std::string long_line(5000, '7');
  std::fputs("delta,lambda,k\n", f);
  for (long i = 0; i < lines; ++i) {
    if (hostile && i % 100 == 99) {
      switch ((i / 100) % 5) {
        case 0: std::fputs("\n", f); break;
        case 1: std::fprintf(f, "%s\n", long_line.c_str()); break;
        case 2: std::fwrite("0\0,1,3\n", 1, 7, f); break;
        case 3: std::fputs("\xFF,1,3\n", f); break;
        default: std::fputs("0,1\n", f); break;
      }
      continue;
    }
    const int c = static_cast<int>(i % 5);
    std::fprintf(f, "%ld.%02ld,%s,%s\n", (i / 5) % 4, (i / 20) % 100, lambdas[c], ks[c]);
  }
  return std::fclose(f) == 0;
}

struct child_run {
  int status = -1;
  double seconds = 0.0;
  long max_rss_kb = 0;
};

// Starts `zobekrun batch --module MODULE ARGS...` on `input`, output and
// messages to /dev/null; the child's pid (-1 when fork failed).
inline pid_t start_batch(const char* input, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(input, O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) _exit(127);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<const char*> argv = {ZBK_CLI_PATH, "batch", "--module", ZBK_MODULE_PATH};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    execv(ZBK_CLI_PATH, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  return pid;
}

// Runs the batch on `input` and waits for it.
inline child_run run_batch(const char* input, const std::vector<std::string>& args) {
  child_run r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = start_batch(input, args);
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kb = usage.ru_maxrss;
  return r;
}

// Runs one batch per input at the same time and waits for all: the wall
// time, and status 0 when every one exited with 0.
inline child_run run_batches(const std::vector<std::string>& inputs, const std::vector<std::string>& args) {
  child_run r;
  const auto start = std::chrono::steady_clock::now();
  std::vector<pid_t> pids;
  for (const std::string& input : inputs) pids.push_back(start_batch(input.c_str(), args));
  r.status = 0;
  for (const pid_t pid : pids) {
    int status = 0;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) r.status = -1;
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

}  // namespace zbk::bench
