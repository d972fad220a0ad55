// Hostile lines for `zobekrun eval` on standard input: every line, however
// long, malformed or greedy, gives exactly one output line, or one "error"
// line after one message that names its line number, in order; and running
// out of memory on one line costs only that line.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "host/cli/eval_registry.h"
#include "host/cli_runner.h"

namespace zbk {
namespace {

using cli::EVAL_LINE_LIMIT;

struct hostile_line {
  std::string text;     // without its line end
  std::string output;   // the output line, "error" for a malformed one
  std::string message;  // part of the message for an "error" line
};

struct hostile_group {
  const char* routine;
  std::vector<hostile_line> lines;
};

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EvalHostileInput, EveryLineGivesOneLineOrOneNamedErrorInOrder) {
  const std::string over_limit(EVAL_LINE_LIMIT + 1, '1');
  std::string many = "262142";
  for (int i = 0; i < 2 * 262142; ++i) many += " 0";
  ASSERT_LE(many.size(), EVAL_LINE_LIMIT);
  const std::string limit_text = std::to_string(EVAL_LINE_LIMIT);
  const hostile_group groups[] = {
      {"vec_dot",
       {
           {"3 1 2 3 4 5 6", "32", ""},
           {"", "error", "missing n"},
           {over_limit, "error", "line longer than " + limit_text + " bytes"},
           {"1 2", "error", "expected 3 arguments"},
           {many, "0", ""},
           {std::string("1 \0 2", 5), "error", "argument 2 '\\0' is not a number"},
           {"1 1\r1", "error", "argument 2 '1\\r1' is not a number"},
           {"\xFF\xFE 1 1", "error", "argument 1 '\\xFF\\xFE' is not a number"},
           {"2147483647", "error", "expected 4294967295 arguments"},
           {"2147483648 1 1", "error", "n must be a whole number"},
           {"1 nan 1", "nan(0x7FF8000000000000)", ""},
           {"1 1e308 10", "fault 0xC0000091", ""},
           {"1 4 0.5\r", "2", ""},
       }},
      {"lin_solve",
       {
           {"0 1 16777216 1", "error", "n*nrhs is too large for a B of zeros"},
           {"0 46340 1", "error", "expected 2147441943 arguments"},
           {"0 46341 1", "error", "n must be a whole number from 1 to 46340"},
           {"0 1 1 2 4", "0 2", ""},
           {"0 1 524288 2",
            "0 " +
                [] {
                  std::string zeros = "0";
                  for (int i = 1; i < 524288; ++i) zeros += " 0";
                  return zeros;
                }(),
            ""},
       }},
  };
  for (const hostile_group& g : groups) {
    std::string input;
    for (const hostile_line& l : g.lines) input += l.text + "\n";
    const test::cli_result r = test::run_cli({"eval", g.routine}, input, true);
    EXPECT_EQ(r.status, 1) << g.routine;
    // Merged streams: each "error" line comes right after its message.
    const std::vector<std::string> got = split_lines(r.out);
    size_t at = 0;
    for (size_t i = 0; i < g.lines.size(); ++i) {
      const hostile_line& l = g.lines[i];
      const std::string where = std::string(g.routine) + " line " + std::to_string(i + 1);
      if (l.output == "error") {
        ASSERT_LT(at + 1, got.size()) << where;
        const std::string lead = "zobekrun eval: line " + std::to_string(i + 1) + ": " + g.routine + ": ";
        EXPECT_EQ(got[at].rfind(lead, 0), 0u) << where << ": " << got[at].substr(0, 200);
        EXPECT_NE(got[at].find(l.message), std::string::npos) << where << ": " << got[at].substr(0, 200);
        ++at;
      }
      ASSERT_LT(at, got.size()) << where;
      EXPECT_EQ(got[at], l.output) << where;
      ++at;
    }
    EXPECT_EQ(at, got.size()) << g.routine;
  }
}

#ifndef _WIN32
// The status of `sh -c LINE`, or -1 when it did not exit normally.
int shell_status(const std::string& line) {
  const int status = std::system(line.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Under a limit on the address space that small lines fit but a long line
// does not, that line is one "error" with its message, the lines around it
// are evaluated, and the exit status is 1. On Linux only: it needs the
// shell's limit on the address space.
TEST(EvalHostileInput, MemoryRunningOutCostsOnlyItsLine) {
  const std::string in_small = test::temp_path("mem_small"), in_mixed = test::temp_path("mem_mixed");
  const std::string out = test::temp_path("mem_out"), err = test::temp_path("mem_err");
  test::write_file(in_small, "1 1 2\n1 3 4\n");
  std::string big = "262142";
  for (int i = 0; i < 2 * 262142; ++i) big += " 1";
  test::write_file(in_mixed, "1 1 2\n" + big + "\n1 3 4\n");
  auto run = [&](const std::string& input, long kib) {
    return shell_status("ulimit -v " + std::to_string(kib) + " && exec '" + ZBK_CLI_PATH + "' eval vec_dot < '" +
                        input + "' > '" + out + "' 2> '" + err + "'");
  };
  // The least limit (in steps of 1 MiB) under which the small lines run.
  long fits = 0;
  for (long kib = 4096; kib <= 262144 && fits == 0; kib += 1024) {
    if (run(in_small, kib) == 0 && test::read_file(out) == "2\n12\n") fits = kib;
  }
  if (fits == 0) {
    GTEST_SKIP() << "the tool does not start under a limit on its address space (a sanitizer build?)";
  }
  // The long line needs about 25 MiB for its arguments and outputs.
  EXPECT_EQ(run(in_mixed, fits + 4096), 1);
  EXPECT_EQ(test::read_file(out), "2\nerror\n12\n");
  EXPECT_EQ(test::read_file(err), "zobekrun eval: line 2: vec_dot: not enough memory for this line\n");
  for (const std::string& p : {in_small, in_mixed, out, err}) std::remove(p.c_str());
}
#endif

}  // namespace
}  // namespace zbk
