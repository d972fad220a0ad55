// The chart options of arl --accuracy, design, profile and plot: each reaches
// the run-length library (the tool prints the library's own value for the
// same arguments), the values agree with the committed independent
// reference (tools/ewma_rl_reference.py), design --quantile hits its target
// quantile, the output keeps its form for the default chart, and what does
// not fit together is a usage error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "charts/run_length.h"
#include "cli_records.h"
#include "cli_runner.h"
#include "numeric/bits.h"

namespace zbk {
namespace {

using test::run_cli;

// Builds the library's description of a chart from the values that a row also spells as options.
// The barrier's sign follows the side: at most 0 for an upper chart and at least 0 for a lower
// one. Two-sided rows pass 0.0, as such a chart takes no barrier.
ewma_chart_options chart(int32_t sided, double zr, double z0, bool steady = false) {
  ewma_chart_options c;
  c.sided = sided;
  c.barrier = zr;
  c.head_start = z0;
  c.steady_state = steady;
  return c;
}

// The expected value, taken straight from the library. The default eps is the 1e-10 that the tool
// names as its own accuracy; with another value the bit-for-bit comparisons below would no longer
// compare like with like. The caller supplies the workspace, sized by chart_arl_work_doubles. A
// failing call is reported with EXPECT, because gtest's ASSERT macros cannot be used in a function
// that returns a value.
chart_arl_result library_arl(double delta, double lambda, double k, const ewma_chart_options& c, double eps = 1e-10) {
  std::vector<double> work(static_cast<size_t>(chart_arl_work_doubles(0)));
  rl_accuracy acc;
  acc.eps = eps;
  chart_arl_result r{};
  EXPECT_EQ(chart_arl(delta, lambda, k, c, acc, work.data(), static_cast<int64_t>(work.size()), &r), ARL_ENGINE_OK);
  return r;
}

// Two behaviours, chosen by the separator. A space splits on runs of white space and yields no
// empty words, so the padding of the tool's text tables does not matter. Other separators keep
// empty items, so that CSV columns hold their positions: "a,,b" split at commas gives three.
std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  if (sep == ' ') {
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
  }
  std::string item;
  for (char ch : line) {
    if (ch == sep) {
      out.push_back(item);
      item.clear();
    } else {
      item.push_back(ch);
    }
  }
  out.push_back(item);
  return out;
}

// Text that ends in a newline leaves one empty item behind it, which is dropped here so that
// "a\nb\n" is two lines. Empty text becomes an empty vector, on which the .at(0) calls below throw
// instead of reading past the end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out = split(text, '\n');
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// The double's bits as 0x and 16 upper-case digits, 1.0 being 0x3FF0000000000000. This is the form
// arl --exact prints, and the tool reads it as an argument too, so a value can be passed without
// rounding. Comparing these strings is stricter than ==, since 0.0 and -0.0 differ.
std::string hex_of(double x) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(as_bits(x)));
  return text;
}

// The words of arl --exact's line "VALUE 0xBITS  (ARL, accurate to E
// relative; N nodes)" (or "closed form)", N 0): VALUE, BITS, E and N.
struct arl_line {
  // Kept as text: bits is compared as a string, and value and error are converted where a test
  // needs numbers.
  std::string value, bits, error, nodes;
};
// Both forms of the line have nine words, so the last two tell them apart: "N nodes)" or "closed
// form)". A line of another shape gives an empty result, which callers must catch by checking
// value before they use the rest.
arl_line arl_words(const std::string& out) {
  const std::vector<std::string> w = split(lines_of(out).at(0), ' ');
  if (w.size() != 9 || w[2] != "(ARL,") return {};
  if (w[7] == "closed" && w[8] == "form)") return {w[0], w[1], w[5], "0"};  // lambda 1
  if (w[8] != "nodes)") return {};
  return {w[0], w[1], w[5], w[7]};
}

