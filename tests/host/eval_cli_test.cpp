// zobekrun eval, run as a separate process: the argument form, the
// line-per-line form on standard input, output formats, faults, malformed
// lines and exit statuses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "numeric/erf.h"
#include "numeric/exp.h"
#include "numeric/normal_cdf.h"
#include "support/bits.h"

namespace zbk {
namespace {

using test::cli_result;
using test::run_cli;

// Covers the ways a word list can be written. --hex works before or after the routine name; -1 and
// -.5e1 are taken as numbers although they start like options; and one argument holding blanks, "1
// \t-1023", is split into x and n. That last case prints 0 rather than the subnormal 2^-1023. 0x
// and 16 hex digits give a double by its bits, so 0x8000000000000000 is -0 and normal_cdf gives
// 0.5, printed as 0x3FE0000000000000.
TEST(EvalCli, ArgumentForm) {
  struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"eval", "num_exp", "1"}, "2.7182818284590455\n"},
      {{"eval", "--hex", "num_exp", "-1"}, "0x3FD78B56362CEF38\n"},
      {{"eval", "num_exp", "--hex", "-1"}, "0x3FD78B56362CEF38\n"},
      {{"eval", "--", "num_exp", "-1"}, "0.36787944117144233\n"},
      {{"eval", "--hex", "normal_cdf", "0x8000000000000000"}, "0x3FE0000000000000\n"},
      {{"eval", "--hex", "normal_cdf", "0xc024000000000000"}, "0x3B226C75E84FB0E4\n"},
      {{"eval", "normal_cdf", "-.5e1"}, "2.8665157187919338e-07\n"},
      {{"eval", "scale_pow2", "-3", "-2"}, "-0.75\n"},
      {{"eval", "scale_pow2", "1 \t-1023"}, "0\n"},
      {{"eval", "--hex", "scale_pow2", "0x0000000000000000", "+5000"}, "0x0000000000000000\n"},
      {{"eval", "num_erf", "-0"}, "-0\n"},
      {{"eval", "num_erf", "-INF"}, "-1\n"},
      {{"eval", "num_erfc", "-inf"}, "2\n"},
      {{"eval", "--hex", "num_erfc", "26.615717508645147"}, "0x000056C3A65AF0B2\n"},
  };
  for (const auto& c : cases) {
    const cli_result r = run_cli(c.args);
    // Reads args[1] and args[2], so every case here needs at least three words.
    const std::string what = c.args[1] + " " + c.args[2];
    EXPECT_EQ(r.status, 0) << what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << what;
    EXPECT_EQ(r.err, "") << what;
  }
}

// The explicit overflow raise of num_exp and the processor's scaling-step
// trap carry the same code; --resume tells them apart.
TEST(EvalCli, FaultsAndResume) {
  // A fault is a result and not a failure of the tool, so these cases exit with 0. The two 710
  // cases differ only in --resume: continuing after the explicit raise meets a second fault, which
  // adds "resumed fault 0xC0000091". At 709.782712893384 the option adds nothing.
  struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"eval", "num_exp", "nan"}, "fault 0xC0000090\n"},
      {{"eval", "num_exp", "0xFFFFD10000000000"}, "fault 0xC0000090\n"},
      {{"eval", "num_exp", "710"}, "fault 0xC0000091\n"},
      {{"eval", "--resume", "num_exp", "710"}, "fault 0xC0000091 resumed fault 0xC0000091\n"},
      {{"eval", "--resume", "num_exp", "709.78271289339"}, "fault 0xC0000091\n"},
      {{"eval", "--resume", "num_exp", "709.782712893384"}, "fault 0xC0000091\n"},
      {{"eval", "--resume", "num_exp", "1e10"}, "fault 0xC0000091 resumed fault 0xC0000091\n"},
      {{"eval", "--resume", "scale_pow2", "1", "1024"}, "fault 0xC0000091\n"},
      {{"eval", "normal_cdf", "-nan"}, "fault 0xC0000090\n"},
  };
  for (const auto& c : cases) {
    const cli_result r = run_cli(c.args);
    EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
}

