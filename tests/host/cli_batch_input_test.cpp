// zobekrun batch on what users and hostile inputs give it: headers naming the
// columns, kept columns and the missing marker; bytes that must reach a
// message escaped; one row or one message for every line, in order, for any
// number of threads; and resources that run short.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cli_records.h"
#include "cli_runner.h"

namespace zbk {
namespace {

using test::run_cli;

std::vector<std::string> batch(std::vector<std::string> args) {
  args.insert(args.begin(), {"batch", "--module", ZBK_MODULE_PATH});
  return args;
}

constexpr const char* HEADER = "delta,lambda,k,arl,rel_err,nodes,status";
constexpr const char* EXACT_HEADER = "delta,lambda,k,arl,rc,flagged,fault";
constexpr const char* RULE_24_HEADER = "delta,lambda,k,arl,accurate,rel_err,off,nodes,status,rc,flagged,fault";

// The accurate engine's record of a design is arl's for it (accurate_record):
// this test is about the columns around it, not the rule's nodes or digits.
TEST(CliBatchInput, HeadersKeptColumnsAndTheMissingMarker) {
  const std::string h = std::string(HEADER) + "\n";
  const std::string row_0_05_3 = test::accurate_record("0,0.5,3");
  struct row {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out, err;
  };
  const std::string none = "zobekrun batch: 0 malformed lines\n";
  const std::string NA_NEEDS =
      "zobekrun batch: --na needs a text without commas, quotes or line ends that is not a number";
  const row rows[] = {
      // Names users write, in any order and case, blanks around them.
      {{}, "Shift,LAM,L\n0,0.5,3\n", 0, h + row_0_05_3 + "\n", none},
      {{}, " C\t, lambda ,MU\r\n3,0.5,0\r\n", 0, h + row_0_05_3 + "\n", none},
      {{}, "\xEF\xBB\xBFmu,lam,c\n1,0.1,2.81\n", 0, h + test::accurate_record("1,0.1,2.81") + "\n", none},
      // Further columns go through, after the results, under their names;
      // --keep is accepted and changes nothing.
      {{},
       "k,id,lam,mu,note\n3,a,0.5,0, first \n2.8,b,0.1,1,\n",
       0,
       std::string(HEADER) + ",id,note\n" + row_0_05_3 + ",a,first\n" + test::accurate_record("1,0.1,2.8") + ",b,\n",
       none},
      {{"--keep"},
       "k,id,lam,mu,note\n3,a,0.5,0, first \n",
       0,
       std::string(HEADER) + ",id,note\n" + row_0_05_3 + ",a,first\n",
       none},
      {{},
       "lam,mu,k,id\n0.5,0,3\n",
       1,
       std::string(HEADER) + ",id\n",
       "zobekrun batch: standard input: line 2: expected 4 fields as the header names, found 3\n"
       "zobekrun batch: 1 malformed line\n"},
      // A kept name that is already a column's, in any case, gets the first
      // suffix _N that makes it unique, as a spreadsheet asks.
      {{},
       "delta,lambda,k,arl,ARL,Status_1,status\n0,0.5,3,a,b,c,d\n",
       0,
       std::string(HEADER) + ",arl_1,ARL_2,Status_1,status_2\n" + row_0_05_3 + ",a,b,c,d\n",
       none},
      {{"--rule", "24", "--quiet"},
       "n,delta,lambda,k,rc,nodes\nx,0,1,3,y,z\n",
       0,
       "delta,lambda,k,arl,accurate,rel_err,off,nodes,status,rc,flagged,fault,n,rc_1,nodes_1\n"
       "0,1,3,370.39834734494116,370.3983473449594,4.9262469946513615e-14,0,24,ok,0,0,,x,y,z\n",
       none},
      {{"--exact", "--accuracy", "1e-6"},
       "n,delta,lambda,k,rc\nx,0,1,3,y\n",
       0,
       std::string(EXACT_HEADER) + ",n,err,n_1,rc_1\n0,1,3,370.3983473449594,0,0,,0,4.8849813083506888e-15,x,y\n",
       none},
      // Kept fields and names with the escapes of the messages: control bytes,
      // ill-formed UTF-8 and a backslash; well-formed UTF-8 as it is.
      {{},
       std::string("delta,lambda,k,\x01n\xC3\xA9\n0,0.5,3,a\0\x1B\\b\xFF\xC3\xA9\n", 37),
       0,
       std::string(HEADER) + ",\\x01n\xC3\xA9\n" + row_0_05_3 + ",a\\0\\x1B\\\\b\\xFF\xC3\xA9\n",
       none},
      {{"--exact"},
       std::string("delta,lambda,k,\x01n\xC3\xA9\n0,0.5,3,a\0\x1B\\b\xFF\xC3\xA9\n", 37),
       0,
       std::string(EXACT_HEADER) + ",\\x01n\xC3\xA9\n0,0.5,3,397.46081784655064,0,0,,a\\0\\x1B\\\\b\\xFF\xC3\xA9\n",
       none},
      // A kept field with a quote is quoted, the quote doubled.
      {{},
       "delta,lambda,k,note\n0,0.5,3,say \"hi\"\n",
       0,
       std::string(HEADER) + ",note\n" + row_0_05_3 + ",\"say \"\"hi\"\"\"\n",
       none},
      // Without a header: three fields as always.
      {{"--keep"}, "0,0.5,3\n", 0, h + row_0_05_3 + "\n", none},
      // A first line naming no argument is a design, here a malformed one.
      {{},
       "x,y,z\n0,0.5,3\n",
       1,
       h + row_0_05_3 + "\n",
       "zobekrun batch: standard input: line 1: field 1 (delta): 'x' is not a number (a decimal, 0x and 16 hex "
       "digits, or a missing value)\nzobekrun batch: 1 malformed line\n"},
      // Headers that cannot be read stop before any output.
      {{"--keep"},
       "mu,lambda,delta,k\n",
       2,
       "",
       "zobekrun batch: standard input: line 1: header: column 1 'mu' and column 3 'delta' both name delta\n"},
      {{},
       "delta,lambda,width\n",
       2,
       "",
       "zobekrun batch: standard input: line 1: header: no column for k (named k, L or c)\n"},
      // The missing marker: the output's, and a field that reads as missing.
      {{"--na", "NA"},
       "delta,lambda,k\nNA,0.5,3\n0,.,3\n0,0.5,1e200\n",
       0,
       h + "NA,0.5,3,NA,NA,NA,missing: delta is missing\n0,NA,3,NA,NA,NA,missing: lambda is missing\n"
           "0,0.5,1e+200,NA,NA,NA,invalid argument: k needs 0 < k <= 1024\n",
       none},
      {{"--exact", "--na", "NA"},
       "delta,lambda,k\nNA,0.5,3\n0,.,3\n0,0.5,1e200\n",
       0,
       std::string(EXACT_HEADER) + "\nNA,0.5,3,NA,120833,0,\n0,.,3,NA,120833,0,\n0,0.5,1e200,NA,fault,0,0xC0000091\n",
       none},
      {{"--exact", "--na", ""},
       ",0.5,3\n0,0.5,3\n",
       0,
       std::string(EXACT_HEADER) + "\n,0.5,3,,120833,0,\n0,0.5,3,397.46081784655064,0,0,\n",
       none},
      {{"--na", "N,A"}, "0,0.5,3\n", 2, "", NA_NEEDS + ", not 'N,A'\n"},
      {{"--na", "\"\""}, "0,0.5,3\n", 2, "", NA_NEEDS + ", not '\"\"'\n"},
      // A marker that reads as a number would turn values into missing ones
      // and pass for a run length.
      {{"--na", "0"}, "0,0.1,2.7\n", 2, "", NA_NEEDS + ", not '0': a missing marker must not read as a number\n"},
      {{"--na", " -1.5e3 "},
       "0,0.1,2.7\n",
       2,
       "",
       NA_NEEDS + ", not ' -1.5e3 ': a missing marker must not read as a number\n"},
      {{"--na", "0x0000000000000000"},
       "0,0.1,2.7\n",
       2,
       "",
       NA_NEEDS + ", not '0x0000000000000000': a missing marker must not read as a number\n"},
      {{"--na", "0x1"}, "0,0.1,2.7\n", 2, "", NA_NEEDS + ", not '0x1': a missing marker must not read as a number\n"},
      {{"--na", "-"}, "-,0.1,2.7\n", 0, h + "-,0.1,2.7,-,-,-,missing: delta is missing\n", none},
      {{},
       "0,0.5,NA\n",
       1,
       h,
       "zobekrun batch: standard input: line 1: field 3 (k): 'NA' is not a number (a decimal, 0x and 16 hex "
       "digits, or a missing value)\nzobekrun batch: 1 malformed line\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args) + " " + ::testing::PrintToString(r.input));
    const auto result = run_cli(batch(r.args), r.input);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.out, r.out);
    EXPECT_EQ(result.err, r.err);
  }
}

// Messages quote the offending text whole, with the bytes that are not
// printable text escaped, and ".." is no missing value.
TEST(CliBatchInput, MessagesQuoteOffendingTextEscaped) {
  const std::string input = std::string("0.5\0,0.1,2.8\n", 13) + "0,0.1\r,2.8\n\xFF\xFE,1,3\n..,1,3\n0,1,\xCE\xBC\n";
  const auto r = run_cli(batch({}), input);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(HEADER) + "\n");
  const std::string not_number = "' is not a number (a decimal, 0x and 16 hex digits, or a missing value)\n";
  EXPECT_EQ(r.err, "zobekrun batch: standard input: line 1: field 1 (delta): '0.5\\0" + not_number +
                       "zobekrun batch: standard input: line 2: field 2 (lambda): '0.1\\r" + not_number +
                       "zobekrun batch: standard input: line 3: field 1 (delta): '\\xFF\\xFE" + not_number +
                       "zobekrun batch: standard input: line 4: field 1 (delta): '..' is not a missing value (., .A "
                       "to .Z, ._ or .-)\n"
                       "zobekrun batch: standard input: line 5: field 3 (k): '\xCE\xBC" +
                       not_number + "zobekrun batch: 5 malformed lines\n");
}

// The lines of a text: LF ends a line, a last line without one counts.
size_t count_lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n + (!s.empty() && s.back() != '\n');
}

