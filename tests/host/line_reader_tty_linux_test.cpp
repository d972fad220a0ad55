// The line reader on a terminal hands on each line as it is typed: a person
// running `zobekrun eval` by hand sees each answer after pressing Enter, not
// after a whole block of input.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "host/cli/line_reader.h"

namespace zbk::cli {
namespace {

TEST(LineReaderTerminal, EachTypedLineArrivesAlone) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::FILE* terminal = std::fopen(ptsname(master), "r");
  ASSERT_NE(terminal, nullptr);

  line_reader reader(terminal, 1024);
  std::string line;
  bool too_long = false;
  for (const char* typed : {"0.5 0.1 2.8\n", "1 2\n"}) {
    ASSERT_EQ(write(master, typed, std::char_traits<char>::length(typed)),
              static_cast<ssize_t>(std::char_traits<char>::length(typed)));
    auto next = std::async(std::launch::async, [&] { return reader.next(line, too_long); });
    if (next.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      close(master);  // ends the reader's wait, so the test can end
      next.wait();
      FAIL() << "the reader waited for more than the line " << typed;
    }
    ASSERT_TRUE(next.get());
    EXPECT_EQ(line + "\n", typed);
    EXPECT_FALSE(too_long);
  }
  std::fclose(terminal);
  close(master);
}

}  // namespace
}  // namespace zbk::cli
