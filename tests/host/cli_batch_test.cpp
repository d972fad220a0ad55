// zobekrun batch: CSV in and out through the real module.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_records.h"
#include "cli_runner.h"
#include "numeric/bits.h"
#include "support/arl_table.h"

namespace zbk {
namespace {

using test::accurate_record;
using test::expect_batch_records;
using test::run_cli;

// Puts the subcommand and the module path in front of a test's own arguments. The list is taken by
// value, so the insertion leaves the caller's vector alone. Cases about the spelling of --module
// itself build their whole command line by hand instead.
std::vector<std::string> batch(std::vector<std::string> args) {
  args.insert(args.begin(), {"batch", "--module", ZBK_MODULE_PATH});
  return args;
}

// The module's reference output (--exact), the accurate engine's records
// (the default) and the module's 24-node values beside them (--rule 24).
// The accurate engine's records of the designs 0,0.5,3 and 0,1,3 are arl's
// for them (accurate_record), whatever the rule's nodes and estimate.
constexpr const char* HEADER = "delta,lambda,k,arl,rc,flagged,fault\n";
// The tests below pick fields by position, so a change of columns must be followed there. Counted
// from 0, arl is field 3 in all three headers; status is field 6 in this one and field 8 in the
// one for --rule 24.
constexpr const char* RECORDS = "delta,lambda,k,arl,rel_err,nodes,status\n";
constexpr const char* RULE_24 = "delta,lambda,k,arl,accurate,rel_err,off,nodes,status,rc,flagged,fault\n";
// The record comes without a line end, which is added here so that the results can be joined
// straight onto a header.
std::string row_0_05_3() { return accurate_record("0,0.5,3") + "\n"; }
std::string row_0_1_3() { return accurate_record("0,1,3") + "\n"; }

// One input of 22 lines covers the reader's cases in a single run. One line is the header and nine
// are malformed, which leaves the twelve records expected below, in input order.
TEST(CliBatch, HeaderFieldFormsMalformedLinesAndAFaultRow) {
  // One byte over the limit of 4096, so the line has to be refused for its length.
  const std::string long_line(4097, '1');
  // The six bytes of "0,0.5,", 4089 blanks and the final 3 make 6 + 4089 + 1 = 4096. The line is
  // sent with CR LF behind it and still has to be accepted, so the line end does not count towards
  // the limit.
  const std::string limit_line = "0,0.5," + std::string(4089, ' ') + "3";  // exactly 4096 bytes
  ASSERT_EQ(limit_line.size(), 4096u);
  // Line numbers from 1; the first line is a header in mixed case with blanks.
  const std::string input =
      "Delta, Lambda ,K\r\n"                                        // 1 header
      "0,0.1,2.81\r\n"                                              // 2
      " 1 ,\t0.1 , 2.81 \n"                                         // 3
      "\n"                                                          // 4 blank
      "0,.,3\n"                                                     // 5
      ".a,0.5,3\n"                                                  // 6
      "0,._,3\n"                                                    // 7
      "0,.-,3\r\n"                                                  // 8
      "-1,0.5,3\n"                                                  // 9
      "0,2,3\n"                                                     // 10
      "0,0.5,1e200\n"                                               // 11 fault
      "0,0.5\n"                                                     // 12 two fields
      "0,0.5,3,4\n"                                                 // 13 four fields
      "0,abc,3\n"                                                   // 14
      "0x3ff0000000000000,0X3FF0000000000000,0x4008000000000000\n"  // 15
      "0x3FF,1,3\n"                                                 // 16 short pattern
      "delta,lambda,k\n"                                            // 17 not the first line
      ".AB,1,3\n"                                                   // 18
      + long_line +
      "\n"          // 19 too long
      "   \t \r\n"  // 20 blank
      + limit_line +
      "\r\n"    // 21 at the limit
      "0,1,3";  // 22 no line end
  // The module's values and return codes, each in words beside the code,
  // and the accurate values they are compared with (to their accuracy).
  const auto r = run_cli(batch({"--rule", "24"}), input);
  // Malformed lines make the exit status 1 but do not end the run: the records after them, up to
  // the last line without a line end, are still expected. The invalid arguments and the fault have
  // records of their own and are not counted as malformed.
  EXPECT_EQ(r.status, 1);
  expect_batch_records(r.out,
                       std::string(RULE_24) +
                           "0,0.1,2.81,494.1901402925416,494.190140185341,2.1692178173660304e-10,0,24,ok,0,0,\n"
                           "1,0.1,2.81,10.309042071326958,10.30904207265267,1.285969236630379e-10,0,24,ok,0,0,\n"
                           "0,,3,,,,,24,missing: lambda is missing,120833,0,\n"
                           ",0.5,3,,,,,24,missing: delta is missing,120833,0,\n"
                           "0,,3,,,,,24,missing: lambda is missing,120833,0,\n"
                           "0,,3,,,,,24,missing: lambda is missing,120833,0,\n"
                           "-1,0.5,3,,,,,24,invalid argument: delta must satisfy delta >= 0 (a delta within "
                           "1.110223024625157e-16 of 0 counts as 0),120836,1,\n"
                           "0,2,3,,,,,24,\"invalid argument: lambda must satisfy 0 < lambda <= 1, where a lambda below "
                           "1.110223024625157e-16 counts as 0 (and one within it of 1 as 1)\",120836,2,\n"
                           "0,0.5,1e+200,,,,,24,fault: EXCEPTION_FLT_OVERFLOW,,0,0xC0000091\n"
                           "1,1,3,43.89468171853933,43.89468171853957,5.503731219821039e-15,0,24,ok,0,0,\n"
                           "0,0.5,3,397.46081784655064,397.4608178467069,3.931521081623415e-13,0,24,ok,0,0,\n"
                           "0,1,3,370.39834734494116,370.3983473449594,4.9262469946513615e-14,0,24,ok,0,0,\n");
  for (int line : {4, 12, 13, 14, 16, 17, 18, 19, 20}) {
    EXPECT_NE(r.err.find("line " + std::to_string(line) + ": "), std::string::npos) << "line " << line << "\n" << r.err;
  }
  for (int line : {1, 2, 3, 5, 11, 15, 21, 22}) {
    EXPECT_EQ(r.err.find("line " + std::to_string(line) + ": "), std::string::npos) << "line " << line << "\n" << r.err;
  }
  EXPECT_NE(r.err.find("line 19: line longer than 4096 bytes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 12: expected 3 fields"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("9 malformed lines"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("0 of 5 24-node values off by more than 1e-6 relative"), std::string::npos) << r.err;
}

TEST(CliBatch, StrictStopsAtTheFirstMalformedLine) {
  const auto r = run_cli(batch({"--strict"}), "0,0.5,3\n0,0.5\n0,1,3\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, RECORDS + row_0_05_3());
  EXPECT_NE(r.err.find("line 2: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 malformed line"), std::string::npos) << r.err;
}

TEST(CliBatch, WellFormedInputExitsZeroWhateverTheStatuses) {
  struct row {
    std::vector<std::string> args;
    std::string input, out;
  };
  // An input that is empty or holds a header alone still yields the output header. The last two
  // cases hold designs that get no run length, and the exit status has to stay 0 for them because
  // each line could be read.
  const row rows[] = {
      {{}, "", RECORDS},
      {{}, "delta,lambda,k\n", RECORDS},
      {{}, "DELTA,LAMBDA,K", RECORDS},
      {{},
       "\xEF\xBB\xBF"
       "delta,lambda,k\r\n0,1,3\r\n",
       RECORDS + row_0_1_3()},  // UTF-8 mark
      {{},
       "0,0.00002,3\n-1,0.5,3\n",
       std::string(RECORDS) + "0,2e-05,3,,,1536,not converged\n-1,0.5,3,,,,invalid argument: delta needs 0 <= delta <= "
                              "1024\n"},
      {{"--rule", "24"},
       "0,0.1,5\n-1,0.5,3\n",
       std::string(RULE_24) +
           "0,0.1,5,,2387037.0824840227,,,24,missing: the 24-node rule gives no usable run length,120833,0,\n"
           "-1,0.5,3,,,,,24,invalid argument: delta must satisfy delta >= 0 (a delta within 1.110223024625157e-16 of "
           "0 counts as 0),120836,1,\n"},
  };
  for (const row& c : rows) {
    const auto r = run_cli(batch(c.args), c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    expect_batch_records(r.out, c.out);
    EXPECT_NE(r.err.find("0 malformed lines"), std::string::npos) << r.err;
  }
}

// Only the input's first line may be a header or start with a byte order
// mark: not the second line after a header, nor the first line of a later
// reading chunk (4096 lines).
TEST(CliBatch, AHeaderOrAByteOrderMarkOnlyOnTheFirstLine) {
  std::string designs;
  for (int i = 0; i < 4096; ++i) designs += "0,1,3\n";
  struct row {
    std::string input;
    // The number of the one line that has to be refused, counted from 1 with the header included.
    long long line;
  };
  const row rows[] = {
      {"delta,lambda,k\ndelta,lambda,k\n", 2},
      {"delta,lambda,k\n\xEF\xBB\xBF"
       "0,1,3\n",
       2},
      {designs + "delta,lambda,k\n", 4097},
      {designs + "\xEF\xBB\xBF"
                 "0,1,3\n",
       4097},
  };
  for (const row& c : rows) {
    const auto r = run_cli(batch({}), c.input);
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_NE(r.err.find("line " + std::to_string(c.line) + ": "), std::string::npos) << r.err;
    // The blank in front keeps a count such as 11 from matching, and the line end right after
    // "line" rules out the plural. Together they pin the count to exactly one.
    EXPECT_NE(r.err.find(" 1 malformed line\n"), std::string::npos) << r.err;
  }
}

// Rows and messages reach a reader of both streams in input order.
TEST(CliBatch, MessagesStandBetweenTheRowsAroundThem) {
  // The last argument sends both streams to one place, so r.out holds rows and messages as a
  // single reader would see them. With two threads at work, the rows written before a message must
  // be flushed ahead of it for this order to hold.
  const auto r = run_cli(batch({"--threads", "2"}), "0,1,3\n0,1\n0,0.5,3\nx,1,3\n", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, RECORDS + row_0_1_3() +
                       "zobekrun batch: standard input: line 2: expected 3 fields delta,lambda,k, found 2\n" +
                       row_0_05_3() +
                       "zobekrun batch: standard input: line 4: field 1 (delta): 'x' is not a number (a decimal, "
                       "0x and 16 hex digits, or a missing value)\n"
                       "zobekrun batch: 2 malformed lines\n");
}

// The committed table as batch input, repeated so that it spans several
// reading chunks.
std::string table_input(const std::vector<test::arl_row>& rows, int repeats) {
  // The header is written once, outside the loop, since a repeated header would be a malformed
  // line.
  std::string text = "delta,lambda,k\n";
  // Each line needs 58 bytes: three patterns of 18 characters, two commas, the line end and the
  // closing null.
  char buf[80];
  for (int k = 0; k < repeats; ++k) {
    for (const auto& row : rows) {
      // The arguments go in as bit patterns of 16 hex digits, so no decimal conversion can change
      // them before they reach the module.
      std::snprintf(buf, sizeof buf, "0x%016" PRIX64 ",0x%016" PRIX64 ",0x%016" PRIX64 "\n", row.args[0], row.args[1],
                    row.args[2]);
      text += buf;
    }
  }
  return text;
}

// The output of one thread is the yardstick: first the other thread counts are held against it as
// whole text, then its records are checked one by one against the table. Together the two steps
// vouch for the other outputs as well.
TEST(CliBatch, ExactOutputReproducesTheTableAndDoesNotDependOnThreads) {
  std::string error;
  const auto rows = test::read_arl_table(ZBK_TEST_DATA_DIR "/ewma_arl_table.txt", error);
  ASSERT_TRUE(error.empty()) << error;
  // The loop below takes its counter modulo the number of rows, so the table must not be empty.
  ASSERT_FALSE(rows.empty());
  const std::string input = table_input(rows, 9);
  const auto one = run_cli(batch({"--exact", "--threads", "1"}), input);
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* threads : {"4", "7"}) {
    const auto many = run_cli(batch({"--exact", "--threads", threads}), input);
    EXPECT_EQ(many.status, 0);
    // Compared inside EXPECT_TRUE, so that a difference gives the short message here instead of
    // printing both long outputs.
    EXPECT_TRUE(many.out == one.out) << "--threads " << threads << " changed the output";
  }
  const auto all = run_cli(batch({"--exact"}), input);
  EXPECT_TRUE(all.out == one.out) << "the default thread count changed the output";

  // Every output line against its table row.
  std::istringstream out(one.out);
  std::string line;
  std::getline(out, line);
  EXPECT_EQ(line + "\n", HEADER);
  size_t i = 0;
  while (std::getline(out, line)) {
    // The input repeats the table nine times in the same order, so the output does too: with n
    // table rows, output record n (from 0) belongs to row 0 again.
    const test::arl_row& row = rows[i % rows.size()];
    ++i;
    SCOPED_TRACE(row.describe() + ": " + line);
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) f.push_back(field);
    // Reading up to each comma yields no last field when the line ends in a comma:
    // "0,0.5,3,397.46081784655064,0,0," gives six pieces. The empty fault field is added by hand
    // to make seven.
    if (line.back() == ',') f.push_back("");
    ASSERT_EQ(f.size(), 7u);
    // For a design that faults, the rc column holds the word fault in place of a number and the
    // last column holds the code as 0x and eight hex digits. Otherwise rc is a number and the last
    // column is empty.
    if (row.faults) {
      EXPECT_EQ(f[4], "fault");
      char code[16];
      std::snprintf(code, sizeof code, "0x%08" PRIX32, row.fault);
      EXPECT_EQ(f[6], code);
    } else {
      EXPECT_EQ(f[4], std::to_string(row.rc));
      EXPECT_EQ(f[6], "");
    }
    EXPECT_EQ(f[5], std::to_string(row.flagged));
    // A dot stands for a result whose exponent bits are all ones, an infinity or a NaN in IEEE
    // 754. Which one it was cannot be told from the text, so just that property of the table's
    // value is checked.
    if (f[3] == ".") {
      EXPECT_TRUE(exponent_all_ones(row.result));
    } else {
      // Comparing bits rather than values demands that the printed decimal reads back to exactly
      // the same double, and it also tells 0 from -0.
      EXPECT_EQ(as_bits(std::strtod(f[3].c_str(), nullptr)), row.result);
    }
  }
  // Without this count, an output cut short would pass, because the loop checks only the lines it
  // finds.
  EXPECT_EQ(i, rows.size() * 9);
}

// A named file and "-" for standard input must give the same output for the same bytes. Status 2
// marks a run that could not start, through its input or its command line, as against status 1 for
// malformed lines.
TEST(CliBatch, FileArgumentAndIoErrors) {
  const std::string path = test::temp_path("batch");
  test::write_file(path, "0,0.5,3\r\n");
  const auto from_file = run_cli(batch({path}));
  const auto from_stdin = run_cli(batch({"-"}), "0,0.5,3\r\n");
  EXPECT_EQ(from_file.status, 0);
  EXPECT_EQ(from_file.out, RECORDS + row_0_05_3());
  EXPECT_EQ(from_stdin.out, from_file.out);
  std::remove(path.c_str());
  const auto missing = run_cli(batch({"/nonexistent/designs.csv"}));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("/nonexistent/designs.csv"), std::string::npos);
  for (const std::vector<std::string>& args :
       {batch({"--threads", "0"}), batch({"--threads"}), batch({"--bogus"}), batch({"a.csv", "b.csv"})}) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, 2) << r.err;
    // Not even the header may be out, so the command line has to be judged in full before anything
    // is written.
    EXPECT_EQ(r.out, "");
  }
}

// The command line in its forms, and the first fault reported in the
// command's own words.
TEST(CliBatch, OptionFormsAndTheFirstFault) {
  // Each accepted spelling must give this same output for the one design on standard input, so an
  // option that is read wrongly shows up as a changed row or message.
  const std::string one_row = RECORDS + row_0_05_3();
  const std::string none = "zobekrun batch: 0 malformed lines\n";
  const std::string threads = "zobekrun batch: --threads needs a whole number from 1 to 256";
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // Faults are reported in the order of the words: "--threads 0 --bogus" names --threads and says
  // nothing of --bogus. After "--" a word is a file name even when it starts with a dash, so "-x"
  // there fails as a file that cannot be opened, not as an unknown option.
  const row rows[] = {
      {batch({"--threads=2"}), 0, one_row, none},
      {batch({"--threads", "256", "--strict", "-"}), 0, one_row, none},
      {{"batch", "--module=" ZBK_MODULE_PATH, "--exact"},
       0,
       std::string(HEADER) + "0,0.5,3,397.46081784655064,0,0,\n",
       none},
      {batch({"--threads"}), 2, "", threads + "\n"},
      {batch({"--threads="}), 2, "", threads + "\n"},
      {batch({"--threads", "257"}), 2, "", threads + ", not '257'\n"},
      {batch({"--threads", "2x"}), 2, "", threads + ", not '2x'\n"},
      {batch({"--threads", "--strict"}), 2, "", threads + ", not '--strict'\n"},  // the next word is the value
      {batch({"--threads", "0", "--bogus"}), 2, "", threads + ", not '0'\n"},
      {batch({"--threads", "\x01\xC3\xA9"}), 2, "", threads + ", not '\\x01\xC3\xA9'\n"},  // echoed escaped
      // A single-valued option given twice is refused, whatever the values.
      {batch({"--threads", "2", "--threads=2"}), 2, "",
       "zobekrun batch: --threads is given twice ('2', then '2'); it takes one value\n"},
      {batch({"--na", "NA", "--strict", "--na", "x"}), 2, "",
       "zobekrun batch: --na is given twice ('NA', then 'x'); it takes one value\n"},
      {batch({"--strict", "--strict"}), 0, one_row, none},  // a flag says the same thing again
      {{"batch", "--module="}, 2, "", "zobekrun batch: --module needs a path\n"},
      {batch({"-x"}), 2, "", "zobekrun batch: unknown option '-x' (see zobekrun batch --help)\n"},
      {batch({"--strict=1"}), 2, "", "zobekrun batch: unknown option '--strict=1' (see zobekrun batch --help)\n"},
      {batch({"a.csv", "b.csv", "--bogus"}), 2, "", "zobekrun batch: more than one input file\n"},
      {batch({"--", "-x"}), 2, "", "zobekrun batch: cannot open -x: No such file or directory\n"},
  };
  // Status, output and messages are compared whole, so a second message after the first fault
  // would fail the case.
  for (const row& r : rows) {
    const auto result = run_cli(r.args, "0,0.5,3\n");
    SCOPED_TRACE(::testing::PrintToString(r.args));
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, r.err);
  }
  // The help comes first on the command line and wins: the unknown option behind it is not
  // reported and the status is 0.
  const auto help = run_cli(batch({"--help", "--bogus"}));
  EXPECT_EQ(help.status, 0);
  // A search backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(help.out.rfind("usage: zobekrun batch ", 0), 0u) << help.out;
#ifndef _WIN32
  // An input that cannot be read says why, before any output.
  const auto directory = run_cli(batch({"/tmp"}));
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.out, "");
  EXPECT_EQ(directory.err, "zobekrun batch: read error on /tmp: Is a directory\n");
