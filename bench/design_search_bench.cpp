// The design search's time and evaluations per design, in process (no
// module load, no process start): design_for_arl0 for the EWMA weights 0.01
// to 0.75, the upper CUSUM chart with reference 0.5 and the Shewhart charts
// with rules 1 and 12 at ARL(0) 370, and find_optimal for a shift of 1 (the
// EWMA weight in 0.01:1, the upper CUSUM chart's reference value in
// 0.05:3), each at the default accuracy and at 1e-9; then one evaluation's
// time at each design by the accuracy asked, and the 24-node rule's. A time
// is the median of REPEATS searches of the same design (each search on its
// own; nothing is kept between them but the evaluator's work area, as in a
// command), printed beside the load average, with the evaluations of one
// search and the solved parameter to 17 digits (to compare two builds).
//
//   taskset -c CORE bench_design_search [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ewma/ewma_arl.h"
#include "host/cli/accurate_call.h"
#include "host/cli/arl_rule.h"
#include "host/cli/design_search.h"

using namespace zbk;
using namespace zbk::cli;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void load_average() {
  double load[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = -1;
    std::fclose(f);
  }
  std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

struct bench_case {
  const char* name;
  any_chart chart;
  bool optimal = false;
};

}  // namespace

// One evaluation's time at the design of each case by the accuracy asked:
// what a looser accuracy saves on the search's early steps.
void eps_costs(const std::vector<bench_case>& cases, const double* solved, int repeats) {
  std::printf("\none evaluation at the design, ms, by eps\n%-32s %8s", "case", "lambda");
  const double all_eps[] = {1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10};
  for (double eps : all_eps) std::printf(" %8.0e", eps);
  std::printf(" %8s\n", "24-node");
  for (size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].optimal) continue;
    any_chart c = cases[i].chart;
    set_solved(c, solved[i]);
    std::printf("%-32s %8.4g", cases[i].name, c.family == chart_family::EWMA ? c.ewma.lambda : 0.0);
    for (double eps : all_eps) {
      arl_evaluator eval(arl_rule::ACCURATE, eps, nullptr);
      std::vector<double> ms;
      for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        (void)eval.evaluate(c, 0.0, false, 0);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
      std::printf(" %8.4f", median(ms));
    }
    if (is_module_chart(c)) {
      std::vector<double> ms;
      for (int r = 0; r < repeats; ++r) {
        double value = 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        (void)ewma_arl_value(0.0, c.ewma.lambda, c.ewma.k, &value);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
      std::printf(" %8.4f", median(ms));
    }
    std::printf("\n");
  }
}

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
  std::vector<bench_case> cases;
  for (double lambda : {0.01, 0.05, 0.1, 0.3, 0.75}) {
    bench_case b{"ewma lambda", {}};
    b.chart.ewma.lambda = lambda;
    cases.push_back(b);
  }
  {
    bench_case b{"cusum upper reference 0.5", {}};
    b.chart.family = chart_family::CUSUM;
    b.chart.cusum.k = 0.5;
    cases.push_back(b);
    bench_case t{"cusum two-sided reference 0.5", {}};
    t.chart.family = chart_family::CUSUM;
    t.chart.cusum.sided = CHART_TWO_SIDED;
    cases.push_back(t);
  }
  for (uint32_t rules : {SHEWHART_RULE_1, SHEWHART_RULE_1 | SHEWHART_RULE_2}) {
    bench_case b{rules == SHEWHART_RULE_1 ? "shewhart rules 1" : "shewhart rules 12", {}};
    b.chart.family = chart_family::SHEWHART;
    b.chart.shewhart.rules = rules;
    cases.push_back(b);
  }
  cases.push_back({"ewma optimal for shift 1", {}, true});
  {
    bench_case b{"cusum upper optimal for shift 1", {}, true};
    b.chart.family = chart_family::CUSUM;
    cases.push_back(b);
  }

  load_average();
  std::vector<double> solved_at(cases.size(), 0.0);
  std::printf("%-32s %8s %10s %12s %6s  %s\n", "case", "lambda|k", "eps", "ms", "evals", "solved");
  for (double eps : {TOOL_DEFAULT_ACCURACY, 1e-9}) {
    for (size_t i = 0; i < cases.size(); ++i) {
      const bench_case& b = cases[i];
      arl_evaluator eval(arl_rule::ACCURATE, eps, nullptr);
      std::vector<double> ms;
      long long evaluations = 0;
      double solved = 0.0;
      double optimised = 0.0;
      const int runs = b.optimal ? std::max(1, repeats / 4) : repeats;
      for (int r = 0; r < runs; ++r) {
        const long long before = eval.evaluations();
        const auto t0 = std::chrono::steady_clock::now();
        if (b.optimal) {
          const bool cusum = b.chart.family == chart_family::CUSUM;
          const optimal_design d = find_optimal(eval, b.chart, 370.0, 1.0, cusum ? 0.05 : 0.01, cusum ? 3.0 : 1.0);
          solved = d.found ? d.solved.x : -1.0;
          optimised = d.optimised;
        } else {
          const parameter_design d = design_for_arl0(eval, b.chart, 370.0);
          solved = d.found ? d.x : -1.0;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        evaluations = eval.evaluations() - before;
      }
      const double lambda = b.optimal                               ? optimised
                            : b.chart.family == chart_family::EWMA  ? b.chart.ewma.lambda
                            : b.chart.family == chart_family::CUSUM ? b.chart.cusum.k
                                                                    : 0.0;
      std::printf("%-32s %8.4g %10.0e %12.4f %6lld  %.17g\n", b.name, lambda, eps, median(ms), evaluations, solved);
      std::fflush(stdout);
      if (eps == TOOL_DEFAULT_ACCURACY) solved_at[i] = solved;
    }
  }
  eps_costs(cases, solved_at.data(), repeats);
  load_average();
  return 0;
}
