/*
 * Turns typed values into CSV rows or JSON objects. number(), integer(), text() and missing() each
 * format one value and hand it to field(), which alone adds separators and JSON names and tracks
 * the column. The caller must therefore give exactly one value per column, in column order. A
 * record gathers in line_ and reaches the stream when its last column is filled, so one left half
 * given is not written.
 */
#include "host/cli/record_output.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "charts/arl_engine.h"
#include "charts/run_length.h"
#include "host/cli/number_text.h"

namespace zbk::cli {

const char* engine_status_word(int32_t status) {
  switch (status) {
    case ARL_ENGINE_OK: return STATUS_OK;
    case ARL_ENGINE_BAD_ARGUMENT: return "invalid argument";
    case ARL_ENGINE_BAD_NODES: return "invalid node count";
    case ARL_ENGINE_SMALL_WORK: return "work area too small";
    case ARL_ENGINE_SINGULAR: return "missing: singular system";
    case ARL_ENGINE_UNUSABLE: return "missing: run length beyond the double range";
    case ARL_ENGINE_NOT_CONVERGED: return "not converged";
    case ARL_ENGINE_BELOW_FLOOR: return "invalid accuracy: finer than 1e-14";
    case ARL_ENGINE_IMPRECISE: return "imprecise: the rounding exceeds the accuracy";
    case RL_STOPPED: return "stopped";
    case RL_WORK_LIMIT: return "not converged: work limit";
    default: return "unknown status";
  }
}

record_output::record_output(std::FILE* out, output_format format, std::vector<output_column> columns, std::string na)
    : out_(out), format_(format), columns_(std::move(columns)), na_(std::move(na)) {
  // The CSV header goes out at construction, so it appears even with no records; JSON's opening
  // bracket waits for the first field.
  if (format_ == output_format::CSV) {
    std::string header;
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) header += ',';
      header += csv_text(columns_[i].name);
    }
    header += '\n';
    std::fputs(header.c_str(), out_);
  }
}

record_output::~record_output() { finish(); }

std::string record_output::csv_text(std::string_view s) {
  if (s.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(s);
  std::string q = "\"";
  for (char c : s) {
    // Doubles an inner quote: a"b comes out as "a""b".
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string record_output::json_string(std::string_view s) {
  std::string q = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (c == '\n') {
      q += "\\n";
    } else if (c == '\t') {
      q += "\\t";
    } else if (c == '\r') {
      q += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      char e[8];
      std::snprintf(e, sizeof e, "\\u%04x", u);
      q += e;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

void record_output::field(const std::string& value) {
  if (format_ == output_format::CSV) {
    if (next_ > 0) line_ += ',';
    line_ += value;
  } else {
    // Each later record brings its own leading comma, so no record has to know whether it is the
    // last: the first opens with "[{", the next with ",\n{".
    line_ += next_ == 0 ? (records_ == 0 ? "[{" : ",\n{") : ",";
    line_ += json_string(columns_.at(next_).name) + ":" + value;
  }
  if (++next_ < columns_.size()) return;
  if (format_ == output_format::CSV) line_ += '\n';
  else line_ += '}';
  std::fputs(line_.c_str(), out_);
  line_.clear();
  next_ = 0;
  ++records_;
}

void record_output::number(double x, int digits) {
  // JSON has no literal for NaN or infinity, so both become a missing value in either format.
  if (!std::isfinite(x)) {
    missing();
    return;
  }
  field(digits == NUMBER_SHORTEST ? shortest(x) : significant_text(x, digits));
}

void record_output::integer(int64_t x) { field(std::to_string(x)); }

void record_output::text(std::string_view s) {
  field(format_ == output_format::CSV ? csv_text(s) : json_string(s));
}

void record_output::missing() { field(format_ == output_format::CSV ? csv_text(na_) : std::string("null")); }

void record_output::finish() {
  if (finished_) return;
  finished_ = true;
  if (format_ != output_format::JSON) return;
  // With no records the opening bracket was never written, so both brackets are needed here.
  std::fputs(records_ == 0 ? "[]\n" : "]\n", out_);
}

}  // namespace zbk::cli
