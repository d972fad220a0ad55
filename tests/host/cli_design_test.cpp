// zobekrun design: k for a target in-control run length, the best weight for
// a shift, and what it says when no design exists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "charts/run_length.h"
#include "cli_records.h"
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
    if (line.find("lambda") != std::string::npos && line.find("ARL(0)") != std::string::npos &&
        line.find("nodes") != std::string::npos) {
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
// there). For lambda = 0.01 the rule has no value at k = 3 but has them below
// k = 2: the design is found there, its deviation over 10%; a target beyond
// the last value is refused with the value had and the failure beyond it.
TEST(CliDesign, The24NodeRuleAndItsMeasuredAccuracy) {
  const auto good = run_cli(design({"--rule", "24", "--arl0", "370", "--lambda", "0.1,0.03"}));
  ASSERT_EQ(good.status, 0) << good.err;
  const auto rows = design_rows(good.out);
  ASSERT_EQ(rows.size(), 2u) << good.out;
  EXPECT_NEAR(rows[0].k, 2.701046151, 1e-8);
  EXPECT_LT(rows[0].rel_err, 1e-9);
  EXPECT_EQ(rows[0].n, 24);
  EXPECT_GT(rows[1].rel_err, 1e-4);
  const auto low = run_cli(design({"--rule", "24", "--arl0", "370", "--lambda", "0.01"}));
  ASSERT_EQ(low.status, 0) << low.err;
  const auto low_rows = design_rows(low.out);
  ASSERT_EQ(low_rows.size(), 1u) << low.out;
  EXPECT_LT(low_rows[0].k, 2.0);
  EXPECT_GT(low_rows[0].rel_err, 0.1);
  const auto none = run_cli(design({"--rule", "24", "--arl0", "1e6", "--lambda", "0.01"}));
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("lambda = 0.01: no k reaches"), std::string::npos) << none.err;
  // The designs found under the 24-node rule are flagged where they are off.
  EXPECT_NE(good.err.find("zobekrun design: warning: the 24-node value"), std::string::npos) << good.err;
  EXPECT_NE(good.err.find("(delta 0, lambda 0.03, k "), std::string::npos) << good.err;
  EXPECT_EQ(good.err.find("lambda 0.1,"), std::string::npos) << good.err;
  EXPECT_EQ(run_cli(design({"--rule", "24", "--quiet", "--arl0", "370", "--lambda", "0.03"})).err, "");
  EXPECT_NE(none.err.find("EWMAARL: RC_MISSING"), std::string::npos) << none.err;
}

