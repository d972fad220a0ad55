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
// ARL first, then the chain's states and the error estimate), for each rule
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
    ASSERT_EQ(w.size(), 4u) << result.out;
    const chart_arl_result lib = library_arl(r.chart, r.delta);
    EXPECT_EQ(w[1], hex_of(lib.arl)) << result.out;
    EXPECT_EQ(std::atoi(w[2].c_str()), lib.nodes) << result.out;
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

}  // namespace
}  // namespace zbk
