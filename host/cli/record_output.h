// Results as CSV or JSON, one record per result, the same way in every
// command, so that a spreadsheet, R's read.csv or a JSON reader takes them
// as numbers:
//   - CSV: a header line with the column names first, then one row per
//     result; nothing else on standard output (no comment or summary line).
//     A missing number is the `na` text (empty by default, which every
//     reader takes for a missing value); a text field is quoted when it
//     holds a comma, a quote or a line end, a quote doubled inside it.
//   - JSON: an array of objects, one per result and one per line, every
//     field named; a missing number is null, a text a JSON string.
// Numbers are written with the digits asked for: NUMBER_SHORTEST (the
// shortest decimal that reads back as the same double), or a count of
// significant digits. Integers as integers. Columns hold one kind each:
// numbers (or missing) in a NUMBER or INTEGER column, words in a TEXT
// column (status, chart, sided, rule, note, message).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/cli/design_options.h"

namespace zbk::cli {

enum class column_kind { NUMBER, INTEGER, TEXT };

struct output_column {
  std::string name;
  column_kind kind = column_kind::NUMBER;
};

inline constexpr int NUMBER_SHORTEST = 0;

// The words of a result's status column: "ok" for a value, otherwise what
// kept it from being one, in words ("missing: ...", "not converged", ...).
inline constexpr const char* STATUS_OK = "ok";

// The status column's words for an engine or chart status (charts/chart.h,
// charts/arl_engine.h): "ok", "invalid argument", "not converged",
// "missing: run length beyond the double range", "imprecise: ...",
// "stopped", ...; short, stable, and the same in every command.
const char* engine_status_word(int32_t status);

class record_output {
 public:
  // Writes to `out` in `format` (CSV or JSON; TEXT is the command's own and
  // is not written here). `na`: the CSV's missing-number text.
  record_output(std::FILE* out, output_format format, std::vector<output_column> columns, std::string na = "");
  record_output(const record_output&) = delete;
  record_output& operator=(const record_output&) = delete;
  ~record_output();

  // The fields of one record, in column order; a record is written when
  // its last field is given. `digits`: NUMBER_SHORTEST or significant digits.
  void number(double x, int digits = NUMBER_SHORTEST);  // a NaN or infinity: missing
  void integer(int64_t x);
  void text(std::string_view s);
  void missing();

  // Ends the output (JSON: the closing bracket; an empty array when there
  // was no record). Called by the destructor if not before.
  void finish();

  // One CSV field as a text (quoted when it needs to be), and a JSON
  // string literal of `s` (UTF-8 kept, control characters escaped).
  static std::string csv_text(std::string_view s);
  static std::string json_string(std::string_view s);

 private:
  void field(const std::string& value);
  std::FILE* out_;
  output_format format_;
  std::vector<output_column> columns_;
  std::string na_;
  std::string line_;
  size_t next_ = 0;
  size_t records_ = 0;
  bool finished_ = false;
};

}  // namespace zbk::cli