// arl --exact prints the library's chart_arl bit for bit, for every chart
// and start the options give (no --accuracy needed).
TEST(CliChartOptions, ArlPrintsTheLibrarysValue) {
  // The options and the chart describe the same design twice, once for the tool and once for the
  // library. Change them together, or the test compares two different charts.
  struct row {
    std::vector<std::string> options;
    double delta, lambda, k;
    ewma_chart_options chart;
  };
  // The rows mix the spellings "--sided upper" and "--sided=lower", and include options whose
  // values start with a minus sign. Defaults are tested by omission: the first row gives neither
  // barrier nor head start and expects 0 for both.
  const row rows[] = {
      {{"--sided", "upper"}, 1.0, 0.1, 3.0, chart(EWMA_UPPER, 0.0, 0.0)},
      {{"--sided", "upper", "--barrier", "-0.5", "--head-start", "0.5"}, 0.5, 0.05, 2.8, chart(EWMA_UPPER, -0.5, 0.5)},
      {{"--sided=lower", "--barrier=1", "--head-start=-1"}, -1.0, 0.2, 2.5, chart(EWMA_LOWER, 1.0, -1.0)},
      {{"--head-start", "1.5"}, 0.0, 0.1, 2.701046151, chart(EWMA_TWO_SIDED, 0.0, 1.5)},
      {{"--steady-state"}, 1.0, 0.1, 2.701046151, chart(EWMA_TWO_SIDED, 0.0, 0.0, true)},
      {{"--sided", "upper", "--barrier", "-1", "--steady-state"}, 0.25, 0.1, 3.0, chart(EWMA_UPPER, -1.0, 0.0, true)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.options));
    std::vector<std::string> args = {"arl", "--exact"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    char number[3][32];
    // 17 significant digits are enough for a double to survive the trip through text, so the tool
    // works on the same bits as library_arl.
    std::snprintf(number[0], sizeof number[0], "%.17g", r.delta);
    std::snprintf(number[1], sizeof number[1], "%.17g", r.lambda);
    std::snprintf(number[2], sizeof number[2], "%.17g", r.k);
    // The "--" ends the options; the third row's delta of -1 could otherwise be read as one.
    args.insert(args.end(), {"--", number[0], number[1], number[2]});
    const auto out = run_cli(args);
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.err, "");
    const chart_arl_result lib = library_arl(r.delta, r.lambda, r.k, r.chart);
    const arl_line w = arl_words(out.out);
    ASSERT_FALSE(w.value.empty()) << out.out;
    // Equal bits and an equal node count show that the tool ran the same computation with the same
    // settings, not merely one that agrees closely.
    EXPECT_EQ(w.bits, hex_of(lib.arl));
    EXPECT_EQ(w.nodes, std::to_string(lib.nodes));
  }
}

