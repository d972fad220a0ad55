// zobekrun monitor: the CSV contract and the first signals on the committed
// shifted data (tests/data/monitor_*, the reference of
// tools/gen_monitor_reference.py), subgroups by size and by a column, the
// Phase I warning's figures, missing and bad fields, option errors, and the
// picture (a PNG of the size asked, not blank; a long series thinned).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "host/cli/plot_render.h"

namespace zbk {
namespace {

using test::run_cli;

const std::string SHIFT = ZBK_TEST_DATA_DIR "/monitor_shift.csv";
const std::string GROUPS = ZBK_TEST_DATA_DIR "/monitor_subgroups.csv";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> f(1);
  for (char c : line) {
    if (c == ',') {
      f.emplace_back();
    } else {
      f.back() += c;
    }
  }
  return f;
}

// The points of one case of tests/data/monitor_reference.txt: statistic,
// A, B per point, and the first signal (from 1; 0 none).
struct reference_points {
  std::vector<std::vector<double>> rows;
  long first = 0;
};

reference_points reference(const std::string& name) {
  reference_points r;
  FILE* f = std::fopen(ZBK_TEST_DATA_DIR "/monitor_reference.txt", "r");
  if (f == nullptr) return r;
  char line[1024];
  long n = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (n < 0) {
      char case_name[64];
      long first = 0, count = 0;
      if (std::sscanf(line, "case %63s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %ld %ld", case_name,
                      &first, &count) == 3 &&
          name == case_name) {
        r.first = first;
        n = count;
      }
      continue;
    }
    if (n-- == 0) break;
    long t = 0;
    char s[3][40];
    if (std::sscanf(line, "%ld %39s %39s %39s", &t, s[0], s[1], s[2]) != 4) break;
    r.rows.push_back({std::strtod(s[0], nullptr), std::strtod(s[1], nullptr), std::strtod(s[2], nullptr)});
  }
  std::fclose(f);
  return r;
}

// Each chart on the shifted data: the CSV's header, one row per
// observation, the statistic and limits of the direct computation, and the
// first signal where it computes it, named on standard error.
TEST(CliMonitor, CsvContractAndFirstSignalsOnTheShiftedData) {
  struct chart_case {
    const char* reference;
    std::vector<std::string> args;
    const char* header;
  };
  const chart_case cases[] = {
      {"ewma_exact", {"--lambda", "0.1", "--k", "2.7"}, "index,value,statistic,lower_limit,upper_limit,signal"},
      {"ewma_asymptotic",
       {"--lambda", "0.2", "--k", "2.86", "--asymptotic-limits"},
       "index,value,statistic,lower_limit,upper_limit,signal"},
      {"cusum_two",
       {"--chart", "cusum", "--reference", "0.5", "--interval", "4", "--sided", "two"},
       "index,value,upper,lower,limit,signal"},
      {"cusum_upper_fir",
       {"--chart", "cusum", "--reference", "0.5", "--interval", "5", "--head-start", "2.5"},
       "index,value,upper,lower,limit,signal"},
      {"shewhart_1234",
       {"--chart", "shewhart", "--rules", "1234", "--limit", "3"},
       "index,value,statistic,lower_limit,upper_limit,signal"},
  };
  for (const chart_case& c : cases) {
    SCOPED_TRACE(c.reference);
    const reference_points ref = reference(c.reference);
    ASSERT_EQ(ref.rows.size(), 160u);
    std::vector<std::string> args = {"monitor", "--mean", "10", "--sd", "2", "--column", "value", "--format", "csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(SHIFT);
    const auto r = run_cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 161u);
    EXPECT_EQ(lines[0], c.header);
    long first = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> f = fields_of(lines[i]);
      ASSERT_EQ(f.size(), 6u) << lines[i];
      EXPECT_EQ(f[0], std::to_string(i));
      const std::vector<double>& want = ref.rows[i - 1];
      for (size_t j = 0; j < 3; ++j) {
        if (std::isnan(want[j])) {
          EXPECT_EQ(f[2 + j], "") << lines[i];
        } else {
          EXPECT_NEAR(std::strtod(f[2 + j].c_str(), nullptr), want[j], 1e-11) << lines[i];
        }
      }
      if (first == 0 && !f[5].empty()) first = static_cast<long>(i);
    }
    EXPECT_EQ(first, ref.first);
    EXPECT_NE(r.err.find("first signal at point " + std::to_string(ref.first) + " ("), std::string::npos) << r.err;
  }
}

