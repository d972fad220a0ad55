// Lines of a stream, without their LF and the CR of a CRLF, read in blocks of
// 64 KiB. Memory stays bounded whatever the input: of a line longer than the
// limit only the first limit + 1 bytes are kept, and the line is marked too
// long.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace zbk::cli {

class line_reader {
 public:
  // `limit`: the longest line, in bytes without its line end, read whole.
  line_reader(FILE* f, size_t limit);

  // The next line; false at the end of the input (or a read error: failed()).
  // `too_long` when the line has more than `limit` bytes. A last line without
  // a line end is a line; an empty input has none.
  bool next(std::string& line, bool& too_long);

  bool failed() const { return failed_; }
  // The system's error number of the failed read (errno), or 0 when unknown.
  int failure() const { return error_; }

 private:
  bool fill();

  FILE* f_;
  size_t limit_;
  bool interactive_;  // a terminal: each line is handed on as it is typed
  char buf_[1 << 16];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool done_ = false;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace zbk::cli