// The tool's arl --accuracy against the independent Markov-chain reference,
// for a spread of its one-sided, head-start and steady-state designs; the
// lower chart, the mirror image of the upper one, gives the same values.
TEST(CliChartOptions, ArlAgreesWithTheIndependentReference) {
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/ewma_rl_reference.txt", "r");
  ASSERT_NE(f, nullptr);
  char line[512];
  int seen = 0, checked = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    // Lines that start with # are remarks in the table.
    if (line[0] == '#') continue;
    char sided[16], quantity[16], arg[32];
    unsigned long long u[6];
    double err = 0.0;
    // Ten conversions make a data line, and a line with fewer is passed over. The widths 15 and 31
    // are one less than the buffers, which leaves room for the terminating zero. The numbers in
    // hexadecimal are the bits of doubles, so nothing is lost in reading them.
    if (std::sscanf(line, "%15s %llx %llx %llx %llx %llx %15s %31s %llx %lf", sided, &u[0], &u[1], &u[2], &u[3], &u[4],
                    quantity, arg, &u[5], &err) != 10) {
      continue;
    }
    // The table's steady-state rows carry the quantity ssarl and the others wanted here carry arl.
    // Rows for other quantities are skipped before they are counted.
    const bool steady = std::strcmp(quantity, "ssarl") == 0;
    if (!steady && std::strcmp(quantity, "arl") != 0) continue;
    // Takes the matching rows 0, 23, 46 and so on, which keeps the number of tool runs small. The
    // count goes up for skipped rows too, because of the ++ in the condition.
    if (seen++ % 23 != 0) continue;  // a spread over the table's designs
    const bool upper = std::strcmp(sided, "upper") == 0;
    const double lambda = from_bits(u[0]), k = from_bits(u[1]), zr = from_bits(u[2]), z0 = from_bits(u[3]);
    const double delta = from_bits(u[4]), ref = from_bits(u[5]);
    // The upper chart as asked, and once more as the lower chart of the
    // mirrored arguments.
    for (int mirror = 0; mirror < (upper ? 2 : 1); ++mirror) {
      // The sign that turns the upper chart into the lower one. Barrier, head start and shift all
      // have to change sign together, while lambda and k stay as they are. A two-sided row runs
      // just once, with s = 1.
      const double s = mirror == 1 ? -1.0 : 1.0;
      std::vector<std::string> args = {"arl", "--exact", "--accuracy", "1e-10"};
      // Passed for one-sided charts alone, because the tool refuses --barrier on a two-sided one.
      if (upper) args.insert(args.end(), {"--sided", mirror == 1 ? "lower" : "upper", "--barrier", hex_of(s * zr)});
      // The tool refuses --steady-state together with --head-start, so at most one of them is
      // given. A head start of 0 is the default and is left out.
      if (steady) {
        args.push_back("--steady-state");
      } else if (z0 != 0.0) {
        args.insert(args.end(), {"--head-start", hex_of(s * z0)});
      }
      // Arguments go in as bits so that the tool gets exactly the reference's numbers. A mirrored
      // shift of 0 becomes -0.0, which must give the same run length.
      args.insert(args.end(), {"--", hex_of(s * delta), hex_of(lambda), hex_of(k)});
      SCOPED_TRACE(::testing::PrintToString(args));
      const auto out = run_cli(args);
      ASSERT_EQ(out.status, 0) << out.err;
      const arl_line w = arl_words(out.out);
      ASSERT_FALSE(w.value.empty()) << out.out;
      const double value = std::strtod(w.value.c_str(), nullptr), value_err = std::strtod(w.error.c_str(), nullptr);
      // The allowance adds up both sides' errors: four times the reference's own error, the tool's
      // stated relative error times its value, and a margin of 1e-9. For a value near 100 with a
      // stated error of 1e-10, the last two come to 1e-8 and 1e-7.
      EXPECT_LE(std::fabs(value - ref), 4.0 * err + value * value_err + 1e-9 * ref) << value << " vs " << ref;
      ++checked;
    }
  }
  std::fclose(f);
  // Guards against passing on nothing: if the table's format changed and no line parsed, the loop
  // would check no value and still succeed. Upper rows count twice, once for each mirror.
  EXPECT_GE(checked, 10);
}