struct hostile_case {
  const char* what;
  std::vector<std::string> args;
  std::string input;
  bool header;                   // the first line is a header
  std::set<long long> rejected;  // the lines reported malformed
};

std::vector<hostile_case> hostile_cases() {
  const std::string at_limit = "0,0.5," + std::string(4089, ' ') + "3";
  return {
      {"NUL bytes", {}, std::string("0.5\0,0.1,2.8\n0,0.1,3\n\0\n0,1,3\0", 29), false, {1, 3, 4}},
      {"CR", {}, "0,0.1,3\r\n0\r,0.1,3\n\r\n\r\r\n0,1,3\r", false, {2, 3, 4}},
      {"invalid UTF-8", {}, "\xFF,1,3\n0,\xC3\x28,3\n0,1,3\n\xE2\x82,1,3\n", false, {1, 2, 4}},
      {"long lines",
       {},
       std::string(4097, '1') + "\n" + at_limit + "\n" + std::string(1 << 20, ',') + "\n0,1,3\n",
       false,
       {1, 3}},
      {"empty lines", {}, "\n\n0,1,3\n\n \t\n", false, {1, 2, 4, 5}},
      {"field counts", {}, ",,\n0,0.5,3,\n0,,3\n0\n0,0.5,3\n", false, {1, 2, 3, 4}},
      {"header with unknown names", {}, "id,delta,lambda,k,\xFFnote\nA,0,0.5,3,x\nB,0,0.5\nC,1,1,3,\n", true, {3}},
      // A decimal beyond the range of doubles is out of range (malformed), not
      // the missing value its infinity would be; below the range it rounds.
      {"huge and tiny numbers",
       {},
       "1e400,0.5,3\n0,1e-400,3\n0,4.9e-324,3\n0,0.5,1e308\n-0,0.5,3\n+1,+0.5,+3\n1e99999999999999999999,1,3\n"
       "0,1,0x7FF0000000000000\n0,1,0xFFF8000000000000\n0,1,3e-999999999999\n0.000000000000000000000000001e27,1,3\n"
       "0,0.5,-1.8e308\n0,0.5,1.7976931348623157e308\n",
       false,
       {1, 7, 12}},
      {"missing forms",
       {},
       ".,.a,._\n.-,.Z,.\n..,0.5,3\n.AB,0.5,3\n.1,0.5,3\n._x,1,3\n. ,1,3\n.\\,1,3\n",
       false,
       {3, 4, 6, 8}},
      {"the --na marker", {"--na", "NA"}, "NA,0.5,3\nna,0.5,3\n", false, {2}},
  };
}

