// Throughput of `zobekrun batch` against its number of threads.
//
// usage: bench_batch_throughput [--lines N] [--runs R] [--threads T,T,...] [--check | --accurate]
// Writes N designs (default 100000; the cycling grid of batch_child.h), runs
// the tool R times (default 5) for each thread count (default 1,2,4,8) and
// prints for each the median wall time with the start-up (the median of R
// runs on an input without designs) subtracted, the time per evaluation, the
// evaluations per second, the speedup over the first thread count, that
// speedup per thread, and the one-minute load average before the runs:
// figures from a loaded machine say little about scaling. For a control on
// such a machine it also runs, for each T > 1, T single-thread batches at
// once on 1/T of the designs each, and prints their median wall time and the
// pool's rate against theirs (1: the pool loses nothing to them).
//
// What is timed: the module's EWMAARL through its catalogue (batch --exact,
// the module's reference output); with --check the same beside the accurate
// engine's value of each design (the comparison of --rule 24); with
// --accurate the accurate engine alone (batch's default).
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batch_child.h"

namespace {

// The median wall time of `runs` runs of batch on each of `inputs` at once.
double median_seconds(const std::vector<std::string>& inputs, const std::vector<std::string>& args, int runs,
                      bool& ok) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const zbk::bench::child_run r = zbk::bench::run_batches(inputs, args);
    ok = ok && r.status == 0;
    t.push_back(r.seconds);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

double load_average() {
  double load[1] = {0.0};
  return getloadavg(load, 1) == 1 ? load[0] : -1.0;
}

}  // namespace

int main(int argc, char** argv) {
  long lines = 100000;
  int runs = 5;
  std::vector<int> threads = {1, 2, 4, 8};
  if (get_nprocs() > 8) threads.push_back(get_nprocs());
  std::vector<std::string> mode = {"--exact"};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc) {
      lines = std::atol(argv[++i]);
    } else if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      threads.clear();
      for (const char* p = argv[++i]; *p != '\0';) {
        char* end = nullptr;
        threads.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
      }
    } else if (std::strcmp(argv[i], "--check") == 0) {
      mode = {"--check"};
    } else if (std::strcmp(argv[i], "--accurate") == 0) {
      mode = {"--rule", "accurate"};
    } else {
      std::fprintf(stderr, "usage: %s [--lines N] [--runs R] [--threads T,T,...] [--check | --accurate]\n", argv[0]);
      return 2;
    }
  }
  const std::string designs = zbk::bench::temp_file("batch_designs");
  const std::string empty = zbk::bench::temp_file("batch_empty");
  if (designs.empty() || empty.empty() || !zbk::bench::write_designs(designs.c_str(), lines, false) ||
      !zbk::bench::write_designs(empty.c_str(), 0, false)) {
    std::perror("input");
    return 1;
  }
  bool ok = true;
  std::vector<std::string> one_thread = mode;
  one_thread.insert(one_thread.end(), {"--threads", "1"});
  const double start_up = median_seconds({empty}, one_thread, runs, ok);
  std::printf("%ld design%s, median of %d run%s, %d processors online, start-up %.3f s subtracted\n", lines,
              lines == 1 ? "" : "s", runs, runs == 1 ? "" : "s", get_nprocs(), start_up);
  std::printf("%8s %10s %12s %12s %9s %10s %6s %10s %9s\n", "threads", "seconds", "us/eval", "evals/s", "speedup",
              "per thread", "load", "processes", "pool/proc");
  double base = 0.0;
  int base_threads = 0;
  for (const int t : threads) {
    const double load = load_average();
    std::vector<std::string> args = mode;
    args.push_back("--threads");
    args.push_back(std::to_string(t));
    const double s = std::max(median_seconds({designs}, args, runs, ok) - start_up, 1e-9);
    if (base == 0.0) {
      base = s;
      base_threads = t;
    }
    const double speedup = base / s;
    std::printf("%8d %10.3f %12.3f %12.0f %9.2f %10.3f %6.2f", t, s, 1e6 * s / static_cast<double>(lines),
                static_cast<double>(lines) / s, speedup, speedup * base_threads / t, load);
    if (t > 1) {
      std::vector<std::string> parts;
      for (int i = 0; i < t; ++i) {
        parts.push_back(zbk::bench::temp_file("batch_part"));
        ok = ok && !parts.back().empty() && zbk::bench::write_designs(parts.back().c_str(), lines / t, false);
      }
      const double p = std::max(median_seconds(parts, one_thread, runs, ok) - start_up, 1e-9);
      for (const std::string& part : parts) std::remove(part.c_str());
      std::printf(" %10.3f %9.3f", p, p / s);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  std::remove(designs.c_str());
  std::remove(empty.c_str());
  if (!ok) std::printf("some run did not exit with status 0\n");
  return ok ? 0 : 1;
}
