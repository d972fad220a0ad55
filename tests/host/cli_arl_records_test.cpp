// zobekrun arl's forms: CSV and JSON records read back as numbers (and
// rl-dist's), the named parameters and --shifts against the positional form,
// the subgroup and the time to signal, and the domain of every argument in
// words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "support/bits.h"

namespace zbk {
namespace {

using test::run_cli;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The fields of a CSV line (a quoted field without its quotes, a doubled
// quote inside it as one).
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (quoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back().push_back('"');
      ++i;
    } else if (ch == '"') {
      quoted = !quoted;
    } else if (ch == ',' && !quoted) {
      out.emplace_back();
    } else {
      out.back().push_back(ch);
    }
  }
  return out;
}

// A CSV output as records, each a map from column to field.
std::vector<std::map<std::string, std::string>> csv_records(const std::string& text) {
  const std::vector<std::string> lines = lines_of(text);
  std::vector<std::map<std::string, std::string>> out;
  if (lines.empty()) return out;
  const std::vector<std::string> names = fields_of(lines[0]);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = fields_of(lines[i]);
    EXPECT_EQ(f.size(), names.size()) << lines[i];
    std::map<std::string, std::string> r;
    for (size_t j = 0; j < f.size() && j < names.size(); ++j) r[names[j]] = f[j];
    out.push_back(r);
  }
  return out;
}

// A JSON value of a flat object: a number, a string, or null.
struct json_value {
  enum { NUMBER, STRING, NUL } kind = NUL;
  double number = 0.0;
  std::string text;
};

// The objects of a JSON array of flat objects; fails the test on anything
// else.
std::vector<std::map<std::string, json_value>> json_records(const std::string& s) {
  std::vector<std::map<std::string, json_value>> out;
  size_t i = 0;
  const auto skip = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n')) ++i;
  };
  const auto expect = [&](char c) {
    skip();
    EXPECT_LT(i, s.size());
    EXPECT_EQ(s[i], c) << "at " << i << " of " << s;
    ++i;
  };
  const auto string_at = [&] {
    expect('"');
    std::string t;
    while (i < s.size() && s[i] != '"') {
      if (s[i] == '\\') ++i;
      t.push_back(s[i++]);
    }
    ++i;
    return t;
  };
  expect('[');
  skip();
  if (s[i] == ']') return out;
  for (;;) {
    expect('{');
    std::map<std::string, json_value> r;
    for (;;) {
      const std::string key = string_at();
      expect(':');
      skip();
      json_value v;
      if (s[i] == '"') {
        v.kind = json_value::STRING;
        v.text = string_at();
      } else if (s.compare(i, 4, "null") == 0) {
        i += 4;
      } else {
        char* end = nullptr;
        v.kind = json_value::NUMBER;
        v.number = std::strtod(s.c_str() + i, &end);
        EXPECT_NE(end, s.c_str() + i) << "not a number at " << i << " of " << s;
        i = static_cast<size_t>(end - s.c_str());
      }
      r[key] = v;
      skip();
      if (s[i] == ',') {
        ++i;
        continue;
      }
      expect('}');
      break;
    }
    out.push_back(r);
    skip();
    if (s[i] == ',') {
      ++i;
      continue;
    }
    expect(']');
    break;
  }
  return out;
}

// A field that must read whole as a number.
double number_of(const std::string& field) {
  char* end = nullptr;
  const double x = std::strtod(field.c_str(), &end);
  EXPECT_FALSE(field.empty());
  EXPECT_EQ(*end, '\0') << "'" << field << "' is not a number";
  return x;
}

// arl --exact's value, read back.
double exact_arl(std::vector<std::string> args) {
  args.insert(args.begin(), {"arl", "--exact"});
  const auto r = run_cli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return std::strtod(r.out.c_str(), nullptr);
}

std::string hex(double x) { return test::hex(x); }

