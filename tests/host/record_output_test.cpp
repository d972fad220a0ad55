// The CSV and JSON records every command writes: the header, quoting, the
// missing value, number forms, and the JSON array, read back with a small
// reader of each form so that a fault in the writer shows as a wrong field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "host/cli/record_output.h"

namespace zbk {
namespace {

using cli::column_kind;
using cli::output_format;
using cli::record_output;

// Everything written to a temporary stream by `write`.
template <class F>
std::string captured(F write) {
  std::FILE* f = std::tmpfile();
  write(f);
  std::fflush(f);
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// The fields of CSV text, RFC 4180 style (quotes doubled inside quotes).
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

const std::vector<cli::output_column> COLUMNS = {
    {"delta", column_kind::NUMBER}, {"arl", column_kind::NUMBER}, {"nodes", column_kind::INTEGER},
    {"status", column_kind::TEXT}};

void write_two(std::FILE* f, output_format format, const char* na = "") {
  record_output out(f, format, COLUMNS, na);
  out.number(0.1);
  out.number(370.39848, 10);
  out.integer(96);
  out.text("ok");
  out.number(1.0);
  out.number(std::numeric_limits<double>::quiet_NaN());
  out.integer(0);
  out.text("missing: \"far\", beyond\nthe range");
}

TEST(RecordOutput, CsvHasTheHeaderQuotingAndEmptyMissingFields) {
  const std::string text = captured([](std::FILE* f) { write_two(f, output_format::CSV); });
  const auto rows = csv_rows(text);
  ASSERT_EQ(rows.size(), 3u) << text;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"delta", "arl", "nodes", "status"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.1", "370.39848", "96", "ok"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"1", "", "0", "missing: \"far\", beyond\nthe range"}));
  // A number field reads back as the double written (the shortest form).
  EXPECT_EQ(std::stod(rows[1][0]), 0.1);
}

TEST(RecordOutput, CsvMissingTextIsTheOnesGiven) {
  const std::string text = captured([](std::FILE* f) { write_two(f, output_format::CSV, "NA"); });
  EXPECT_EQ(csv_rows(text).at(2).at(1), "NA");
}

TEST(RecordOutput, JsonIsAnArrayOfNamedObjectsWithNullForMissing) {
  const std::string text = captured([](std::FILE* f) { write_two(f, output_format::JSON); });
  EXPECT_EQ(text,
            "[{\"delta\":0.1,\"arl\":370.39848,\"nodes\":96,\"status\":\"ok\"},\n"
            "{\"delta\":1,\"arl\":null,\"nodes\":0,\"status\":\"missing: \\\"far\\\", beyond\\nthe range\"}]\n");
}

TEST(RecordOutput, EmptyOutputsAreAHeaderOrAnEmptyArray) {
  EXPECT_EQ(captured([](std::FILE* f) { record_output(f, output_format::CSV, COLUMNS); }), "delta,arl,nodes,status\n");
  EXPECT_EQ(captured([](std::FILE* f) { record_output(f, output_format::JSON, COLUMNS); }), "[]\n");
}

TEST(RecordOutput, JsonStringsEscapeControlCharactersAndKeepUtf8) {
  EXPECT_EQ(record_output::json_string("a\x01\tb\\\xce\xbb"), "\"a\\u0001\\tb\\\\\xce\xbb\"");
  EXPECT_EQ(record_output::csv_text("plain"), "plain");
  EXPECT_EQ(record_output::csv_text("a,b"), "\"a,b\"");
}

}  // namespace
}  // namespace zbk
