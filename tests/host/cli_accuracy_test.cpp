// zobekrun arl and the accurate engine: the warning about the 24-node value,
// --accuracy's output, and its values against the committed independent
// reference (tools/ewma_arl_reference.py).
#include <gtest/gtest.h>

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

// The 24-node value stays on standard output; a warning with the accurate
// value goes to standard error when the two differ by more than 1e-6, and
// --quiet drops it. The accurate values are those of the reference table
// (0, 0.01, 2.75: 2757.8056; 0, 0.03, 2.437: 499.8592).
TEST(CliArlAccuracy, WarnsWhenThe24NodeValueIsOff) {
  struct row {
    std::vector<std::string> args;
    std::string out;
    std::string warning;  // empty: no warning
  };
  const row rows[] = {
      {{"0", "0.01", "2.75"}, "6.992351932\n", "accurate run length 2757.80561"},
      {{"0", "0.03", "2.437"}, "501.5020991\n", "accurate run length 499.85915"},
      {{"0", "0.1", "2.81"}, "494.1901403\n", ""},  // good to about 1e-10
      {{"2", "0.5", "3"}, "3.468499159\n", ""},
      {{"--quiet", "0", "0.01", "2.75"}, "6.992351932\n", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    const auto result = run_cli(arl(r.args));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, r.out);
    if (r.warning.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_EQ(result.err.rfind("zobekrun arl: warning: ", 0), 0u) << result.err;
      EXPECT_NE(result.err.find(r.warning), std::string::npos) << result.err;
    }
  }
}

// --accuracy EPS: VALUE N ERROR on one line (VALUE with 17 digits and its bit
// pattern under --exact); failures on standard error with arl's exit codes.
TEST(CliArlAccuracy, AccurateValueItsNodesAndItsErrorEstimate) {
  const auto plain = run_cli(arl({"--accuracy", "1e-10", "0", "0.01", "2.75"}));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  std::istringstream in(plain.out);
  std::string value;
  int nodes = 0;
  double error = -1;
  in >> value >> nodes >> error;
  EXPECT_EQ(value, "2757.805618");
  EXPECT_EQ(nodes % 12, 0);  // whole panels of 12 nodes
  EXPECT_GT(nodes, 24);
  EXPECT_GE(error, 0.0);
  EXPECT_LE(error, 1e-10);

  const auto exact = run_cli(arl({"--exact", "--accuracy=1e-12", "1", "1", "3"}));
  EXPECT_EQ(exact.status, 0) << exact.err;
  // The Shewhart chart in closed form: no nodes, the rounding of two tail
  // probabilities and a reciprocal as the error.
  EXPECT_EQ(exact.out.rfind("43.8946817185", 0), 0u) << exact.out;
  EXPECT_NE(exact.out.find(" 0 2.67e-15\n"), std::string::npos) << exact.out;

  struct failure {
    std::vector<std::string> args;
    int status;
    std::string words;
  };
  const failure failures[] = {
      {{"--accuracy", "1e-10", "0", ".", "3"}, 3, "argument 2 (lambda) is missing"},
      {{"--accuracy", "1e-10", "-1", "0.5", "3"}, 4, "argument 1 (delta)"},
      {{"--accuracy", "1e-10", "0", "0.5", "1e200"}, 4, "outside the accurate engine's domain"},
      {{"--accuracy", "1e-10", "2000", "0.5", "3"}, 4, "outside the accurate engine's domain"},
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
    const auto r = run_cli(arl({"--exact", "--accuracy", "1e-10", "0x" + hex[0], "0x" + hex[1], "0x" + hex[2]}));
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