#endif
}

// The default value is the accurate engine's: 1,0.02,3.5, where the 24-node
// rule is 11 % off, against the independent reference.
TEST(CliBatch, TheDefaultIsTheAccurateValue) {
  std::ifstream in(ZBK_TEST_DATA_DIR "/ewma_accurate_reference.txt");
  std::string line;
  // Zero serves as the mark for "not found", which the assertion after the loop relies on.
  uint64_t reference = 0;
  while (std::getline(in, line)) {
    // The key is the design as bit patterns: 1, 0.02 and 3.5 in the first three words, then a word
    // of zeros. The blank at the end of the key makes the fourth word match in full.
    if (line.rfind("3FF0000000000000 3F947AE147AE147B 400C000000000000 0000000000000000 ", 0) == 0) {
      // The key is four words of 16 digits with a blank behind each, 4 * 17 = 68 characters, so
      // the value's hex digits start at offset 68. A change to the key above has to change this
      // offset too.
      reference = std::strtoull(line.c_str() + 68, nullptr, 16);
    }
  }
  ASSERT_NE(reference, 0u) << "the reference has 1,0.02,3.5";
  const auto r = run_cli(batch({}), "1,0.02,3.5\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream out(r.out);
  std::getline(out, line);
  EXPECT_EQ(line + "\n", RECORDS);
  std::getline(out, line);
  std::vector<std::string> f;
  std::istringstream fields(line);
  for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
  ASSERT_EQ(f.size(), 7u) << line;
  const double want = from_bits(reference);  // 22.291961092681859
  // The bound is relative: for a value near 22.29 it allows a difference of about 2.2e-9. The
  // 24-node value, near 19.79, would miss it by far, so the test also shows which engine gave the
  // default.
  EXPECT_LE(std::fabs(std::strtod(f[3].c_str(), nullptr) - want), 1e-10 * want) << line;
  // The error the tool states for its own value has to be within the same bound.
  EXPECT_LE(std::strtod(f[4].c_str(), nullptr), 1e-10);
  EXPECT_EQ(f[6], "ok");
  EXPECT_EQ(r.err, "zobekrun batch: 0 malformed lines\n");
}

// --rule 24: the module's value, the accurate one beside it, and a flag for
// each one more than 1e-6 off; standard error names the first ten by line
// and counts all of them. --quiet leaves the columns and drops the words.
TEST(CliBatch, TheTwentyFourNodeRuleFlagsValuesOffTheAccurateOnes) {
  const auto r = run_cli(batch({"--rule", "24"}), "delta,lambda,k\n1,0.02,3.5\n0,0.5,3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  expect_batch_records(r.out, std::string(RULE_24) +
                                  "1,0.02,3.5,19.793155339228413,22.291961092681856,0.11209447850121029,1,24,ok,0,0,\n"
                                  "0,0.5,3,397.46081784655064,397.4608178467069,3.931521081623415e-13,0,24,ok,0,0,\n");
  EXPECT_EQ(r.err,
            "zobekrun batch: standard input: line 2: warning: the 24-node value 19.79315534 (delta 1, lambda 0.02, k "
            "3.5) is off by 1.12e-01 relative; the accurate value is 22.29196109\n"
            "zobekrun batch: 1 of 2 24-node values off by more than 1e-6 relative from the accurate value (column "
            "off; the accurate values in column accurate)\n"
            "zobekrun batch: 0 malformed lines\n");
  const auto check = run_cli(batch({"--check"}), "1,0.02,3.5\n0,0.5,3\n");
  EXPECT_EQ(check.out, r.out) << "--check is the same comparison";
  // The warning and the count of values that are off disappear, while the line on malformed input
  // stays.
  const auto quiet = run_cli(batch({"--rule", "24", "--quiet"}), "1,0.02,3.5\n0,0.5,3\n");
  EXPECT_EQ(quiet.out, r.out);
  EXPECT_EQ(quiet.err, "zobekrun batch: 0 malformed lines\n");
  std::string many;
  for (int i = 0; i < 12; ++i) many += "1,0.02,3.5\n";
  const auto twelve = run_cli(batch({"--rule", "24", "--threads", "3"}), many);
  size_t warnings = 0;
  // Starting at npos makes the first search begin at npos + 1, which wraps round to 0. Each later
  // search begins one past the last hit, so no warning is counted twice.
  for (size_t at = r.err.npos; (at = twelve.err.find(": warning: ", at + 1)) != std::string::npos;) ++warnings;
  EXPECT_EQ(warnings, 10u) << twelve.err;
  EXPECT_NE(twelve.err.find("line 10: warning"), std::string::npos) << twelve.err;
  EXPECT_NE(twelve.err.find("zobekrun batch: 12 of 12 24-node values off by more than 1e-6"), std::string::npos)
      << twelve.err;
}

// The exit status of the build machine's Python running `program` (in double
// quotes on a shell's command line) on a file holding `text`.
int python_on(const std::string& text, const std::string& program) {
  const std::string path = test::temp_path("py");
  test::write_file(path, text);
  // The shell reads this line: within the double quotes it still acts on a double quote, a dollar
  // sign, a backquote and a backslash, so a program that uses them must escape them. The path
  // stands unquoted and must hold no blanks; Python sees it as sys.argv[1].
  const std::string command = "/usr/bin/python3 -c \"" + program + "\" " + path;
  // What system returns is a wait status on POSIX, where an exit code of 1 appears as 256. The
  // callers therefore compare it with 0 and nothing else.
  const int status = std::system(command.c_str());
  std::remove(path.c_str());
  return status;
}

// What a spreadsheet or R's read.csv takes for numbers: every field of a
// number column is a decimal or empty (missing); --na gives its own text.
TEST(CliBatch, MissingNumbersAreEmptyFields) {
#ifdef _WIN32
  GTEST_SKIP() << "the CSV reader is the build machine's Python";
#endif
  // The design with k = 1e200 has no run length under either rule, though the status differs: an
  // invalid argument for the accurate engine, a fault for the module. The column id is no argument
  // and must come through to the output.
  const std::string input = "delta,lambda,k,id\n0,.,3,a\n1,0.02,3.5,b\n0,0.5,1e200,c\n.B,0.1,3,d\n";
  for (const char* rule : {"accurate", "24"}) {
    SCOPED_TRACE(rule);
    const auto r = run_cli(batch({"--rule", rule}), input);
    ASSERT_EQ(r.status, 0) << r.err;
    // A failed assertion makes Python exit with a status other than 0. The test float(v)==float(v)
    // is false for a NaN, so the text nan in a number column is refused along with words that are
    // no number at all.
    EXPECT_EQ(python_on(r.out,
                        "import csv,sys; rows=list(csv.DictReader(open(sys.argv[1]))); "
                        "text={'status','fault','id'}; "
                        "assert len(rows)==4 and [x['id'] for x in rows]==list('abcd'); "
                        "assert all(v=='' or float(v)==float(v) for x in rows for k,v in x.items() if k not in text); "
                        "assert [x['arl']=='' for x in rows]==[True,False,True,True]; "
                        "assert rows[0]['lambda']=='' and rows[3]['delta']==''"),
              0)
        << r.out;
  }
  // The text given to --na works both ways: it is read as a missing value in the second design and
  // written for each missing number. A dot is still read as missing beside it.
  const auto na = run_cli(batch({"--na", "NA"}), "0,.,3\nNA,0.5,3\n");
  EXPECT_EQ(na.out, std::string(RECORDS) +
                        "0,NA,3,NA,NA,NA,missing: lambda is missing\n"
                        "NA,0.5,3,NA,NA,NA,missing: delta is missing\n");
}

// The status column in words, for the engine's statuses and the module's
// return codes alike.
TEST(CliBatch, StatusWords) {
  struct row {
    std::string rule, input, status;
  };
  const row rows[] = {
      {"accurate", "0,0.5,3", "ok"},
      {"accurate", "0,.Z,3", "missing: lambda is missing"},
      {"accurate", "0,0.5,2000", "invalid argument: k needs 0 < k <= 1024"},
      {"accurate", "0,0,3", "invalid argument: lambda needs 2^-20 <= lambda <= 1"},
      {"accurate", "0,0.00002,3", "not converged"},
      {"24", "0,0.5,3", "ok"},
      {"24", "0,0.5,.", "missing: k is missing"},
      {"24", "0,0.1,5", "missing: the 24-node rule gives no usable run length"},
      {"24", "0,0.5,0", "invalid argument: k must satisfy k >= 1.110223024625157e-16 (a smaller k counts as 0)"},
      {"24", "0,0.5,1e200", "fault: EXCEPTION_FLT_OVERFLOW"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(c.rule + " " + c.input);
    const auto r = run_cli(batch({"--rule", c.rule, "--quiet"}), c.input + "\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The place of the status column in the two headers, counted from 0.
    const size_t status = c.rule == "24" ? 8 : 6;
    std::istringstream out(r.out);
    std::string line;
    std::getline(out, line);
    // The second read replaces the header with the one record.
    std::getline(out, line);
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    // A record for --rule 24 that ends in an empty fault field splits into 11 pieces, not 12,
    // which still reaches the status at 8. The split knows nothing of quoting, so the statuses
    // expected here must hold no comma.
    ASSERT_GT(f.size(), status) << line;
    EXPECT_EQ(f[status], c.status) << line;
  }
}

// --format json: one object per line with every column named, null for a
// missing number, the kept columns as strings; read back by a JSON reader.
TEST(CliBatch, JsonReadsBack) {
#ifdef _WIN32
  GTEST_SKIP() << "the JSON reader is the build machine's Python";
#endif
  // The column id comes first in the input and last in each object. Its first value has to come
  // back with its double quotes as part of the string, since a kept field is passed on as it was
  // written.
  const auto r = run_cli(batch({"--format", "json", "--rule", "24", "--quiet"}),
                         "id,delta,lambda,k\n\"x\",1,0.02,3.5\ny,0,.,3\nz,0,0.5,1e200\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      python_on(r.out,
                "import json,sys; d=json.load(open(sys.argv[1])); "
                "assert [x['id'] for x in d]==['\\\"x\\\"','y','z']; "
                "assert abs(d[0]['accurate']-22.291961092681859)<1e-9 and abs(d[0]['arl']-19.79315534)<1e-7; "
                "assert d[0]['off']==1 and d[0]['nodes']==24 and d[0]['status']=='ok' and d[0]['rc']==0; "
                "assert d[1]['lambda'] is None and d[1]['arl'] is None and d[1]['rc']==120833; "
                "assert d[2]['rc'] is None and d[2]['fault']=='0xC0000091' and d[2]['status'].startswith('fault: '); "
                "assert list(d[0])==['delta','lambda','k','arl','accurate','rel_err','off','nodes','status','rc',"
                "'flagged','fault','id']"),
      0)
      << r.out;
  // An input without designs still has to give a complete JSON document, an empty array.
  EXPECT_EQ(run_cli(batch({"--format", "json"}), "").out, "[]\n");
}

// The lines of a CSV output split at every comma (no field here is quoted).
std::vector<std::vector<std::string>> csv_rows(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    size_t start = 0;
    // Unlike a getline loop, this keeps an empty field at the end: "a,b," gives a, b and an empty
    // string, because the rest after the last comma is added even when nothing is left.
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
      f.push_back(line.substr(start, comma - start));
    }
    f.push_back(line.substr(start));
    rows.push_back(f);
  }
  return rows;
}