// Every input line gives exactly one output row or one message naming it,
// in input order on the two streams together; the exit status says whether
// any line was rejected; no raw control byte or ill-formed text reaches the
// output.
TEST(CliBatchInput, HostileInputGivesOneRowOrOneMessagePerLine) {
  for (const hostile_case& c : hostile_cases()) {
    SCOPED_TRACE(c.what);
    const auto r = run_cli(batch(c.args), c.input, true);
    EXPECT_EQ(r.status, c.rejected.empty() ? 0 : 1);
    std::vector<std::string> out;
    for (size_t start = 0; start < r.out.size();) {
      const size_t nl = r.out.find('\n', start);
      out.push_back(r.out.substr(start, nl - start));
      start = nl + 1;
    }
    for (const std::string& o : out) {
      for (const char ch : o) {
        const unsigned char b = static_cast<unsigned char>(ch);
        EXPECT_TRUE(b >= 0x20 && b < 0x7F) << "raw byte " << int{b} << " in " << o;
      }
    }
    const long long first = c.header ? 2 : 1;
    const size_t lines = count_lines(c.input) - (c.header ? 1 : 0);
    ASSERT_EQ(out.size(), lines + 2) << r.out;  // the header, a row or message per line, the count
    EXPECT_EQ(out.front().rfind(HEADER, 0), 0u);
    EXPECT_EQ(out.back(), "zobekrun batch: " + std::to_string(c.rejected.size()) + " malformed line" +
                              (c.rejected.size() == 1 ? "" : "s"));
    std::set<long long> reported;
    for (size_t i = 0; i < lines; ++i) {
      const std::string& o = out[i + 1];
      const long long line = first + static_cast<long long>(i);
      const std::string prefix = "zobekrun batch: standard input: line ";
      if (o.rfind(prefix, 0) == 0) {
        EXPECT_EQ(o.rfind(prefix + std::to_string(line) + ": ", 0), 0u) << o;
        reported.insert(line);
      } else {
        EXPECT_GE(std::count(o.begin(), o.end(), ','), 6) << "line " << line << ": " << o;
      }
    }
    EXPECT_EQ(reported, c.rejected);
  }
}