// Subgroups of five by position and by the group column: the same points,
// the pooled estimate from Phase I, and the first signal of the reference.
TEST(CliMonitor, SubgroupsBySizeAndByColumn) {
  const reference_points ref = reference("shewhart_subgroups");
  ASSERT_EQ(ref.rows.size(), 45u);
  const std::vector<std::string> common = {"monitor", "--chart",  "shewhart", "--rules",  "1234", "--phase1",
                                           "30",      "--column", "value",    "--format", "csv",  "--exact"};
  auto by_size = common, by_column = common;
  by_size.insert(by_size.end(), {"--subgroup", "5", GROUPS});
  by_column.insert(by_column.end(), {"--group", "group", GROUPS});
  const auto a = run_cli(by_size), b = run_cli(by_column);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(a.out, b.out);
  const std::vector<std::string> lines = lines_of(a.out);
  ASSERT_EQ(lines.size(), 46u);
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = fields_of(lines[i]);
    EXPECT_NEAR(std::strtod(f[3].c_str(), nullptr), ref.rows[i - 1][1], 1e-12);
    EXPECT_NEAR(std::strtod(f[4].c_str(), nullptr), ref.rows[i - 1][2], 1e-12);
  }
  EXPECT_NE(a.err.find("first signal at subgroup " + std::to_string(ref.first) + " (rule "), std::string::npos)
      << a.err;
  EXPECT_NE(a.err.find("pooled within-group standard deviation / c4"), std::string::npos);
  // A group of another size is refused, by name and line.
  const auto uneven =
      run_cli({"monitor", "--chart", "shewhart", "--mean", "0", "--sd", "1", "--group", "g", "--column", "x"},
              "g,x\na,1\na,2\nb,3\nb,4\nb,5\n");
  EXPECT_EQ(uneven.status, 1);
  EXPECT_NE(uneven.err.find("group 'b' (line 4) has 3 observations, the first group 2"), std::string::npos)
      << uneven.err;
}

// The warning of estimated parameters gives the figures: the in-control ARL
// moves down for a mean off by a standard error and a larger true standard
// deviation, and up for a smaller one.
TEST(CliMonitor, PhaseOneWarningGivesTheArlFigures) {
  const auto r = run_cli({"monitor", "--lambda", "0.1", "--arl0", "370", "--phase1", "100", "--column", "value",
                          "--format", "csv", SHIFT});
  ASSERT_EQ(r.status, 0) << r.err;
  double arl0 = 0, mean_off = 0, sd_above = 0, sd_below = 0;
  const size_t at = r.err.find("in-control ARL of ");
  ASSERT_NE(at, std::string::npos) << r.err;
  ASSERT_EQ(std::sscanf(r.err.c_str() + at, "in-control ARL of %lf becomes %lf if the true mean", &arl0, &mean_off), 2)
      << r.err;
  const size_t sd = r.err.find("%) above the estimate and ");
  ASSERT_NE(sd, std::string::npos);
  ASSERT_EQ(std::sscanf(r.err.c_str() + sd, "%%) above the estimate and %lf", &sd_below), 1);
  const size_t above = r.err.rfind(" if the true standard deviation");
  const size_t start = r.err.rfind(", ", above);
  ASSERT_EQ(std::sscanf(r.err.c_str() + start, ", %lf", &sd_above), 1);
  EXPECT_NEAR(arl0, 370.0, 0.5);
  EXPECT_LT(mean_off, arl0);
  EXPECT_LT(sd_above, mean_off + arl0);
  EXPECT_LT(sd_above, arl0);
  EXPECT_GT(sd_below, arl0);
  EXPECT_NE(r.err.find("2.70"), std::string::npos) << "the designed k is printed";
  // --mean and --sd given: no warning.
  const auto given =
      run_cli({"monitor", "--lambda", "0.1", "--k", "2.7", "--mean", "10", "--sd", "2", "--column", "value", SHIFT});
  EXPECT_EQ(given.err.find("warning"), std::string::npos) << given.err;
}