// --subgroup N: the chart sees the shift delta * sqrt(N); --sample-interval
// T: the time to signal T * arl in the column ats. --lambda and --k give the
// arguments a file of shifts lacks.
TEST(CliBatch, SamplingAndConstantParameters) {
  // The yardstick for the whole test: the header and the record for a shift of 1 with no sampling
  // options.
  const auto plain = csv_rows(run_cli(batch({}), "1,0.1,2.7\n").out);
  const auto means = run_cli(batch({"--subgroup", "4", "--sample-interval", "0.5"}), "0.5,0.1,2.7\n");
  ASSERT_EQ(means.status, 0) << means.err;
  const auto m = csv_rows(means.out);
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0],
            (std::vector<std::string>{"delta", "lambda", "k", "subgroup", "arl", "ats", "rel_err", "nodes", "status"}));
  // 0.5 * sqrt(4) is 1 exactly, so the run lengths are the same bits.
  const double arl = std::strtod(plain[1][3].c_str(), nullptr);
  // The record repeats the shift as it was given, 0.5, and not the 1 that the chart sees.
  EXPECT_EQ(m[1][0], "0.5");
  EXPECT_EQ(m[1][3], "4");
  EXPECT_EQ(m[1][4], plain[1][3]);
  // Multiplying by 0.5 only lowers the exponent, so the product is exact and the bits can be
  // compared.
  EXPECT_EQ(as_bits(std::strtod(m[1][5].c_str(), nullptr)), as_bits(0.5 * arl)) << m[1][5];
  EXPECT_EQ(m[1][8], "ok");

  // With two arguments fixed by options, a line needs just the shift. Both the header and the
  // record must equal those of the full design.
  const auto shifts = run_cli(batch({"--lambda", "0.1", "--k", "2.7"}), "1\n");
  EXPECT_EQ(csv_rows(shifts.out), plain);
  // The header may call the arguments shift and lam and put them in its own order. The output
  // returns to the usual order and adds id at the end, so only the record is compared, with A
  // appended.
  const auto named = csv_rows(run_cli(batch({"--k", "2.7"}), "id,shift,lam\nA,1,0.1\n").out);
  ASSERT_EQ(named.size(), 2u);
  std::vector<std::string> want = plain[1];
  want.push_back("A");
  EXPECT_EQ(named[1], want);
  const auto cusum = run_cli(batch({"--chart", "cusum", "--reference", "0.5", "--interval", "4"}), "0\n");
  // The expected text stops just before the run length, so the test fixes the columns and the
  // arguments filled in by default, but no computed value.
  EXPECT_EQ(cusum.out.rfind("delta,sided,reference,h,head_start,steady_state,arl,rel_err,nodes,status\n"
                            "0,upper,0.5,4,0,0,",
                            0),
            0u)
      << cusum.out;
}