// The hostile lines between designs across several chunks: the same bytes on
// both streams for 1, 2 and 7 threads, and --strict stops at the same line
// (in the second chunk).
TEST(CliBatchInput, OutputAndMessagesDoNotDependOnThreads) {
  std::string body;
  for (const hostile_case& c : hostile_cases()) {
    if (c.header || !c.args.empty()) continue;
    body += c.input;
    if (!body.empty() && body.back() != '\n') body += '\n';
  }
  std::string input;
  for (int i = 0; i < 10000; ++i) {
    input += "0." + std::to_string(i % 1000) + ",0." + std::to_string(i % 9 + 1) + ",3\n";
    if (i >= 5000 && i % 1500 == 0) input += body;
  }
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--strict"}}) {
    std::vector<test::cli_result> results;
    for (const char* threads : {"1", "2", "7"}) {
      std::vector<std::string> args = options;
      args.insert(args.end(), {"--threads", threads});
      results.push_back(run_cli(batch(args), input, true));
    }
    EXPECT_EQ(results[0].status, 1);
    EXPECT_GT(std::count(results[0].out.begin(), results[0].out.end(), '\n'), 5000);
    for (size_t t = 1; t < results.size(); ++t) {
      EXPECT_EQ(results[t].status, results[0].status);
      EXPECT_TRUE(results[t].out == results[0].out) << "output " << t << " differs";
    }
  }
}

