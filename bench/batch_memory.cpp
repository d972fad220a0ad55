// Peak resident memory of `zobekrun batch` against the number of input lines:
// the batch streams its input in chunks, so the peak should stay flat.
//
// usage: bench_batch_memory [--threads N] [--check | --accurate] [--hostile] [MAX_LINES]
// Runs the tool on inputs of 1000, 10000, ... lines (up to MAX_LINES, default
// 1000000), each line a design of a small cycling grid (with --hostile every
// 100th line malformed: blank, too long, NUL, invalid UTF-8, a wrong field
// count), and prints the lines, the wall time and the peak resident set size
// of the child process, then the peak at the largest input against the peak
// at 10^5 lines. The tool runs as batch --exact (the module's EWMAARL alone),
// with --check as batch --check (the accurate value beside it), with
// --accurate as batch's default (the accurate engine alone).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch_child.h"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  const char* mode = "--exact";
  bool hostile = false;
  long max_lines = 1000000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      args.push_back("--threads");
      args.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "--check") == 0) {
      mode = "--check";
    } else if (std::strcmp(argv[i], "--accurate") == 0) {
      mode = nullptr;
    } else if (std::strcmp(argv[i], "--hostile") == 0) {
      hostile = true;
    } else {
      max_lines = std::atol(argv[i]);
    }
  }
  if (mode != nullptr) args.push_back(mode);
  const std::string path = zbk::bench::temp_file("batch_memory");
  if (path.empty()) {
    std::perror("mkstemp");
    return 1;
  }
  std::printf("%10s %10s %14s %8s\n", "lines", "seconds", "peak RSS (KB)", "status");
  long at_1e5 = 0, last = 0;
  for (long lines = 1000; lines <= max_lines; lines *= 10) {
    if (!zbk::bench::write_designs(path.c_str(), lines, hostile)) {
      std::perror(path.c_str());
      return 1;
    }
    const zbk::bench::child_run r = zbk::bench::run_batch(path.c_str(), args);
    std::printf("%10ld %10.2f %14ld %8d\n", lines, r.seconds, r.max_rss_kb, r.status);
    std::fflush(stdout);
    if (lines == 100000) at_1e5 = r.max_rss_kb;
    last = r.max_rss_kb;
  }
  if (at_1e5 > 0) std::printf("peak at %ld lines / peak at 100000 lines: %.3f\n", max_lines, double(last) / at_1e5);
  std::remove(path.c_str());
  return 0;
}
