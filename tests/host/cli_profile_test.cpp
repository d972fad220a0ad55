// zobekrun profile and table: the grid of run lengths with their accuracy in
// text, CSV and JSON, against the independent reference; table's own output
// kept byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "cli_runner.h"
#include "numeric/bits.h"

namespace zbk {
namespace {

using test::run_cli;

std::vector<std::string> with_module(const char* command, std::vector<std::string> args) {
  args.insert(args.begin(), {command, "--module", ZBK_MODULE_PATH});
  return args;
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      const size_t comma = line.find(',', start);
      fields.push_back(line.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// A field R's read.csv and Python's float() read as a finite number: a plain
// decimal with an optional exponent, nothing else (no inf, nan, blanks).
bool plain_number(const std::string& f) {
  if (f.empty() || f.find_first_not_of("0123456789.eE+-") != std::string::npos) return false;
  char* end = nullptr;
  const double x = std::strtod(f.c_str(), &end);
  return *end == '\0' && std::isfinite(x);
}

// The reference run lengths (delta, lambda, k) -> arl of the zero-state rows.
std::map<std::tuple<uint64_t, uint64_t, uint64_t>, double> reference() {
  std::map<std::tuple<uint64_t, uint64_t, uint64_t>, double> m;
  std::ifstream in(ZBK_TEST_DATA_DIR "/ewma_accurate_reference.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string h[5];
    for (std::string& s : h) f >> s;
    if (h[3] != "0000000000000000") continue;
    const auto bits = [](const std::string& s) { return static_cast<uint64_t>(std::strtoull(s.c_str(), nullptr, 16)); };
    m[{bits(h[0]), bits(h[1]), bits(h[2])}] = from_bits(bits(h[4]));
  }
  return m;
}

uint64_t decimal_bits(const std::string& s) { return as_bits(std::strtod(s.c_str(), nullptr)); }

// CSV: the header, one row per cell design by design, every value within
// 1e-9 of the reference, every field a plain number.
TEST(CliProfile, CsvCellsAgainstTheReference) {
  const auto r = run_cli(with_module(
      "profile", {"--format", "csv", "--exact", "--design", "0.01:2.75,0.5:3", "1:3.5", "--shifts", "0,0.25,0.5,1"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv_rows(r.out);
  ASSERT_EQ(rows.size(), 1u + 3 * 4) << r.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"lambda", "k", "delta", "arl", "rel_err", "n"}));
  const auto ref = reference();
  const char* designs[3][2] = {{"0.01", "2.75"}, {"0.5", "3"}, {"1", "3.5"}};
  const char* shifts[4] = {"0", "0.25", "0.5", "1"};
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& f = rows[i];
    SCOPED_TRACE(::testing::PrintToString(f));
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0], designs[(i - 1) / 4][0]);
    EXPECT_EQ(f[1], designs[(i - 1) / 4][1]);
    EXPECT_EQ(f[2], shifts[(i - 1) % 4]);
    for (const std::string& field : f) EXPECT_TRUE(plain_number(field)) << field;
    const auto at = ref.find({decimal_bits(f[2]), decimal_bits(f[0]), decimal_bits(f[1])});
    ASSERT_NE(at, ref.end());
    const double arl = std::strtod(f[3].c_str(), nullptr);
    EXPECT_LE(std::fabs(arl - at->second), 1e-9 * at->second);
    EXPECT_LE(std::strtod(f[4].c_str(), nullptr), 1e-10);
    EXPECT_EQ(std::atoi(f[5].c_str()) % 12, 0);
  }
}

// --shifts FROM:TO:STEP includes TO; the default is 0:3:0.25; designs from
// --arl0 with --lambda follow the pairs.
TEST(CliProfile, ShiftsAndSearchedDesigns) {
  struct row {
    std::vector<std::string> args;
    std::vector<std::string> deltas;
  };
  const row rows[] = {
      {{"--design", "0.2:3"},
       {"0", "0.25", "0.5", "0.75", "1", "1.25", "1.5", "1.75", "2", "2.25", "2.5", "2.75", "3"}},
      {{"--design", "0.2:3", "--shifts", "0:1:0.3"}, {"0", "0.3", "0.6", "0.8999999999999999", "1"}},
      {{"--design", "0.2:3", "--shifts", "0.5:0.5:1"}, {"0.5"}},
      {{"--design", "0.2:3", "--shifts", "0:0.3:0.1"}, {"0", "0.1", "0.2", "0.3"}},
  };
  for (const row& r : rows) {
    std::vector<std::string> args = r.args;
    args.insert(args.end(), {"--format", "csv"});
    const auto result = run_cli(with_module("profile", args));
    ASSERT_EQ(result.status, 0) << result.err;
    const auto csv = csv_rows(result.out);
    std::vector<std::string> deltas;
    for (size_t i = 1; i < csv.size(); ++i) deltas.push_back(csv[i][2]);
    EXPECT_EQ(deltas, r.deltas) << ::testing::PrintToString(r.args);
  }
  const auto searched = run_cli(with_module(
      "profile", {"--format", "csv", "--design", "1:3", "--arl0", "370", "--lambda", "0.1", "--shifts", "0"}));
  ASSERT_EQ(searched.status, 0) << searched.err;
  const auto csv = csv_rows(searched.out);
  ASSERT_EQ(csv.size(), 3u);
  EXPECT_EQ(csv[1][0], "1");
  EXPECT_EQ(csv[2][0], "0.1");
  EXPECT_NEAR(std::strtod(csv[2][1].c_str(), nullptr), 2.701046151, 2e-9);
  EXPECT_NEAR(std::strtod(csv[2][3].c_str(), nullptr), 370.0, 1e-6);
}

// The list options, documented as repeatable, add to their lists; the
// single-valued ones are refused a second value (UsageErrors).
TEST(CliProfile, ListOptionsAddUp) {
  const auto designs = run_cli(with_module(
      "profile", {"--format", "csv", "--shifts", "0", "--design", "0.1:3", "--design", "0.2:3,0.3:3", "0.4:3"}));
  ASSERT_EQ(designs.status, 0) << designs.err;
  std::vector<std::string> lambdas;
  for (const auto& row : csv_rows(designs.out)) lambdas.push_back(row[0]);
  EXPECT_EQ(lambdas, (std::vector<std::string>{"lambda", "0.1", "0.2", "0.3", "0.4"}));
  const auto weights = run_cli(with_module(
      "profile", {"--format", "csv", "--shifts", "0", "--arl0", "370", "--lambda", "0.1", "--lambda", "0.2"}));
  ASSERT_EQ(weights.status, 0) << weights.err;
  lambdas.clear();
  for (const auto& row : csv_rows(weights.out)) lambdas.push_back(row[0]);
  EXPECT_EQ(lambdas, (std::vector<std::string>{"lambda", "0.1", "0.2"}));
}

// Under --rule 24 a cell the rule cannot give is missing: empty in the CSV
// (or the --na text), null in JSON, "." in the text, and named on standard
// error; the exit status says a value is missing. The accuracy of the other
// cells is the measured deviation (a third of a percent at 0.03:2.437).
TEST(CliProfile, MissingCellsInEachForm) {
  const std::vector<std::string> base = {"--rule", "24", "--design", "0.01:3,0.03:2.437", "--shifts", "0"};
  auto args = base;
  args.insert(args.end(), {"--format", "csv"});
  const auto csv = run_cli(with_module("profile", args));
  EXPECT_EQ(csv.status, 1);
  EXPECT_NE(csv.err.find("lambda = 0.01, k = 3, shift 0: EWMAARL: RC_MISSING"), std::string::npos) << csv.err;
  const auto rows = csv_rows(csv.out);
  ASSERT_EQ(rows.size(), 3u) << csv.out;
  EXPECT_EQ(rows[1], (std::vector<std::string>{"0.01", "3", "0", "", "", "24"}));
  EXPECT_EQ(rows[2][3], "501.5020991");
  EXPECT_NEAR(std::strtod(rows[2][4].c_str(), nullptr), 3.29e-3, 0.01e-3);

  args.insert(args.end(), {"--na", "NA"});
  EXPECT_NE(run_cli(with_module("profile", args)).out.find("0.01,3,0,NA,NA,24\n"), std::string::npos);

  args = base;
  args.insert(args.end(), {"--format", "json"});
  const auto json = run_cli(with_module("profile", args));
  EXPECT_EQ(json.out,
            "[\n  {\"lambda\":0.01,\"k\":3,\"points\":[\n    {\"delta\":0,\"arl\":null,\"rel_err\":null,\"n\":24}]},\n"
            "  {\"lambda\":0.03,\"k\":2.437,\"points\":[\n    {\"delta\":0,\"arl\":501.5020991,\"rel_err\":" +
                csv_rows(csv.out)[2][4] + ",\"n\":24}]}\n]\n");

  const auto text = run_cli(with_module("profile", base));
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("from EWMAARL (24 nodes) in "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("lambda=0.01 k=3"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("       0                  .         .        501.5020991  3.29e-03\n"), std::string::npos)
      << text.out;
}

// The JSON form is what a JSON reader takes, with the same values as the CSV.
TEST(CliProfile, JsonReadsBack) {
#ifdef _WIN32
  GTEST_SKIP() << "the JSON reader is the build machine's Python";
#endif
  const auto r = run_cli(with_module("profile", {"--format", "json", "--design", "0.1:3,1:3", "--shifts", "0:1:0.5"}));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string path = test::temp_path("json");
  test::write_file(path, r.out);
  const std::string check =
      "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
      "assert [(x['lambda'],x['k'],len(x['points'])) for x in d]==[(0.1,3,3),(1,3,3)]; "
      "assert abs(d[0]['points'][0]['arl']-842.1497558)<1e-6; "
      "assert all(isinstance(p['n'],int) and p['rel_err']<=1e-10 for x in d for p in x['points'])\" " +
      path;
  EXPECT_EQ(std::system(check.c_str()), 0) << r.out;
  std::remove(path.c_str());
}

TEST(CliProfile, UsageErrors) {
  struct row {
    std::vector<std::string> args;
    std::string words;
  };
  const row rows[] = {
      {{}, "no designs"},
      // A refused value is echoed, with what is wrong with it.
      {{"--design", "0.1"}, "--design needs designs L:K"},
      {{"--design", "0:3"}, "--design needs designs L:K"},
      {{"--design", "0.1:3,0.2:2000"}, "not '0.1:3,0.2:2000': item 2 '0.2:2000' has K outside 0 < K <= 1024"},
      {{"--design", "0.1:3", "--shifts", "1:0:0.5"}, "not '1:0:0.5': FROM and TO must satisfy 0 <= FROM <= TO"},
      {{"--design", "0.1:3", "--shifts", "0:1:0"}, "not '0:1:0': STEP must be above 0"},
      {{"--design", "0.1:3", "--shifts", "-1,2"}, "not '-1,2': item 1 '-1' is not from 0 to 1024"},
      {{"--design", "0.1:3", "--shifts", "0:3:1e-6"},
       "not '0:3:1e-6': 3e+06 steps from FROM to TO, more than the 100000 allowed"},
      {{"--arl0", "370", "--lambda", "0.1,x\x01"}, "not '0.1,x\\x01': item 2 'x\\x01' is not a number"},
      {{"--design", "0.1:3", "--shifts", "0", "--shifts", "1"}, "--shifts is given twice ('0', then '1')"},
      {{"--design", "0.1:3", "--format", "csv", "--na", "1e5"}, "a missing marker must not read as a number"},
      {{"--design", "0.1:3", "--format", "xml"}, "--format needs text, csv or json"},
      {{"--lambda", "0.1"}, "--lambda needs --arl0"},
      {{"--arl0", "370"}, "--arl0 needs --lambda"},
      {{"0.1:3", "nonsense"}, "'nonsense' is not a design"},
      {{"--design", "0.1:3", "--accuracy", "1e-20"}, "--accuracy needs"},
      {{"--design", "0.1:3", "--format", "csv", "--na", "n,a"}, "--na needs a text without commas"},
      {{"--design", "0.1:3", "--format", "csv", "--na", "\"NA\""}, "--na needs a text without commas"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    const auto result = run_cli(with_module("profile", r.args));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(r.words), std::string::npos) << result.err;
  }
}

// table without options prints what it always printed, byte for byte; with
// --format csv it is the profile of its designs under the 24-node rule.
TEST(CliTable, KeepsItsOutputAndLearnsTheProfileOptions) {
  std::string expected = test::read_file(ZBK_TEST_DATA_DIR "/table_output.txt");
  const std::string module = ZBK_MODULE_PATH;
  expected.replace(expected.find("@MODULE@"), 8, module);
  const auto plain = run_cli({"table", "--module", module});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, expected);
  EXPECT_EQ(plain.err, "");

  const auto csv = run_cli({"table", "--module", module, "--format", "csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  const auto rows = csv_rows(csv.out);
  ASSERT_EQ(rows.size(), 1u + 5 * 9);
  EXPECT_EQ(rows[1][0] + "," + rows[1][1] + "," + rows[1][2] + "," + rows[1][5], "0.05,2.615,0,24");
  EXPECT_EQ(rows[45][0] + "," + rows[45][1] + "," + rows[45][2], "1,3.09,3");

  const auto accurate =
      run_cli({"table", "--module", module, "--rule", "accurate", "--design", "0.01:2.75", "--shifts", "0"});
  EXPECT_EQ(accurate.status, 0) << accurate.err;
  EXPECT_NE(accurate.out.find("from the accurate engine"), std::string::npos) << accurate.out;
  EXPECT_NE(accurate.out.find("    0.00      2757.81\n"), std::string::npos) << accurate.out;
}

}  // namespace
}  // namespace zbk
