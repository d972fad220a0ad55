// The chart families in the tool: --chart ewma|cusum|shewhart on every
// command, what does not fit a family refused in words that name it, and
// charts compared on one profile and one plot, each matched to the
// in-control run length and stating it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace zbk {
namespace {

using test::run_cli;

// Cuts one CSV row at its commas and keeps empty fields, so the column numbers used below stay
// fixed: "a,,b" gives three items, the middle one empty. There is no handling of quotes, so it
// suits rows whose fields hold no comma of their own. The last field has no comma after it and is
// pushed after the loop; an empty line therefore gives one empty field, not none.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out;
  std::string item;
  for (char ch : line) {
    if (ch == ',') {
      out.push_back(item);
      item.clear();
    } else {
      item.push_back(ch);
    }
  }
  out.push_back(item);
  return out;
}

// std::getline drops the newline and adds no empty line after a final one, so "a\nb\n" counts as
// two lines. The row counts asserted below rely on this. Blank lines in the middle are kept, and
// empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What a family does not have, or a malformed chart option: a usage error
// (exit status 2) whose message names the option and what it needs.
TEST(CliChartFamily, WhatAFamilyDoesNotHaveIsRefusedByName) {
  // One refused command line, with the command's name first in args. The words are a fragment
  // looked for anywhere in the message, so a row may quote just the part that names the option.
  struct row {
    std::vector<std::string> args;
    const char* words;
  };
  // The rows run through arl, rl-dist, design, profile, table and batch, since a family's limits
  // have to hold on each command that takes --chart. Several values sit at or just past an edge:
  // --limit 37.7 against a maximum of 37.5, H of 0 where H must be above 0, and rules "1224",
  // whose second 2 is the repeat. A --chart given twice is refused by arl and design, while
  // profile takes several and then checks each option against the --chart it follows.
  const row rows[] = {
      {{"arl", "--chart", "bogus", "0", "1", "3"}, "--chart needs ewma, cusum or shewhart, not 'bogus'"},
      {{"arl", "--chart", "shewhart", "--rules", "1224", "0"}, "not '1224': rule 2 is named twice"},
      {{"arl", "--chart", "shewhart", "--rules", "125", "0"}, "not '125': '5' is not a rule"},
      {{"arl", "--chart", "shewhart", "--rules", "", "0"}, "--rules needs the digits of one or more of the rules"},
      {{"arl", "--chart", "shewhart", "--limit", "37.7", "0"}, "--limit needs a limit from above 0 to 37.5"},
      {{"arl", "--chart", "shewhart", "--sided", "upper", "0"}, "a Shewhart chart has both limits"},
      {{"arl", "--chart", "shewhart", "--head-start", "1", "0"}, "a Shewhart chart has no head start"},
      {{"arl", "--chart", "shewhart", "0", "1"}, "too many arguments: expected DELTA"},
      {{"arl", "--chart", "cusum", "0", "0.5"}, "expected three arguments: DELTA K H"},
      {{"arl", "--chart", "cusum", "--barrier", "0", "0", "0.5", "4"},
       "--barrier is an option of --chart ewma, not of --chart cusum"},
      {{"arl", "--chart", "cusum", "--rules", "1", "0", "0.5", "4"},
       "--rules is an option of --chart shewhart, not of --chart cusum"},
      {{"arl", "--chart", "cusum", "--sided", "two", "--steady-state", "0", "0.5", "4"},
       "the two-sided CUSUM chart has no steady state"},
      {{"arl", "--chart", "cusum", "--head-start", "1", "--steady-state", "0", "0.5", "4"},
       "--head-start and --steady-state exclude each other"},
      {{"arl", "--rules", "1", "0", "0.1", "3"}, "unknown option '--rules'"},
      {{"arl", "--reference", "0.5", "0", "0.1", "3"}, "--reference is an option of --chart cusum, not of --chart ewma"},
      {{"arl", "--chart", "cusum", "--k", "3", "0", "0.5", "4"},
       "--k is an option of --chart ewma, not of --chart cusum"},
      {{"arl", "--lambda", "0.1", "0", "0.1", "3"},
       "--lambda and --k go together (or give the chart's parameters as the arguments DELTA LAMBDA K)"},
      {{"arl", "--lambda", "0.1", "--k", "3", "0", "0.1", "3"}, "expected one argument: DELTA beside --lambda and --k"},
      {{"arl", "--lambda", "0.1,0.2", "--k", "3", "0"}, "--lambda takes one value here"},
      {{"arl", "--chart", "cusum", "--reference", "0.5", "--interval", "4", "--shifts", "0,1", "2"},
       "no arguments with --shifts and the named parameters"},
      {{"arl", "--shifts", "0,1", "0", "0.1", "3"}, "expected two arguments: LAMBDA K beside --shifts"},
      {{"arl", "--shifts", "0,1", "0.1"}, "expected two arguments: LAMBDA K beside --shifts"},
      {{"arl", "--chart", "cusum", "--chart", "ewma", "0", "1", "3"}, "one --chart at a time"},
      {{"rl-dist", "--chart", "cusum", "--sided", "two", "0", "0.5", "4"},
       "the two-sided CUSUM chart has its ARL alone"},
      {{"rl-dist", "--chart", "shewhart", "0", "1"}, "too many arguments: expected DELTA"},
      {{"design", "--chart", "shewhart", "--arl0", "370", "--optimal-for", "1"},
       "a Shewhart chart has no parameter to optimise"},
      {{"design", "--chart", "shewhart", "--arl0", "370", "--limit", "3"}, "it takes no --limit"},
      {{"design", "--chart", "cusum", "--arl0", "370"}, "give --reference K[,K...] or --optimal-for DELTA"},
      {{"design", "--chart", "cusum", "--arl0", "370", "--lambda", "0.1"},
       "--lambda is an option of --chart ewma, not of --chart cusum"},
      {{"design", "--chart", "cusum", "--arl0", "370", "--reference", "-1"}, "item 1 '-1' is not in 0 <= K <= 1024"},
      {{"design", "--chart", "cusum", "--quantile", "0.5", "--rl0", "100"}, "--quantile needs --reference K[,K...]"},
      {{"design", "--arl0", "370", "--chart", "cusum", "--reference", "0.5", "--chart", "ewma"},
       "one --chart at a time"},
      {{"design", "--arl0", "370", "--reference", "0.5"}, "--reference is an option of --chart cusum"},
      {{"profile", "--chart", "cusum", "--reference", "0.5"}, "--reference needs --interval H"},
      {{"profile", "--chart", "cusum", "--reference", "0.5", "--k", "3"}, "--k is an option of --chart ewma"},
      {{"profile", "--lambda", "0.1", "--k", "3", "--interval", "3"}, "--interval is an option of --chart cusum"},
      {{"design", "--arl0", "370", "--lambda", "0.1", "--k", "3"}, "design finds k: it takes no --k"},
      {{"profile", "--chart", "cusum", "--design", "0.5:0"}, "item 1 '0.5:0' has H outside 0 < H <= 1024"},
      {{"profile", "--chart", "cusum", "--design", "0.5:4", "--rule", "24"},
       "--rule 24 is the host's two-sided zero-state EWMA chart: it takes no --chart cusum"},
      {{"profile", "--chart", "shewhart", "--design", "0.5:4"}, "a Shewhart chart is given by --rules and --limit"},
      {{"profile", "--arl0", "370", "--chart", "shewhart", "--limit", "3"}, "--limit and --arl0 exclude each other"},
      {{"profile", "--arl0", "370", "--lambda", "0.1", "--chart", "ewma", "--chart", "cusum", "--lambda", "0.2"},
       "--lambda is an option of --chart ewma, not of --chart cusum"},
      {{"table", "--chart", "shewhart", "--rules", "1", "--rule", "24"}, "it takes no --chart shewhart"},
      {{"batch", "--chart", "cusum", "--check"}, "--check compares with the module's EWMAARL"},
      {{"batch", "--rule", "24", "--sided", "upper"}, "--sided is not for the module's EWMAARL (--rule 24)"},
      {{"batch", "--exact", "--head-start", "1"}, "--head-start is not for the module's EWMAARL (--exact)"},
  };
  // Each row must fail in the same three ways: status 2, its words on the error stream, and
  // nothing on standard output, so that a script reading the output never gets half a result
  // beside the error.
  for (const row& r : rows) {
    const auto result = run_cli(r.args);
    EXPECT_EQ(result.status, 2) << r.words << "\n" << result.err;
    EXPECT_NE(result.err.find(r.words), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << r.words;
  }
}

// --chart ewma says what the commands do without it: the output is the
// same, byte for byte.
TEST(CliChartFamily, ChartEwmaIsTheDefault) {
  // The forms cover a plain arl, one with chart options of its own, and the design, profile and
  // rl-dist commands, because each could treat an explicit --chart differently from a missing one.
  const std::vector<std::vector<std::string>> forms = {
      {"arl", "0", "0.1", "2.8"},
      {"arl", "--accuracy", "1e-10", "--sided", "upper", "1", "0.1", "2.8"},
      {"design", "--arl0", "370", "--lambda", "0.1"},
      {"profile", "--shifts", "0,1", "0.1:2.8"},
      {"rl-dist", "1", "0.1", "2.8", "--quantile", "0.5"},
  };
  for (const std::vector<std::string>& form : forms) {
    std::vector<std::string> explicit_form = form;
    // The pair goes in at position 1, behind the command name, which has to stay first. It works
    // on a copy, since the untouched form is run as well.
    explicit_form.insert(explicit_form.begin() + 1, {"--chart", "ewma"});
    const auto plain = run_cli(form);
    const auto with_chart = run_cli(explicit_form);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(with_chart.status, plain.status);
    EXPECT_EQ(with_chart.out, plain.out) << form[0];
    EXPECT_EQ(with_chart.err, plain.err) << form[0];
  }
}

// Two EWMA charts compared: each matched to ARL0 = 370 with the k that
// design finds for its weight, stated with its in-control run length in
// every form of the output.
TEST(CliChartFamily, AComparisonMatchesEachChartToTheInControlRunLength) {
  // The options after a --chart belong to that chart until the next one: --sided upper follows the
  // second --chart, so the first stays two-sided. The --arl0 before them and the --shifts at the
  // end apply to both charts.
  const std::vector<std::string> common = {"profile",  "--arl0",  "370",     "--chart",  "ewma",
                                           "--lambda", "0.1",     "--chart", "ewma",     "--lambda",
                                           "0.3",      "--sided", "upper",   "--shifts", "0,1"};
  std::vector<std::string> csv_args = common;
  // The printed k is compared below with ==, so this run and the two design runs both ask for
  // --exact.
  csv_args.insert(csv_args.end(), {"--format", "csv", "--exact"});
  const auto csv = run_cli(csv_args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const std::vector<std::string> rows = lines_of(csv.out);
  // One header and two shifts for each of two charts: 1 + 2 * 2 = 5.
  ASSERT_EQ(rows.size(), 5u) << csv.out;
  EXPECT_EQ(rows[0],
            "chart,sided,lambda,k,barrier,head_start,steady_state,subgroup,delta,arl,rel_err,nodes,rule,status");
  // Each chart's k is design's for the same weight and side.
  const auto design_two = run_cli({"design", "--arl0", "370", "--lambda", "0.1", "--exact"});
  const auto design_upper = run_cli({"design", "--arl0", "370", "--lambda", "0.3", "--sided", "upper", "--exact"});
  ASSERT_EQ(design_two.status, 0) << design_two.err;
  ASSERT_EQ(design_upper.status, 0) << design_upper.err;
  // Reads k from design's table: the last line is the row of the single weight asked for, with
  // lambda first and k second. It needs at least one line of output. If the two numbers do not
  // parse, k is 0, which matches no real chart and fails the comparison below.
  const auto k_of = [](const std::string& out) {
    const std::vector<std::string> l = lines_of(out);
    std::istringstream row(l.back());
    double lambda = 0.0, k = 0.0;
    row >> lambda >> k;
    return k;
  };
  // Index 0 is the two-sided chart and index 1 the upper one, in the order of their --chart
  // options; sided below follows the same order.
  const double expected_k[2] = {k_of(design_two.out), k_of(design_upper.out)};
  const char* sided[2] = {"two", "upper"};
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string> f = fields_of(rows[i]);
    ASSERT_EQ(f.size(), 14u) << rows[i];
    // The rows are grouped by chart, then by shift: i = 1 and 2 give chart 0, i = 3 and 4 give
    // chart 1.
    const size_t chart = (i - 1) / 2;
    EXPECT_EQ(f[0], "ewma");
    EXPECT_EQ(f[1], sided[chart]);
    // Exact equality is meant here: the comparison has to arrive at the very k that design finds,
    // not at one close to it.
    EXPECT_EQ(std::strtod(f[3].c_str(), nullptr), expected_k[chart]) << rows[i];
    // A two-sided chart has no barrier and leaves the field empty. The upper chart was given none
    // and shows its default, 0.
    EXPECT_EQ(f[4], chart == 0 ? "" : "0") << "the barrier of the one-sided chart alone";
    // The target of 370 is an in-control run length, so it is checked in the rows with delta 0.
    // The tolerance is relative: 370 * 1e-9 is 3.7e-7.
    if (f[8] == "0") {
      EXPECT_NEAR(std::strtod(f[9].c_str(), nullptr), 370.0, 370.0 * 1e-9) << rows[i];
    }
  }
  // The text lists both charts with their parameters and ARL(0).
  const auto text = run_cli(common);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Average run lengths of 2 charts"), std::string::npos) << text.out;
  // The fragments stop at "k=" because the digits of k are computed; their value is checked
  // through the CSV above.
  EXPECT_NE(text.out.find("  [1] EWMA two-sided, zero state, lambda=0.1 k="), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  [2] EWMA upper, barrier 0, zero state, lambda=0.3 k="), std::string::npos) << text.out;
  // The newline in the fragment makes 370 the whole printed number: a value such as 370.5 would
  // not match.
  EXPECT_NE(text.out.find(", ARL(0) = 370\n"), std::string::npos) << text.out;
  // JSON names each chart.
  std::vector<std::string> json_args = common;
  json_args.insert(json_args.end(), {"--format", "json"});
  const auto json = run_cli(json_args);
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"chart\":\"ewma\",\"sided\":\"upper\",\"lambda\":0.3,\"k\":"), std::string::npos)
      << json.out;
  // Finds the first in-control record. The searched text is 16 characters long, so adding 16 below
  // lands on the first digit of the ARL, and strtod stops at the character after the number.
  const size_t in_control = json.out.find("\"delta\":0,\"arl\":");
  ASSERT_NE(in_control, std::string::npos) << json.out;
  EXPECT_NEAR(std::strtod(json.out.c_str() + in_control + 16, nullptr), 370.0, 370.0 * 1e-9) << json.out;
}

