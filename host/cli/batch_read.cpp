// The read stage of zobekrun batch: input lines into records.
#include <cstring>
#include <string>

#include "host/cli/arl_common.h"
#include "host/cli/batch.h"
#include "host/cli/number_text.h"
#include "numeric/bits.h"

namespace zbk::cli {

line_kind parse_batch_line(std::string_view text, bool too_long, bool first, batch_record& r) {
  if (too_long) {
    r.error = "line longer than " + std::to_string(BATCH_LINE_LIMIT) + " bytes";
    return line_kind::MALFORMED;
  }
  if (first && text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.remove_prefix(3);
  if (trim_blanks(text).empty()) {
    r.error = "blank line";
    return line_kind::MALFORMED;
  }
  std::string_view parts[3];
  size_t count = 0;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string_view part =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (count < 3) parts[count] = trim_blanks(part);
    ++count;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != 3) {
    r.error = "expected 3 fields delta,lambda,k, found " + std::to_string(count);
    return line_kind::MALFORMED;
  }
  if (first && equals_ignoring_case(parts[0], "delta") && equals_ignoring_case(parts[1], "lambda") &&
      equals_ignoring_case(parts[2], "k")) {
    return line_kind::HEADER;
  }
  for (int i = 0; i < 3; ++i) {
    uint64_t bits = 0;
    std::string why;
    if (!parse_arl_field(parts[i], &bits, &why)) {
      r.error = "field " + std::to_string(i + 1) + " (" + ARL_ARG_NAMES[i] + "): " + why;
      return line_kind::MALFORMED;
    }
    r.fields[i].assign(parts[i]);
    r.args[i] = from_bits(bits);
  }
  return line_kind::DESIGN;
}

size_t read_chunk(line_reader& reader, bool strict, batch_run& run, std::span<batch_record> records) {
  std::string text;
  size_t n = 0;
  bool too_long = false;
  while (n < records.size() && reader.next(text, too_long)) {
    ++run.lines;
    batch_record& r = records[n];
    r.line = run.lines;
    r.error.clear();
    const line_kind kind = parse_batch_line(text, too_long, run.lines == 1, r);
    if (kind == line_kind::HEADER) continue;
    r.malformed = kind == line_kind::MALFORMED;
    ++n;
    if (r.malformed && strict) {
      run.stop = true;
      break;
    }
  }
  return n;
}

}  // namespace zbk::cli