// Missing fields are skipped and reported (their observations keep their
// numbers), a field that is not a number is an error naming its line, and
// the options that do not go together are refused, all with status 1.
TEST(CliMonitor, MissingFieldsBadFieldsAndOptions) {
  const std::vector<std::string> shewhart = {"monitor", "--chart", "shewhart", "--mean", "0",
                                             "--sd",    "1",       "--format", "csv"};
  const auto r = run_cli(shewhart, "0.5\n\nNA\n4\n.\nnan\n-0.5\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "index,value,statistic,lower_limit,upper_limit,signal\n"
            "1,0.5,0.5,-3,3,\n"
            "4,4,4,-3,3,rule 1\n"
            "7,-0.5,-0.5,-3,3,\n");
  EXPECT_NE(r.err.find("4 missing values skipped (lines 2, 3, 5, 6)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("first signal at point 4 (rule 1); 1 signal in 3 points"), std::string::npos) << r.err;
  // A Phase I without spread and --sd given: the mean from Phase I, the sd as given.
  const auto flat =
      run_cli({"monitor", "--chart", "shewhart", "--phase1", "3", "--sd", "1", "--format", "csv"}, "5\n5\n5\n9\n");
  ASSERT_EQ(flat.status, 0) << flat.err;
  EXPECT_NE(flat.out.find("\n4,9,9,2,8,rule 1\n"), std::string::npos) << flat.out;

  const struct {
    std::vector<std::string> args;
    std::string input, message;
  } refused[] = {
      {shewhart, "1\n2\nabc\n", "line 3: 'abc' is not a number"},
      {shewhart, "1\n1e999\n", "line 2: '1e999' is not a number"},
      {{"monitor", "--chart", "shewhart", "--mean", "0", "--sd", "1", "--column", "y"}, "x\n1\n", "no column 'y'"},
      {{"monitor", "--chart", "shewhart", "--mean", "0", "--sd", "1"}, "x,y\n1,2\n", "name the one to monitor"},
      {{"monitor", "--lambda", "0.1", "--k", "3", "--arl0", "370", "--mean", "0", "--sd", "1"}, "1\n", "one of them"},
      {{"monitor", "--lambda", "0.1", "--k", "3"}, "1\n", "--phase1 N"},
      {{"monitor", "--k", "3", "--mean", "0", "--sd", "1"}, "1\n", "--lambda L"},
      {{"monitor", "--lambda", "0.1", "--k", "3", "--phase1", "5"}, "1\n2\n", "more points than the data have"},
      {{"monitor", "--lambda", "0.1", "--k", "3", "--phase1", "3"}, "1\n1\n1\n2\n", "do not vary"},
      {{"monitor", "--lambda", "0.1", "--k", "3", "--mean", "0", "--sd", "1", "--head-start", "4"},
       "1\n",
       "outside its domain"},
      {{"monitor", "--lambda", "0.1", "--k", "3", "--mean", "0", "--sd", "0"}, "1\n", "--sd needs"},
      {{"monitor", "--lambda", "0.1", "--k", "3", "--mean", "0", "--sd", "1", "--steady-state"},
       "1\n",
       "--steady-state"},
      {{"monitor", "--lambda", "0.1", "--k", "3", "--mean", "0", "--sd", "1", "--format", "csv", "-o", "x.svg"},
       "1\n",
       "one or the other"},
      {{"monitor", "--lambda", "0.1", "--k", "3", "--mean", "0", "--sd", "1"}, "", "no observations"},
  };
  for (const auto& c : refused) {
    const auto bad = run_cli(c.args, c.input);
    EXPECT_EQ(bad.status, 1) << c.message;
    EXPECT_EQ(bad.out, "") << c.message;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
}

// The picture: a PNG of the size asked for that is not blank (decoded with
// PIL: many colours, the statistic's blue among them), and a series of
// 10,000 points drawn thinned (a bounded number of points in the SVG).
TEST(CliMonitor, PictureRendersAndLongSeriesAreThinned) {
  std::string long_series;
  for (int i = 0; i < 10000; ++i) long_series += std::to_string(std::sin(i * 0.7) + (i > 9000 ? 2.0 : 0.0)) + "\n";
  const auto svg =
      run_cli({"monitor", "--lambda", "0.1", "--k", "2.7", "--phase1", "500", "-o", "-", "--quiet"}, long_series);
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u);
  size_t pairs = 0;
  for (size_t at = svg.out.find("points=\""); at != std::string::npos; at = svg.out.find("points=\"", at + 1)) {
    const size_t end = svg.out.find('"', at + 8);
    for (size_t i = at + 8; i < end; ++i) pairs += svg.out[i] == ',' ? 1 : 0;
  }
  EXPECT_GT(pairs, 1000u);
  EXPECT_LT(pairs, 8000u);
  EXPECT_LT(svg.out.size(), 400000u);
  EXPECT_NE(svg.out.find("monitoring from point 501"), std::string::npos);
  EXPECT_NE(svg.out.find("EWMA chart, λ = 0.1, k = 2.7"), std::string::npos);

  if (!cli::picture_renderer_built()) GTEST_SKIP() << "this build writes SVG only (no librsvg and cairo)";
  std::string png = test::temp_path("monitor");
  std::remove(png.c_str());
  png += ".png";
  const auto r = run_cli({"monitor", "--lambda", "0.1", "--k", "2.7", "--phase1", "100", "--column", "value", "--width",
                          "640", "--height", "400", "-o", png, SHIFT});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string bytes = test::read_file(png);
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
  const auto u32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  EXPECT_EQ(u32(16), 640u);
  EXPECT_EQ(u32(20), 400u);
  const std::string report = test::temp_path("monitor_report");
  const std::string check =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; "
      "im = Image.open(sys.argv[1]).convert('RGB'); c = im.getcolors(1 << 24); "
      "blue = sum(n for n, p in c if p == (0, 114, 178)); print(len(c), blue)\" " +
      png + " > " + report;
  ASSERT_EQ(std::system(check.c_str()), 0);
  int colours = 0, blue = 0;
  ASSERT_EQ(std::sscanf(test::read_file(report).c_str(), "%d %d", &colours, &blue), 2);
  EXPECT_GT(colours, 20);
  EXPECT_GT(blue, 200);
  std::remove(png.c_str());
  std::remove(report.c_str());
}

}  // namespace
}  // namespace zbk