// CSV and JSON: the columns of every chart, numbers that read back as the
// text's bits, the missing number empty (or --na) and null, and no other
// line on standard output.
TEST(CliArlRecords, CsvAndJsonReadBackAsNumbers) {
  struct row {
    std::vector<std::string> args;
    const char* header;
  };
  const row rows[] = {
      {{"0", "0.1", "2.7"},
       "chart,sided,lambda,k,barrier,head_start,steady_state,subgroup,delta,arl,rel_err,nodes,rule,status"},
      {{"--sided", "upper", "--barrier", "-0.5", "--", "1", "0.1", "2.7"},
       "chart,sided,lambda,k,barrier,head_start,steady_state,subgroup,delta,arl,rel_err,nodes,rule,status"},
      {{"--chart", "cusum", "--sample-interval", "0.5", "1", "0.5", "4"},
       "chart,sided,reference,h,head_start,steady_state,subgroup,delta,arl,ats,rel_err,nodes,rule,status"},
      {{"--chart", "shewhart", "--rules", "12", "--steady-state", "1"},
       "chart,sided,rules,limit,steady_state,subgroup,delta,arl,rel_err,nodes,rule,status"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    std::vector<std::string> csv_args = {"arl", "--format", "csv"};
    csv_args.insert(csv_args.end(), r.args.begin(), r.args.end());
    const auto csv = run_cli(csv_args);
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(csv.err, "");
    EXPECT_EQ(lines_of(csv.out).at(0), r.header);
    const auto records = csv_records(csv.out);
    ASSERT_EQ(records.size(), 1u) << csv.out;
    const auto& f = records[0];
    const double arl = number_of(f.at("arl"));
    EXPECT_EQ(hex(arl), hex(exact_arl(r.args)));
    EXPECT_LE(number_of(f.at("rel_err")), 1e-10);
    EXPECT_GE(number_of(f.at("nodes")), 0.0);
    EXPECT_EQ(f.at("rule"), "accurate");
    EXPECT_EQ(f.at("status"), "ok");
    if (f.count("ats") != 0) EXPECT_EQ(number_of(f.at("ats")), 0.5 * arl);
    if (f.count("barrier") != 0 && f.at("sided") == "two") EXPECT_EQ(f.at("barrier"), "");

    std::vector<std::string> json_args = {"arl", "--format", "json"};
    json_args.insert(json_args.end(), r.args.begin(), r.args.end());
    const auto json = run_cli(json_args);
    ASSERT_EQ(json.status, 0) << json.err;
    const auto objects = json_records(json.out);
    ASSERT_EQ(objects.size(), 1u) << json.out;
    const auto& o = objects[0];
    EXPECT_EQ(o.at("arl").kind, json_value::NUMBER);
    EXPECT_EQ(hex(o.at("arl").number), hex(arl));
    EXPECT_EQ(o.at("status").text, "ok");
    EXPECT_EQ(o.at("chart").text, f.at("chart"));
    EXPECT_EQ(o.size(), fields_of(r.header).size());
  }

  // No value: the row says why, its numbers missing; the message on
  // standard error; the exit status of the worst shift.
  const auto none = run_cli({"arl", "--format", "csv", "--na", "NA", "--accuracy", "1e-14", "--shifts", "0,2", "0.1",
                             "4.8"});
  EXPECT_EQ(none.status, 3) << none.err;
  const auto records = csv_records(none.out);
  ASSERT_EQ(records.size(), 2u) << none.out;
  EXPECT_EQ(records[0].at("arl"), "NA");
  EXPECT_EQ(records[0].at("rel_err"), "NA");
  EXPECT_EQ(records[0].at("status").rfind("imprecise: ", 0), 0u) << records[0].at("status");
  EXPECT_EQ(records[1].at("status"), "ok");
  EXPECT_GT(number_of(records[1].at("arl")), 1.0);
  EXPECT_EQ(none.err.rfind("zobekrun arl: delta 0: the rounding of the solve alone exceeds", 0), 0u) << none.err;
  const auto json = run_cli({"arl", "--format", "json", "0", ".", "3"});
  EXPECT_EQ(json.status, 3);
  const auto missing = json_records(json.out);
  ASSERT_EQ(missing.size(), 1u) << json.out;
  EXPECT_EQ(missing[0].at("lambda").kind, json_value::NUL);
  EXPECT_EQ(missing[0].at("arl").kind, json_value::NUL);
  EXPECT_EQ(missing[0].at("status").text, "missing: argument 2 (lambda) is missing");

  // Under --rule 24: the module's codes as words, 24 nodes, the measured
  // deviation as rel_err, --exact's 17 digits.
  const auto module = run_cli({"arl", "--rule", "24", "--module", ZBK_MODULE_PATH, "--format", "csv", "--exact",
                               "--quiet", "--shifts", "0,1", "0.1", "2.81"});
  ASSERT_EQ(module.status, 0) << module.err;
  const auto m = csv_records(module.out);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].at("arl"), "494.19014029254163");
  EXPECT_EQ(m[0].at("nodes"), "24");
  EXPECT_EQ(m[0].at("rule"), "24");
  EXPECT_LT(number_of(m[0].at("rel_err")), 1e-6);
  const auto invalid = run_cli({"arl", "--rule", "24", "--module", ZBK_MODULE_PATH, "--format", "csv", "0", "2", "3"});
  EXPECT_EQ(invalid.status, 4);
  EXPECT_EQ(csv_records(invalid.out).at(0).at("status").rfind(
                "invalid argument: argument 2 (lambda) is out of its domain: lambda must satisfy 0 < lambda <= 1, ", 0),
            0u)
      << invalid.out;
}

