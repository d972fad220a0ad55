// The format and write stages of zobekrun batch: CSV rows, and writing a
// chunk's rows on standard output and its messages on standard error.
#include <charconv>
#include <cstdio>

#include "host/cli/batch.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

template <class Int>
void append_integer(std::string& out, Int v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// "0x" and the code in 8 upper-case hex digits, as printf's 0x%08X.
void append_code(std::string& out, uint32_t code) {
  static const char hex[] = "0123456789ABCDEF";
  out += "0x";
  for (int shift = 28; shift >= 0; shift -= 4) out += hex[(code >> shift) & 15];
}

}  // namespace

void append_general(std::string& out, double v, bool exact) {
  // to_chars with a precision is printf's %.Ng in the C locale, digit for digit.
  char buf[40];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, exact ? 17 : 10).ptr);
}

void append_row(std::string& out, const batch_settings& s, const batch_design& d, const host::call_outcome& o,
                const std::vector<std::string_view>& fields) {
  for (const std::string_view f : d.fields) {
    out += f;
    out += ',';
  }
  if (o.faulted || exponent_all_ones(as_bits(o.result))) {
    out += s.na;
  } else {
    append_general(out, o.result, s.exact);
  }
  if (o.faulted) {
    out += ",fault,";
    append_integer(out, o.flagged_slot);
    out += ',';
    append_code(out, o.fault_code);
  } else {
    out += ',';
    append_integer(out, o.rc);
    out += ',';
    append_integer(out, o.flagged_slot);
    out += ',';
  }
  for (const size_t column : s.layout.kept) {
    out += ',';
    out += fields[column];
  }
  out += '\n';
}

std::string output_header(const batch_settings& s) {
  std::string h = "delta,lambda,k,arl,rc,flagged,fault";
  for (const std::string& name : s.layout.kept_names) {
    h += ',';
    h += name;
  }
  h += '\n';
  return h;
}

void write_chunk(const batch_chunk& c, bool strict, progress_line& shown, batch_run& run) {
  // Rows that follow each other in one run's output go out in one write.
  const std::string* pending = nullptr;
  size_t begin = 0, end = 0;
  const auto flush_rows = [&] {
    if (pending != nullptr && end > begin) std::fwrite(pending->data() + begin, 1, end - begin, stdout);
    pending = nullptr;
  };
  for (size_t i = 0; i < c.size() && !run.stop; ++i) {
    const batch_result& r = c.results[i];
    const std::string& out = c.run_out[i / BATCH_RUN_LINES];
    ++run.lines;
    if (!r.message) {
      if (pending != &out || r.begin != end) {
        flush_rows();
        pending = &out;
        begin = r.begin;
      }
      end = r.end;
      continue;
    }
    // Keep the order of output and messages for a reader of both streams.
    flush_rows();
    std::fflush(stdout);
    shown.clear();
    std::fwrite(out.data() + r.begin, 1, r.end - r.begin, stderr);
    ++run.malformed;
    if (strict) run.stop = true;
  }
  flush_rows();
}

}  // namespace zbk::cli
