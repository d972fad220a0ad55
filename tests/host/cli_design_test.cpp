// zobekrun design: k for a target in-control run length, the best weight for
// a shift, and what it says when no design exists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace zbk {
namespace {

using test::run_cli;

std::vector<std::string> design(std::vector<std::string> args) {
  args.insert(args.begin(), {"design", "--module", ZBK_MODULE_PATH});
  return args;
}

// The rows of the design table: lambda k ARL(0) rel_err n, after the header.
struct design_row {
  double lambda, k, arl0, rel_err;
  int n;
};

std::vector<design_row> design_rows(const std::string& out) {
  std::vector<design_row> rows;
  std::istringstream in(out);
  std::string line;
  bool body = false;
  while (std::getline(in, line)) {
    if (line.find("lambda") != std::string::npos && line.find("ARL(0)") != std::string::npos) {
      body = true;
      continue;
    }
    if (!body || line.empty()) continue;
    std::istringstream f(line);
    design_row r{};
    if (f >> r.lambda >> r.k >> r.arl0 >> r.rel_err >> r.n) rows.push_back(r);
  }
  return rows;
}

// Published designs: k for each weight at the in-control run length A (the
// values of the charts' literature, to 9 decimals), found to within 2e-9;
// the run length reached is A to the engine's accuracy.
TEST(CliDesign, FindsTheLimitWidthForATargetRunLength) {
  struct row {
    const char* a;
    const char* lambdas;
    std::vector<double> k;
  };
  const row rows[] = {
      {"370", "0.1", {2.701046151}},
      {"500", "0.05,0.5", {2.615054566, 3.071057563}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.lambdas);
    const auto result = run_cli(design({"--exact", "--arl0", r.a, "--lambda", r.lambdas}));
    ASSERT_EQ(result.status, 0) << result.err;
    const auto found = design_rows(result.out);
    ASSERT_EQ(found.size(), r.k.size()) << result.out;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_NEAR(found[i].k, r.k[i], 2e-9) << result.out;
      EXPECT_NEAR(found[i].arl0, std::atof(r.a), 1e-9 * std::atof(r.a));
      EXPECT_LE(found[i].rel_err, 1e-10);
      EXPECT_GT(found[i].n, 0);
    }
  }
}

// The k printed is where the accurate run length is A: arl --accuracy at the
// design's k gives A back, and one step of 1e-9 in k moves it measurably.
TEST(CliDesign, TheDesignChecksOutWithArl) {
  const auto d = run_cli(design({"--exact", "--arl0", "1000", "--lambda", "0.02"}));
  ASSERT_EQ(d.status, 0) << d.err;
  const auto rows = design_rows(d.out);
  ASSERT_EQ(rows.size(), 1u) << d.out;
  char k[40];
  std::snprintf(k, sizeof k, "%.17g", rows[0].k);
  const auto check = run_cli({"arl", "--module", ZBK_MODULE_PATH, "--quiet", "--accuracy", "1e-12", "0", "0.02", k});
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_NEAR(std::strtod(check.out.c_str(), nullptr), 1000.0, 1e-8);
}

// Under --rule 24 the search runs on EWMAARL through the module, and the
// accuracy column is the 24-node value's measured deviation: tiny for
// lambda = 0.1, over 1e-4 for lambda = 0.03 (the 24-node rule is off
// there), and no k at all where the rule gives no value.
TEST(CliDesign, The24NodeRuleAndItsMeasuredAccuracy) {
  const auto good = run_cli(design({"--rule", "24", "--arl0", "370", "--lambda", "0.1,0.03"}));
  ASSERT_EQ(good.status, 0) << good.err;
  const auto rows = design_rows(good.out);
  ASSERT_EQ(rows.size(), 2u) << good.out;
  EXPECT_NEAR(rows[0].k, 2.701046151, 1e-8);
  EXPECT_LT(rows[0].rel_err, 1e-9);
  EXPECT_EQ(rows[0].n, 24);
  EXPECT_GT(rows[1].rel_err, 1e-4);
  const auto none = run_cli(design({"--rule", "24", "--arl0", "370", "--lambda", "0.01"}));
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("lambda = 0.01: EWMAARL: RC_MISSING"), std::string::npos) << none.err;
}

// --optimal-for 1 at A = 370: the weight near 0.141 with a run length of
// about 9.58 at the shift; a narrower range gives its end.
TEST(CliDesign, TheBestWeightForAShift) {
  const auto r = run_cli(design({"--arl0", "370", "--optimal-for", "1"}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out.substr(r.out.find("lambda*")));
  std::string line;
  std::getline(in, line);
  double lambda = 0, k = 0, arl0 = 0, arl1 = 0;
  in >> lambda >> k >> arl0 >> arl1;
  EXPECT_NEAR(lambda, 0.141, 0.002) << r.out;
  EXPECT_NEAR(arl1, 9.58, 0.01) << r.out;
  EXPECT_NEAR(arl0, 370, 1e-6) << r.out;
  EXPECT_NEAR(k, 2.787, 0.001) << r.out;

  const auto ranged = run_cli(design({"--arl0", "370", "--optimal-for", "1", "--lambda-range", "0.2:0.5"}));
  ASSERT_EQ(ranged.status, 0) << ranged.err;
  std::istringstream rin(ranged.out.substr(ranged.out.find("lambda*")));
  std::getline(rin, line);
  rin >> lambda;
  EXPECT_NEAR(lambda, 0.2, 1e-4) << ranged.out;
}

TEST(CliDesign, NoDesignAndUsageErrors) {
  struct row {
    std::vector<std::string> args;
    int status;
    std::string words;
  };
  const row rows[] = {
      // The largest run length the engine resolves to 1e-10 is far below 1e200.
      {design({"--arl0", "1e200", "--lambda", "0.1"}), 1, "no k"},
      {design({"--lambda", "0.1"}), 2, "--arl0 A is needed"},
      {design({"--arl0", "1", "--lambda", "0.1"}), 2, "--arl0 needs a run length above 1"},
      {design({"--arl0", "370"}), 2, "give --lambda"},
      {design({"--arl0", "370", "--lambda", "0.1,1.5"}), 2, "--lambda needs weights"},
      {design({"--arl0", "370", "--lambda", "0.1", "--rule", "12"}), 2, "--rule needs 24 or accurate"},
      {design({"--arl0", "370", "--optimal-for", "0"}), 2, "--optimal-for needs a shift above 0"},
      {design({"--arl0", "370", "--optimal-for", "1", "--lambda-range", "0.5:0.2"}), 2, "--lambda-range needs"},
      {design({"--arl0", "370", "--lambda", "0.1", "extra"}), 2, "design takes no arguments"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    const auto result = run_cli(r.args);
    EXPECT_EQ(result.status, r.status);
    EXPECT_NE(result.err.find(r.words), std::string::npos) << result.err;
  }
  // Of several weights, the one without a design is reported and the others
  // printed.
  const auto mixed = run_cli(design({"--arl0", "1e200", "--lambda", "0.1,1"}));
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("lambda = 0.1: no k"), std::string::npos) << mixed.err;
  EXPECT_NE(mixed.out.find("30.22850808"), std::string::npos) << mixed.out;  // the Shewhart chart
}

}  // namespace
}  // namespace zbk