// The "error" line still goes to standard output, so a reader of that stream gets one line even
// for bad arguments. The cases sit at the edges of what is accepted: 2147483648 is one past the
// largest 32-bit n, and 0x3FF000000000000 has 15 hex digits where 16 are needed. An empty word
// counts as no argument, hence "got 0".
TEST(EvalCli, MalformedArgumentsPrintErrorAndExitOne) {
  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"eval", "scale_pow2", "1", "1.5"}, "n must be a decimal integer, got '1.5'"},
      {{"eval", "scale_pow2", "1", "0x4008000000000000"}, "n must be a decimal integer"},
      {{"eval", "scale_pow2", "1", "2147483648"}, "n must lie in [-2147483648, 2147483647]"},
      {{"eval", "scale_pow2", "1"}, "expected 2 arguments (x n), got 1"},
      {{"eval", "num_exp", "1", "2"}, "expected 1 argument (x), got 2"},
      {{"eval", "num_exp", "0x3FF000000000000"}, "argument 1 '0x3FF000000000000' is not a number"},
      {{"eval", "num_exp", "0x1p3"}, "is not a number"},
      {{"eval", "num_exp", "1,5"}, "is not a number"},
      {{"eval", "num_exp", "-x"}, "is not a number"},
      {{"eval", "num_exp", ""}, "expected 1 argument (x), got 0"},
  };
  for (const auto& c : cases) {
    const cli_result r = run_cli(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_EQ(r.out, "error\n") << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Status 2 goes with an empty standard output, unlike a malformed argument, which gives status 1
// and an "error" line. Scripts can tell a wrong command line from wrong data by either sign.
TEST(EvalCli, UsageErrorsExitTwo) {
  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"eval", "no_such_routine", "1"}, "unknown function 'no_such_routine'"},
      {{"eval", "--fast", "num_exp", "1"}, "unknown option '--fast'"},
      {{"eval"}, "no FUNCTION given"},
      {{"eval", "--hex"}, "no FUNCTION given"},
      {{"eval", "--help", "--fast"}, "unknown option '--fast'"},  // --help answers only a sound command line
      {{"eval", "-h", "num_exp", "--hex=1"}, "unknown option '--hex=1'"},
  };
  for (const auto& c : cases) {
    const cli_result r = run_cli(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The strings looked for start and end with a newline, so each must be a whole line of the help
  // text, with nothing after the argument names.
  const cli_result help = run_cli({"eval", "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* listed :
       {"\n  num_exp x\n", "\n  scale_pow2 x n\n", "\n  normal_cdf x\n", "\n  num_erf x\n", "\n  num_erfc x\n"})
    EXPECT_NE(help.out.find(listed), std::string::npos) << listed;
}

// --format csv|json: the one evaluation as records, one per result value,
// read back as the numbers the text form prints; a fault or a malformed list
// is one record without a value; the text form stays as it is.
TEST(EvalCli, RecordsOfTheOneEvaluation) {
  struct {
    std::vector<std::string> args;
    // Kept per case because a fault record still exits with 0, while the record of a malformed
    // argument exits with 1.
    int status;
    const char* out;
  } cases[] = {
      {{"eval", "--format", "csv", "num_exp", "1"}, 0, "function,output,value,status,note\nnum_exp,1,2.7182818284590455,ok,\n"},
      {{"eval", "--format=json", "scale_pow2", "-3", "-2"},
       0,
       "[{\"function\":\"scale_pow2\",\"output\":1,\"value\":-0.75,\"status\":\"ok\",\"note\":\"\"}]\n"},
      {{"eval", "--format", "csv", "--resume", "num_exp", "710"},
       0,
       "function,output,value,status,note\nnum_exp,,,fault: 0xC0000091 (EXCEPTION_FLT_OVERFLOW),fault 0xC0000091 "
       "resumed\n"},
      {{"eval", "--format", "json", "num_exp", "nan"},
       0,
       "[{\"function\":\"num_exp\",\"output\":null,\"value\":null,\"status\":\"fault: 0xC0000090 "
       "(EXCEPTION_FLT_INVALID_OPERATION)\",\"note\":\"\"}]\n"},
      {{"eval", "--format", "csv", "--na", "NA", "num_exp", "x"},
       1,
       "function,output,value,status,note\nnum_exp,NA,NA,\"invalid argument: argument 1 'x' is not a number (a "
       "decimal, or 0x and 16 hex digits)\",\n"},
  };
  for (const auto& c : cases) {
    const cli_result r = run_cli(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // Several outputs, one row each, in the text form's order and bits.
  const cli_result text = run_cli({"eval", "normal_log_tails", "1.5"});
  const cli_result csv = run_cli({"eval", "--format", "csv", "normal_log_tails", "1.5"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  std::istringstream words(text.out), rows(csv.out);
  std::string row;
  // Takes the header row off, so that the next row read belongs to the first word of the text
  // form.
  std::getline(rows, row);
  int place = 0;
  for (std::string word; words >> word;) {
    ASSERT_TRUE(std::getline(rows, row)) << csv.out;
    ++place;
    // place is already raised, so the first row must begin "normal_log_tails,1,".
    const std::string prefix = "normal_log_tails," + std::to_string(place) + ",";
    ASSERT_EQ(row.rfind(prefix, 0), 0u) << row;
    // Cuts out the third field: the prefix for place 1 is 19 characters long, so the value starts
    // at index 19 and ends before the next comma.
    const std::string value = row.substr(prefix.size(), row.find(',', prefix.size()) - prefix.size());
    // Compares bit patterns, which keeps 0 and -0 apart where == would not.
    EXPECT_EQ(test::hex(std::strtod(value.c_str(), nullptr)), test::hex(std::strtod(word.c_str(), nullptr))) << row;
  }
  // Without this, an empty text output would skip the loop and check nothing.
  EXPECT_GT(place, 1);
  // What does not go together is a usage error.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"eval", "--format", "csv", "num_exp"}, {"eval", "--format", "json", "--hex", "num_exp", "1"},
           {"eval", "--format", "xml", "num_exp", "1"}}) {
    const cli_result r = run_cli(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_NE(run_cli({"eval", "--format", "xml", "num_exp", "1"}).err.find("--format needs text, csv or json, not 'xml'"),
            std::string::npos);
}

// One output line per input line, in order: faults and malformed lines keep
// their place, a fault leaves the next line under a freshly set control
// state (the second NaN traps again), and the messages name their lines.
TEST(EvalCli, StandardInputForm) {
  const std::string input =
      "1\n"
      "nan\n"
      "nan\n"
      "abc\n"
      "-1\r\n"
      "\t 0x3FE0000000000000  \n"
      "\n"
      "1 2\n"
      "710\n"
      "-0.5";  // no final newline
  const cli_result r = run_cli({"eval", "num_exp"}, input);
  // The malformed lines cause this status; faults alone leave it at 0, as the --resume run below
  // shows.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "2.7182818284590455\n"
            "fault 0xC0000090\n"
            "fault 0xC0000090\n"
            "error\n"
            "0.36787944117144233\n"
            "1.6487212707001282\n"
            "error\n"
            "error\n"
            "fault 0xC0000091\n"
            "0.60653065971263342\n");
  EXPECT_NE(r.err.find("line 4: num_exp: argument 1 'abc' is not a number"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 7: num_exp: expected 1 argument (x), got 0"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 8: num_exp: expected 1 argument (x), got 2"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("line 1:"), std::string::npos) << r.err;

  // 1 * 2^-1 is 0.5 and -3 * 2^-2 is -0.75; the overflow between them must not disturb the third
  // line, with --resume as well.
  const cli_result resumed = run_cli({"eval", "--resume", "--hex", "scale_pow2"}, "1 -1\n1 1024\n-3 -2\n");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(resumed.out, "0x3FE0000000000000\nfault 0xC0000091\n0xBFE8000000000000\n");

  // A message stands after the output lines before it, just ahead of its own
  // error line.
  const auto merged = test::run_cli({"eval", "num_exp"}, "0\nabc\n0\n", true);
  // Both streams share one destination here, so the text shows the order of writing. If the first
  // 1 were still held in a buffer when the message went out, the message would come first.
  EXPECT_EQ(merged.out,
            "1\n"
            "zobekrun eval: line 2: num_exp: argument 1 'abc' is not a number (a decimal, or 0x and 16 hex digits)\n"
            "error\n"
            "1\n");

  // No input means no lines, which is a success; an input of one empty line would be a malformed
  // line instead.
  const cli_result empty = run_cli({"eval", "num_exp"}, "");
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
}

// Thousands of lines through one process give exactly the library's values,
// in order, in both output formats.
TEST(EvalCli, BulkLinesMatchTheLibrary) {
  constexpr int LINES = 5000;
  std::string input;
  std::vector<double> xs;
  for (int i = 0; i < LINES; ++i) {
    // Steps of 0.016 from -40 to just under 40, plus an offset of up to 6e-7 that varies the low
    // digits: i = 2500 gives 0 + 1e-7.
    const double x = -40.0 + 80.0 * i / LINES + 1e-7 * (i % 7);
    xs.push_back(x);
    // Even lines carry the exact bits, odd ones a rounded decimal, so one stream mixes both input
    // forms. For i = 1, -39.9839999 is written as -39.984000, so xs must take the rounded value
    // before it can serve as the expected input.
    input += (i % 2 == 0) ? test::hex(x) : std::to_string(x);
    input += '\n';
  }
  // Decimal inputs were written with 6 digits: read them back the same way.
  for (int i = 1; i < LINES; i += 2) xs[i] = std::strtod(std::to_string(xs[i]).c_str(), nullptr);

  for (bool hex : {true, false}) {
    std::vector<std::string> args = {"eval", "normal_cdf"};
    // Goes in at index 1, between "eval" and the routine name.
    if (hex) args.insert(args.begin() + 1, "--hex");
    const cli_result r = run_cli(args, input);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t pos = 0;
    for (int i = 0; i < LINES; ++i) {
      const size_t end = r.out.find('\n', pos);
      // Must stop the test here: with end at npos, pos would wrap to 0 and the loop would read the
      // output again from its start.
      ASSERT_NE(end, std::string::npos) << "output ends before line " << i + 1;
      const std::string line = r.out.substr(pos, end - pos);
      pos = end + 1;
      const double expected = normal_cdf(xs[i]);
      // Hex output is a bit pattern, so its digits after "0x" are read as an integer and turned
      // back into a double. Decimal output matches only if enough digits were printed to recover
      // the same double.
      const double got =
          hex ? from_bits(std::strtoull(line.c_str() + 2, nullptr, 16)) : std::strtod(line.c_str(), nullptr);
      ASSERT_EQ(test::hex(got), test::hex(expected)) << "line " << i + 1 << ": " << line;
      // Comparing values alone would accept lower-case digits or missing leading zeros; this fixes
      // the spelling too.
      if (hex) {
        ASSERT_EQ(line, test::hex(expected)) << "line " << i + 1;
      }
    }
    // pos now stands just past the last newline read, so trailing text without a newline fails as
    // well.
    EXPECT_EQ(pos, r.out.size()) << "more output lines than input lines";
  }
}

}  // namespace
}  // namespace zbk
