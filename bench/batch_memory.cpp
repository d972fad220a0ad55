// Peak resident memory of `zobekrun batch` against the number of input lines:
// the batch streams its input in chunks, so the peak should stay flat.
//
// usage: bench_batch_memory [--threads N] [MAX_LINES]
// Runs the tool on inputs of 1000, 10000, ... lines (up to MAX_LINES, default
// 1000000), each line a design of a small cycling grid, and prints the lines,
// the wall time and the peak resident set size of the child process.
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

namespace {

bool write_input(const char* path, long lines) {
  FILE* f = std::fopen(path, "w");
  if (f == nullptr) return false;
  static const char* lambdas[] = {"0.05", "0.1", "0.2", "0.5", "1"};
  static const char* ks[] = {"2.615", "2.814", "2.962", "3.071", "3.09"};
  std::fputs("delta,lambda,k\n", f);
  for (long i = 0; i < lines; ++i) {
    const int c = static_cast<int>(i % 5);
    std::fprintf(f, "%ld.%02ld,%s,%s\n", (i / 5) % 4, (i / 20) % 100, lambdas[c], ks[c]);
  }
  return std::fclose(f) == 0;
}

struct run_result {
  int status = -1;
  double seconds = 0.0;
  long max_rss_kb = 0;
};

run_result run_batch(const char* input, const char* threads) {
  run_result r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(input, O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) _exit(127);
    dup2(in, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<const char*> argv = {ZBK_CLI_PATH, "batch", "--module", ZBK_MODULE_PATH};
    if (threads != nullptr) {
      argv.push_back("--threads");
      argv.push_back(threads);
    }
    argv.push_back(nullptr);
    execv(ZBK_CLI_PATH, const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  if (pid > 0 && wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.max_rss_kb = usage.ru_maxrss;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const char* threads = nullptr;
  long max_lines = 1000000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads = argv[++i];
    } else {
      max_lines = std::atol(argv[i]);
    }
  }
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zbk_batch_memory_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  close(fd);
  std::printf("%10s %10s %14s %8s\n", "lines", "seconds", "peak RSS (KB)", "status");
  for (long lines = 1000; lines <= max_lines; lines *= 10) {
    if (!write_input(path.c_str(), lines)) {
      std::perror(path.c_str());
      return 1;
    }
    const run_result r = run_batch(path.c_str(), threads);
    std::printf("%10ld %10.2f %14ld %8d\n", lines, r.seconds, r.max_rss_kb, r.status);
    std::fflush(stdout);
  }
  std::remove(path.c_str());
  return 0;
}
