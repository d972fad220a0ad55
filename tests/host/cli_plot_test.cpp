// zobekrun plot: the SVG rendered to PNG by rsvg-convert and checked with a
// PNG decoder (tests/host/check_plot_png.py) against the profile's values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "host/cli/svg_plot.h"

namespace zbk {
namespace {

using test::run_cli;

std::vector<std::string> with_module(const char* command, std::vector<std::string> args) {
  args.insert(args.begin(), {command, "--module", ZBK_MODULE_PATH});
  return args;
}

// Renders the plot of `designs` and checks the picture against the CSV of
// the same profile; returns the checker's report ("" when it passes).
std::string render_and_check(const std::vector<std::string>& designs, const std::string& csv_override = "") {
  const std::string svg = test::temp_path("svg") + ".svg", png = test::temp_path("png") + ".png";
  const std::string csv = test::temp_path("csv"), report = test::temp_path("report");
  std::vector<std::string> args = designs;
  args.insert(args.end(), {"-o", svg});
  const auto plotted = run_cli(with_module("plot", args));
  if (plotted.status != 0) return "plot failed: " + plotted.err;
  std::vector<std::string> profile_args = designs;
  profile_args.insert(profile_args.end(), {"--format", "csv"});
  test::write_file(csv, csv_override.empty() ? run_cli(with_module("profile", profile_args)).out : csv_override);
  std::string result;
  const std::string render = "rsvg-convert -o " + png + " " + svg;
  if (std::system(render.c_str()) != 0) {
    result = "rsvg-convert failed (tools/run-tests installs librsvg2-bin)";
  } else {
    const std::string check = "/usr/bin/python3 " ZBK_SOURCE_DIR "/tests/host/check_plot_png.py " + png + " " + csv +
                              " > " + report + " 2>&1";
    if (std::system(check.c_str()) != 0) result = "check failed:\n" + test::read_file(report);
  }
  for (const std::string& p : {svg, png, csv, report}) std::remove(p.c_str());
  for (const std::string& p : {svg, png}) std::remove(p.substr(0, p.size() - 4).c_str());
  return result;
}

TEST(CliPlot, TheCurvesStandWhereTheValuesPutThem) {
#ifdef _WIN32
  GTEST_SKIP() << "the renderer and the picture checker are programs of the build machine";
#endif
  EXPECT_EQ(render_and_check({"--arl0", "370", "--lambda", "0.05,0.1,0.2,1"}), "");
  // Another range of both axes: run lengths from 2 to about 10^4.
  EXPECT_EQ(render_and_check({"--design", "0.02:3.5,0.5:3.25", "--shifts", "0.5:4:0.5"}), "");
}

// The checker is not blind: the same picture against values moved by half
// fails.
TEST(CliPlot, TheCheckFailsForValuesElsewhere) {
#ifdef _WIN32
  GTEST_SKIP() << "the renderer and the picture checker are programs of the build machine";
#endif
  const std::vector<std::string> designs = {"--design", "0.1:3", "--shifts", "0:2:0.5"};
  auto args = designs;
  args.insert(args.end(), {"--format", "csv"});
  std::string csv = run_cli(with_module("profile", args)).out;
  // Halve every run length of the only design (the axis then spans other ticks too).
  std::string moved = "lambda,k,delta,arl,rel_err,n\n";
  size_t at = csv.find('\n') + 1;
  while (at < csv.size()) {
    const size_t end = csv.find('\n', at);
    const std::string line = csv.substr(at, end - at);
    size_t c = 0;
    for (int i = 0; i < 3; ++i) c = line.find(',', c) + 1;
    const size_t c2 = line.find(',', c);
    char value[32];
    std::snprintf(value, sizeof value, "%.10g", std::strtod(line.substr(c, c2 - c).c_str(), nullptr) * 0.5 + 0.25);
    moved += line.substr(0, c) + value + line.substr(c2) + "\n";
    at = end + 1;
  }
  EXPECT_NE(render_and_check(designs, moved), "");
}

// The tick sequence 1, 2, 5, 10, 20, 50, ... that bounds the run-length axis.
TEST(CliPlot, LogAxisTicks) {
  struct row {
    double x, below, above;
  };
  const row rows[] = {{1, 1, 1},        {1.5, 1, 2},     {2, 2, 2},
                      {4.99, 2, 5},     {370, 200, 500}, {500, 500, 500},
                      {501, 500, 1000}, {9.58, 5, 10},   {123456, 100000, 200000}};
  for (const row& r : rows) {
    EXPECT_EQ(cli::tick_at_or_below(r.x), r.below) << r.x;
    EXPECT_EQ(cli::tick_at_or_above(r.x), r.above) << r.x;
  }
}

TEST(CliPlot, UsageAndOutputErrors) {
  const auto no_output = run_cli(with_module("plot", {"--design", "0.1:3"}));
  EXPECT_EQ(no_output.status, 2);
  EXPECT_NE(no_output.err.find("-o FILE.svg is needed"), std::string::npos) << no_output.err;
  const auto unwritable = run_cli(with_module("plot", {"--design", "0.1:3", "-o", "/nonexistent/dir/p.svg"}));
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("cannot write /nonexistent/dir/p.svg"), std::string::npos) << unwritable.err;
  const auto full = run_cli(with_module("plot", {"--design", "0.1:3", "--shifts", "0", "-o", "/dev/full"}));
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("cannot write /dev/full"), std::string::npos) << full.err;
#ifndef _WIN32
  EXPECT_NE(full.err.find("cannot write /dev/full: No space left on device\n"), std::string::npos) << full.err;
#endif
  const auto to_stdout = run_cli(with_module("plot", {"--design", "0.1:3", "--shifts", "0,1", "-o", "-"}));
  EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out.rfind("<?xml", 0), 0u);
  EXPECT_NE(to_stdout.out.find("λ = 0.1, k = 3"), std::string::npos);
  EXPECT_NE(to_stdout.out.find("average run length (log scale)"), std::string::npos);
}

// The picture names the module by its file name (not where it lies on the
// machine that drew it), in text that is well-formed UTF-8 and XML whatever
// bytes the name holds.
TEST(CliPlot, TheModuleIsNamedByItsFileNameInWellFormedText) {
  const std::vector<std::string> args = {"--design", "0.1:3", "--shifts", "0,1", "--rule", "24", "-o", "-"};
  const auto plain = run_cli(with_module("plot", args));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find(std::string(">from EWMAARL (24 nodes) in ") + test::MODULE_FILE_NAME + "</text>"),
            std::string::npos)
      << plain.out;
  EXPECT_EQ(plain.out.find(ZBK_MODULE_PATH), std::string::npos);
#ifndef _WIN32
  // Bytes of ill-formed UTF-8, a control byte and markup in the file name.
  namespace fs = std::filesystem;
  const fs::path dir = test::temp_path("plotdir");
  fs::remove(dir);
  fs::create_directory(dir);
  const fs::path module = dir / "m\xFF<&\x01'.so";
  fs::copy_file(ZBK_MODULE_PATH, module);
  std::vector<std::string> odd = {"plot", "--module", module.string()};
  odd.insert(odd.end(), args.begin(), args.end());
  const auto picture = run_cli(odd);
  EXPECT_EQ(picture.status, 0) << picture.err;
  EXPECT_NE(picture.out.find(">from EWMAARL (24 nodes) in m\\xFF&lt;&amp;\\x01&apos;.so</text>"), std::string::npos)
      << picture.out;
  EXPECT_EQ(picture.out.find(dir.string()), std::string::npos);
  fs::remove_all(dir);
#endif
}

}  // namespace
}  // namespace zbk