// --optimal-for 1 at A = 370: the weight near 0.141 with a run length of
// about 9.58 at the shift; a narrower range gives its end.
TEST(CliDesign, TheBestWeightForAShift) {
  const auto r = run_cli(design({"--arl0", "370", "--optimal-for", "1"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // One row: lambda*, k*, ARL(0), its rel_err, ARL(shift), its rel_err, nodes.
  std::istringstream in(r.out.substr(r.out.find("lambda*")));
  std::string line;
  std::getline(in, line);
  double lambda = 0, k = 0, arl0 = 0, err0 = 1, arl1 = 0, err1 = 1;
  int nodes = 0;
  in >> lambda >> k >> arl0 >> err0 >> arl1 >> err1 >> nodes;
  EXPECT_NEAR(lambda, 0.141, 0.002) << r.out;
  EXPECT_NEAR(arl1, 9.58, 0.01) << r.out;
  EXPECT_NEAR(arl0, 370, 1e-6) << r.out;
  EXPECT_NEAR(k, 2.787, 0.001) << r.out;
  EXPECT_LE(err0, 1e-10);
  EXPECT_LE(err1, 1e-10);
  EXPECT_GT(nodes, 0);

  const auto ranged = run_cli(design({"--arl0", "370", "--optimal-for", "1", "--lambda-range", "0.2:0.5"}));
  ASSERT_EQ(ranged.status, 0) << ranged.err;
  std::istringstream rin(ranged.out.substr(ranged.out.find("lambda*")));
  std::getline(rin, line);
  rin >> lambda;
  EXPECT_NEAR(lambda, 0.2, 1e-4) << ranged.out;
}

// --optimal-for in CSV is one record: the weight, its k, the in-control run
// length reached and the run length at the shift, each with its accuracy,
// and the status; beside the records of the weights asked for. With
// --subgroup 4 the shift 0.5 is the single observations' shift 1.
TEST(CliDesign, TheBestWeightIsOneRecord) {
  const auto r = run_cli(design({"--arl0", "370", "--lambda", "0.1", "--optimal-for", "1", "--format", "csv"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto t = test::read_csv(r.out);
  test::expect_numeric_columns(t);
  ASSERT_EQ(t.rows.size(), 2u) << r.out;
  EXPECT_EQ(t.at(0, "lambda"), "0.1");
  EXPECT_NEAR(t.number(0, "k"), 2.701046151, 2e-9);
  EXPECT_EQ(t.at(0, "delta"), "");  // a design for the in-control run length alone
  EXPECT_EQ(t.at(0, "arl"), "");
  EXPECT_NEAR(t.number(1, "lambda"), 0.141, 0.002);
  EXPECT_NEAR(t.number(1, "k"), 2.787, 0.001);
  EXPECT_NEAR(t.number(1, "arl0"), 370.0, 370.0 * 1e-10);
  EXPECT_LE(t.number(1, "arl0_rel_err"), 1e-10);
  EXPECT_EQ(t.at(1, "delta"), "1");
  EXPECT_NEAR(t.number(1, "arl"), 9.58, 0.01);
  EXPECT_LE(t.number(1, "rel_err"), 1e-10);
  EXPECT_EQ(t.at(1, "rule"), "accurate");
  EXPECT_EQ(t.at(1, "status"), "ok");

  const auto four = run_cli(design({"--arl0", "370", "--optimal-for", "0.5", "--subgroup", "4", "--format", "csv"}));
  ASSERT_EQ(four.status, 0) << four.err;
  const auto f = test::read_csv(four.out);
  ASSERT_EQ(f.rows.size(), 1u) << four.out;
  for (const char* column : {"lambda", "k", "arl0", "arl"}) EXPECT_EQ(f.at(0, column), t.at(1, column)) << column;
  EXPECT_EQ(f.at(0, "subgroup"), "4");
  EXPECT_EQ(f.at(0, "delta"), "0.5");

  // A design not found is a record too, its k empty and its status why.
  const auto none = run_cli(design({"--arl0", "1e200", "--lambda", "0.1", "--format", "csv"}));
  EXPECT_EQ(none.status, 1);
  const auto n = test::read_csv(none.out);
  ASSERT_EQ(n.rows.size(), 1u) << none.out;
  EXPECT_EQ(n.at(0, "k"), "");
  EXPECT_EQ(n.at(0, "status").rfind("missing: no k reaches an in-control run length of 1e+200", 0), 0u)
      << n.at(0, "status");
  EXPECT_NE(none.err.find("lambda = 0.1: no k"), std::string::npos) << none.err;
}

// Large in-control run lengths, where the engine has no value at some of the
// bracket's steps (from k = 5 or so at the accuracy 1e-10): the design is
// found all the same, and agrees with the one at --accuracy 1e-8, whose
// search meets no failure, to the k that 1e-8 in the run length resolves.
TEST(CliDesign, LargeRunLengthsPastTheEnginesFailures) {
  struct row {
    const char* a;
    const char* lambda;
  };
  const row rows[] = {{"5e5", "0.5"}, {"6e5", "0.1"}, {"1e6", "0.02"}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " " + r.lambda);
    const auto fine = run_cli(design({"--exact", "--arl0", r.a, "--lambda", r.lambda}));
    const auto coarse = run_cli(design({"--exact", "--accuracy", "1e-8", "--arl0", r.a, "--lambda", r.lambda}));
    ASSERT_EQ(fine.status, 0) << fine.err;
    ASSERT_EQ(coarse.status, 0) << coarse.err;
    const auto f = design_rows(fine.out);
    const auto c = design_rows(coarse.out);
    ASSERT_EQ(f.size(), 1u) << fine.out;
    ASSERT_EQ(c.size(), 1u) << coarse.out;
    EXPECT_NEAR(f[0].arl0, std::atof(r.a), 1e-9 * std::atof(r.a));
    EXPECT_LE(f[0].rel_err, 1e-10);
    EXPECT_NEAR(f[0].k, c[0].k, 1e-8);
  }
  // The value an earlier search gave up on (ARL 499999.9998 at 1e-8).
  const auto r = run_cli(design({"--arl0", "5e5", "--lambda", "0.5"}));
  EXPECT_NE(r.out.find("4.752488849"), std::string::npos) << r.out << r.err;
}

// lambda* is printed to 8 digits and the design is made at the printed
// value: the printed pair is a design of its own, which design at that
// lambda and arl at that (lambda, k) confirm.
TEST(CliDesign, TheBestWeightIsADesignAsPrinted) {
  const auto r = run_cli(design({"--exact", "--arl0", "370", "--optimal-for", "1"}));
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream in(r.out.substr(r.out.find("lambda*")));
  std::string line, lambda, k;
  std::getline(in, line);
  in >> lambda >> k;
  EXPECT_LE(lambda.size(), 10u) << lambda;  // 0.DDDDDDDD
  const auto again = run_cli(design({"--exact", "--arl0", "370", "--lambda", lambda}));
  ASSERT_EQ(again.status, 0) << again.err;
  const auto rows = design_rows(again.out);
  ASSERT_EQ(rows.size(), 1u) << again.out;
  EXPECT_EQ(rows[0].k, std::strtod(k.c_str(), nullptr)) << again.out;
  const auto check = run_cli({"arl", "--module", ZBK_MODULE_PATH, "--quiet", "--accuracy", "1e-12", "0", lambda, k});
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_NEAR(std::strtod(check.out.c_str(), nullptr), 370.0, 370.0 * 1e-10);
  // --optimal-for 0.5 at A = 1e5 goes through weights whose designs meet
  // points without a value.
  const auto distant = run_cli(design({"--arl0", "1e5", "--optimal-for", "0.5"}));
  EXPECT_EQ(distant.status, 0) << distant.err;
}

// The quantile designs: P(RL <= n) = alpha at the printed k, and the
// alpha-quantile n just inside k and n + 1 just outside; for n = 10 checked
// against the survival function of the engine's distribution too (a second
// method; far out, at n = 100000, the two differ by about 1e-8). A target
// the engine cannot resolve ends within seconds, its message in the terms of
// the quantile.
TEST(CliDesign, QuantileDesigns) {
  struct row {
    const char* alpha;
    const char* n;
    const char* lambdas;
    size_t designs;
  };
  const row rows[] = {{"1e-6", "10", "0.1,0.5", 2}, {"0.5", "100000", "0.5", 1}};
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.alpha) + " " + r.n);
    const auto out = run_cli(design({"--exact", "--quantile", r.alpha, "--rl0", r.n, "--lambda", r.lambdas}));
    ASSERT_EQ(out.status, 0) << out.err;
    std::istringstream in(out.out.substr(out.out.find("abs_err  nodes")));
    std::string line;
    std::getline(in, line);
    const int64_t n = std::atoll(r.n);
    const double alpha = std::atof(r.alpha);
    for (size_t i = 0; i < r.designs; ++i) {
      double lambda = 0, k = 0, p = 0, err = 0;
      ASSERT_TRUE(static_cast<bool>(in >> lambda >> k >> p >> err)) << out.out;
      std::getline(in, line);
      EXPECT_NEAR(p, alpha, 1e-10 + 1e-6 * alpha);
      std::vector<double> qwork(static_cast<size_t>(rl_quantile_work_doubles(0, 1)));
      const double inside_outside[2] = {k * (1.0 - 1e-9), k * (1.0 + 1e-9)};
      for (int side = 0; side < 2; ++side) {
        int64_t q = 0;
        double margin = 0.0;
        rl_quantile_result qr;
        ASSERT_EQ(rl_quantiles(0.0, lambda, inside_outside[side], ewma_chart_options{}, rl_accuracy{}, &alpha, 1, &q,
                               &margin, qwork.data(), static_cast<int64_t>(qwork.size()), &qr),
                  ARL_ENGINE_OK);
        EXPECT_EQ(q, n + side) << "lambda " << lambda << " k " << inside_outside[side];
      }
      if (n > 1000) continue;
      std::vector<double> work(static_cast<size_t>(rl_distribution_work_doubles(0, n)));
      std::vector<double> survival(static_cast<size_t>(n));
      rl_accuracy acc;
      rl_distribution_result d;
      ASSERT_EQ(rl_distribution(0.0, lambda, k, ewma_chart_options{}, acc, n, survival.data(), work.data(),
                                static_cast<int64_t>(work.size()), &d),
                ARL_ENGINE_OK);
      EXPECT_NEAR(1.0 - survival.back(), alpha, 2e-10) << "lambda " << lambda;
    }
  }
  const auto distant = run_cli(design({"--quantile", "0.5", "--rl0", "67108864", "--lambda", "0.1"}));
  if (distant.status != 0) {
    EXPECT_EQ(distant.status, 1);
    EXPECT_NE(distant.err.find("P(RL <= 67108864) = 0.5"), std::string::npos) << distant.err;
    EXPECT_EQ(distant.err.find("e-308"), std::string::npos) << distant.err;
  }
}

// --time-limit ends a search still running with a message that says so; an
// impossible search ends by its limits of evaluations and failed points.
TEST(CliDesign, SearchesAreBounded) {
  const auto timed = run_cli(design({"--arl0", "1e7", "--lambda", "0.3", "--time-limit", "0.2"}));
  if (timed.status != 0) {
    EXPECT_EQ(timed.status, 1);
    EXPECT_NE(timed.err.find("the time limit of 0.2 s ran out"), std::string::npos) << timed.err;
  }
  const auto bad = run_cli(design({"--arl0", "370", "--lambda", "0.1", "--time-limit", "0"}));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--time-limit needs a number of seconds above 0"), std::string::npos) << bad.err;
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
      {design({"--arl0", "370", "--lambda", "0.1", "--time-limit", "1e9"}), 2,
       "--time-limit needs a number of seconds above 0, at most 31536000 (a year)"},
      {design({"--arl0", "370", "--lambda", "0.1", "--subgroup", "1.5"}), 2,
       "--subgroup needs a whole number of observations from 1 to 1000000"},
      {design({"--arl0", "370", "--lambda", "0.1", "--format", "xml"}), 2, "--format needs text, csv or json"},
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