// rl-dist's records: nothing but the header and the rows, the numbers those
// of the text table, JSON one object per row.
TEST(CliArlRecords, RlDistRecordsReadBack) {
  const auto text = run_cli({"rl-dist", "--upto", "4", "--sample-interval", "3", "1", "0.1", "2.7"});
  ASSERT_EQ(text.status, 0) << text.err;
  const auto csv = run_cli({"rl-dist", "--format", "csv", "--upto", "4", "--sample-interval", "3", "1", "0.1", "2.7"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(lines_of(csv.out).at(0),
            "chart,sided,lambda,k,barrier,head_start,steady_state,subgroup,delta,n,cdf,survival,time,arl,rel_err,ats,"
            "abs_err,nodes");
  const auto rows = csv_records(csv.out);
  ASSERT_EQ(rows.size(), 4u) << csv.out;
  const auto table = lines_of(text.out);
  ASSERT_EQ(table.size(), 7u) << text.out;
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    std::istringstream line(table[3 + i]);
    double n = 0, cdf = 0, survival = 0, time = 0;
    line >> n >> cdf >> survival >> time;
    EXPECT_EQ(number_of(r.at("n")), n);
    EXPECT_NEAR(number_of(r.at("cdf")), cdf, 1e-9 * cdf);
    EXPECT_NEAR(number_of(r.at("survival")), survival, 1e-9);
    EXPECT_EQ(number_of(r.at("time")), time);
    EXPECT_EQ(number_of(r.at("ats")), 3.0 * number_of(r.at("arl")));
    EXPECT_EQ(r.at("barrier"), "");
    EXPECT_LE(number_of(r.at("abs_err")), 1e-10);
  }
  const auto json = run_cli({"rl-dist", "--format", "json", "--quantile", "0.1,0.5", "--chart", "cusum",
                             "--reference", "0.5", "--interval", "4", "0"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto objects = json_records(json.out);
  ASSERT_EQ(objects.size(), 2u) << json.out;
  EXPECT_EQ(objects[0].at("chart").text, "cusum");
  EXPECT_EQ(objects[0].at("reference").number, 0.5);
  EXPECT_EQ(objects[1].at("alpha").number, 0.5);
  EXPECT_EQ(objects[1].at("quantile").kind, json_value::NUMBER);
  EXPECT_GT(objects[1].at("quantile").number, objects[0].at("quantile").number);
  EXPECT_EQ(objects[1].at("note").text, "");
  // A level at P(RL <= 1) itself: uncertain, said in the note and on
  // standard error.
  const auto edge = run_cli({"rl-dist", "--format", "csv", "--quantile", "0x3F661DE1F985B5CC", "0", "1", "3"});
  ASSERT_EQ(edge.status, 0) << edge.err;
  EXPECT_EQ(csv_records(edge.out).at(0).at("note"), "uncertain");
  EXPECT_NE(edge.err.find("uncertain"), std::string::npos);
}

// The named parameters, --shifts and the positional form give the same bits;
// --shifts prints one labelled line per shift.
TEST(CliArlRecords, NamedAndPositionalFormsAgree) {
  struct row {
    std::vector<std::string> positional, named;
  };
  const row rows[] = {
      {{"0.5", "0.1", "2.7"}, {"--lambda", "0.1", "--k", "2.7", "0.5"}},
      {{"--sided", "upper", "--", "0.5", "0.1", "2.7"}, {"--sided", "upper", "--lambda=0.1", "--k=2.7", "0.5"}},
      {{"--chart", "cusum", "0.5", "0.5", "4"}, {"--chart", "cusum", "--reference", "0.5", "--interval", "4", "0.5"}},
      {{"--chart", "cusum", "--sided", "two", "0.5", "0.5", "4"},
       {"--chart", "cusum", "--sided", "two", "--interval", "4", "--reference", "0.5", "0.5"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.named));
    EXPECT_EQ(hex(exact_arl(r.positional)), hex(exact_arl(r.named)));
  }
  const auto lines = run_cli({"arl", "--lambda", "0.1", "--k", "2.7", "--shifts", "0:1:0.5"});
  ASSERT_EQ(lines.status, 0) << lines.err;
  const auto out = lines_of(lines.out);
  ASSERT_EQ(out.size(), 3u) << lines.out;
  const char* shifts[] = {"0", "0.5", "1"};
  for (size_t i = 0; i < 3; ++i) {
    const auto one = run_cli({"arl", shifts[i], "0.1", "2.7"});
    EXPECT_EQ(out[i].substr(0, out[i].find("  (")), one.out.substr(0, one.out.find("  (")));
    EXPECT_NE(out[i].find("  (ARL at delta " + std::string(shifts[i]) + ", accurate to "), std::string::npos)
        << out[i];
  }
  const auto positional_shifts = run_cli({"arl", "--shifts", "0:1:0.5", "0.1", "2.7"});
  EXPECT_EQ(positional_shifts.out, lines.out);
}

// --subgroup N: the chart of means sees the shift delta * sqrt(N), bit for
// bit (N = 4: 2 delta); --sample-interval T: the ATS, T times the ARL.
TEST(CliArlRecords, SubgroupAndSampleInterval) {
  const std::vector<std::vector<std::string>> charts = {
      {"--lambda", "0.1", "--k", "2.7"},
      {"--chart", "cusum", "--reference", "0.5", "--interval", "4"},
      {"--chart", "shewhart", "--rules", "1234"},
  };
  for (const auto& chart : charts) {
    SCOPED_TRACE(::testing::PrintToString(chart));
    for (const char* delta : {"0.25", "0.5"}) {
      std::vector<std::string> of_means = chart, doubled = chart;
      of_means.insert(of_means.end(), {"--subgroup", "4", delta});
      doubled.push_back(std::to_string(2.0 * std::strtod(delta, nullptr)));
      EXPECT_EQ(hex(exact_arl(of_means)), hex(exact_arl(doubled))) << delta;
    }
  }
  // The text: the ARL's own line with the ATS, T times the ARL to 10
  // digits, at the end of its label.
  const auto timed = run_cli({"arl", "--sample-interval", "0.25", "1", "0.1", "2.7"});
  const auto plain = run_cli({"arl", "1", "0.1", "2.7"});
  ASSERT_EQ(timed.status, 0) << timed.err;
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(plain.out.rfind(" nodes)\n"), plain.out.size() - 8) << plain.out;
  char ats[32];
  std::snprintf(ats, sizeof ats, "%.10g", 0.25 * exact_arl({"1", "0.1", "2.7"}));
  EXPECT_EQ(timed.out, plain.out.substr(0, plain.out.size() - 2) + "; ATS " + ats + " at a sample interval of 0.25)\n");
  const auto refused = run_cli({"arl", "--subgroup", "0", "1", "0.1", "2.7"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--subgroup needs a whole number of observations from 1 to 1000000"), std::string::npos)
      << refused.err;
}

// Every argument outside its domain: named, with its range and the value
// given; exit status 4.
TEST(CliArlRecords, DomainErrorsNameTheArgumentAndItsRange) {
  struct row {
    std::vector<std::string> args;
    const char* err;
  };
  const row rows[] = {
      {{"0", "0", "3"}, "lambda needs 2^-20 <= lambda <= 1 (2^-20 is about 9.5e-7), not 0"},
      {{"0", "0.1", "-3"}, "k needs 0 < k <= 1024, not -3"},
      {{"0", "0.1", "2000"}, "k needs 0 < k <= 1024, not 2000"},
      {{"--", "-1100", "0.1", "3"}, "delta needs -1024 <= delta <= 1024, not -1100"},
      {{"--subgroup", "100", "200", "0.1", "3"},
       "delta needs -102.4 <= delta <= 102.4 with --subgroup 100 (the plotted mean moves by delta * sqrt(N), at most "
       "1024), not 200"},
      {{"--head-start", "3.5", "0", "0.1", "3"}, "--head-start needs -k <= Z0 <= k (-3 to 3 here), not 3.5"},
      {{"--sided", "lower", "--barrier", "0.5", "--head-start", "1", "--", "0", "0.1", "3"},
       "--head-start needs -k <= Z0 <= ZR on a lower chart (-3 to 0.5 here), not 1"},
      {{"--chart", "cusum", "0", "-0.5", "4"}, "k needs 0 <= k <= 1024 (the reference value), not -0.5"},
      {{"--chart", "cusum", "0", "0.5", "0"}, "h needs 0 < h <= 1024 (the decision interval), not 0"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    std::vector<std::string> args = {"arl"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const auto out = run_cli(args);
    EXPECT_EQ(out.status, 4);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "zobekrun arl: " + std::string(r.err) + "\n");
  }
  // The named form's values are refused at once, with their range.
  const auto named = run_cli({"arl", "--lambda", "0", "--k", "3", "0"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err,
            "zobekrun arl: --lambda needs weights L[,L...] with 0 < L <= 1, not '0': item 1 '0' is not in 0 < L <= 1\n");
  const auto small = run_cli({"arl", "--lambda", "1e-7", "--k", "3", "0"});
  EXPECT_EQ(small.status, 4);
  EXPECT_EQ(small.err, "zobekrun arl: lambda needs 2^-20 <= lambda <= 1 (2^-20 is about 9.5e-7), not 1e-07\n");
}

}  // namespace
}  // namespace zbk