// profile's CSV carries the chart's fields and the library's values; JSON
// the same fields; text and the plot name the chart in their headings.
TEST(CliChartOptions, ProfileAndPlotCarryTheChart) {
  // Shared by the CSV, text and plot runs, so that the three outputs describe one chart.
  const std::vector<std::string> chart_args = {"--sided", "upper", "--barrier", "-0.5", "--head-start", "0.5"};
  std::vector<std::string> args = {"profile", "--exact", "--format", "csv", "--design", "0.1:3", "--shifts", "0,0.5"};
  args.insert(args.end(), chart_args.begin(), chart_args.end());
  const auto csv = run_cli(args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto rows = lines_of(csv.out);
  // The header and one row for each of the two shifts.
  ASSERT_EQ(rows.size(), 3u) << csv.out;
  EXPECT_EQ(rows[0],
            "chart,sided,lambda,k,barrier,head_start,steady_state,subgroup,delta,arl,rel_err,nodes,rule,status");
  const double shifts[] = {0.0, 0.5};
  for (int i = 0; i < 2; ++i) {
    const auto f = split(rows[1 + i], ',');
    ASSERT_EQ(f.size(), 14u) << rows[1 + i];
    // The first eight columns describe the chart and must repeat on each row, whatever the shift.
    // The two at the end are steady_state 0 and subgroup 1, neither of which was asked for.
    EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 8),
              (std::vector<std::string>{"ewma", "upper", "0.1", "3", "-0.5", "0.5", "0", "1"}));
    const chart_arl_result lib = library_arl(shifts[i], 0.1, 3.0, chart(EWMA_UPPER, -0.5, 0.5));
    // With --exact the decimal ARL, read back, must give the library's bits.
    EXPECT_EQ(hex_of(std::strtod(f[9].c_str(), nullptr)), hex_of(lib.arl)) << rows[1 + i];
    EXPECT_EQ(f[13], "ok");
  }

  // A two-sided chart this time, to pin how JSON shows a barrier that does not exist: null, not 0.
  // The fragment ends after delta, before the computed values.
  const auto json = run_cli({"profile", "--format", "json", "--design", "0.1:3", "--shifts", "1", "--steady-state"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("{\"chart\":\"ewma\",\"sided\":\"two\",\"lambda\":0.1,\"k\":3,\"barrier\":null,"
                          "\"head_start\":0,\"steady_state\":1,\"subgroup\":1,\"delta\":1,"),
            std::string::npos)
      << json.out;

  // Index 3 is the value after --format, so the same command now prints text. Inserting an
  // argument before it in args would break this.
  args[3] = "text";
  const auto text = run_cli(args);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(lines_of(text.out).at(0),
            "Average run lengths of EWMA charts (upper, barrier -0.5, head start 0.5), from the accurate engine "
            "(relative accuracy 1e-10)");

  std::vector<std::string> plot = {"plot", "--design", "0.1:3", "--shifts", "0:1:0.5", "-o", "-"};
  plot.insert(plot.end(), chart_args.begin(), chart_args.end());
  const auto svg = run_cli(plot);
  ASSERT_EQ(svg.status, 0) << svg.err;
  // The ">" and "</text>" at the ends make this the whole content of one SVG text element, not
  // just part of a longer heading.
  EXPECT_NE(svg.out.find(">upper, barrier -0.5, head start 0.5; accurate engine, accuracy 1e-10</text>"),
            std::string::npos);
}

// The default chart, also when spelt --sided two, gives the same output.
TEST(CliChartOptions, TheDefaultChartKeepsItsOutput) {
  // These cover the accurate engine and also --rule 24, which refuses --sided upper and lower but
  // has to accept two, as that is the chart it computes.
  const std::vector<std::vector<std::string>> commands = {
      {"profile", "--format", "csv", "--design", "0.1:3", "--shifts", "0,1"},
      {"profile", "--format", "json", "--design", "0.1:3", "--shifts", "0,1"},
      {"profile", "--design", "0.1:3", "--shifts", "0,1", "--rule", "24", "--module", ZBK_MODULE_PATH},
      {"table", "--design", "0.1:3", "--shifts", "0,1", "--rule", "24", "--module", ZBK_MODULE_PATH},
      {"design", "--arl0", "370", "--lambda", "0.1"},
      {"arl", "--accuracy", "1e-10", "--module", ZBK_MODULE_PATH, "0", "0.1", "3"},
  };
  for (const auto& plain : commands) {
    SCOPED_TRACE(::testing::PrintToString(plain));
    std::vector<std::string> spelt = plain;
    // Appended at the very end, which for arl means after its three arguments, so this also needs
    // options to be accepted there.
    spelt.insert(spelt.end(), {"--sided", "two"});
    const auto a = run_cli(plain);
    const auto b = run_cli(spelt);
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);
  }
}

