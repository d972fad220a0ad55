// The CSV records of the tool's commands read back by column name: a header
// line, then one row per result; a field in quotes may hold commas, quotes
// (doubled) and line ends. Beside them, the accurate engine's record of a
// design as the tool itself gives it, and a comparison of batch's records
// that holds the accurate values to their accuracy.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace zbk::test {

struct csv_records {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;

  // The index of column `name`; a test failure (and the header's size) when
  // there is none.
  size_t column(const std::string& name) const {
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == name) return i;
    }
    ADD_FAILURE() << "no column " << name;
    return header.size();
  }
  bool has(const std::string& name) const {
    for (const std::string& h : header) {
      if (h == name) return true;
    }
    return false;
  }
  std::string at(size_t row, const std::string& name) const {
    const size_t c = column(name);
    return row < rows.size() && c < rows[row].size() ? rows[row][c] : std::string("<none>");
  }
  double number(size_t row, const std::string& name) const { return std::strtod(at(row, name).c_str(), nullptr); }
};

inline csv_records read_csv(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    any = true;
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.push_back(field);
      field.clear();
    } else if (c == '\n') {
      fields.push_back(field);
      field.clear();
      lines.push_back(fields);
      fields.clear();
      any = false;
    } else {
      field += c;
    }
  }
  if (any) {
    fields.push_back(field);
    lines.push_back(fields);
  }
  csv_records r;
  if (!lines.empty()) {
    r.header = lines.front();
    r.rows.assign(lines.begin() + 1, lines.end());
  }
  return r;
}

// A field that R's read.csv and Python's float() read as a finite number: a
// plain decimal with an optional exponent, nothing else.
inline bool plain_number(const std::string& f) {
  if (f.empty() || f.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  char* end = nullptr;
  const double x = std::strtod(f.c_str(), &end);
  return *end == '\0' && std::isfinite(x);
}

// Every field of the numeric columns (all but the text columns) is a plain
// number or empty; a row's fields are as many as the header's.
inline void expect_numeric_columns(const csv_records& r) {
  static const char* const TEXT_COLUMNS[] = {"chart", "sided", "rules", "rule", "status", "message", "note"};
  for (size_t i = 0; i < r.rows.size(); ++i) {
    ASSERT_EQ(r.rows[i].size(), r.header.size()) << "row " << i;
    for (size_t c = 0; c < r.header.size(); ++c) {
      bool text = false;
      for (const char* t : TEXT_COLUMNS) text = text || r.header[c] == t;
      if (text || r.rows[i][c].empty()) continue;
      EXPECT_TRUE(plain_number(r.rows[i][c])) << r.header[c] << " = '" << r.rows[i][c] << "' in row " << i;
    }
  }
}

// The record batch writes by default for one EWMA design, given with its
// fields as batch writes them ("0,0.5,3"): delta,lambda,k,arl,rel_err,nodes,
// status without a line end, made from the tool's single-value output (arl
// --format csv for the same design and accuracy). Tests of batch's input
// forms, layout and messages compare with it, so that they hold whatever
// rule the accurate engine settles on, and they see batch and arl give a
// design the same record.
inline std::string accurate_record(const std::string& design, const std::string& accuracy = "1e-10") {
  std::vector<std::string> args = {"arl", "--module", ZBK_MODULE_PATH, "--format", "csv", "--accuracy", accuracy};
  for (size_t start = 0;;) {
    const size_t comma = design.find(',', start);
    args.push_back(design.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const cli_result r = run_cli(args);
  EXPECT_EQ(r.status, 0) << design << ": " << r.err;
  const csv_records c = read_csv(r.out);
  EXPECT_EQ(c.rows.size(), 1u) << design << ": " << r.out;
  return design + "," + c.at(0, "arl") + "," + c.at(0, "rel_err") + "," + c.at(0, "nodes") + "," + c.at(0, "status");
}

// Expects batch's CSV output `out` to be `expected` field for field, except
// where the records hold the accurate engine's value beside the module's
// 24-node one (--rule 24, --check): there the column accurate is within the
// relative `accuracy` of the value expected, and rel_err, the 24-node
// value's deviation from it, moves with it (within accuracy * (1 + rel_err)).
// The module's values, the codes and the words stay exact.
inline void expect_batch_records(const std::string& out, const std::string& expected, double accuracy = 1e-10) {
  if (out == expected) return;
  const csv_records got = read_csv(out), want = read_csv(expected);
  ASSERT_EQ(got.header, want.header) << out;
  ASSERT_EQ(got.rows.size(), want.rows.size()) << out;
  const bool beside = want.has("accurate");
  for (size_t i = 0; i < want.rows.size(); ++i) {
    ASSERT_EQ(got.rows[i].size(), want.rows[i].size()) << "row " << i + 1 << "\n" << out;
    for (size_t c = 0; c < want.header.size(); ++c) {
      const std::string& g = got.rows[i][c];
      const std::string& w = want.rows[i][c];
      const bool within = beside && (want.header[c] == "accurate" || want.header[c] == "rel_err");
      if (within && plain_number(g) && plain_number(w)) {
        const double x = std::strtod(g.c_str(), nullptr), y = std::strtod(w.c_str(), nullptr);
        const double scale = want.header[c] == "accurate" ? std::fabs(y) : 1.0 + std::fabs(y);
        EXPECT_LE(std::fabs(x - y), accuracy * scale) << want.header[c] << " in row " << i + 1 << "\n" << out;
      } else {
        EXPECT_EQ(g, w) << want.header[c] << " in row " << i + 1 << "\n" << out;
      }
    }
  }
}

}  // namespace zbk::test