// The example of --help is what the tool writes for it.
TEST(CliBatch, TheHelpsExampleIsTheToolsOutput) {
  const std::string help = run_cli(batch({"--help"})).out;
  const std::string input = "delta,lambda,k,id\n0,0.1,2.81,in control\n1,0.02,3.5,small shift\n";
  for (const std::string& args : {"", "--rule 24"}) {
    SCOPED_TRACE(args);
    const auto r = run_cli(args.empty() ? batch({}) : batch({"--rule", "24"}), input);
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream out(r.out);
    size_t line = 0;
    for (std::string row; std::getline(out, row); ++line) {
      if (args.empty() || line != 1) EXPECT_NE(help.find("  " + row + "\n"), std::string::npos) << row;
    }
  }
}

// The option combinations that are refused, each with its reason.
TEST(CliBatch, OptionsThatDoNotGoTogether) {
  struct row {
    std::vector<std::string> args;
    std::string err;
  };
  // Each text is a fragment of the message, enough to show that the run was refused for the reason
  // meant and not for another.
  const row rows[] = {
      {{"--exact", "--format", "json"}, "--exact writes the module's reference output"},
      {{"--exact", "--rule", "accurate"}, "not with --rule accurate"},
      {{"--exact", "--subgroup", "4"}, "not with --subgroup"},
      {{"--exact", "--lambda", "0.1"}, "not with --lambda"},
      {{"--check", "--rule", "accurate"}, "--check compares the module's 24-node value with the accurate one"},
      {{"--chart", "cusum", "--rule", "24"}, "--rule 24 is the module's EWMAARL"},
      {{"--format", "text"}, "--format needs csv or json"},
      {{"--rule", "12"}, "--rule needs 24 or accurate"},
      {{"--lambda", "0.1,0.2"}, "--lambda takes one value here"},
      {{"--reference", "0.5"}, "--reference"},
      {{"--subgroup", "0"}, "--subgroup needs"},
  };
  for (const row& c : rows) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The design is a valid one, and the empty output shows that the refusal comes before any
    // record or header is written.
    const auto r = run_cli(batch(c.args), "0,0.5,3\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // A header that names an argument also given by an option contradicts the command line, so the
  // whole run is refused with status 2.
  const auto header = run_cli(batch({"--lambda", "0.1"}), "delta,lambda,k\n0,0.1,3\n");
  EXPECT_EQ(header.status, 2);
  EXPECT_EQ(header.err,
            "zobekrun batch: standard input: line 1: header: column 2 'lambda' names lambda, which --lambda "
            "gives\n");
  // Without a header, the same clash shows only as a field too many on the line. It is an ordinary
  // malformed line, and the status is 1.
  const auto fields = run_cli(batch({"--lambda", "0.1"}), "0,0.1,3\n");
  EXPECT_EQ(fields.status, 1);
  EXPECT_NE(fields.err.find("line 1: expected 2 fields delta,k, found 3"), std::string::npos) << fields.err;
}

}  // namespace
}  // namespace zbk