// design finds the k of the chart asked for: the library's ARL of that chart
// at the printed k is the target; --optimal-for searches the same chart.
TEST(CliChartOptions, DesignFindsTheChartsK) {
  struct row {
    std::vector<std::string> options;
    ewma_chart_options chart;
  };
  // One row for each way to leave the default chart: the upper side, the lower side with a barrier
  // and a head start, a head start alone, and the steady state.
  const row rows[] = {
      {{"--sided", "upper"}, chart(EWMA_UPPER, 0.0, 0.0)},
      {{"--sided", "lower", "--barrier", "0.5", "--head-start", "-0.5"}, chart(EWMA_LOWER, 0.5, -0.5)},
      {{"--head-start", "1"}, chart(EWMA_TWO_SIDED, 0.0, 1.0)},
      {{"--steady-state"}, chart(EWMA_TWO_SIDED, 0.0, 0.0, true)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.options));
    std::vector<std::string> args = {"design", "--exact", "--arl0", "370", "--lambda", "0.1,0.5"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    const auto out = run_cli(args);
    ASSERT_EQ(out.status, 0) << out.err;
    const auto lines = lines_of(out.out);
    // Four lines of heading and one row for each of the two weights, which is why the rows are
    // read from lines[4] on.
    ASSERT_EQ(lines.size(), 6u) << out.out;
    EXPECT_NE(lines[0].find("370, "), std::string::npos) << lines[0];
    for (int i = 0; i < 2; ++i) {
      const auto w = split(lines[4 + i], ' ');
      ASSERT_EQ(w.size(), 5u) << lines[4 + i];
      const double lambda = std::strtod(w[0].c_str(), nullptr), k = std::strtod(w[1].c_str(), nullptr);
      // The shift is 0 because --arl0 sets the in-control run length.
      const chart_arl_result lib = library_arl(0.0, lambda, k, r.chart);
      // The first check shows that the printed k meets the target for this chart, and the second
      // that the printed ARL belongs to this very k. The second compares bits, so it also needs k
      // to be printed without loss.
      EXPECT_NEAR(lib.arl, 370.0, 370.0 * 1e-9) << lines[4 + i];
      EXPECT_EQ(hex_of(std::strtod(w[2].c_str(), nullptr)), hex_of(lib.arl));
    }
  }
  const auto best = run_cli(
      {"design", "--exact", "--arl0", "370", "--optimal-for", "1", "--lambda-range", "0.05:0.4", "--sided", "upper"});
  ASSERT_EQ(best.status, 0) << best.err;
  const auto lines = lines_of(best.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[1].find("upper, barrier 0, zero state, from the accurate engine"), std::string::npos) << best.out;
  // One row: lambda*, k*, ARL(0), its rel_err, ARL(shift), its rel_err, nodes.
  const auto w = split(lines.back(), ' ');
  ASSERT_EQ(w.size(), 7u) << best.out;
  EXPECT_NEAR(std::strtod(w[2].c_str(), nullptr), 370.0, 370.0 * 1e-9);
  // The one-sided chart signals an increase sooner than the two-sided one
  // with the same in-control run length (9.58 at its optimum).
  EXPECT_LT(std::strtod(w[4].c_str(), nullptr), 9.0);
}

