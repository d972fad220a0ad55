// zobekrun batch: CSV in and out through the real module.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "numeric/bits.h"
#include "support/arl_table.h"

namespace zbk {
namespace {

using test::run_cli;

std::vector<std::string> batch(std::vector<std::string> args) {
  args.insert(args.begin(), {"batch", "--module", ZBK_MODULE_PATH});
  return args;
}

constexpr const char* HEADER = "delta,lambda,k,arl,rc,flagged,fault\n";

TEST(CliBatch, HeaderFieldFormsMalformedLinesAndAFaultRow) {
  const std::string long_line(4097, '1');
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
  const auto r = run_cli(batch({}), input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(HEADER) +
                       "0,0.1,2.81,494.1901403,0,0,\n"
                       "1,0.1,2.81,10.30904207,0,0,\n"
                       "0,.,3,.,120833,0,\n"
                       ".a,0.5,3,.,120833,0,\n"
                       "0,._,3,.,120833,0,\n"
                       "0,.-,3,.,120833,0,\n"
                       "-1,0.5,3,.,120836,1,\n"
                       "0,2,3,.,120836,2,\n"
                       "0,0.5,1e200,.,fault,0,0xC0000091\n"
                       "0x3ff0000000000000,0X3FF0000000000000,0x4008000000000000,43.89468172,0,0,\n"
                       "0,0.5,3,397.4608178,0,0,\n"
                       "0,1,3,370.3983473,0,0,\n");
  for (int line : {4, 12, 13, 14, 16, 17, 18, 19, 20}) {
    EXPECT_NE(r.err.find("line " + std::to_string(line) + ": "), std::string::npos) << "line " << line << "\n" << r.err;
  }
  for (int line : {1, 2, 3, 5, 11, 15, 21, 22}) {
    EXPECT_EQ(r.err.find("line " + std::to_string(line) + ": "), std::string::npos) << "line " << line << "\n" << r.err;
  }
  EXPECT_NE(r.err.find("line 19: line longer than 4096 bytes"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("line 12: expected 3 fields"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("9 malformed lines"), std::string::npos) << r.err;
}

TEST(CliBatch, StrictStopsAtTheFirstMalformedLine) {
  const auto r = run_cli(batch({"--strict"}), "0,0.5,3\n0,0.5\n0,1,3\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(HEADER) + "0,0.5,3,397.4608178,0,0,\n");
  EXPECT_NE(r.err.find("line 2: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 malformed line"), std::string::npos) << r.err;
}

TEST(CliBatch, WellFormedInputExitsZeroWhateverTheReturnCodes) {
  struct row {
    std::string input, out;
  };
  const row rows[] = {
      {"", HEADER},
      {"delta,lambda,k\n", HEADER},
      {"DELTA,LAMBDA,K", HEADER},
      {"\xEF\xBB\xBF"
       "delta,lambda,k\r\n0,1,3\r\n",
       std::string(HEADER) + "0,1,3,370.3983473,0,0,\n"},  // UTF-8 mark
      {"0,0.1,5\n-1,0.5,3\n", std::string(HEADER) + "0,0.1,5,.,120833,0,\n-1,0.5,3,.,120836,1,\n"},
  };
  for (const row& c : rows) {
    const auto r = run_cli(batch({}), c.input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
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
    EXPECT_NE(r.err.find(" 1 malformed line\n"), std::string::npos) << r.err;
  }
}

// Rows and messages reach a reader of both streams in input order.
TEST(CliBatch, MessagesStandBetweenTheRowsAroundThem) {
  const auto r = run_cli(batch({"--threads", "2"}), "0,1,3\n0,1\n0,0.5,3\nx,1,3\n", true);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(HEADER) +
                       "0,1,3,370.3983473,0,0,\n"
                       "zobekrun batch: standard input: line 2: expected 3 fields delta,lambda,k, found 2\n"
                       "0,0.5,3,397.4608178,0,0,\n"
                       "zobekrun batch: standard input: line 4: field 1 (delta): 'x' is not a number (a decimal, "
                       "0x and 16 hex digits, or a missing value)\n"
                       "zobekrun batch: 2 malformed lines\n");
}

// The committed table as batch input, repeated so that it spans several
// reading chunks.
std::string table_input(const std::vector<test::arl_row>& rows, int repeats) {
  std::string text = "delta,lambda,k\n";
  char buf[80];
  for (int k = 0; k < repeats; ++k) {
    for (const auto& row : rows) {
      std::snprintf(buf, sizeof buf, "0x%016" PRIX64 ",0x%016" PRIX64 ",0x%016" PRIX64 "\n", row.args[0], row.args[1],
                    row.args[2]);
      text += buf;
    }
  }
  return text;
}

TEST(CliBatch, ExactOutputReproducesTheTableAndDoesNotDependOnThreads) {
  std::string error;
  const auto rows = test::read_arl_table(ZBK_TEST_DATA_DIR "/ewma_arl_table.txt", error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_FALSE(rows.empty());
  const std::string input = table_input(rows, 9);
  const auto one = run_cli(batch({"--exact", "--threads", "1"}), input);
  ASSERT_EQ(one.status, 0) << one.err;
  for (const char* threads : {"4", "7"}) {
    const auto many = run_cli(batch({"--exact", "--threads", threads}), input);
    EXPECT_EQ(many.status, 0);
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
    const test::arl_row& row = rows[i % rows.size()];
    ++i;
    SCOPED_TRACE(row.describe() + ": " + line);
    std::vector<std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, ',')) f.push_back(field);
    if (line.back() == ',') f.push_back("");
    ASSERT_EQ(f.size(), 7u);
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
    if (f[3] == ".") {
      EXPECT_TRUE(exponent_all_ones(row.result));
    } else {
      EXPECT_EQ(as_bits(std::strtod(f[3].c_str(), nullptr)), row.result);
    }
  }
  EXPECT_EQ(i, rows.size() * 9);
}

TEST(CliBatch, FileArgumentAndIoErrors) {
  const std::string path = test::temp_path("batch");
  test::write_file(path, "0,0.5,3\r\n");
  const auto from_file = run_cli(batch({path}));
  const auto from_stdin = run_cli(batch({"-"}), "0,0.5,3\r\n");
  EXPECT_EQ(from_file.status, 0);
  EXPECT_EQ(from_file.out, std::string(HEADER) + "0,0.5,3,397.4608178,0,0,\n");
  EXPECT_EQ(from_stdin.out, from_file.out);
  std::remove(path.c_str());
  const auto missing = run_cli(batch({"/nonexistent/designs.csv"}));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("/nonexistent/designs.csv"), std::string::npos);
  for (const std::vector<std::string>& args :
       {batch({"--threads", "0"}), batch({"--threads"}), batch({"--bogus"}), batch({"a.csv", "b.csv"})}) {
    const auto r = run_cli(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

// The command line in its forms, and the first fault reported in the
// command's own words.
TEST(CliBatch, OptionFormsAndTheFirstFault) {
  const std::string one_row = std::string(HEADER) + "0,0.5,3,397.4608178,0,0,\n";
  const std::string none = "zobekrun batch: 0 malformed lines\n";
  const std::string threads = "zobekrun batch: --threads needs a whole number from 1 to 256";
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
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
  for (const row& r : rows) {
    const auto result = run_cli(r.args, "0,0.5,3\n");
    SCOPED_TRACE(::testing::PrintToString(r.args));
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, r.err);
  }
  const auto help = run_cli(batch({"--help", "--bogus"}));
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: zobekrun batch ", 0), 0u) << help.out;
#ifndef _WIN32
  // An input that cannot be read says why, before any output.
  const auto directory = run_cli(batch({"/tmp"}));
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.out, "");
  EXPECT_EQ(directory.err, "zobekrun batch: read error on /tmp: Is a directory\n");
#endif
}

}  // namespace
}  // namespace zbk
