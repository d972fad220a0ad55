// The format and write stages of zobekrun batch: CSV rows, and writing a
// chunk's rows on standard output and its messages on standard error.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/cli/batch.h"
#include "host/cli/number_text.h"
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

void append_general(std::string& out, double v, int digits) {
  // to_chars with a precision is printf's %.Ng in the C locale, digit for digit.
  char buf[40];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits).ptr);
}

namespace {

// Run lengths with 10 significant digits (17 with --exact), the relative
// errors with 3 (17).
int value_digits(const batch_settings& s) { return s.exact ? 17 : 10; }
int error_digits(const batch_settings& s) { return s.exact ? 17 : 3; }

// A value, or the missing marker for a missing value or when `have` is false.
void append_value(std::string& out, const batch_settings& s, bool have, double v, int digits) {
  if (have && !exponent_all_ones(as_bits(v))) {
    append_general(out, v, digits);
  } else {
    out += s.na;
  }
}

// ",rc,flagged,fault": the code, or "fault" with the fault's code.
void append_codes(std::string& out, bool faulted, int64_t rc, int flagged, uint32_t fault_code) {
  out += ',';
  if (faulted) {
    out += "fault";
  } else {
    append_integer(out, rc);
  }
  out += ',';
  append_integer(out, flagged);
  out += ',';
  if (faulted) append_code(out, fault_code);
}

}  // namespace

void append_row(std::string& out, const batch_settings& s, const batch_design& d, const host::call_outcome& o,
                const batch_accurate& a, const std::vector<std::string_view>& fields) {
  for (size_t i = 0; i < d.count; ++i) {
    out += d.fields[i];
    out += ',';
  }
  const bool accurate_ok = !a.faulted && a.r.status == ARL_ENGINE_OK;
  if (s.mode == batch_mode::ACCURATE) {
    append_value(out, s, accurate_ok, a.r.arl, value_digits(s));
    append_codes(out, a.faulted, a.r.status, 0, a.fault_code);
    // The rule of the value, or the largest tried when none agreed.
    const bool tried = !a.faulted && (accurate_ok || a.r.status == ARL_ENGINE_NOT_CONVERGED);
    out += ',';
    if (tried) {
      append_integer(out, a.r.nodes);
    } else {
      out += s.na;
    }
    out += ',';
    append_value(out, s, tried, a.r.error, error_digits(s));
  } else {
    const bool have = !o.faulted;
    append_value(out, s, have, o.result, value_digits(s));
    append_codes(out, o.faulted, o.rc, o.flagged_slot, o.fault_code);
    if (s.mode == batch_mode::CHECK) {
      out += ',';
      append_value(out, s, accurate_ok, a.r.arl, value_digits(s));
      out += ',';
      // |arl - arl_accurate| / arl_accurate where both are run lengths.
      const bool both = accurate_ok && have && !exponent_all_ones(as_bits(o.result));
      append_value(out, s, both, both ? std::fabs(o.result - a.r.arl) / a.r.arl : 0.0, error_digits(s));
    }
  }
  for (const size_t column : s.layout.kept) {
    out += ',';
    append_escaped(out, fields[column]);
  }
  out += '\n';
}

namespace {

// The names of the output's columns, as output_header says.
std::vector<std::string> output_names(const batch_settings& s) {
  std::vector<std::string> names;
  for (const char* name : argument_names(s.chart.family)) names.emplace_back(name);
  names.insert(names.end(), {"arl", "rc", "flagged", "fault"});
  if (s.mode == batch_mode::CHECK) names.insert(names.end(), {"arl_accurate", "rel_err"});
  if (s.mode == batch_mode::ACCURATE) names.insert(names.end(), {"n", "err"});
  const auto taken = [&names](const std::string& name) {
    for (const std::string& n : names) {
      if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
          })) {
        return true;
      }
    }
    return false;
  };
  for (const std::string& kept : s.layout.kept_names) {
    const std::string name = escaped_text(kept);
    std::string unique = name;
    for (int n = 1; taken(unique); ++n) unique = name + "_" + std::to_string(n);
    names.push_back(std::move(unique));
  }
  return names;
}

}  // namespace

std::string output_header(const batch_settings& s) {
  std::string h;
  for (const std::string& name : output_names(s)) {
    if (!h.empty()) h += ',';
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