#ifndef _WIN32
// Running short of resources is an error with its own message after what
// was computed, not an abort: 256 threads under an address-space limit that
// holds two, the engine's largest work area under a limit that holds the tool
// and its small one, and an output that takes nothing. (Address-space limits and the
// sanitizers' shadow memory exclude each other.) On Linux only: it needs
// address-space limits, fork and /dev/full.
TEST(CliBatchInput, ResourcesThatRunShortAreAnError) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not hold under a sanitizer";
#endif
  const std::string in_path = test::temp_path("in"), out_path = test::temp_path("out"),
                    err_path = test::temp_path("err"), hard_path = test::temp_path("hard");
  std::string designs;
  for (int i = 0; i < 10000; ++i) designs += "0,0.5,3\n";
  test::write_file(in_path, designs);
  test::write_file(hard_path, "0,0.0005,3\n0,0.5,3\n");
  struct row {
    rlim_t limit;
    std::vector<const char*> args;
    int status;
    long out_lines;          // lines on standard output (-1: not looked at)
    std::string out_header;  // its first line
    std::string err_start, err_end;
    const char* out_file = nullptr;  // instead of out_path
    bool small_lambda = false;       // the designs 0,0.0005,3 instead
  };
  const row rows[] = {
      {400ul << 20, {"--threads", "2", "--exact"}, 0, 10001, EXACT_HEADER, "", "zobekrun batch: 0 malformed lines\n"},
      {400ul << 20, {"--threads", "256"}, 2, 0, "", "zobekrun batch: cannot start 255 worker threads (", "\n"},
      {16ul << 20, {"--threads", "1", "--exact"}, 0, 10001, EXACT_HEADER, "", "zobekrun batch: 0 malformed lines\n"},
      // The accurate engine's work area: small for designs that need small
      // rules, the largest (19 MB) only for a design that needs it.
      {16ul << 20, {"--threads", "1"}, 0, 10001, HEADER, "", "zobekrun batch: 0 malformed lines\n"},
      {16ul << 20, {"--threads", "1", "--check"}, 0, 10001, RULE_24_HEADER, "", "zobekrun batch: 0 malformed lines\n"},
      {16ul << 20,
       {"--threads", "1", "--check"},
       2,
       1,
       RULE_24_HEADER,
       "zobekrun batch: out of memory after 0 lines\n",
       "",
       nullptr,
       true},
      {RLIM_INFINITY,
       {"--threads", "2"},
       2,
       -1,
       "",
       "",
       "zobekrun batch: write error: No space left on device\n",
       "/dev/full"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args) + " limit " + std::to_string(r.limit >> 20) + " MiB");
    const pid_t pid = fork();
    if (pid == 0) {
      const rlimit limit{r.limit, r.limit};
      setrlimit(RLIMIT_AS, &limit);
      const int in = open((r.small_lambda ? hard_path : in_path).c_str(), O_RDONLY);
      const int out = open(r.out_file != nullptr ? r.out_file : out_path.c_str(), O_WRONLY | O_TRUNC);
      const int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
      if (in < 0 || out < 0 || err < 0) _exit(127);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<const char*> argv = {ZBK_CLI_PATH, "batch", "--module", ZBK_MODULE_PATH};
      argv.insert(argv.end(), r.args.begin(), r.args.end());
      argv.push_back(nullptr);
      execv(ZBK_CLI_PATH, const_cast<char* const*>(argv.data()));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string out = test::read_file(out_path), err = test::read_file(err_path);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == r.status) << "status " << status << "\n" << err;
    if (r.out_lines >= 0) {
      EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), r.out_lines);
      EXPECT_EQ(out.substr(0, out.find('\n')), r.out_header);
    }
    EXPECT_EQ(err.rfind(r.err_start, 0), 0u) << err;
    EXPECT_TRUE(err.size() >= r.err_end.size() &&
                err.compare(err.size() - r.err_end.size(), r.err_end.size(), r.err_end) == 0)
        << err;
  }
  for (const std::string& p : {in_path, out_path, err_path, hard_path}) std::remove(p.c_str());
}
#endif

}  // namespace
}  // namespace zbk
