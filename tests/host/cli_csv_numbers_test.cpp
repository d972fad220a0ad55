// Every command's CSV read as a spreadsheet or R's read.csv reads it: a
// header, one row per result, and every number column holding numbers or
// empty fields (tests/host/check_csv_numbers.py, by Python's csv reader and
// float conversion). A `.` or a word in a number column would make the
// whole column text for those readers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace zbk {
namespace {

using test::run_cli;

struct csv_case {
  std::vector<std::string> args;
  std::string input;  // standard input (batch)
};

// Runs the command with --format csv and the checker on its output; ""
// when every number column reads as numbers.
std::string check(const csv_case& c) {
  std::vector<std::string> args = c.args;
  args.insert(args.begin() + 1, {"--format", "csv"});
  if (args[0] != "eval" && args[0] != "rl-dist") args.insert(args.begin() + 1, {"--module", ZBK_MODULE_PATH});
  const auto r = run_cli(args, c.input);
  if (r.out.empty()) return "no output (exit " + std::to_string(r.status) + "): " + r.err;
  const std::string csv = test::temp_path("csv"), report = test::temp_path("report");
  test::write_file(csv, r.out);
  const std::string command =
      "/usr/bin/python3 " ZBK_SOURCE_DIR "/tests/host/check_csv_numbers.py " + csv + " > " + report + " 2>&1";
  std::string result;
  if (std::system(command.c_str()) != 0) result = test::read_file(report) + "output:\n" + r.out.substr(0, 2000);
  std::remove(csv.c_str());
  std::remove(report.c_str());
  return result;
}

TEST(CliCsvNumbers, EveryCommandsCsvReadsAsNumbers) {
#ifdef _WIN32
  GTEST_SKIP() << "the CSV reader is the build machine's Python";
#endif
  const std::vector<csv_case> cases = {
      // A missing value among the rows (lambda 0.02, k 3.5 under the
      // 24-node rule has none at delta 0) and values that are there.
      {{"table", "--design", "0.02:3.5,0.1:2.7", "--shifts", "0,1"}, ""},
      {{"table", "--rule", "24", "--design", "0.02:3.5,0.1:2.7", "--shifts", "0,1"}, ""},
      {{"profile", "--arl0", "370", "--lambda", "0.1", "--shifts", "0,1"}, ""},
      {{"profile", "--arl0", "370", "--chart", "ewma", "--lambda", "0.1", "--chart", "cusum", "--reference", "0.5",
        "--chart", "shewhart", "--rules", "12", "--shifts", "0,1"},
       ""},
      {{"arl", "--lambda", "0.1", "--k", "2.7", "--shifts", "0,1"}, ""},
      {{"arl", "--rule", "24", "0", "0.02", "3.5"}, ""},
      {{"arl", "--chart", "cusum", "--reference", "0.5", "--interval", "4", "--shifts", "0,1"}, ""},
      {{"rl-dist", "--upto", "5", "0", "0.1", "2.7"}, ""},
      {{"rl-dist", "--quantile", "0.1,0.5,0.9", "0", "0.1", "2.7"}, ""},
      {{"design", "--arl0", "370", "--lambda", "0.1,0.2"}, ""},
      {{"design", "--arl0", "370", "--optimal-for", "1"}, ""},
      {{"design", "--arl0", "370", "--chart", "cusum", "--reference", "0.5"}, ""},
      {{"eval", "normal_cdf", "1"}, ""},
      // batch: the accurate default, the 24-node rule with a missing value
      // (RC_MISSING at delta 0) and a malformed line, a carried column.
      {{"batch"}, "delta,lambda,k,batch_id\n0,0.02,3.5,7\n1,0.02,3.5,8\n"},
      {{"batch", "--rule", "24"}, "0,0.02,3.5\n1,0.02,3.5\nx,1,2\n0,0,3\n"},
      {{"batch", "--chart", "cusum"}, "0,0.5,4\n1,0.5,4\n"},
      {{"info"}, ""},
  };
  for (const csv_case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(check(c), "");
  }
}

}  // namespace
}  // namespace zbk
