// The line reader of the tool: line ends, the length limit, and lines and
// line ends that straddle its 64 KiB reading blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "host/cli/line_reader.h"

namespace zbk::cli {
namespace {

// Writes byte strings to a temporary file, reads them back through line_reader, and compares the
// lines and their too_long flags with tables of expected results. The tables choose inputs by
// where line ends fall relative to the length limit and to BLOCK. The last test uses a stream that
// cannot be read, where next gives false as at end of input and only failed() tells the two apart.
struct line {
  std::string text;
  bool too_long;
  bool operator==(const line&) const = default;
};

void PrintTo(const line& l, std::ostream* os) {
  *os << (l.text.size() > 40 ? std::to_string(l.text.size()) + " bytes" : '"' + l.text + '"')
      << (l.too_long ? " (too long)" : "");
}

std::vector<line> read_all(const std::string& input, size_t limit) {
  FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  // An ASSERT macro returns without a value, so a function that returns lines needs EXPECT and its
  // own early return.
  if (f == nullptr) return {};
  std::fwrite(input.data(), 1, input.size(), f);
  // The stream was just written, and C requires a repositioning call before the same stream is
  // read.
  std::rewind(f);
  line_reader reader(f, limit);
  std::vector<line> lines;
  // Begins with leftover text, so a reader that appended to the string instead of replacing it
  // would spoil the first line.
  std::string text = "stale";
  bool too_long = false;
  while (reader.next(text, too_long)) lines.push_back({text, too_long});
  EXPECT_FALSE(reader.failed());
  std::fclose(f);
  return lines;
}

constexpr size_t BLOCK = 1 << 16;

TEST(LineReader, LineEndsAndTheLimit) {
  struct row {
    const char* what;
    std::string input;
    std::vector<line> lines;
  };
  // The limit is 4 for every row. In "abcd\r\r\n" one CR goes with the LF, and the other is the
  // fifth byte of the text, so the line is too long.
  const row rows[] = {
      {"empty input", "", {}},
      {"one empty line", "\n", {{"", false}}},
      {"no last line end", "a\nb", {{"a", false}, {"b", false}}},
      {"CRLF and LF", "a\r\nb\n\r\n", {{"a", false}, {"b", false}, {"", false}}},
      {"a CR at the end is a line end", "a\r", {{"a", false}}},
      {"only the last CR goes", "a\r\r\n\rb\n", {{"a\r", false}, {"\rb", false}}},
      {"a NUL is a byte", std::string("a\0b\n", 4), {{std::string("a\0b", 3), false}}},
      {"at the limit", "abcd\nabcd\r\n", {{"abcd", false}, {"abcd", false}}},
      {"one over, the limit + 1 bytes kept",
       "abcde\nabcde\r\nabcdefgh\n",
       {{"abcde", true}, {"abcde", true}, {"abcde", true}}},
      {"a CR over the limit is kept", "abcd\r\r\n", {{"abcd\r", true}}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(read_all(r.input, 4), r.lines) << r.what;
  }
}

TEST(LineReader, LinesAcrossReadingBlocks) {
  // One byte short of a block: in x + "\r\n" the CR is byte 65535, the last of the first block,
  // and the LF is byte 65536, the first of the second.
  const std::string x(BLOCK - 1, 'x');
  struct row {
    const char* what;
    std::string input;
    size_t limit;
    std::vector<line> lines;
  };
  // In the second row the CR turns out to be text once y follows it, so the line has 65535 + 2 =
  // 65537 bytes, exactly the limit BLOCK + 1.
  const row rows[] = {
      {"CR last in a block, LF first in the next", x + "\r\ny\n", BLOCK, {{x, false}, {"y", false}}},
      {"CR last in a block, no LF after it", x + "\ry\n", BLOCK + 1, {{x + "\ry", false}}},
      {"LF first in the next block", x + "z\nw", BLOCK, {{x + "z", false}, {"w", false}}},
      {"a line over two blocks",
       std::string(40000, 'a') + "\n" + std::string(40000, 'b') + "\n",
       50000,
       {{std::string(40000, 'a'), false}, {std::string(40000, 'b'), false}}},
      {"a long line over four blocks",
       std::string(4 * BLOCK, 'z') + "\nok\n",
       10,
       {{std::string(11, 'z'), true}, {"ok", false}}},
      {"at the limit over a block end",
       std::string(BLOCK + 5, 'q') + "\r\n",
       BLOCK + 5,
       {{std::string(BLOCK + 5, 'q'), false}}},
  };
  for (const row& r : rows) {
    EXPECT_EQ(read_all(r.input, r.limit), r.lines) << r.what;
  }
}

TEST(LineReader, AReadErrorEndsTheInputAndIsReported) {
#ifdef _WIN32
  GTEST_SKIP() << "the C runtime under Wine ends a read of a write-only stream as end of file, without an error";
#endif
  const std::string path = test::temp_path("write_only");
  FILE* f = std::fopen(path.c_str(), "w");  // reading a stream opened for writing fails
  ASSERT_NE(f, nullptr);
  line_reader reader(f, 16);
  std::string text;
  bool too_long = false;
  EXPECT_FALSE(reader.next(text, too_long));
  EXPECT_TRUE(reader.failed());
  // Asking again after the error must still give false, so a loop on next ends.
  EXPECT_FALSE(reader.next(text, too_long));
  std::fclose(f);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace zbk::cli
