// zobekrun arl and the accurate engine: the warning about the 24-node value,
// --accuracy's output, and its values against the committed independent
// reference (tools/ewma_arl_reference.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "numeric/bits.h"

namespace zbk {
namespace {

using test::run_cli;

std::vector<std::string> arl(std::vector<std::string> args) {
  args.insert(args.begin(), {"arl", "--module", ZBK_MODULE_PATH});
  return args;
}

// The run length of the reference's row whose fields delta, lambda, k and z0
// (bit patterns, blank-separated) start with `design`; 0 when it has none.
double reference_arl(const std::string& design) {
  std::ifstream table(ZBK_TEST_DATA_DIR "/ewma_accurate_reference.txt");
  for (std::string line; std::getline(table, line);) {
    if (line.rfind(design + " ", 0) == 0) return from_bits(std::strtoull(line.substr(68, 16).c_str(), nullptr, 16));
  }
  return 0.0;
}

// The 24-node value (--rule 24) stays on standard output; a warning with
// the accurate value goes to standard error when the two differ by more than
// 1e-6, and --quiet drops it. The accurate values are those of the reference
// table (0, 0.01, 2.75: 2757.8056; 0, 0.03, 2.437: 499.8592).
TEST(CliArlAccuracy, WarnsWhenThe24NodeValueIsOff) {
  struct row {
    std::vector<std::string> args;
    std::string out;
    std::string warning;  // empty: no warning
  };
  const row rows[] = {
      {{"0", "0.01", "2.75"},
       "6.992351932  (ARL, 24-node rule; 9.97e-01 relative from the accurate value)\n",
       "zobekrun arl: warning: the 24-node value 6.992351932 (delta 0, lambda 0.01, k 2.75) is off by 9.97e-01 "
       "relative; the accurate value is 2757.805618\n"},
      {{"0", "0.03", "2.437"},
       "501.5020991  (ARL, 24-node rule; 3.29e-03 relative from the accurate value)\n",
       "zobekrun arl: warning: the 24-node value 501.5020991 (delta 0, lambda 0.03, k 2.437) is off by 3.29e-03 "
       "relative; the accurate value is 499.8591566\n"},
      {{"0", "0.1", "2.81"}, "494.1901403  (ARL, 24-node rule; 2.17e-10 relative from the accurate value)\n", ""},
      {{"2", "0.5", "3"}, "3.468499159  (ARL, 24-node rule; ", ""},
      {{"--quiet", "0", "0.01", "2.75"}, "6.992351932  (ARL, 24-node rule; 9.97e-01 relative", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    std::vector<std::string> args = {"--rule", "24"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const auto result = run_cli(arl(args));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out.substr(0, r.out.size()), r.out);
    EXPECT_EQ(result.err, r.warning);
  }
  // The warning under --exact gives both values with 17 digits (the
  // accurate one within 1e-10 of the reference), and the CSV's rel_err holds
  // the deviation the warning states.
  const auto exact = run_cli(arl({"--rule", "24", "--exact", "0", "0.01", "2.75"}));
  EXPECT_NE(exact.err.find("the 24-node value 6.992351931896998 "), std::string::npos) << exact.err;
  const std::string said = "the accurate value is ";
  const size_t at = exact.err.find(said);
  ASSERT_NE(at, std::string::npos) << exact.err;
  const std::string accurate = exact.err.substr(at + said.size(), exact.err.find('\n', at) - at - said.size());
  EXPECT_EQ(std::count_if(accurate.begin(), accurate.end(), [](char c) { return c >= '0' && c <= '9'; }), 17)
      << accurate;
  const double reference = reference_arl("0000000000000000 3F847AE147AE147B 4006000000000000 0000000000000000");
  ASSERT_GT(reference, 2757.0);  // 2757.8056177194371
  EXPECT_LE(std::fabs(std::strtod(accurate.c_str(), nullptr) - reference), 1e-10 * reference) << accurate;
  const auto csv = run_cli(arl({"--rule", "24", "--quiet", "--format", "csv", "0", "0.01", "2.75"}));
  EXPECT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.err, "");
  const std::string row = csv.out.substr(csv.out.find('\n') + 1);
  EXPECT_EQ(row.rfind("ewma,two,0.01,2.75,,0,0,1,0,6.99235193", 0), 0u) << row;
  EXPECT_NE(row.find(",0.997"), std::string::npos) << row;
  EXPECT_NE(row.find(",24,24,ok\n"), std::string::npos) << row;
}

// The accurate engine by default: VALUE  (ARL, accurate to E relative; N
// nodes), VALUE with 17 digits and its bit pattern under --exact; failures
// on standard error with arl's exit statuses.
TEST(CliArlAccuracy, AccurateValueItsNodesAndItsErrorEstimate) {
  const auto plain = run_cli(arl({"--accuracy", "1e-10", "0", "0.01", "2.75"}));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  std::istringstream in(plain.out);
  std::string value, open, accurate, to;
  int nodes = 0;
  double error = -1;
  in >> value >> open >> accurate >> to >> error;
  EXPECT_EQ(value, "2757.805618");
  EXPECT_EQ(open + " " + accurate + " " + to, "(ARL, accurate to");
  const size_t semicolon = plain.out.find("relative; ");
  ASSERT_NE(semicolon, std::string::npos) << plain.out;
  nodes = std::atoi(plain.out.c_str() + semicolon + 10);
  EXPECT_EQ(plain.out.substr(plain.out.find(" nodes)")), " nodes)\n");
  EXPECT_EQ(nodes % 12, 0);  // whole panels of 12 nodes
  EXPECT_GT(nodes, 24);
  EXPECT_GE(error, 0.0);
  EXPECT_LE(error, 1e-10);

  const auto exact = run_cli(arl({"--exact", "--accuracy=1e-12", "1", "1", "3"}));
  EXPECT_EQ(exact.status, 0) << exact.err;
  // The Shewhart chart in closed form: no nodes, the rounding of two tail
  // probabilities (normal_cdf's error in each, which grows with the square
  // of its argument) and of a reciprocal as the error; at least the value's
  // true error against the reference.
  EXPECT_EQ(exact.out.rfind("43.8946817185", 0), 0u) << exact.out;
  EXPECT_NE(exact.out.find("  (ARL, accurate to 2.67e-15 relative; closed form)\n"), std::string::npos) << exact.out;
  struct closed_form {
    const char* delta;
    const char* design;  // the reference row's delta, lambda, k, z0
  };
  const closed_form designs[] = {
      {"1", "3FF0000000000000 3FF0000000000000 4008000000000000 0000000000000000"},
      {"0", "0000000000000000 3FF0000000000000 4008000000000000 0000000000000000"},
  };
  for (const closed_form& d : designs) {
    SCOPED_TRACE(d.delta);
    const auto r = run_cli(arl({"--exact", "--accuracy=1e-12", d.delta, "1", "3"}));
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t to = r.out.find("accurate to ");
    ASSERT_NE(to, std::string::npos) << r.out;
    const double value = std::strtod(r.out.c_str(), nullptr), estimate = std::strtod(r.out.c_str() + to + 12, nullptr);
    const double reference = reference_arl(d.design);
    ASSERT_GT(reference, 40.0);
    EXPECT_GE(estimate, std::fabs(value - reference) / reference) << r.out;
  }

  struct failure {
    std::vector<std::string> args;
    int status;
    std::string words;
  };
  const failure failures[] = {
      {{"0", ".", "3"}, 3, "zobekrun arl: argument 2 (lambda) is missing\n"},
      {{"--accuracy", "1e-10", "0", "0.5", "1e200"}, 4, "zobekrun arl: k needs 0 < k <= 1024, not 1e+200\n"},
      {{"2000", "0.5", "3"}, 4, "zobekrun arl: delta needs -1024 <= delta <= 1024, not 2000\n"},
      {{"0", "2", "3"}, 4, "zobekrun arl: lambda needs 2^-20 <= lambda <= 1 (2^-20 is about 9.5e-7), not 2\n"},
      {{"0", "1e-15", "3"}, 4, "lambda needs 2^-20 <= lambda <= 1"},
      {{"--accuracy", "0", "0", "0.5", "3"},
       2,
       "--accuracy needs a number from 1e-14 (the finest accuracy the arithmetic delivers) to below 1"},
      {{"--accuracy", "1", "0", "0.5", "3"},
       2,
       "--accuracy needs a number from 1e-14 (the finest accuracy the arithmetic delivers) to below 1"},
      {{"--accuracy", "0.5", "0", "0.5", "3", "4"}, 2, "too many arguments"},
      // Finer than the floor: refused at once, the floor named.
      {{"--accuracy", "1e-15", "0", "0.1", "4.8"}, 2, "from 1e-14 (the finest accuracy the arithmetic delivers)"},
      // A run length of 9e5 cannot be had to 1e-14: the rounding alone is beyond it.
      {{"--accuracy", "1e-14", "0", "0.1", "4.8"}, 3, "the rounding of the solve alone exceeds"},
      // The first rule is already the largest: no change to print, and no NaN.
      {{"--accuracy", "1e-10", "0", "0.00002", "3"}, 3, "(1536 nodes; no two rules gave a value to compare)"},
  };
  for (const failure& f : failures) {
    SCOPED_TRACE(::testing::PrintToString(f.args));
    const auto r = run_cli(arl(f.args));
    EXPECT_EQ(r.status, f.status);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(f.words), std::string::npos) << r.err;
  }
}

// The default is the accurate value where the 24-node rule has none: the
// design lambda = 0.02, k = 3.5 against the independent reference table.
TEST(CliArlAccuracy, TheDefaultIsAccurateWhereThe24NodeRuleHasNoValue) {
  const auto r = run_cli(arl({"0", "0.02", "3.5"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.rfind("13070.83991  (ARL, accurate to ", 0), 0u) << r.out;
  const auto exact = run_cli(arl({"--exact", "0", "0.02", "3.5"}));
  ASSERT_EQ(exact.status, 0) << exact.err;
  const double value = std::strtod(exact.out.c_str(), nullptr);
  // The reference's row of delta 0, lambda 0.02, k 3.5.
  const double reference = reference_arl("0000000000000000 3F947AE147AE147B 400C000000000000 0000000000000000");
  ASSERT_GT(reference, 13000.0);
  EXPECT_LE(std::fabs(value - reference), 1e-10 * reference) << exact.out;
  const auto module = run_cli(arl({"--rule", "24", "0", "0.02", "3.5"}));
  EXPECT_EQ(module.status, 3);
  EXPECT_EQ(module.out, "");
  EXPECT_NE(module.err.find("RC_MISSING"), std::string::npos) << module.err;
}

// Every zero-state design of the independent reference through the real
// tool: the value printed with --exact is within 1e-9 of the reference.
TEST(CliArlAccuracy, AgreesWithTheIndependentReference) {
  std::ifstream table(ZBK_TEST_DATA_DIR "/ewma_accurate_reference.txt");
  ASSERT_TRUE(table.good());
  std::string line;
  int checked = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string hex[5];
    for (std::string& h : hex) fields >> h;
    if (hex[3] != "0000000000000000") continue;  // a head start: not what arl computes
    const auto r = run_cli(arl({"--exact", "0x" + hex[0], "0x" + hex[1], "0x" + hex[2]}));
    const double reference = from_bits(std::strtoull(hex[4].c_str(), nullptr, 16));
    ASSERT_EQ(r.status, 0) << line << "\n" << r.err;
    const double value = std::strtod(r.out.c_str(), nullptr);
    EXPECT_LE(std::fabs(value - reference), 1e-9 * reference) << line << "\n" << r.out;
    ++checked;
  }
  EXPECT_GT(checked, 0);  // the table was read
}

}  // namespace
}  // namespace zbk
