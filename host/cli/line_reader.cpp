/*
 * Splits a stream into lines over one fixed buffer: next() consumes the bytes between pos_ and
 * len_ and calls fill() when the two meet. A line may span several fills, so its text, true length
 * and last byte are carried across them. Once a fill yields no bytes, done_ stops further reads.
 */
#include "host/cli/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/terminal.h"

namespace zbk::cli {

line_reader::line_reader(FILE* f, size_t limit) : f_(f), limit_(limit), interactive_(host::is_terminal(f)) {}

bool line_reader::next(std::string& line, bool& too_long) {
  // The extra byte is room for a CR: with limit 5, "hello\r" is kept whole, then loses its CR and
  // passes.
  const size_t keep = limit_ + 1;
  line.clear();
  size_t total = 0;
  char last = 0;
  bool got = false;
  for (;;) {
    if (pos_ == len_ && !fill()) break;
    got = true;
    const char* start = buf_ + pos_;
    const size_t avail = len_ - pos_;
    const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
    const size_t n = nl != nullptr ? static_cast<size_t>(nl - start) : avail;
    if (n > 0) {
      if (line.size() < keep) line.append(start, std::min(n, keep - line.size()));
      total += n;
      last = start[n - 1];
    }
    pos_ += n;
    if (nl != nullptr) {
      ++pos_;
      break;
    }
  }
  if (!got) return false;
  size_t content = total;
  if (last == '\r') {
    --content;
    // A line cut at `keep` does not hold the CR.
    if (line.size() == total) line.pop_back();
  }
  too_long = content > limit_;
  return true;
}

bool line_reader::fill() {
  if (done_) return false;
  if (interactive_) {
    // A block read would wait for a whole block of typing: take what there
    // is up to the end of the line.
    len_ = 0;
    errno = 0;
    int c = 0;
    while (len_ < sizeof buf_ && (c = std::getc(f_)) != EOF) {
      buf_[len_++] = static_cast<char>(c);
      if (c == '\n') break;
    }
  } else {
    errno = 0;
    len_ = std::fread(buf_, 1, sizeof buf_, f_);
  }
  pos_ = 0;
  if (len_ == 0) {
    done_ = true;
    failed_ = std::ferror(f_) != 0;
    if (failed_) error_ = errno;
    return false;
  }
  return true;
}

}  // namespace zbk::cli