// The plot of a comparison draws each chart in its own colour and its own
// dash pattern, and its legend states each chart's in-control run length.
TEST(CliChartFamily, ThePlotOfAComparisonTellsTheChartsApart) {
  // Here one --chart has a list of three weights, which gives three curves. With -o - the SVG
  // arrives on standard output, where the test can search it.
  const auto plot =
      run_cli({"plot", "--arl0", "370", "--chart", "ewma", "--lambda", "0.05,0.2,0.5", "--shifts", "0,1,2", "-o", "-"});
  ASSERT_EQ(plot.status, 0) << plot.err;
  // Sets drop duplicates, so a size equal to the number of curves means that no two curves share a
  // value.
  std::set<std::string> strokes, dashes;
  size_t lines = 0;
  // Starting the next search at at + 1 steps past the match just handled; without it the loop
  // would find the same element for ever.
  for (size_t at = plot.out.find("<polyline"); at != std::string::npos; at = plot.out.find("<polyline", at + 1)) {
    // The element is cut off at its own "/>", so an attribute that is missing here cannot be
    // picked up from the next curve.
    const std::string element = plot.out.substr(at, plot.out.find("/>", at) - at);
    const size_t s = element.find("stroke=\"");
    // The opening stroke=" is 8 characters long, and the 7 after it are a colour written as
    // #rrggbb.
    strokes.insert(element.substr(s + 8, 7));
    const size_t d = element.find("stroke-dasharray=\"");
    // A curve without the attribute counts as the pattern "solid", so one curve may go undashed
    // but two may not. The attribute's opening is 18 characters long, and the length taken is the
    // distance from there to the closing quote.
    dashes.insert(d == std::string::npos ? "solid" : element.substr(d + 18, element.find('"', d + 18) - d - 18));
    ++lines;
  }
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(strokes.size(), 3u);
  // Each design's curve has a dash pattern of its own too (apart in grey).
  EXPECT_EQ(dashes.size(), 3u);
  // The same three weights again, now as three separate charts, to show that the dash patterns
  // also differ between charts and not just between the designs of one chart.
  const auto compared =
      run_cli({"plot", "--arl0", "370", "--chart", "ewma", "--lambda", "0.05", "--chart", "ewma", "--lambda", "0.2",
               "--chart", "ewma", "--lambda", "0.5", "--shifts", "0,1,2", "-o", "-"});
  ASSERT_EQ(compared.status, 0) << compared.err;
  // Patterns left from the first plot would otherwise count towards the three expected from this
  // one.
  dashes.clear();
  for (size_t at = compared.out.find("<polyline"); at != std::string::npos;
       at = compared.out.find("<polyline", at + 1)) {
    const std::string element = compared.out.substr(at, compared.out.find("/>", at) - at);
    const size_t d = element.find("stroke-dasharray=\"");
    dashes.insert(d == std::string::npos ? "solid" : element.substr(d + 18, element.find('"', d + 18) - d - 18));
  }
  EXPECT_EQ(dashes.size(), 3u);
  // The legend carries the matched run length and each chart's parameters; the text after "k = "
  // is left open because k is computed.
  EXPECT_NE(compared.out.find("ARL₀ = 370"), std::string::npos) << compared.out;
  EXPECT_NE(compared.out.find("EWMA λ = 0.2, k = "), std::string::npos) << compared.out;
}

}  // namespace
}  // namespace zbk
