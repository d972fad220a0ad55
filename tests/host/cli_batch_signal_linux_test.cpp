// zobekrun batch stopped by a signal while it waits for input: the rows it
// wrote are whole lines (none cut short, none from a line the input had only
// begun), standard error says how many, and the process ends by the signal.
// On Linux only: it needs fork, pipes and signals.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"

namespace zbk {
namespace {

// The size of a file, or -1.
long long file_size(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// The threads of a process (0 when it cannot be read).
int thread_count(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

// Waits up to `seconds` for the child to end; kills it when it does not.
bool wait_for(pid_t pid, int& status, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

// Starts `zobekrun batch ARGS` on the descriptor `in` (closed in the parent
// afterwards, with `other`, the pipe's other end, closed in the child), its
// output to the files named, the stop signals as a shell leaves them to a
// program it starts. Returns the child's id.
pid_t start_batch(int in, int other, const std::string& out_path, const std::string& err_path,
                  std::vector<const char*> args) {
  const pid_t pid = fork();
  if (pid != 0) {
    close(in);
    return pid;
  }
  const int out = open(out_path.c_str(), O_WRONLY | O_TRUNC);
  const int err = open(err_path.c_str(), O_WRONLY | O_TRUNC);
  if (in < 0 || out < 0 || err < 0) _exit(127);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (other >= 0) close(other);
  for (const int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  args.insert(args.begin(), {ZBK_CLI_PATH, "batch", "--module", ZBK_MODULE_PATH});
  args.push_back(nullptr);
  execv(ZBK_CLI_PATH, const_cast<char* const*>(args.data()));
  _exit(127);
}

TEST(CliBatchSignal, AStopRequestLeavesWholeLinesAndSaysHowMany) {
  // Three chunks of lines and the start of one more: the tool writes the
  // first chunk and then waits for the rest of the input, which never comes.
  std::string input;
  for (int i = 0; i < 3 * 4096 + 100; ++i) input += "0." + std::to_string(i % 1000) + ",0.1,2.8\n";
  input += "1,0.1,2.";
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    const std::string out_path = test::temp_path("sig_out"), err_path = test::temp_path("sig_err");
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    const pid_t pid = start_batch(in[0], in[1], out_path, err_path, {"--threads", "3"});
    ASSERT_GE(pid, 0);
    ASSERT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // The first chunk's rows (more than 100 KB) reach the file, part of them
    // perhaps still in the tool's buffer; then the tool waits for input.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (file_size(out_path) < 100000 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, sig);
    int status = 0;
    const bool ended = wait_for(pid, status, 20.0);
    close(in[1]);
    const std::string out = test::read_file(out_path), err = test::read_file(err_path);
    std::remove(out_path.c_str());
    std::remove(err_path.c_str());
    ASSERT_TRUE(ended) << "the tool did not stop:\n" << err;
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status << "\n" << err;

    // Whole lines only: the header, then records of seven fields that give
    // the input's designs in order, each ending in its rule's nodes and ok.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    std::vector<std::string> lines;
    for (size_t start = 0; start < out.size();) {
      const size_t nl = out.find('\n', start);
      lines.push_back(out.substr(start, nl - start));
      start = nl == std::string::npos ? out.size() : nl + 1;
    }
    EXPECT_EQ(lines.front(), "delta,lambda,k,arl,rel_err,nodes,status");
    const long long rows = static_cast<long long>(lines.size()) - 1;
    EXPECT_GE(rows, 4096);
    EXPECT_LE(rows, 3 * 4096);
    for (long long i = 0; i < rows; ++i) {
      const std::string& row = lines[static_cast<size_t>(i) + 1];
      const std::string delta = "0." + std::to_string(i % 1000);
      const size_t comma = row.find(',');
      ASSERT_EQ(std::strtod(row.substr(0, comma).c_str(), nullptr), std::strtod(delta.c_str(), nullptr))
          << "row " << i + 1 << ": " << row;
      ASSERT_EQ(row.compare(comma, 9, ",0.1,2.8,"), 0) << "row " << i + 1 << ": " << row;
      ASSERT_EQ(std::count(row.begin(), row.end(), ','), 6) << "row " << i + 1 << ": " << row;
      ASSERT_EQ(row.substr(row.size() - 3), ",ok") << "row " << i + 1 << ": " << row;
      const size_t end = row.size() - 3, start = row.rfind(',', end - 1) + 1;
      const std::string nodes = row.substr(start, end - start);
      ASSERT_TRUE(!nodes.empty() && nodes.find_first_not_of("0123456789") == std::string::npos &&
                  std::atoi(nodes.c_str()) > 0)
          << "row " << i + 1 << ": " << row;
    }
    const std::string said = "zobekrun batch: stopped by " +
                             std::string(sig == SIGINT    ? "SIGINT"
                                         : sig == SIGTERM ? "SIGTERM"
                                                          : "SIGHUP") +
                             " after " + std::to_string(rows) + " input lines: " + std::to_string(rows) +
                             " rows written, 0 malformed lines reported; the rest of the input not read\n";
    EXPECT_EQ(err, said);
  }
}

// A request while the chunk is being computed (accurate values of small
// weights, seconds a chunk) ends the run after the runs under way: nothing of
// the chunk is written.
TEST(CliBatchSignal, AStopRequestDropsTheChunkBeingComputed) {
  const std::string in_path = test::temp_path("sig_in"), out_path = test::temp_path("sig_out"),
                    err_path = test::temp_path("sig_err");
  std::string input;
  for (int i = 0; i < 4200; ++i) input += "1,0.002,3\n";  // 348 nodes each
  test::write_file(in_path, input);
  const pid_t pid =
      start_batch(open(in_path.c_str(), O_RDONLY), -1, out_path, err_path, {"--threads", "2", "--accuracy", "1e-10"});
  ASSERT_GE(pid, 0);
  // Its worker thread runs once the first line is read and the header is
  // out (in its buffer); from then on the chunk is computed.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (thread_count(pid) < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGTERM);
  int status = 0;
  const bool ended = wait_for(pid, status, 60.0);
  const std::string out = test::read_file(out_path), err = test::read_file(err_path);
  for (const std::string& p : {in_path, out_path, err_path}) std::remove(p.c_str());
  ASSERT_TRUE(ended) << err;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status << "\n" << err;
  EXPECT_EQ(out, "delta,lambda,k,arl,rel_err,nodes,status\n");
  EXPECT_EQ(err,
            "zobekrun batch: stopped by SIGTERM after 0 input lines: 0 rows written, 0 malformed lines reported; the "
            "rest of the input not read\n");
}

}  // namespace
}  // namespace zbk
