// zobekrun rl-dist: the distribution and quantile tables, the chart options
// and the usage errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace zbk {
namespace {

using test::run_cli;

// Runs zobekrun rl-dist as a separate process and checks its exit status and both output streams.
// The helper puts the command name in front of each argument list, and run_cli starts the tool and
// returns what it wrote. Successful runs are held to exact text or to a fixed beginning, so a
// change in number format, node count or error estimate can fail them as surely as a wrong
// probability. Refused runs must leave standard output empty and explain themselves on standard
// error.
std::vector<std::string> rl(std::vector<std::string> args) {
  args.insert(args.begin(), "rl-dist");
  return args;
}

TEST(CliRlDist, DistributionAndQuantileTables) {
  // The published design lambda = 0.1, k = 2.701046151 (in-control ARL 370);
  // the quantiles agree with the independent reference's.
  const auto dist = run_cli(rl({"0", "0.1", "2.701046151", "--upto", "3"}));
  EXPECT_EQ(dist.status, 0) << dist.err;
  EXPECT_EQ(dist.out,
            "# EWMA two-sided, zero state; delta 0, lambda 0.1, k 2.701046151\n"
            "# ARL 369.9999999 (relative error 2.1e-14); probabilities to 6.7e-16; 96 nodes\n"
            "n P(RL<=n) P(RL>n)\n"
            "1 5.768677454e-10 0.9999999994\n"
            "2 4.10695592e-06 0.999995893\n"
            "3 8.213661728e-05 0.9999178634\n");
  const auto q = run_cli(rl({"--quantile", "0.1,0.5,0.9,0.99", "--", "0", "0.1", "2.701046151"}));
  EXPECT_EQ(q.status, 0) << q.err;
  EXPECT_EQ(q.out,
            "# EWMA two-sided, zero state; delta 0, lambda 0.1, k 2.701046151\n"
            "# probabilities to 6.3e-12; 96 nodes\n"
            "alpha quantile margin\n"
            "0.1 46 1.1e-03\n"
            "0.5 259 5.1e-04\n"
            "0.9 842 9.9e-05\n"
            "0.99 1676 1.2e-05\n");
  EXPECT_EQ(q.err, "");
}

TEST(CliRlDist, LongRunLengthsAndTheirEdgesAtOnce) {
  // Charts whose run lengths run to millions (and billions) of steps, the
  // closed form of lambda = 1, and P(RL <= n) far below the rounding of 1:
  // each answers at once, with these lines among its rows (the values
  // checked against the normal tails and the geometric law).
  struct row {
    std::vector<std::string> args;
    std::string lines;  // rows that must appear
    bool uncertain;     // a warning about an uncertain quantile on standard error
  };
  const row rows[] = {
      {{"--upto", "2", "0", "1", "5"}, "\n1 5.733031438e-07 0.9999994267\n2 1.146605959e-06 0.9999988534\n", false},
      {{"--upto", "5", "0", "0.1", "4.5"}, "\n1 5.505497304e-25 1\n", false},
      {{"--upto", "3", "0", "0.1", "5"}, "\n1 1.849700064e-30 1\n", false},
      {{"--upto", "500", "0", "0.5", "5"}, "\n500 ", false},
      {{"--upto", "10", "0", "0.95", "5"}, "\n10 ", false},
      {{"--upto", "10", "0", "0.99", "6"}, "\n1 1.969532766e-09 0.999999998\n", false},
      {{"--sided", "upper", "--barrier", "-3.8749", "--upto", "575", "--", "-2.4995", "0.21883", "1e-289"},
       "\n575 ",
       false},
      {{"--quantile", "1e-12", "0", "0.1", "2.701046151"}, "\n1e-12 1 5.8e-10\n", false},
      // The median of a run length of billions, to the step.
      {{"--sided", "upper", "--barrier", "-3.8749", "--quantile", "0.5", "--", "-2.4995", "0.21883", "1e-289"},
       "\n0.5 2960740991 ",
       false},
      // A level that is P(RL <= 1) itself (the bits of 2 Phi(-3) as the
      // closed form has them) is uncertain, and said to be.
      {{"--quantile", "0x3F661DE1F985B5CC", "0", "1", "3"}, "\n0.002699796063 1 0.0e+00\n", true},
  };
  for (const row& r : rows) {
    const auto out = run_cli(rl(r.args));
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_NE(out.out.find(r.lines), std::string::npos) << out.out;
    EXPECT_EQ(out.err.find("uncertain") != std::string::npos, r.uncertain) << out.err;
  }
}

TEST(CliRlDist, ChartOptions) {
  struct row {
    std::vector<std::string> args;
    // Compared as a prefix. The steady-state row stops at "(relative error", which leaves the
    // error estimate itself unpinned.
    std::string first_lines;  // the heading and the first value line
  };
  const row rows[] = {
      {{"1", "0.1", "3", "--sided", "upper", "--barrier", "-1", "--head-start", "1.5", "--quantile", "0.5"},
       "# EWMA upper, barrier -1, head start 1.5; delta 1, lambda 0.1, k 3\n"},
      // The lower chart is the mirror image of the upper one.
      {{"-1", "0.1", "3", "--sided=lower", "--barrier=1", "--head-start=-1.5", "--quantile", "0.5"},
       "# EWMA lower, barrier 1, head start -1.5; delta -1, lambda 0.1, k 3\n"},
      {{"1", "0.1", "2.701046151", "--steady-state", "--upto", "1"},
       "# EWMA two-sided, conditional steady state; delta 1, lambda 0.1, k 2.701046151\n"
       "# ARL 9.529200917 (relative error"},
  };
  for (const row& r : rows) {
    const auto out = run_cli(rl(r.args));
    EXPECT_EQ(out.status, 0) << out.err;
    // When the output is shorter than the expected text, substr returns what there is, and the
    // comparison fails with both texts shown.
    EXPECT_EQ(out.out.substr(0, r.first_lines.size()), r.first_lines);
  }
  // These two runs rely on the order of the table: row 0 is the upper chart and row 1 its mirror
  // image.
  const auto up = run_cli(rl(rows[0].args));
  const auto down = run_cli(rl(rows[1].args));
  // The headings differ in their signs, so the comparison starts at the first line break and
  // covers everything after it.
  EXPECT_EQ(up.out.substr(up.out.find('\n')), down.out.substr(down.out.find('\n')));
  // The line break and the closing space pin the whole field: a quantile of 60 would not match.
  EXPECT_NE(up.out.find("\n0.5 6 "), std::string::npos) << up.out;
}

TEST(CliRlDist, UsageErrorsAndRefusedCharts) {
  struct row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const row rows[] = {
      {{"0", "0.1"}, 2, "zobekrun rl-dist: expected three arguments: DELTA LAMBDA K (see zobekrun rl-dist --help)\n"},
      {{"0", "0.1", "x"},
       2,
       "zobekrun rl-dist: argument 3 (k): 'x' is not a number (a decimal, 0x and 16 hex digits, or a missing "
       "value)\n"},
      {{"0", ".", "3"}, 2, "zobekrun rl-dist: argument 2 (lambda) is missing: the distribution needs a number\n"},
      {{"0", "0.1", "3", "--sided", "both"}, 2, "zobekrun rl-dist: --sided needs two, upper or lower, not 'both'\n"},
      {{"0", "0.1", "3", "--barrier", "-1"},
       2,
       "zobekrun rl-dist: --barrier is for one-sided charts (--sided upper or lower)\n"},
      {{"0", "0.1", "3", "--sided", "upper", "--barrier", "1"},
       2,
       "zobekrun rl-dist: the barrier of an upper chart is at most 0\n"},
      {{"0", "0.1", "3", "--head-start", "1", "--steady-state"},
       2,
       "zobekrun rl-dist: --head-start and --steady-state exclude each other\n"},
      {{"0", "0.1", "3", "--quantile", "0.5,1"},
       2,
       "zobekrun rl-dist: --quantile needs levels between 0 and 1 separated by commas (at most 64), not '0.5,1'\n"},
      {{"0", "0.1", "3", "--upto", "0"},
       2,
       "zobekrun rl-dist: --upto needs a whole number from 1 to 67108864, not '0'\n"},
      {{"0", "0.1", "3", "--upto", "10", "--quantile", "0.5"},
       2,
       "zobekrun rl-dist: --upto and --quantile do not go together: --upto sets the rows of the distribution, "
       "--quantile prints quantiles instead\n"},
      {{"0", "0.1", "3", "--accuracy", "1e-20"},
       2,
       "zobekrun rl-dist: --accuracy needs a number from 1e-14 (the finest accuracy the arithmetic delivers) to below "
       "1, not '1e-20'\n"},
      // Every argument outside its domain is named with its range.
      {{"0", "0.1", "3", "--head-start", "4"},
       2,
       "zobekrun rl-dist: --head-start needs -k <= Z0 <= k (-3 to 3 here), not 4\n"},
      {{"0", "0", "3"}, 2, "zobekrun rl-dist: lambda needs 2^-20 <= lambda <= 1 (2^-20 is about 9.5e-7), not 0\n"},
      {{"0", "0.1", "-3"}, 2, "zobekrun rl-dist: k needs 0 < k <= 1024, not -3\n"},
      {{"--", "-2000", "0.1", "3"}, 2, "zobekrun rl-dist: delta needs -1024 <= delta <= 1024, not -2000\n"},
      {{"--subgroup", "4", "600", "0.1", "3"},
       2,
       "zobekrun rl-dist: delta needs -512 <= delta <= 512 with --subgroup 4 (the plotted mean moves by delta * "
       "sqrt(N), at most 1024), not 600\n"},
      {{"--chart", "cusum", "0", "-1", "4"},
       2,
       "zobekrun rl-dist: k needs 0 <= k <= 1024 (the reference value), not -1\n"},
      {{"--chart", "cusum", "--reference", "0.5", "--interval", "4", "--head-start", "4", "0"},
       2,
       "zobekrun rl-dist: --head-start needs 0 <= S < h (below 4 here), not 4\n"},
      {{"--lambda", "0.1", "0", "0.1", "3"},
       2,
       "zobekrun rl-dist: --lambda and --k go together (or give the chart's parameters as the arguments DELTA "
       "LAMBDA K)\n"},
      {{"--format", "tsv", "0", "0.1", "3"}, 2, "zobekrun rl-dist: --format needs text, csv or json, not 'tsv'\n"},
  };
  for (const row& r : rows) {
    const auto out = run_cli(rl(r.args));
    EXPECT_EQ(out.status, r.status) << r.args.back();
    EXPECT_EQ(out.err, r.err);
    EXPECT_EQ(out.out, "");
  }
  const auto help = run_cli(rl({"--help"}));
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: zobekrun rl-dist"), std::string::npos);
}

// The named form, --shifts and the positional form give the same tables; a
// subgroup of 4 at delta is the chart at 2 delta; --sample-interval adds the
// time.
TEST(CliRlDist, NamedFormsShiftsAndSampling) {
  const auto positional = run_cli(rl({"--upto", "5", "1", "0.1", "2.7"}));
  ASSERT_EQ(positional.status, 0) << positional.err;
  EXPECT_EQ(run_cli(rl({"--upto", "5", "--lambda", "0.1", "--k", "2.7", "1"})).out, positional.out);
  EXPECT_EQ(run_cli(rl({"--upto", "5", "--shifts", "1", "0.1", "2.7"})).out, positional.out);
  const auto cusum = run_cli(rl({"--chart", "cusum", "--quantile", "0.5", "0", "0.5", "4"}));
  ASSERT_EQ(cusum.status, 0) << cusum.err;
  EXPECT_EQ(run_cli(rl({"--chart", "cusum", "--reference", "0.5", "--interval", "4", "--quantile", "0.5", "0"})).out,
            cusum.out);

  const auto two = run_cli(rl({"--format", "csv", "--upto", "3", "--shifts", "0,1", "0.1", "2.7"}));
  ASSERT_EQ(two.status, 0) << two.err;
  const auto subgroup = run_cli(rl({"--format", "csv", "--upto", "3", "--subgroup", "4", "--shifts", "0,0.5", "0.1", "2.7"}));
  ASSERT_EQ(subgroup.status, 0) << subgroup.err;
  // The same probabilities row by row; delta and subgroup as given.
  std::istringstream a(two.out), b(subgroup.out);
  std::string la, lb;
  std::getline(a, la);
  std::getline(b, lb);
  EXPECT_EQ(la, "chart,sided,lambda,k,barrier,head_start,steady_state,subgroup,delta,n,cdf,survival,arl,rel_err,"
                "abs_err,nodes");
  EXPECT_EQ(la, lb);
  int rows = 0;
  while (std::getline(a, la) && std::getline(b, lb)) {
    EXPECT_EQ(la.substr(la.find(',', la.find(",0,0,1,") + 7)), lb.substr(lb.find(',', lb.find(",0,0,4,") + 7)))
        << la << "\n" << lb;
    ++rows;
  }
  EXPECT_EQ(rows, 6);

  const auto timed = run_cli(rl({"--sample-interval", "2", "--upto", "2", "1", "0.1", "2.7"}));
  ASSERT_EQ(timed.status, 0) << timed.err;
  EXPECT_NE(timed.out.find("# ARL 9.730011622 (relative error 2.1e-14), ATS 19.46002324 at a sample interval of 2;"),
            std::string::npos)
      << timed.out;
  EXPECT_NE(timed.out.find("n P(RL<=n) P(RL>n) time\n1 1.027876153e-07 0.9999998972 2\n2 "), std::string::npos)
      << timed.out;
}

}  // namespace
}  // namespace zbk
