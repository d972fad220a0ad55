// The CSV records of the tool's commands read back by column name: a header
// line, then one row per result; a field in quotes may hold commas, quotes
// (doubled) and line ends.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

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

}  // namespace zbk::test
