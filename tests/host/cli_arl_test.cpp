// zobekrun arl --rule 24: one evaluation through the real module, its output
// and exit status; and the command line's forms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_runner.h"

namespace zbk {
namespace {

using test::run_cli;

std::vector<std::string> arl(std::vector<std::string> args) {
  args.insert(args.begin(), {"arl", "--rule", "24", "--module", ZBK_MODULE_PATH});
  return args;
}

// The value printed first on the line, with its bit pattern under --exact:
// the line up to its label.
std::string value_part(const std::string& out) { return out.substr(0, out.find("  (")) + "\n"; }

TEST(CliArl, PrintsTheRunLength) {
  struct row {
    std::vector<std::string> args;
    std::string out;
  };
  const row rows[] = {
      {{"0", "0.1", "2.81"}, "494.1901403\n"},
      {{"--exact", "0", "0.1", "2.81"}, "494.19014029254163 0x407EE30AD08C21E4\n"},
      {{"1", "1", "3"}, "43.89468172\n"},
      {{"0x0000000000000000", "0x3FF0000000000000", "0x4008000000000000", "--exact"},
       "370.39834734494116 0x4077265FA1772F88\n"},
      {{"100", "0.5", "3"}, "1\n"},                 // the first point is outside almost surely
      {{"-1e-17", " 0.1 ", "3"}, "842.1497664\n"},  // snapped to delta = 0; blanks trimmed
  };
  for (const row& r : rows) {
    const auto result = run_cli(arl(r.args));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(value_part(result.out), r.out);
  }
  // The label says which rule gave the value and how far it is from the
  // accurate one.
  EXPECT_EQ(run_cli(arl({"0", "0.1", "2.81"})).out,
            "494.1901403  (ARL, 24-node rule; 2.17e-10 relative from the accurate value)\n");
}

// Failure messages go to standard error; standard output stays empty.
TEST(CliArl, FailedCallsNameTheCodeTheArgumentAndTheRule) {
  struct row {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> words;
  };
  const row rows[] = {
      {{"-1", "0.5", "3"}, 4, {"RC_INVALID_ARG", "argument 1 (delta)", "delta must satisfy delta >= 0"}},
      {{"--", "-1", "2", "-1"}, 4, {"RC_INVALID_ARG", "argument 1 (delta)"}},
      {{"0", "2", "3"}, 4, {"RC_INVALID_ARG", "argument 2 (lambda)", "lambda must satisfy 0 < lambda <= 1"}},
      {{"0", "0.5", "-0"}, 4, {"RC_INVALID_ARG", "argument 3 (k)", "k must satisfy k >= 1.110223024625157e-16"}},
      // k = 1e-20 is above 0 but below the magnitude the module counts as 0:
      // the message gives that limit, and its decimal is the limit's double
      // (0x3CA0000000000002 is taken, the double below it is not).
      {{"0", "0.1", "1e-20"}, 4, {"argument 3 (k)", "k must satisfy k >= 1.110223024625157e-16"}},
      {{"0", "0.1", "0x3CA0000000000001"}, 4, {"argument 3 (k)", "k must satisfy k >= 1.110223024625157e-16"}},
      {{"-1e-16", "2", "3"}, 4, {"argument 2 (lambda)", "a lambda below 1.110223024625157e-16 counts as 0"}},
      {{"0", ".", "3"}, 3, {"RC_MISSING", "argument 2 (lambda) is missing"}},
      {{"-1", "0.5", ".z"}, 3, {"RC_MISSING", "argument 3 (k) is missing"}},
      {{"0x7FF0000000000000", "0.5", "3"}, 3, {"RC_MISSING", "argument 1 (delta) is missing"}},
      {{"0", "0.1", "5"}, 3, {"RC_MISSING", "no usable run length"}},
      {{"0", "0.02", "3.9"}, 3, {"RC_MISSING", "no usable run length"}},
      {{"0", "1e-15", "3"}, 3, {"RC_MISSING", "no usable run length"}},  // 1, with the first point inside almost surely
      {{"0", "1", "9"}, 3, {"RC_MISSING", "Shewhart"}},
      {{"0", "0.5", "1e200"}, 5, {"fault 0xC0000091", "EXCEPTION_FLT_OVERFLOW"}},
  };
  for (const row& r : rows) {
    const auto result = run_cli(arl(r.args));
    SCOPED_TRACE(result.out + result.err);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("zobekrun arl: ", 0), 0u);
    for (const std::string& w : r.words) EXPECT_NE(result.err.find(w), std::string::npos) << w;
  }
  // The limit itself is inside the domain.
  const auto at_limit = run_cli(arl({"--quiet", "0", "0.1", "1.110223024625157e-16"}));
  EXPECT_EQ(at_limit.status, 0) << at_limit.err;
}

TEST(CliArl, UsageAndModuleErrors) {
  struct row {
    std::vector<std::string> args;
    int status;
    std::string words;
  };
  const row rows[] = {
      {arl({"0", "0.5"}), 2, "expected three arguments"},
      {arl({"0", "0.5", "3", "4"}), 2, "too many arguments"},
      {arl({"0", "abc", "3"}), 2, "argument 2 (lambda)"},
      {arl({"0", "0x3FF", "3"}), 2, "16 hex digits"},
      // A decimal beyond the range of doubles is out of range, not missing.
      {arl({"1e999", "0.1", "2.7"}), 2,
       "argument 1 (delta): '1e999' is out of range: its magnitude is above the largest double, "
       "1.7976931348623157e+308\n"},
      {arl({"--", "0", "0.1", "-" + std::string(400, '9')}), 2, "argument 3 (k): '-999"},
      {arl({"--accuracy", "1e-8", "--accuracy", "1e-9", "0", "0.1", "3"}), 2,
       "--accuracy is given twice ('1e-8', then '1e-9')"},
      {arl({"--bogus", "0", "0.5", "3"}), 2, "unknown option"},
      {{"arl", "--rule", "24", "--module", "/nonexistent/zobekrun.so", "0", "0.5", "3"}, 1, "/nonexistent/zobekrun.so"},
      {{"arl", "--rule", "25", "0", "0.5", "3"}, 2, "--rule needs 24 or accurate, not '25'"},
      {{"arl", "--format", "xml", "0", "0.5", "3"}, 2, "--format needs text, csv or json, not 'xml'"},
  };
  for (const row& r : rows) {
    const auto result = run_cli(r.args);
    EXPECT_EQ(result.status, r.status) << result.err;
    EXPECT_NE(result.err.find(r.words), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // The help describes each option once.
  const auto help = run_cli({"arl", "--help"});
  for (const char* option : {"  --accuracy EPS", "  --sided ", "  --module PATH", "  --exact ", "  --rule ", "  --format ",
                             "  --shifts ", "  --subgroup ", "  --sample-interval "}) {
    const size_t first = help.out.find(option);
    EXPECT_NE(first, std::string::npos) << option;
    EXPECT_EQ(help.out.find(option, first + 1), std::string::npos) << option;
  }
}

// The command line in its forms: where the options stand, --module=PATH, and
// the first fault reported in the command's own words.
TEST(CliArl, OptionFormsAndTheFirstFault) {
  const std::string module = ZBK_MODULE_PATH;
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const row rows[] = {
      {{"arl", "--rule=24", "--module=" + module, "0", "0.1", "2.81"}, 0, "494.1901403\n", ""},
      {{"arl", "0", "0.1", "--module", module, "2.81", "--rule", "24", "--exact"},
       0,
       "494.19014029254163 0x407EE30AD08C21E4\n",
       ""},
      {{"arl", "--module"}, 2, "", "zobekrun arl: --module needs a path\n"},
      {{"arl", "--module=", "0", "1", "3"}, 2, "", "zobekrun arl: --module needs a path\n"},
      {{"arl", "0", "1", "3", "4", "--bogus"}, 2, "", "zobekrun arl: too many arguments: expected DELTA LAMBDA K\n"},
      {{"arl", "--exact=1", "0", "1", "3"},
       2,
       "",
       "zobekrun arl: unknown option '--exact=1' (see zobekrun arl --help)\n"},
      {{"arl", "-x", "0", "1", "3"}, 2, "", "zobekrun arl: unknown option '-x' (see zobekrun arl --help)\n"},
      {{"arl", "--bogus", "--help"}, 2, "", "zobekrun arl: unknown option '--bogus' (see zobekrun arl --help)\n"},
      {{"arl", "-", "1", "3"},
       2,
       "",
       "zobekrun arl: argument 1 (delta): '-' is not a number (a decimal, 0x and 16 hex digits, or a missing value)\n"},
  };
  for (const row& r : rows) {
    const auto result = run_cli(r.args);
    SCOPED_TRACE(::testing::PrintToString(r.args));
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.out.empty() ? result.out : value_part(result.out), r.out);
    EXPECT_EQ(result.err, r.err);
  }
  // --help answers whatever follows it.
  const auto help = run_cli({"arl", "--help", "--bogus", "1"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: zobekrun arl ", 0), 0u) << help.out;
}

}  // namespace
}  // namespace zbk

namespace zbk {
namespace {

TEST(CliTable, PrintsRunLengthsThroughTheModule) {
  const auto r = test::run_cli({"table", "--rule", "24", "--module", ZBK_MODULE_PATH});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line : {"   shift  lambda=0.05   lambda=0.1   lambda=0.2   lambda=0.5     lambda=1\n",
                           "              k=2.615      k=2.814      k=2.962      k=3.071      k=3.090\n",
                           "    0.00       499.94       499.58       499.74       499.91       499.61\n",
                           "    1.00        11.38        10.33        10.54        17.48        54.55\n",
                           "    3.00         3.50         2.87         2.38         1.93         2.15\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
  }
  EXPECT_EQ(test::run_cli({"table", "--bogus"}).status, 2);
}

}  // namespace
}  // namespace zbk