// design --quantile ALPHA --rl0-quantile N (--rl0 N, its earlier name): at the printed k, P(RL <= N) is ALPHA in
// control, so the ALPHA-quantile is N just inside k and N + 1 just outside.
TEST(CliChartOptions, DesignForAQuantileHitsIt) {
  // alpha, n and chart repeat what the options say, so that the library can be asked the same
  // question; keep them in step.
  struct row {
    std::vector<std::string> options;
    double alpha;
    int64_t n;
    ewma_chart_options chart;
  };
  const row rows[] = {
      {{"--quantile", "0.5", "--rl0-quantile", "250"}, 0.5, 250, chart(EWMA_TWO_SIDED, 0.0, 0.0)},
      {{"--quantile", "0.1", "--rl0", "20", "--sided", "upper", "--head-start", "0.5"},
       0.1,
       20,
       chart(EWMA_UPPER, 0.0, 0.5)},
      {{"--quantile", "0.9", "--rl0", "1000", "--steady-state"}, 0.9, 1000, chart(EWMA_TWO_SIDED, 0.0, 0.0, true)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.options));
    std::vector<std::string> args = {"design", "--exact", "--lambda", "0.1"};
    args.insert(args.end(), r.options.begin(), r.options.end());
    const auto out = run_cli(args);
    ASSERT_EQ(out.status, 0) << out.err;
    const auto lines = lines_of(out.out);
    // Four lines of heading and the single row for the weight 0.1.
    ASSERT_EQ(lines.size(), 5u) << out.out;
    const auto w = split(lines[4], ' ');
    ASSERT_EQ(w.size(), 5u) << lines[4];
    const double k = std::strtod(w[1].c_str(), nullptr);
    // The third column here is the probability reached at k, not a run length as it is under
    // --arl0.
    EXPECT_NEAR(std::strtod(w[2].c_str(), nullptr), r.alpha, 1e-9);

    // The workspace depends on the number of samples followed, so it is sized from the row's n.
    std::vector<double> work(static_cast<size_t>(rl_distribution_work_doubles(0, r.n)));
    std::vector<double> survival(static_cast<size_t>(r.n));
    rl_accuracy acc;
    rl_distribution_result d;
    ASSERT_EQ(rl_distribution(0.0, 0.1, k, r.chart, acc, r.n, survival.data(), work.data(),
                              static_cast<int64_t>(work.size()), &d),
              ARL_ENGINE_OK);
    // The last entry of survival is P(RL > n), so one minus it is the chance of a signal by sample
    // n. This checks the printed k without using the tool's own figure.
    EXPECT_NEAR(1.0 - survival.back(), r.alpha, 1e-9);

    std::vector<double> qwork(static_cast<size_t>(rl_quantile_work_doubles(0, 1)));
    // Slightly narrower limits signal a little sooner and push P(RL <= N) just above ALPHA;
    // slightly wider ones leave it just below. A relative step of 1e-6 is far larger than the 1e-9
    // tolerance on the probability, yet small enough to move the quantile by no more than one
    // sample.
    const double inside_outside[2] = {k * (1.0 - 1e-6), k * (1.0 + 1e-6)};
    for (int side = 0; side < 2; ++side) {
      int64_t q = 0;
      double margin = 0.0;
      rl_quantile_result qr;
      ASSERT_EQ(rl_quantiles(0.0, 0.1, inside_outside[side], r.chart, acc, &r.alpha, 1, &q, &margin, qwork.data(),
                             static_cast<int64_t>(qwork.size()), &qr),
                ARL_ENGINE_OK);
      // side is 0 inside and 1 outside, so for N = 250 the quantiles must be 250 and 251.
      EXPECT_EQ(q, r.n + side) << "k " << inside_outside[side];
      // A quantile is a whole number picked by comparing probabilities, so it can be relied on
      // here when the margin is larger than the engine's error.
      EXPECT_GT(margin, qr.error);
    }
  }
}

