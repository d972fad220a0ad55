// The Shewhart and CUSUM charts through the tool: each command prints the
// library's own value for its arguments (bit for bit with --exact), the
// values agree with the published ones, and a design gives back its
// in-control run length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "charts/cusum.h"
#include "charts/shewhart.h"
#include "cli_runner.h"
#include "numeric/bits.h"

namespace zbk {
namespace {

using test::run_cli;

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string hex_of(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(as_bits(x)));
  return text;
}

template <class Chart>
chart_arl_result library_arl(const Chart& c, double delta, double eps = 1e-10) {
  rl_accuracy acc;
  acc.eps = eps;
  std::vector<double> work(static_cast<size_t>(arl_work_doubles(c, acc)));
  chart_arl_result r{};
  EXPECT_EQ(arl(c, delta, acc, work.data(), static_cast<int64_t>(work.size()), &r), ARL_ENGINE_OK);
  return r;
}

shewhart_chart shewhart(uint32_t rules, double limit = 3.0) {
  shewhart_chart c;
  c.rules = rules;
  c.limit = limit;
  return c;
}

// The run length the tool prints first, read back.
double first_number(const std::string& out) { return std::strtod(out.c_str(), nullptr); }

// arl --chart shewhart --exact prints the library's arl bit for bit (the
// ARL first, then its accuracy and the chain's states), for each rule
// set, limit and either sign of the shift.
TEST(CliChartValues, ShewhartArlPrintsTheLibrarysValue) {
  struct row {
    std::vector<std::string> options;
    double delta;
    shewhart_chart chart;
  };
  const row rows[] = {
      {{}, 0.0, shewhart(SHEWHART_RULE_1)},
      {{"--rules", "1234"}, 1.0, shewhart(SHEWHART_ALL_RULES)},
      {{"--rules", "42"}, -0.5, shewhart(SHEWHART_RULE_2 | SHEWHART_RULE_4)},
      {{"--rules", "3", "--limit", "2.5"}, 2.0, shewhart(SHEWHART_RULE_3, 2.5)},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {"arl", "--chart", "shewhart", "--exact"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    char delta[32];
    std::snprintf(delta, sizeof delta, "%.17g", r.delta);
    args.emplace_back(delta);
    const auto result = run_cli(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> w = words_of(result.out);
    ASSERT_EQ(w.size(), 9u) << result.out;
    const chart_arl_result lib = library_arl(r.chart, r.delta);
    EXPECT_EQ(w[8], lib.nodes == 1 ? "state)" : "states)") << result.out;
    EXPECT_EQ(w[1], hex_of(lib.arl)) << result.out;
    EXPECT_EQ(std::atoi(w[7].c_str()), lib.nodes) << result.out;
  }
}

// The published in-control ARLs of the Shewhart chart with runs rules
// (370.40, 225.44, 166.05, 152.73, 91.75), through the tool.
TEST(CliChartValues, ShewhartAgreesWithThePublishedValues) {
  struct row {
    const char* rules;
    double value;
    double tolerance;  // absolute
  };
  const row rows[] = {
      {"1", 370.398347, 370.398347 * 1e-9},
      {"12", 225.44, 0.005},
      {"13", 166.05, 0.005},
      {"14", 152.73, 0.005},
      {"1234", 91.75, 0.005},
  };
  for (const row& r : rows) {
    const auto result = run_cli({"arl", "--chart", "shewhart", "--rules", r.rules, "0"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NEAR(first_number(result.out), r.value, r.tolerance) << r.rules << ": " << result.out;
  }
}

// design --chart shewhart gives the limit c whose in-control run length is
// A: put into arl --limit, c (printed with 10 significant digits) gives A
// back. Rule 4 bounds the in-control run length by 255, and design says so.
TEST(CliChartValues, AShewhartDesignGivesBackItsInControlRunLength) {
  struct row {
    const char* rules;
    const char* arl0;
  };
  for (const row& r : {row{"123", "370"}, row{"14", "200"}, row{"1", "1000"}}) {
    const auto d = run_cli({"design", "--chart", "shewhart", "--rules", r.rules, "--arl0", r.arl0});
    ASSERT_EQ(d.status, 0) << d.err;
    const std::vector<std::string> w = words_of(lines_of(d.out).back());
    ASSERT_EQ(w.size(), 5u) << d.out;
    EXPECT_EQ(w[0], r.rules);
    const auto check = run_cli({"arl", "--chart", "shewhart", "--rules", r.rules, "--limit", w[1], "0"});
    ASSERT_EQ(check.status, 0) << check.err;
    const double a = std::strtod(r.arl0, nullptr);
    // 10 digits of c move the run length by a few 1e-10.
    EXPECT_NEAR(first_number(check.out), a, a * 1e-8) << d.out << check.out;
  }
  const auto rule4 = run_cli({"design", "--chart", "shewhart", "--rules", "1234", "--arl0", "370"});
  EXPECT_EQ(rule4.status, 1);
  EXPECT_NE(rule4.err.find("rules 1234: no c reaches an in-control run length of 370: with rule 4 the in-control "
                           "run length stays below 255 whatever c"),
            std::string::npos)
      << rule4.err;
}

// rl-dist --chart shewhart: the EWMA output's shape (# heading lines, the
// column names, one row per n or per level as typed), the probabilities and
// quantiles the library's.
TEST(CliChartValues, ShewhartRlDistHasTheShapeAndValuesOfTheLibrary) {
  rl_accuracy acc;
  const shewhart_chart s = shewhart(SHEWHART_ALL_RULES);
  const auto d = run_cli({"rl-dist", "--chart", "shewhart", "--rules", "1234", "1", "--upto", "3"});
  ASSERT_EQ(d.status, 0) << d.err;
  const std::vector<std::string> rows = lines_of(d.out);
  ASSERT_EQ(rows.size(), 6u) << d.out;
  EXPECT_EQ(rows[0], "# Shewhart rules 1234, zero state; delta 1, c 3");
  EXPECT_EQ(rows[1][0], '#');
  EXPECT_EQ(rows[2], "n P(RL<=n) P(RL>n)");
  double survival[3], below[3];
  std::vector<double> dwork(static_cast<size_t>(rl_distribution_work_doubles(s, acc, 3)));
  rl_distribution_result dr{};
  ASSERT_EQ(rl_distribution(s, 1.0, acc, 3, survival, below, dwork.data(), static_cast<int64_t>(dwork.size()), &dr),
            ARL_ENGINE_OK);
  for (int n = 1; n <= 3; ++n) {
    char expected[96];
    std::snprintf(expected, sizeof expected, "%d %.10g %.10g", n, below[n - 1], survival[n - 1]);
    EXPECT_EQ(rows[2 + static_cast<size_t>(n)], expected);
  }
  const auto q = run_cli({"rl-dist", "--chart", "shewhart", "--rules", "1234", "0", "--quantile", ".1,0.5"});
  ASSERT_EQ(q.status, 0) << q.err;
  const std::vector<std::string> lines = lines_of(q.out);
  ASSERT_EQ(lines.size(), 5u) << q.out;
  EXPECT_EQ(lines[2], "alpha quantile margin");
  const double alpha[2] = {0.1, 0.5};
  int64_t quantile[2];
  double margin[2], level_error[2];
  std::vector<double> work(static_cast<size_t>(rl_quantile_work_doubles(s, acc, 2)));
  rl_quantile_result r{};
  ASSERT_EQ(rl_quantiles(s, 0.0, acc, alpha, 2, quantile, margin, level_error, work.data(),
                         static_cast<int64_t>(work.size()), &r),
            ARL_ENGINE_OK);
  const char* typed[2] = {"0.1", "0.5"};
  for (size_t i = 0; i < 2; ++i) {
    const std::vector<std::string> w = words_of(lines[3 + i]);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], typed[i]);
    EXPECT_EQ(std::atoll(w[1].c_str()), quantile[i]);
  }
}

// batch --chart shewhart --rules R reads delta lines, each row the value arl
// prints for the same chart, in the columns of the accurate batch.
TEST(CliChartValues, ShewhartBatchGivesArlsValueForEachLine) {
  const auto s = run_cli({"batch", "--chart", "shewhart", "--rules", "1234", "--exact"}, "shift\n0\n-1.5\n.\n");
  ASSERT_EQ(s.status, 0) << s.err;
  const std::vector<std::string> rows = lines_of(s.out);
  ASSERT_EQ(rows.size(), 4u) << s.out;
  EXPECT_EQ(rows[0], "delta,arl,rc,flagged,fault,n,err");
  for (const char* delta : {"0", "-1.5"}) {
    const auto one = run_cli({"arl", "--chart", "shewhart", "--rules", "1234", "--exact", delta});
    const std::string row = rows[std::string(delta) == "0" ? 1 : 2];
    EXPECT_EQ(row.rfind(std::string(delta) + "," + words_of(one.out)[0] + ",0,0,,215,", 0), 0u) << row << "\n"
                                                                                                << one.out;
  }
  EXPECT_EQ(rows[3], ".,.,1,0,,.,.");  // a missing value is outside the domain
}

cusum_chart cusum(double k, double h, int32_t sided = CHART_UPPER, double s = 0.0, bool steady = false) {
  cusum_chart c;
  c.k = k;
  c.h = h;
  c.sided = sided;
  c.head_start = s;
  c.steady_state = steady;
  return c;
}

std::string decimal(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", x);
  return text;
}

// arl --chart cusum --exact prints the library's arl bit for bit (the ARL
// first, then its accuracy and the nodes), for each side, start and
// accuracy, and either sign of the shift.
TEST(CliChartValues, CusumArlPrintsTheLibrarysValue) {
  struct row {
    std::vector<std::string> options;
    double delta, k, h;
    cusum_chart chart;
    double eps;
  };
  const row rows[] = {
      {{}, 0.0, 0.5, 4.0, cusum(0.5, 4.0), 1e-10},
      {{}, -0.5, 0.5, 4.0, cusum(0.5, 4.0), 1e-10},
      {{"--sided", "lower"}, -1.0, 0.5, 5.0, cusum(0.5, 5.0, CHART_LOWER), 1e-10},
      {{"--sided", "lower"}, 1.0, 0.5, 5.0, cusum(0.5, 5.0, CHART_LOWER), 1e-10},
      {{"--sided", "two"}, 1.0, 0.5, 4.0, cusum(0.5, 4.0, CHART_TWO_SIDED), 1e-10},
      {{"--sided", "two"}, 0.5, 0.25, 8.0, cusum(0.25, 8.0, CHART_TWO_SIDED), 1e-10},
      {{"--sided", "two"}, 0.0, 0.25, 1.0, cusum(0.25, 1.0, CHART_TWO_SIDED), 1e-10},  // h > 2k
      {{"--sided", "two", "--head-start", "2"}, 1.0, 0.5, 4.0, cusum(0.5, 4.0, CHART_TWO_SIDED, 2.0), 1e-10},
      {{"--head-start", "2.5"}, 0.75, 0.5, 5.0, cusum(0.5, 5.0, CHART_UPPER, 2.5), 1e-10},
      {{"--steady-state"}, 1.0, 0.5, 4.0, cusum(0.5, 4.0, CHART_UPPER, 0.0, true), 1e-10},
      {{"--accuracy", "1e-12"}, 2.0, 1.0, 3.0, cusum(1.0, 3.0), 1e-12},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = {"arl", "--chart", "cusum", "--exact"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    args.insert(args.end(), {decimal(r.delta), decimal(r.k), decimal(r.h)});
    const auto result = run_cli(args);
    ASSERT_EQ(result.status, 0) << result.err;
    const chart_arl_result lib = library_arl(r.chart, r.delta, r.eps);
    const std::vector<std::string> w = words_of(result.out);
    ASSERT_EQ(w.size(), 9u) << result.out;
    EXPECT_EQ(w[8], "nodes)") << result.out;
    EXPECT_EQ(w[1], hex_of(lib.arl)) << result.out;
    EXPECT_EQ(std::atoi(w[7].c_str()), lib.nodes) << result.out;
  }
  // Outside the domain: a status in words, exit status 4.
  const auto outside = run_cli({"arl", "--chart", "cusum", "--head-start", "5", "0", "0.5", "4"});
  EXPECT_EQ(outside.status, 4);
  EXPECT_EQ(outside.err, "zobekrun arl: --head-start needs 0 <= S < h (below 4 here), not 5\n");
  const auto missing = run_cli({"arl", "--chart", "cusum", "0", ".", "4"});
  EXPECT_EQ(missing.status, 3);
  EXPECT_NE(missing.err.find("argument 2 (k) is missing"), std::string::npos) << missing.err;
}

// The CUSUM k = 0.5, h = 4: 335.3675776 upper, by symmetry the same lower at
// the opposite shift, and half of it two-sided (1/L = 1/L+ + 1/L-).
TEST(CliChartValues, CusumAgreesWithThePublishedValues) {
  struct row {
    std::vector<std::string> args;
    double value;
  };
  const row rows[] = {
      {{"arl", "--chart", "cusum", "--accuracy", "1e-12", "0", "0.5", "4"}, 335.3675776},
      {{"arl", "--chart", "cusum", "--sided", "lower", "--", "0", "0.5", "4"}, 335.3675776},
      {{"arl", "--chart", "cusum", "--sided", "two", "0", "0.5", "4"}, 167.6837888},
  };
  for (const row& r : rows) {
    const auto result = run_cli(r.args);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NEAR(first_number(result.out), r.value, r.value * 1e-9) << result.out;
  }
  const auto up = run_cli({"arl", "--chart", "cusum", "--exact", "1", "0.5", "4"});
  const auto down = run_cli({"arl", "--chart", "cusum", "--sided", "lower", "--exact", "-1", "0.5", "4"});
  EXPECT_NEAR(first_number(up.out), first_number(down.out), first_number(up.out) * 1e-12) << up.out << down.out;
}

// design --chart cusum gives the decision interval h whose in-control run
// length is A (upper, lower, two-sided, with a head start, for a list of
// reference values): put into arl, h (10 significant digits) gives A back.
TEST(CliChartValues, ACusumDesignGivesBackItsInControlRunLength) {
  struct row {
    std::vector<std::string> shape;
    const char* references;
    const char* arl0;
  };
  const row rows[] = {
      {{}, "0.5,1", "370"},
      {{"--sided", "two"}, "0.25", "500"},
      {{"--sided", "lower"}, "1", "1000"},
      {{"--sided", "two", "--head-start", "1"}, "0.5", "370"},
      {{"--steady-state"}, "0.5", "200"},
  };
  for (const row& r : rows) {
    std::vector<std::string> design = {"design", "--chart", "cusum", "--arl0", r.arl0, "--reference", r.references};
    design.insert(design.end(), r.shape.begin(), r.shape.end());
    const auto d = run_cli(design);
    ASSERT_EQ(d.status, 0) << d.err;
    const std::vector<std::string> lines = lines_of(d.out);
    ASSERT_GE(lines.size(), 5u) << d.out;
    for (size_t i = 4; i < lines.size(); ++i) {
      const std::vector<std::string> w = words_of(lines[i]);
      ASSERT_EQ(w.size(), 5u) << d.out;
      std::vector<std::string> arl = {"arl", "--chart", "cusum"};
      arl.insert(arl.end(), r.shape.begin(), r.shape.end());
      arl.insert(arl.end(), {"0", w[0], w[1]});
      const auto check = run_cli(arl);
      ASSERT_EQ(check.status, 0) << check.err;
      const double a = std::strtod(r.arl0, nullptr);
      EXPECT_NEAR(first_number(check.out), a, a * 1e-8) << d.out << check.out;
    }
  }
}

// design --chart cusum --optimal-for: the reference value whose design
// signals the shift soonest is, for a shift of 1, near half of it, and no
// design beside it does better; a range whose upper end no design reaches
// (one point beyond k = 3.5 is rarer than 1/370) still has its optimum.
TEST(CliChartValues, TheOptimalReferenceValueSignalsTheShiftSoonest) {
  const auto best = run_cli({"design", "--chart", "cusum", "--arl0", "370", "--optimal-for", "1"});
  ASSERT_EQ(best.status, 0) << best.err;
  const std::vector<std::string> lines = lines_of(best.out);
  ASSERT_GE(lines.size(), 2u) << best.out;
  // One row: k*, h*, ARL(0), its rel_err, ARL(shift), its rel_err, nodes.
  const std::vector<std::string> w = words_of(lines.back());
  ASSERT_EQ(w.size(), 7u) << best.out;
  const double k = std::strtod(w[0].c_str(), nullptr), at_shift = std::strtod(w[4].c_str(), nullptr);
  EXPECT_NEAR(k, 0.5, 0.05) << best.out;
  EXPECT_NEAR(std::strtod(w[2].c_str(), nullptr), 370.0, 370.0 * 1e-9) << best.out;
  for (const char* other : {"0.4", "0.6"}) {
    const auto d = run_cli({"design", "--chart", "cusum", "--arl0", "370", "--reference", other});
    ASSERT_EQ(d.status, 0) << d.err;
    const std::vector<std::string> row = words_of(lines_of(d.out).back());
    const auto a = run_cli({"arl", "--chart", "cusum", "1", row[0], row[1]});
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_LT(at_shift, first_number(a.out)) << other;
  }
  const auto wide =
      run_cli({"design", "--chart", "cusum", "--arl0", "370", "--optimal-for", "2", "--reference-range", "0.05:3.5"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  EXPECT_NE(wide.out.find("(k from 0.05 to 3.5)"), std::string::npos) << wide.out;
}

// rl-dist --chart cusum: the EWMA output's shape, the quantiles the
// library's (upper by default), each level as typed.
TEST(CliChartValues, CusumRlDistHasTheShapeAndValuesOfTheLibrary) {
  const auto q = run_cli({"rl-dist", "--chart", "cusum", "0", "0.5", "4", "--quantile", "0.05,0.5,0.95"});
  ASSERT_EQ(q.status, 0) << q.err;
  const std::vector<std::string> lines = lines_of(q.out);
  ASSERT_EQ(lines.size(), 6u) << q.out;
  EXPECT_EQ(lines[0], "# CUSUM upper, zero state; delta 0, k 0.5, h 4");
  EXPECT_EQ(lines[1][0], '#');
  EXPECT_EQ(lines[2], "alpha quantile margin");
  const double alpha[3] = {0.05, 0.5, 0.95};
  const char* typed[3] = {"0.05", "0.5", "0.95"};
  int64_t quantile[3];
  double margin[3], level_error[3];
  rl_accuracy acc;
  const cusum_chart c = cusum(0.5, 4.0);
  std::vector<double> work(static_cast<size_t>(rl_quantile_work_doubles(c, acc, 3)));
  rl_quantile_result r{};
  ASSERT_EQ(rl_quantiles(c, 0.0, acc, alpha, 3, quantile, margin, level_error, work.data(),
                         static_cast<int64_t>(work.size()), &r),
            ARL_ENGINE_OK);
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<std::string> w = words_of(lines[3 + i]);
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], typed[i]);
    EXPECT_EQ(std::atoll(w[1].c_str()), quantile[i]);
  }
  const auto d = run_cli({"rl-dist", "--chart", "cusum", "--sided", "lower", "--upto", "2", "--", "-1", "0.5", "4"});
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(lines_of(d.out)[0], "# CUSUM lower, zero state; delta -1, k 0.5, h 4");
}

// batch --chart cusum reads delta,k,h lines (or a header naming them in any
// order), each row the value arl prints for the same chart.
TEST(CliChartValues, CusumBatchGivesArlsValueForEachLine) {
  const auto c =
      run_cli({"batch", "--chart", "cusum", "--sided", "two", "--exact"}, "h,delta,reference\n4,1,0.5\n5,-0.5,0.5\n");
  ASSERT_EQ(c.status, 0) << c.err;
  const std::vector<std::string> rows = lines_of(c.out);
  ASSERT_EQ(rows.size(), 3u) << c.out;
  EXPECT_EQ(rows[0], "delta,k,h,arl,rc,flagged,fault,n,err");
  const auto one = run_cli({"arl", "--chart", "cusum", "--sided", "two", "--exact", "1", "0.5", "4"});
  EXPECT_EQ(rows[1].rfind("1,0.5,4," + words_of(one.out)[0] + ",0,0,,", 0), 0u) << rows[1] << "\n" << one.out;
  const auto bad = run_cli({"batch", "--chart", "cusum"}, "0,0.5\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("line 1: expected 3 fields delta,k,h, found 2"), std::string::npos) << bad.err;
}

// The three families matched to ARL0 = 370 on one profile: each chart found
// with its in-control run length stated, and the run length at shift 0 is
// that.
TEST(CliChartValues, AComparisonOfTheFamiliesMatchesTheirInControlRunLengths) {
  const auto p = run_cli({"profile",  "--arl0",  "370",         "--chart",  "ewma",    "--lambda", "0.1",
                          "--chart",  "cusum",   "--reference", "0.5",      "--sided", "two",      "--chart",
                          "shewhart", "--rules", "123",         "--shifts", "0,1",     "--format", "csv"});
  ASSERT_EQ(p.status, 0) << p.err;
  const std::vector<std::string> rows = lines_of(p.out);
  ASSERT_EQ(rows.size(), 7u) << p.out;
  const char* families[3] = {"ewma,two,", "cusum,two,", "shewhart,two,"};
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].rfind(families[(i - 1) / 2], 0), 0u) << rows[i];
    if (i % 2 == 1) {
      // The in-control row: subgroup 1, delta 0, the ARL 370.
      const size_t at = rows[i].find(",1,0,");
      ASSERT_NE(at, std::string::npos) << rows[i];
      EXPECT_NEAR(std::strtod(rows[i].c_str() + at + 5, nullptr), 370.0, 370.0 * 1e-9) << rows[i];
    }
  }
  const auto text = run_cli({"profile", "--arl0", "370", "--chart", "ewma", "--lambda", "0.1", "--chart", "cusum",
                             "--reference", "0.5", "--sided", "two", "--chart", "shewhart", "--rules", "123"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("  [2] CUSUM two-sided, zero state, k=0.5 h=4.77383"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  [3] Shewhart rules 123, zero state, c=3.40118"), std::string::npos) << text.out;
  // table, on the accurate engine, takes a CUSUM chart too, and says so.
  const auto table = run_cli({"table", "--chart", "cusum", "--arl0", "370", "--reference", "0.5", "--sided", "two"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.rfind("Average run lengths of 1 chart, from the accurate engine", 0), 0u) << table.out;
  EXPECT_NE(table.out.find("\n    0.00          370\n"), std::string::npos) << table.out;
}

}  // namespace
}  // namespace zbk
