// The charts run on data (charts/monitor.h): the committed shifted series
// against the direct computation of tools/gen_monitor_reference.py, small
// step changes worked by hand, the streaming and series forms, missing and
// refused observations, and the Phase I estimates.
#include "charts/monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "charts/arl_engine.h"
#include "charts/chart.h"

namespace zbk {
namespace {

// Runs the EWMA, CUSUM and Shewhart monitors on known data and compares statistics, limits and
// signal words with what they should be. Expected values come from a reference text parsed into
// reference_case records, from recurrences repeated inside the tests, and from short patterns
// whose completing point is known. The file readers return whatever they could parse and report no
// error, so the tests assert on what was read. Signal positions count from 0 in the code and from
// 1 in the reference text. This NaN marks a missing observation on input and an undefined value in
// the results.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The second column of a committed CSV (sample,value or group,value) with
// its first, the sample or group number.
std::vector<std::pair<int, double>> read_csv(const char* name) {
  // A file that can't be opened gives an empty vector, and reading stops at the first line that
  // doesn't parse, dropping the rest; the size checks in the caller are what reveal either.
  std::vector<std::pair<int, double>> rows;
  FILE* f = std::fopen((std::string(ZBK_TEST_DATA_DIR "/") + name).c_str(), "r");
  if (f == nullptr) return rows;
  char line[256];
  (void)std::fgets(line, sizeof line, f);  // the header
  int key = 0;
  double v = 0.0;
  while (std::fscanf(f, "%d,%lf", &key, &v) == 2) rows.emplace_back(key, v);
  std::fclose(f);
  return rows;
}

// One reference case: the chart's settings and one entry of stat, a, b and signal per plotted
// point. The family decides what p1 and p2 mean: lambda and k for ewma, k and h for cusum, and for
// the Shewhart chart p2 is the limit and p1 is not used. phase1 counts the leading observations,
// or subgroups, to estimate from; 0 means that mean and sd are taken as given. first is the first
// signal's point number, counted from 1.
struct reference_case {
  std::string name, family, rules, data;
  int sided = 0, asymptotic = 0, phase1 = 0;
  double p1 = 0, p2 = 0, head = 0, barrier = 0, mean = 0, sd = 0, mean_se = 0, sd_se = 0;
  long first = 0;
  std::vector<double> stat, a, b;
  std::vector<int32_t> signal;
};

// Fields are read as text first so that "nan" and ordinary numbers share one format. Text that is
// no number becomes 0 without any error.
double number(const char* s) { return std::strcmp(s, "nan") == 0 ? NaN : std::strtod(s, nullptr); }

std::vector<reference_case> read_reference() {
  std::vector<reference_case> cases;
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/monitor_reference.txt", "r");
  if (f == nullptr) return cases;
  char line[1024];
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (line[0] == '#') continue;
    // Each width in the sscanf formats is one less than its array, leaving room for the
    // terminating zero (%63s into 64, %39s into 40). Change an array and its width together.
    char name[64], family[16], rules[8], data[16], p[12][40];
    long n = 0;
    reference_case c;
    // All 17 fields must convert for a line to open a case; other lines are skipped. The last
    // field, n, tells how many point lines follow.
    if (std::sscanf(line, "case %63s %15s %d %39s %39s %39s %39s %d %7s %15s %d %39s %39s %39s %39s %ld %ld", name,
                    family, &c.sided, p[0], p[1], p[2], p[3], &c.asymptotic, rules, data, &c.phase1, p[4], p[5], p[6],
                    p[7], &c.first, &n) != 17) {
      continue;
    }
    c.name = name, c.family = family, c.rules = rules, c.data = data;
    c.p1 = number(p[0]), c.p2 = number(p[1]), c.head = number(p[2]), c.barrier = number(p[3]);
    c.mean = number(p[4]), c.sd = number(p[5]), c.mean_se = number(p[6]), c.sd_se = number(p[7]);
    // Points are stored in file order; their printed number t is parsed but not checked. A short
    // or malformed block ends early, and the comparison of x.size() with stat.size() in the test
    // then fails.
    for (long i = 0; i < n; ++i) {
      char s[3][40];
      long t = 0;
      int sig = 0;
      if (std::fgets(line, sizeof line, f) == nullptr ||
          std::sscanf(line, "%ld %39s %39s %39s %d", &t, s[0], s[1], s[2], &sig) != 5)
        break;
      c.stat.push_back(number(s[0]));
      c.a.push_back(number(s[1]));
      c.b.push_back(number(s[2]));
      c.signal.push_back(sig);
    }
    cases.push_back(std::move(c));
  }
  std::fclose(f);
  return cases;
}

// Turns a string of rule digits into the chart's bit mask, digit d setting bit d - 1: "124" gives
// 1 + 2 + 8 = 11. Other characters are ignored, so a string without such digits gives 0.
uint32_t rules_of(const std::string& digits) {
  uint32_t r = 0;
  for (char d : digits) {
    if (d >= '1' && d <= '4') r |= 1u << (d - '1');
  }
  return r;
}

// Equal within 1e-12 of the data's scale, or both NaN.
void expect_close(double got, double want, double scale, const std::string& what) {
  // NaN differs from everything, itself included, so it needs its own branch. A NaN result against
  // a finite reference still fails, in EXPECT_NEAR.
  if (std::isnan(want)) {
    EXPECT_TRUE(std::isnan(got)) << what;
  } else {
    EXPECT_NEAR(got, want, 1e-12 * scale) << what;
  }
}

TEST(Monitor, EveryStatusHasItsWords) {
  // The engine's statuses and the monitor's own: each in words, none
  // "unknown status" (a caller prints these).
  for (int32_t status = 0; status <= MONITOR_MISSING; ++status) {
    EXPECT_STRNE(chart_status_text(status), "unknown status") << status;
  }
  EXPECT_STREQ(chart_status_text(MONITOR_MISSING + 1), "unknown status");
}

TEST(Monitor, ShiftedSeriesMatchesDirectComputation) {
  const std::vector<reference_case> cases = read_reference();
  // Exact counts catch a truncated file, which the readers would otherwise pass on as a shorter
  // list. The 225 grouped values are 45 subgroups of 5.
  ASSERT_EQ(cases.size(), 12u);
  const auto shift = read_csv("monitor_shift.csv");
  const auto grouped = read_csv("monitor_subgroups.csv");
  ASSERT_EQ(shift.size(), 160u);
  ASSERT_EQ(grouped.size(), 225u);
  for (const reference_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> x;
    int32_t size = 1;
    phase1_estimate e;
    if (c.data == "individuals") {
      for (const auto& r : shift) x.push_back(r.second);
      if (c.phase1 > 0) {
        ASSERT_EQ(estimate_individuals(x.data(), c.phase1, &e), MONITOR_OK);
      }
    } else {
      size = 5;
      std::vector<double> all;
      for (const auto& r : grouped) all.push_back(r.second);
      for (size_t g = 0; g < all.size() / 5; ++g) {
        double sum = 0.0;
        for (size_t j = 0; j < 5; ++j) sum += all[g * 5 + j];
        x.push_back(sum / 5.0);
      }
      if (c.phase1 > 0) {
        ASSERT_EQ(estimate_subgroups(all.data(), c.phase1, 5, &e), MONITOR_OK);
      }
    }
    ASSERT_EQ(x.size(), c.stat.size());
    monitor_setup setup;
    if (c.phase1 > 0) {
      EXPECT_NEAR(e.mean, c.mean, 1e-13 * c.mean);
      EXPECT_NEAR(e.sd, c.sd, 1e-13 * c.sd);
      EXPECT_NEAR(e.mean_se, c.mean_se, 1e-13 * c.mean_se);
      EXPECT_NEAR(e.sd_se, c.sd_se, 1e-12 * c.sd_se);
      setup.mean = e.mean;
      // A mean of 5 values varies less than one value, so the chart's sd is the process sd over
      // sqrt(5). For individuals size is 1 and the sd is unchanged.
      setup.sd = e.sd / std::sqrt(static_cast<double>(size));
    } else {
      setup.mean = c.mean;
      setup.sd = c.sd / std::sqrt(static_cast<double>(size));
    }
    setup.asymptotic_limits = c.asymptotic != 0;
    const auto n = static_cast<int64_t>(x.size());
    std::vector<double> stat(x.size()), a(x.size()), b(x.size());
    // Filled with -1 so that an entry the series fails to write can't pass for 0, the word for no
    // signal.
    std::vector<int32_t> sig(x.size(), -1);
    if (c.family == "ewma") {
      ewma_chart chart;
      chart.lambda = c.p1, chart.k = c.p2, chart.sided = c.sided, chart.head_start = c.head, chart.barrier = c.barrier;
      ASSERT_EQ(monitor_series(chart, setup, x.data(), n, stat.data(), a.data(), b.data(), sig.data()), MONITOR_OK);
    } else if (c.family == "cusum") {
      cusum_chart chart;
      chart.k = c.p1, chart.h = c.p2, chart.sided = c.sided, chart.head_start = c.head;
      ASSERT_EQ(monitor_series(chart, setup, x.data(), n, stat.data(), a.data(), sig.data()), MONITOR_OK);
      // The CUSUM form returns its upper and lower sums in stat and a, and no limit. The constant
      // limit h is therefore filled in here, in the data's units, to compare with the reference's
      // third column.
      for (double& v : b) v = chart.h * setup.sd;
    } else {
      shewhart_chart chart;
      chart.rules = rules_of(c.rules), chart.limit = c.p2;
      ASSERT_EQ(monitor_series(chart, setup, x.data(), n, stat.data(), a.data(), b.data(), sig.data()), MONITOR_OK);
    }
    for (size_t i = 0; i < x.size(); ++i) {
      const std::string at = "point " + std::to_string(i + 1);
      expect_close(stat[i], c.stat[i], 20.0, at + " statistic");
      expect_close(a[i], c.a[i], 20.0, at + " lower");
      expect_close(b[i], c.b[i], 20.0, at + " upper");
      EXPECT_EQ(sig[i], c.signal[i]) << at;
    }
    EXPECT_EQ(first_signal(sig.data(), n) + 1, c.first);
  }
}

// A step of the mean from 0 to 2 after four points, each chart's first
// signal found by the arithmetic written out here.
TEST(Monitor, StepChangeSignalsWhereComputedByHand) {
  const std::vector<double> x = {0.1, -0.2, 0.0, 0.1, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0, 2.0};
  const auto n = static_cast<int64_t>(x.size());
  monitor_setup setup;  // mean 0, sd 1
  std::vector<int32_t> sig(x.size());
  {
    // EWMA lambda 0.5, k 2, asymptotic limits 2 sqrt(1/3) = 1.1547: Z = 0.05,
    // -0.075, -0.0375, 0.03125, 1.015625, 1.5078125: the sixth point.
    ewma_chart chart;
    chart.lambda = 0.5, chart.k = 2.0;
    // setup is shared by the three blocks, so this flag is put back to false at the end of the
    // block.
    setup.asymptotic_limits = true;
    // The recurrence is repeated here apart from the monitor, and first stays -1 until a point
    // crosses, which also ends the loop.
    double z = 0.0;
    int64_t first = -1;
    for (int64_t i = 0; i < n && first < 0; ++i) {
      z = 0.5 * z + 0.5 * x[i];
      if (std::fabs(z) > 2.0 * std::sqrt(1.0 / 3.0)) first = i;
    }
    ASSERT_EQ(monitor_series(chart, setup, x.data(), n, nullptr, nullptr, nullptr, sig.data()), MONITOR_OK);
    EXPECT_EQ(first, 5);
    EXPECT_EQ(first_signal(sig.data(), n), first);
    EXPECT_EQ(sig[5], MONITOR_SIGNAL_UPPER);
    setup.asymptotic_limits = false;
  }
  {
    // CUSUM k 0.5 h 3: S+ = 0, 0, 0, 0, 1.5, 3, 4.5: above 3 at the seventh point.
    cusum_chart chart;
    chart.k = 0.5, chart.h = 3.0, chart.sided = CHART_TWO_SIDED;
    double up = 0.0;
    int64_t first = -1;
    for (int64_t i = 0; i < n && first < 0; ++i) {
      up = std::fmax(0.0, up + x[i] - 0.5);
      // The comparison is strict: the sum is exactly 3 at index 5 and gives no signal, and 4.5 at
      // index 6 does. The values 1.5 and 3 are exact in binary, so upper[5] can be tested for
      // equality.
      if (up > 3.0) first = i;
    }
    std::vector<double> upper(x.size()), lower(x.size());
    ASSERT_EQ(monitor_series(chart, setup, x.data(), n, upper.data(), lower.data(), sig.data()), MONITOR_OK);
    EXPECT_EQ(first, 6);
    EXPECT_EQ(first_signal(sig.data(), n), first);
    EXPECT_EQ(upper[5], 3.0);
    EXPECT_EQ(lower[4], 0.0);
  }
  {
    // Shewhart c 3 with rule 2 (2 of 3 beyond 2): the sixth point.
    shewhart_chart chart;
    // With the limit at 2.9 a value of 2.0 never sets off rule 1, so the signal must come from
    // rule 2, completed by the second 2.0 at index 5.
    chart.rules = SHEWHART_RULE_1 | SHEWHART_RULE_2, chart.limit = 2.9;
    ASSERT_EQ(monitor_series(chart, setup, x.data(), n, nullptr, nullptr, nullptr, sig.data()), MONITOR_OK);
    EXPECT_EQ(first_signal(sig.data(), n), 5);
    // A signal word holds the side in its low bits and the mask of the rules that fired above
    // them, shifted by MONITOR_SIGNAL_RULE_SHIFT. Equality also shows that rule 1 did not fire.
    EXPECT_EQ(sig[5], MONITOR_SIGNAL_UPPER | static_cast<int32_t>(SHEWHART_RULE_2 << MONITOR_SIGNAL_RULE_SHIFT));
  }
}

// Each runs rule on the smallest pattern that completes it, on either side.
TEST(Monitor, RunsRulesSignalTheirPatterns) {
  // The pattern u is in standard deviations from the mean, and first is the index, from 0, of the
  // point that completes it.
  struct rule_case {
    uint32_t rule;
    std::vector<double> u;
    int64_t first;
  };
  // Each pattern has a near miss before it completes. Rule 1 passes 2.9 and stops 3.01. For rule 2
  // the points at 0 and 3 are too far apart for one window of three, while 3 and 5 fit. Rule 3
  // gets its four of five from 2, 3, 5 and 6. For rule 4 the -0.1 at index 4 breaks the run, and
  // indices 5 to 12 make eight on one side.
  const rule_case cases[] = {
      {SHEWHART_RULE_1, {0.0, 2.9, 3.01}, 2},
      {SHEWHART_RULE_2, {2.1, 0.0, 0.0, 2.1, 0.0, 2.1}, 5},
      {SHEWHART_RULE_3, {0.0, 0.0, 1.1, 1.1, 0.5, 1.1, 1.1}, 6},
      {SHEWHART_RULE_4, {0.1, 0.1, 0.1, 0.1, -0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 12},
  };
  for (const rule_case& c : cases) {
    for (double side : {1.0, -1.0}) {
      shewhart_chart chart;
      chart.rules = c.rule, chart.limit = 3.0;
      monitor_setup setup;
      setup.mean = 5.0, setup.sd = 2.0;
      std::vector<double> x;
      // Mean 5 and sd 2 make the monitor standardise the data itself: u = 3.01 becomes 11.02 on
      // the upper side and -1.02 on the lower.
      for (double u : c.u) x.push_back(5.0 + side * 2.0 * u);
      std::vector<int32_t> sig(x.size());
      ASSERT_EQ(
          monitor_series(chart, setup, x.data(), static_cast<int64_t>(x.size()), nullptr, nullptr, nullptr, sig.data()),
          MONITOR_OK);
      EXPECT_EQ(first_signal(sig.data(), static_cast<int64_t>(x.size())), c.first) << c.rule << " " << side;
      EXPECT_EQ(sig[c.first], (side > 0 ? MONITOR_SIGNAL_UPPER : MONITOR_SIGNAL_LOWER) |
                                  static_cast<int32_t>(c.rule << MONITOR_SIGNAL_RULE_SHIFT));
    }
  }
}

// One observation at a time gives the series' points; a NaN is skipped
// without moving the state; an infinity refuses the series before it writes.
TEST(Monitor, StreamingMissingAndRefused) {
  const std::vector<reference_case> cases = read_reference();
  ASSERT_FALSE(cases.empty());
  std::vector<double> x;
  for (const auto& r : read_csv("monitor_shift.csv")) x.push_back(r.second);
  const auto n = static_cast<int64_t>(x.size());
  ewma_chart chart;
  chart.lambda = 0.1, chart.k = 2.7;
  monitor_setup setup;
  setup.mean = 10.0, setup.sd = 2.0;
  std::vector<double> stat(x.size()), lo(x.size()), hi(x.size());
  std::vector<int32_t> sig(x.size());
  ASSERT_EQ(monitor_series(chart, setup, x.data(), n, stat.data(), lo.data(), hi.data(), sig.data()), MONITOR_OK);
  ewma_monitor_state state;
  // The state must be started before the first update; each update then carries it forward in
  // place. Results are compared for equality, with no tolerance, because both forms must do the
  // same arithmetic.
  ASSERT_EQ(monitor_start(chart, setup, &state), MONITOR_OK);
  for (int64_t i = 0; i < n; ++i) {
    monitor_point p;
    ASSERT_EQ(monitor_update(chart, setup, &state, x[i], &p), MONITOR_OK);
    EXPECT_EQ(p.statistic, stat[i]);
    EXPECT_EQ(p.upper_limit, hi[i]);
    EXPECT_EQ(p.signal, sig[i]);
    if (i == 40) {
      // The missing value arrives in mid-stream and the loop goes on with the same state, so a NaN
      // that moved z or t would also upset the comparisons of the later points.
      const ewma_monitor_state before = state;
      EXPECT_EQ(monitor_update(chart, setup, &state, NaN, &p), MONITOR_MISSING);
      EXPECT_TRUE(std::isnan(p.statistic) && std::isnan(p.upper_limit));
      EXPECT_EQ(p.signal, 0);
      EXPECT_EQ(state.z, before.z);
      EXPECT_EQ(state.t, before.t);
    }
  }
  // The series with a NaN inserted: the same points around it.
  std::vector<double> gap = x;
  // The NaN takes index 50 and pushes later points up by one: x[50] is now at 51 and the last,
  // 159, at 160.
  gap.insert(gap.begin() + 50, NaN);
  std::vector<double> stat2(gap.size());
  std::vector<int32_t> sig2(gap.size());
  ASSERT_EQ(monitor_series(chart, setup, gap.data(), n + 1, stat2.data(), nullptr, nullptr, sig2.data()), MONITOR_OK);
  EXPECT_TRUE(std::isnan(stat2[50]));
  EXPECT_EQ(sig2[50], 0);
  EXPECT_EQ(stat2[49], stat[49]);
  EXPECT_EQ(stat2[51], stat[50]);
  EXPECT_EQ(stat2[160], stat[159]);

  // The infinity comes second on purpose. A series checked only as it is computed would already
  // have replaced the first 7.0 in out.
  std::vector<double> bad = {1.0, std::numeric_limits<double>::infinity(), 2.0};
  std::vector<double> out(3, 7.0);
  EXPECT_EQ(monitor_series(chart, setup, bad.data(), 3, out.data(), nullptr, nullptr, nullptr),
            ARL_ENGINE_BAD_ARGUMENT);
  EXPECT_EQ(out[0], 7.0);
  EXPECT_EQ(monitor_update(chart, setup, &state, -std::numeric_limits<double>::infinity(), nullptr),
            ARL_ENGINE_BAD_ARGUMENT);
}

TEST(Monitor, RefusesChartsAndSetupsOutsideTheDomain) {
  ewma_monitor_state es;
  cusum_monitor_state cs;
  shewhart_monitor_state ss;
  const monitor_setup ok;
  monitor_setup no_sd;
  no_sd.sd = 0.0;
  monitor_setup nan_mean;
  nan_mean.mean = NaN;
  ewma_chart e;
  // The default chart and setup are accepted first, so each refusal below can be put down to the
  // one value changed.
  EXPECT_EQ(monitor_start(e, ok, &es), MONITOR_OK);
  EXPECT_EQ(monitor_start(e, no_sd, &es), ARL_ENGINE_BAD_ARGUMENT);
  EXPECT_EQ(monitor_start(e, nan_mean, &es), ARL_ENGINE_BAD_ARGUMENT);
  // Every call starts from a fresh default chart, so changes don't add up from one check to the
  // next.
  const auto ewma_bad = [&](auto change) {
    ewma_chart c;
    change(c);
    return monitor_start(c, ok, &es);
  };
  EXPECT_EQ(ewma_bad([](ewma_chart& c) { c.lambda = 0.0; }), ARL_ENGINE_BAD_ARGUMENT);
  EXPECT_EQ(ewma_bad([](ewma_chart& c) { c.lambda = 1.5; }), ARL_ENGINE_BAD_ARGUMENT);
  EXPECT_EQ(ewma_bad([](ewma_chart& c) { c.k = NaN; }), ARL_ENGINE_BAD_ARGUMENT);
  EXPECT_EQ(ewma_bad([](ewma_chart& c) { c.head_start = 3.5; }), ARL_ENGINE_BAD_ARGUMENT);
  EXPECT_EQ(ewma_bad([](ewma_chart& c) { c.sided = CHART_UPPER, c.barrier = 0.5; }), ARL_ENGINE_BAD_ARGUMENT);
  EXPECT_EQ(ewma_bad([](ewma_chart& c) { c.sided = 7; }), ARL_ENGINE_BAD_ARGUMENT);
  cusum_chart c;
  EXPECT_EQ(monitor_start(c, ok, &cs), MONITOR_OK);
  // A head start equal to h is already refused: it must lie strictly inside the limit.
  c.head_start = c.h;
  EXPECT_EQ(monitor_start(c, ok, &cs), ARL_ENGINE_BAD_ARGUMENT);
  shewhart_chart s;
  // The mask needs at least one rule, and only bits 1, 2, 4 and 8 belong to rules, so 0 and 16
  // fail on either side of the valid range.
  s.rules = 0;
  EXPECT_EQ(monitor_start(s, ok, &ss), ARL_ENGINE_BAD_ARGUMENT);
  s.rules = 16;
  EXPECT_EQ(monitor_start(s, ok, &ss), ARL_ENGINE_BAD_ARGUMENT);
  // A valid mask is put back first, leaving the limit as the only reason to refuse.
  s.rules = SHEWHART_RULE_1, s.limit = 40.0;
  EXPECT_EQ(monitor_start(s, ok, &ss), ARL_ENGINE_BAD_ARGUMENT);
}

TEST(Monitor, PhaseOneEstimates) {
  // c4 against mpmath (sqrt(2/(d-1)) Gamma(d/2)/Gamma((d-1)/2)), on both
  // sides of the switch from the recurrence to the series.
  const struct {
    int64_t d;
    double c4;
  } c4s[] = {{2, 0.7978845608028654},   {5, 0.9399856029866254},   {21, 0.9875829288261563},
             {100, 0.9974779760712635}, {101, 0.9975031639551051}, {1001, 0.9997500312890522}};
  for (const auto& c : c4s) EXPECT_NEAR(c4_constant(c.d), c.c4, 2e-15) << c.d;
  // The argument is the degrees of freedom plus one, so 1 leaves none and the constant is
  // undefined.
  EXPECT_TRUE(std::isnan(c4_constant(1)));

  // Individuals 1, 3, 2, 6: mean 3, moving ranges 2, 1, 4, MR-bar 7/3.
  const double x[] = {1.0, 3.0, 2.0, 6.0};
  phase1_estimate e;
  ASSERT_EQ(estimate_individuals(x, 4, &e), MONITOR_OK);
  EXPECT_EQ(e.mean, 3.0);
  EXPECT_NEAR(e.sd, 7.0 / 3.0 / (2.0 / std::sqrt(std::numbers::pi)), 1e-15);
  // The standard error of the mean is sd / sqrt(n), and sqrt(4) = 2.
  EXPECT_NEAR(e.mean_se, e.sd / 2.0, 1e-15);
  EXPECT_EQ(e.observations, 4);
  // Two subgroups of 2: (1, 3) and (2, 6): within-group squares 2 + 8, 2
  // degrees of freedom, s_p = sqrt(5), over c4(3) = sqrt(pi)/2.
  ASSERT_EQ(estimate_subgroups(x, 2, 2, &e), MONITOR_OK);
  EXPECT_EQ(e.mean, 3.0);
  EXPECT_NEAR(e.sd, std::sqrt(5.0) / (std::sqrt(std::numbers::pi) / 2.0), 1e-14);
  // The standard error is sd sqrt(1 - c4^2) / c4, and c4(3)^2 = pi/4.
  EXPECT_NEAR(e.sd_se, e.sd * std::sqrt(1.0 - std::numbers::pi / 4.0) / (std::sqrt(std::numbers::pi) / 2.0), 1e-14);

  // Data without spread are a separate outcome from bad arguments: the status says the estimate
  // can't be used, yet the mean is still filled in.
  const double flat[] = {2.0, 2.0, 2.0};
  EXPECT_EQ(estimate_individuals(flat, 3, &e), ARL_ENGINE_UNUSABLE);
  EXPECT_EQ(e.mean, 2.0);
  EXPECT_EQ(e.sd, 0.0);
  EXPECT_EQ(estimate_subgroups(flat, 1, 3, &e), ARL_ENGINE_UNUSABLE);
  EXPECT_EQ(e.mean, 2.0);
  // One observation has no moving range to estimate the spread from.
  EXPECT_EQ(estimate_individuals(x, 1, &e), ARL_ENGINE_BAD_ARGUMENT);
  // Estimation refuses a NaN, whereas monitor_series skips it as a missing point.
  const double with_nan[] = {1.0, NaN, 2.0};
  EXPECT_EQ(estimate_individuals(with_nan, 3, &e), ARL_ENGINE_BAD_ARGUMENT);
  // Subgroups of one have no spread within them, hence no degrees of freedom.
  EXPECT_EQ(estimate_subgroups(x, 4, 1, &e), ARL_ENGINE_BAD_ARGUMENT);
}

}  // namespace
}  // namespace zbk
