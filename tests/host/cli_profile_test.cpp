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

#include "cli_records.h"
#include "cli_runner.h"
#include "numeric/bits.h"

namespace zbk {
namespace {

using test::read_csv;
using test::run_cli;

std::vector<std::string> with_module(const char* command, std::vector<std::string> args) {
  args.insert(args.begin(), {command, "--module", ZBK_MODULE_PATH});
  return args;
}

using test::plain_number;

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
  const auto t = read_csv(r.out);
  ASSERT_EQ(t.rows.size(), 3u * 4) << r.out;
  EXPECT_EQ(t.header,
            (std::vector<std::string>{"chart", "sided", "lambda", "k", "barrier", "head_start", "steady_state",
                                      "subgroup", "delta", "arl", "rel_err", "nodes", "rule", "status"}));
  test::expect_numeric_columns(t);
  const auto ref = reference();
  const char* designs[3][2] = {{"0.01", "2.75"}, {"0.5", "3"}, {"1", "3.5"}};
  const char* shifts[4] = {"0", "0.25", "0.5", "1"};
  for (size_t i = 0; i < t.rows.size(); ++i) {
    SCOPED_TRACE(::testing::PrintToString(t.rows[i]));
    EXPECT_EQ(t.at(i, "chart"), "ewma");
    EXPECT_EQ(t.at(i, "sided"), "two");
    EXPECT_EQ(t.at(i, "lambda"), designs[i / 4][0]);
    EXPECT_EQ(t.at(i, "k"), designs[i / 4][1]);
    EXPECT_EQ(t.at(i, "delta"), shifts[i % 4]);
    EXPECT_EQ(t.at(i, "barrier"), "");
    EXPECT_EQ(t.at(i, "rule"), "accurate");
    EXPECT_EQ(t.at(i, "status"), "ok");
    const auto at =
        ref.find({decimal_bits(t.at(i, "delta")), decimal_bits(t.at(i, "lambda")), decimal_bits(t.at(i, "k"))});
    ASSERT_NE(at, ref.end());
    EXPECT_LE(std::fabs(t.number(i, "arl") - at->second), 1e-9 * at->second);
    EXPECT_LE(t.number(i, "rel_err"), 1e-10);
    // The closed form at lambda = 1 has no rule.
    EXPECT_EQ(std::atoi(t.at(i, "nodes").c_str()) > 0, t.at(i, "lambda") != "1");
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
    const auto csv = read_csv(result.out);
    std::vector<std::string> deltas;
    for (size_t i = 0; i < csv.rows.size(); ++i) deltas.push_back(csv.at(i, "delta"));
    EXPECT_EQ(deltas, r.deltas) << ::testing::PrintToString(r.args);
  }
  const auto searched = run_cli(with_module(
      "profile", {"--format", "csv", "--design", "1:3", "--arl0", "370", "--lambda", "0.1", "--shifts", "0"}));
  ASSERT_EQ(searched.status, 0) << searched.err;
  const auto csv = read_csv(searched.out);
  ASSERT_EQ(csv.rows.size(), 2u);
  EXPECT_EQ(csv.at(0, "lambda"), "1");
  EXPECT_EQ(csv.at(1, "lambda"), "0.1");
  EXPECT_NEAR(csv.number(1, "k"), 2.701046151, 2e-9);
  EXPECT_NEAR(csv.number(1, "arl"), 370.0, 1e-6);
}

// The list options, documented as repeatable, add to their lists; the
// single-valued ones are refused a second value (UsageErrors).
TEST(CliProfile, ListOptionsAddUp) {
  const auto designs = run_cli(with_module(
      "profile", {"--format", "csv", "--shifts", "0", "--design", "0.1:3", "--design", "0.2:3,0.3:3", "0.4:3"}));
  ASSERT_EQ(designs.status, 0) << designs.err;
  std::vector<std::string> lambdas;
  const auto d = read_csv(designs.out);
  for (size_t i = 0; i < d.rows.size(); ++i) lambdas.push_back(d.at(i, "lambda"));
  EXPECT_EQ(lambdas, (std::vector<std::string>{"0.1", "0.2", "0.3", "0.4"}));
  const auto weights = run_cli(with_module(
      "profile", {"--format", "csv", "--shifts", "0", "--arl0", "370", "--lambda", "0.1", "--lambda", "0.2"}));
  ASSERT_EQ(weights.status, 0) << weights.err;
  lambdas.clear();
  const auto w = read_csv(weights.out);
  for (size_t i = 0; i < w.rows.size(); ++i) lambdas.push_back(w.at(i, "lambda"));
  EXPECT_EQ(lambdas, (std::vector<std::string>{"0.1", "0.2"}));
}

// Under --rule 24 a cell the rule cannot give is missing: empty in the CSV
// (or the --na text), null in JSON, "missing" in the text, and named on
// standard error; the exit status says a value is missing. The accuracy of
// the other cells is the measured deviation (a third of a percent at
// 0.03:2.437), which standard error flags.
TEST(CliProfile, MissingCellsInEachForm) {
  const std::vector<std::string> base = {"--rule", "24", "--design", "0.01:3,0.03:2.437", "--shifts", "0"};
  auto args = base;
  args.insert(args.end(), {"--format", "csv"});
  const auto csv = run_cli(with_module("profile", args));
  EXPECT_EQ(csv.status, 1);
  EXPECT_NE(csv.err.find("lambda = 0.01, k = 3, shift 0: EWMAARL: RC_MISSING"), std::string::npos) << csv.err;
  EXPECT_NE(csv.err.find("zobekrun profile: warning: the 24-node value 501.5020991 (delta 0, lambda 0.03, k 2.437) is "
                         "off by 3.29e-03 relative; the accurate value is "),
            std::string::npos)
      << csv.err;
  const auto t = read_csv(csv.out);
  ASSERT_EQ(t.rows.size(), 2u) << csv.out;
  test::expect_numeric_columns(t);
  EXPECT_EQ(t.at(0, "arl"), "");
  EXPECT_EQ(t.at(0, "rel_err"), "");
  EXPECT_EQ(t.at(0, "nodes"), "24");
  EXPECT_EQ(t.at(0, "rule"), "24");
  EXPECT_EQ(t.at(0, "status"), "missing: the 24-node rule gives no usable run length");
  EXPECT_EQ(t.at(1, "status"), "ok");
  EXPECT_EQ(t.at(1, "arl").substr(0, 11), "501.5020991");
  EXPECT_NEAR(t.number(1, "rel_err"), 3.29e-3, 0.01e-3);

  args.insert(args.end(), {"--na", "NA"});
  const auto na = read_csv(run_cli(with_module("profile", args)).out);
  EXPECT_EQ(na.at(0, "arl") + "," + na.at(0, "rel_err") + "," + na.at(0, "barrier"), "NA,NA,NA");

  args = base;
  args.insert(args.end(), {"--format", "json", "--quiet"});
  const auto json = run_cli(with_module("profile", args));
  EXPECT_NE(
      json.out.find("\"delta\":0,\"arl\":null,\"rel_err\":null,\"nodes\":24,\"rule\":\"24\",\"status\":\"missing: "
                    "the 24-node rule gives no usable run length\"}"),
      std::string::npos)
      << json.out;
  EXPECT_EQ(json.err.find("warning"), std::string::npos) << json.err;              // --quiet
  EXPECT_NE(json.err.find("EWMAARL: RC_MISSING"), std::string::npos) << json.err;  // what is missing, still

  const auto text = run_cli(with_module("profile", base));
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("from EWMAARL (24 nodes) in "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("lambda=0.01 k=3"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("       0            missing                  501.5020991  3.29e-03\n"), std::string::npos)
      << text.out;
}

// The CSV and JSON of table, profile and design read back: every column but
// the text ones holds numbers (empty or null where missing), one flat record
// per result, the same keys in every JSON object.
TEST(CliProfile, RecordsOfEveryCommandReadBack) {
  const std::vector<std::vector<std::string>> commands = {
      with_module("table", {"--rule", "24", "--quiet", "--design", "0.02:3.5", "--shifts", "0,1"}),
      {"profile", "--chart", "cusum", "--reference", "0.5", "--interval", "4", "--chart", "shewhart", "--rules", "12",
       "--shifts", "0,1", "--sample-interval", "0.5"},
      {"design", "--arl0", "370", "--lambda", "0.1,0.2", "--optimal-for", "1"},
      {"design", "--arl0", "1e200", "--lambda", "0.1,1"},
      {"design", "--quantile", "0.5", "--rl0-quantile", "250", "--lambda", "0.1"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(::testing::PrintToString(command));
    auto csv_args = command;
    csv_args.insert(csv_args.end(), {"--format", "csv"});
    const auto csv = run_cli(csv_args);
    EXPECT_LE(csv.status, 1) << csv.err;
    const auto t = read_csv(csv.out);
    ASSERT_FALSE(t.rows.empty()) << csv.out;
    test::expect_numeric_columns(t);
    EXPECT_TRUE(t.has("status"));
    EXPECT_TRUE(t.has("rule"));
    EXPECT_TRUE(t.has("nodes"));
#ifndef _WIN32
    auto json_args = command;
    json_args.insert(json_args.end(), {"--format", "json"});
    const auto json = run_cli(json_args);
    EXPECT_EQ(json.status, csv.status) << json.err;
    const std::string path = test::temp_path("json");
    test::write_file(path, json.out);
    const std::string check =
        "/usr/bin/python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); n=int(sys.argv[2]); "
        "text={'chart','sided','rules','rule','status'}; "
        "assert isinstance(d,list) and len(d)==n, len(d); "
        "assert all(list(x)==list(d[0]) for x in d); "
        "assert all(v is None or isinstance(v,(int,float)) for x in d for k,v in x.items() if k not in text); "
        "assert all(isinstance(x['status'],str) for x in d)\" " +
        path + " " + std::to_string(t.rows.size());
    EXPECT_EQ(std::system(check.c_str()), 0) << json.out;
    std::remove(path.c_str());
#endif
  }
}

TEST(CliProfile, UsageErrors) {
  struct row {
    std::vector<std::string> args;
    std::string words;
  };
  const row rows[] = {
      {{}, "no designs: give --lambda L --k K"},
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
      {{"--lambda", "0.1"}, "--lambda needs --k K (designs by weight and limit width) or --arl0 A"},
      {{"--k", "3"}, "--k needs --lambda"},
      {{"--lambda", "0.1,0.2,0.3", "--k", "2.8,3"},
       "--lambda and --k pair up: give lists of the same length, or one value of either (not 3 and 2 values)"},
      {{"--arl0", "370", "--lambda", "0.1", "--k", "3"}, "--k gives designs by both parameters and --arl0 finds"},
      {{"--lambda", "0.1", "--k", "0"}, "--k needs limit widths K[,K...] with 0 < K <= 1024, not '0'"},
      {{"--design", "0.1:3", "--subgroup", "0"}, "--subgroup needs a whole number of observations from 1 to 1000000"},
      {{"--design", "0.1:3", "--sample-interval", "-1"}, "--sample-interval needs a time above 0"},
      {{"--chart", "cusum", "--interval", "4"}, "--interval needs --reference"},
      // A design outside its family's domain is refused once, naming the option and its range.
      {{"--design", "0.1:3", "--head-start", "5"},
       "EWMA two-sided, head start 5, lambda=0.1 k=3: --head-start needs -k <= Z0 <= k (-3 to 3 here), not 5"},
      {{"--lambda", "0.1", "--k", "3", "--sided", "upper", "--barrier", "-1", "--head-start", "-2"},
       "--head-start needs ZR <= Z0 <= k on an upper chart (-1 to 3 here), not -2"},
      {{"--lambda", "1e-7", "--k", "3"}, "lambda needs 2^-20 <= lambda <= 1 (2^-20 is about 9.5e-7), not 1e-07"},
      {{"--chart", "cusum", "--design", "0.5:4", "--head-start", "4"},
       "--head-start needs 0 <= S < h (below 4 here), not 4"},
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

// table is correct by default: the accurate engine, 10 significant digits,
// exit 0 and nothing on standard error where the 24-node rule has no value
// at all (lambda = 0.02, k = 3.5, in control) or one 11 % off (the shift 1).
// --rule 24 gives the module's values, says why the missing one is missing
// and flags the one off; --quiet keeps the reason and drops the warning.
TEST(CliTable, AccurateByDefaultAndTheModulesValuesOnRequest) {
  const auto accurate = run_cli({"table", "--design", "0.02:3.5", "--shifts", "0,1"});
  EXPECT_EQ(accurate.status, 0) << accurate.err;
  EXPECT_EQ(accurate.err, "");
  EXPECT_NE(accurate.out.find("from the accurate engine (relative accuracy 1e-10)"), std::string::npos) << accurate.out;
  EXPECT_NE(accurate.out.find("    0.00  13070.83991\n"), std::string::npos) << accurate.out;
  EXPECT_NE(accurate.out.find("    1.00  22.29196109\n"), std::string::npos) << accurate.out;
  // The same through the --lambda --k form.
  EXPECT_EQ(run_cli({"table", "--lambda", "0.02", "--k", "3.5", "--shifts", "0,1"}).out, accurate.out);

  const auto module = run_cli(with_module("table", {"--rule", "24", "--design", "0.02:3.5", "--shifts", "0,1"}));
  EXPECT_EQ(module.status, 1);
  EXPECT_NE(module.out.find("    0.00      missing\n    1.00        19.79\n"), std::string::npos) << module.out;
  EXPECT_NE(module.err.find("zobekrun table: lambda = 0.02, k = 3.5, shift 0: EWMAARL: RC_MISSING (the 24-node rule "
                            "gives no usable run length)\n"),
            std::string::npos)
      << module.err;
  EXPECT_NE(module.err.find("zobekrun table: warning: the 24-node value 19.79315534 (delta 1, lambda 0.02, k 3.5) is "
                            "off by 1.12e-01 relative; the accurate value is 22.29196109\n"),
            std::string::npos)
      << module.err;
  const auto quiet =
      run_cli(with_module("table", {"--rule", "24", "--quiet", "--design", "0.02:3.5", "--shifts", "0,1"}));
  EXPECT_EQ(quiet.out, module.out);
  EXPECT_EQ(quiet.err.find("warning"), std::string::npos) << quiet.err;
  EXPECT_NE(quiet.err.find("RC_MISSING"), std::string::npos) << quiet.err;

  // --format csv of the default table: the profile of its designs.
  const auto csv = run_cli({"table", "--format", "csv"});
  EXPECT_EQ(csv.status, 0) << csv.err;
  const auto t = read_csv(csv.out);
  ASSERT_EQ(t.rows.size(), 5u * 9);
  EXPECT_EQ(t.at(0, "lambda") + "," + t.at(0, "k") + "," + t.at(0, "delta") + "," + t.at(0, "rule"),
            "0.05,2.615,0,accurate");
  EXPECT_EQ(t.at(44, "lambda") + "," + t.at(44, "k") + "," + t.at(44, "delta"), "1,3.09,3");
}

// table --rule 24 prints the module's table byte for byte; standard error
// flags the two values of it that are more than 1e-6 off.
TEST(CliTable, TheModulesTableByteForByte) {
  std::string expected = test::read_file(ZBK_TEST_DATA_DIR "/table_output.txt");
  const std::string module = ZBK_MODULE_PATH;
  expected.replace(expected.find("@MODULE@"), 8, module);
  const auto plain = run_cli({"table", "--rule", "24", "--module", module});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, expected);
  EXPECT_EQ(plain.err,
            "zobekrun table: warning: the 24-node value 499.9431733 (delta 0, lambda 0.05, k 2.615) is off by 2.03e-05 "
            "relative; the accurate value is 499.9330057\n"
            "zobekrun table: warning: the 24-node value 84.00604921 (delta 0.25, lambda 0.05, k 2.615) is off by "
            "2.23e-06 relative; the accurate value is 84.00586173\n");
}

// The documented forms --lambda L --k K and --reference K --interval H give
// the designs --design gives: equal lists pair up, one value goes with every
// value of the other list.
TEST(CliProfile, ParameterListsPairUpAsDesigns) {
  struct row {
    std::vector<std::string> lists, designs;
  };
  const row rows[] = {
      {{"--lambda", "0.1,0.2", "--k", "2.7,2.9"}, {"--design", "0.1:2.7,0.2:2.9"}},
      {{"--lambda", "0.1", "--k", "2.7,2.9"}, {"--design", "0.1:2.7,0.1:2.9"}},
      {{"--k", "3", "--lambda", "0.1,0.2"}, {"--design", "0.1:3,0.2:3"}},
      {{"--lambda=0.1", "--k=3", "--design", "0.5:3"}, {"--design", "0.5:3,0.1:3"}},
      {{"--chart", "cusum", "--reference", "0.5", "--interval", "4,5"},
       {"--chart", "cusum", "--design", "0.5:4,0.5:5"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.lists));
    for (const char* format : {"csv", "text"}) {
      auto a = r.lists, b = r.designs;
      for (auto* args : {&a, &b}) args->insert(args->end(), {"--shifts", "0,1", "--format", format});
      a.insert(a.begin(), "profile");
      b.insert(b.begin(), "profile");
      const auto x = run_cli(a), y = run_cli(b);
      EXPECT_EQ(x.status, 0) << x.err;
      EXPECT_EQ(x.out, y.out);
    }
  }
}

// --subgroup N: the chart of means of N observations; its run length at the
// shift delta is the single chart's at delta sqrt(N), bit for bit at N = 4.
// --sample-interval T adds ATS = T ARL.
TEST(CliProfile, SubgroupsAndTheTimeToSignal) {
  const auto four = read_csv(run_cli({"profile", "--lambda", "0.1", "--k", "2.7", "--shifts", "0,0.25,0.5",
                                      "--subgroup", "4", "--sample-interval", "2", "--format", "csv"})
                                 .out);
  const auto one =
      read_csv(run_cli({"profile", "--lambda", "0.1", "--k", "2.7", "--shifts", "0,0.5,1", "--format", "csv"}).out);
  ASSERT_EQ(four.rows.size(), 3u);
  ASSERT_EQ(one.rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(four.at(i, "subgroup"), "4");
    EXPECT_EQ(four.at(i, "arl"), one.at(i, "arl")) << i;
    EXPECT_EQ(as_bits(four.number(i, "ats")), as_bits(2.0 * one.number(i, "arl"))) << i;
  }
  EXPECT_FALSE(one.has("ats"));
  const auto table = run_cli(
      {"table", "--lambda", "0.1", "--k", "2.7", "--shifts", "0.5", "--subgroup", "4", "--sample-interval", "2"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("subgroups of 4"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("ATS"), std::string::npos) << table.out;
}

}  // namespace
}  // namespace zbk