// Chart options that contradict each other or the chosen engine. The message must start with the
// expected words, straight after the command's name, so the first complaint is the one being
// tested.
TEST(CliChartOptions, UsageErrors) {
  struct row {
    std::vector<std::string> args;
    std::string err;  // the start of the message after "zobekrun COMMAND: "
  };
  const std::string m = ZBK_MODULE_PATH;
  // Most of the --rule 24 rows name no module, so the conflict has to be reported before a missing
  // module could matter. The --rl0 rows try both a value below the range, 0, and one that is not
  // whole, 2.5; their messages use the option name as it was typed.
  const row rows[] = {
      {{"arl", "--rule", "24", "--head-start", "1", "0", "0.1", "3"},
       "--rule 24 is the host's two-sided zero-state chart: it takes no --sided upper or lower, --head-start or "
       "--steady-state"},
      {{"arl", "--rule", "24", "--sided", "lower", "0", "0.1", "3"}, "--rule 24 is the host's two-sided zero-state"},
      {{"arl", "--barrier", "-1", "0", "0.1", "3"}, "--barrier is for one-sided charts"},
      {{"arl", "--accuracy", "1e-10", "--steady-state", "--head-start", "1", "0", "0.1", "3"},
       "--head-start and --steady-state exclude each other"},
      {{"arl", "--accuracy", "1e-10", "--sided", "left", "0", "0.1", "3"}, "--sided needs two, upper or lower"},
      {{"design", "--arl0", "370", "--lambda", "0.1", "--rule", "24", "--sided", "upper", "--module", m},
       "--rule 24 is the host's two-sided zero-state chart"},
      {{"profile", "--design", "0.1:3", "--rule", "24", "--steady-state"},
       "--rule 24 is the host's two-sided zero-state chart"},
      {{"plot", "--design", "0.1:3", "--rule", "24", "--head-start", "1", "-o", "-"},
       "--rule 24 is the host's two-sided zero-state chart"},
      {{"table", "--rule", "24", "--sided", "lower"}, "--rule 24 is the host's two-sided zero-state chart"},
      {{"profile", "--design", "0.1:3", "--sided", "upper", "--barrier", "1"},
       "the barrier of an upper chart is at most 0"},
      {{"design", "--arl0", "370", "--lambda", "0.1", "--sided", "lower", "--barrier", "-1"},
       "the barrier of a lower chart is at least 0"},
      {{"design", "--quantile", "0.5", "--lambda", "0.1"}, "--quantile ALPHA and --rl0-quantile N go together"},
      {{"design", "--rl0", "250", "--lambda", "0.1"}, "--quantile ALPHA and --rl0-quantile N go together"},
      {{"design", "--quantile", "0.5", "--rl0", "250"}, "--quantile needs --lambda"},
      {{"design", "--quantile", "0.5", "--rl0", "250", "--arl0", "370", "--lambda", "0.1"},
       "--quantile with --rl0-quantile takes no --arl0"},
      {{"design", "--quantile", "0.5", "--rl0", "250", "--optimal-for", "1"},
       "--quantile with --rl0-quantile takes no --optimal-for"},
      {{"design", "--quantile", "0.5", "--rl0", "250", "--lambda", "0.1", "--rule", "24"},
       "--quantile with --rl0-quantile takes no --rule 24"},
      {{"design", "--quantile", "1", "--rl0", "250", "--lambda", "0.1"},
       "--quantile needs a level ALPHA with 0 < ALPHA < 1"},
      {{"design", "--quantile", "0.5", "--rl0", "0", "--lambda", "0.1"},
       "--rl0 needs a whole number of samples from 1 to 67108864"},
      {{"design", "--quantile", "0.5", "--rl0", "2.5", "--lambda", "0.1"},
       "--rl0 needs a whole number of samples from 1 to 67108864"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    const auto out = run_cli(r.args);
    EXPECT_EQ(out.status, 2);
    EXPECT_EQ(out.out, "");
    // The first argument is the command, so the expected start becomes, for example, "zobekrun
    // arl: --barrier is for one-sided charts".
    const std::string prefix = "zobekrun " + r.args[0] + ": " + r.err;
    // Cutting the message to the prefix's length allows further text after it, and comparing
    // strings shows both in a failure. A message shorter than the prefix is simply unequal, since
    // substr stops at the end.
    EXPECT_EQ(out.err.substr(0, prefix.size()), prefix) << out.err;
  }
}

}  // namespace
}  // namespace zbk
