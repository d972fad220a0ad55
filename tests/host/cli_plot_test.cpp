// zobekrun plot and rl-dist -o: the pictures. The PNG that the tool renders
// is checked with a PNG decoder (tests/host/check_plot_png.py) against the
// profile's values; the SVG's curves differ in style (colour, dash, marker)
// and, printed in grey, in dash and marker alone; PNG and PDF come at the
// size asked for; names with other suffixes, sizes out of range and text
// with markup are handled.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "cli_runner.h"
#include "host/cli/number_text.h"
#include "host/cli/plot_render.h"
#include "host/cli/svg_plot.h"

namespace zbk {
namespace {

using test::run_cli;

// Takes args by value, so the caller's list stays as it was. The three words go in front: "plot"
// with {"--design", "0.1:3"} becomes plot --module PATH --design 0.1:3.
std::vector<std::string> with_module(const char* command, std::vector<std::string> args) {
  args.insert(args.begin(), {command, "--module", ZBK_MODULE_PATH});
  return args;
}

// A temporary file name ending in `suffix` (no file of that name yet).
std::string picture_path(const char* suffix) {
  const std::string base = test::temp_path("picture");
  std::remove(base.c_str());
  return base + suffix;
}

bool exists(const std::string& path) { return std::filesystem::exists(test::utf8_path(path)); }

#define SKIP_WITHOUT_RENDERER()                             \
  if (!cli::picture_renderer_built())                       \
  GTEST_SKIP() << "this build writes SVG only (no librsvg " \
                  "and cairo: the Windows build, or ZOBEKRUN_PLOT_RENDER=OFF)"

// Renders the plot of `designs` to PNG (`size`: --width, --height) and
// checks the picture against the CSV of the same profile; returns the
// checker's report ("" when it passes).
std::string render_and_check(const std::vector<std::string>& designs, const std::string& csv_override = "",
                             const std::vector<std::string>& size = {"800", "500"}, const std::string& arl0 = "") {
  const std::string png = picture_path(".png"), csv = test::temp_path("csv"), report = test::temp_path("report");
  std::vector<std::string> args = designs;
  args.insert(args.end(), {"--width", size[0], "--height", size[1], "-o", png});
  const auto plotted = run_cli(with_module("plot", args));
  if (plotted.status != 0) return "plot failed: " + plotted.err;
  // The plot area's right edge, which the legend's width sets: from the
  // same picture as SVG (its frame rectangle).
  args.back() = "-";
  const std::string svg = run_cli(with_module("plot", args)).out;
  const size_t frame = svg.find("<rect class=\"frame\" x=\"");
  if (frame == std::string::npos) return "no frame in the SVG";
  double fx = 0.0, fy = 0.0, fw = 0.0;
  if (std::sscanf(svg.c_str() + frame, "<rect class=\"frame\" x=\"%lf\" y=\"%lf\" width=\"%lf\"", &fx, &fy, &fw) != 3) {
    return "the SVG's frame has no x, y and width";
  }
  const std::string right = std::to_string(static_cast<long>(fx + fw + 0.5));
  std::vector<std::string> profile_args = designs;
  profile_args.insert(profile_args.end(), {"--format", "csv"});
  test::write_file(csv, csv_override.empty() ? run_cli(with_module("profile", profile_args)).out : csv_override);
  std::string result;
  const std::string check = "PLOT_RIGHT=" + right + " /usr/bin/python3 " ZBK_SOURCE_DIR "/tests/host/check_plot_png.py " + png + " " + csv +
                            " " + size[0] + " " + size[1] + " " + arl0 + " > " + report + " 2>&1";
  if (std::system(check.c_str()) != 0) result = "check failed:\n" + test::read_file(report);
  for (const std::string& p : {png, csv, report}) std::remove(p.c_str());
  return result;
}

TEST(CliPlot, TheCurvesStandWhereTheValuesPutThem) {
  SKIP_WITHOUT_RENDERER();
  EXPECT_EQ(render_and_check({"--arl0", "370", "--lambda", "0.05,0.1,0.2,1"}, "", {"800", "500"}, "370"), "");
  // Another range of both axes: run lengths from 2 to about 10^4 (no
  // shared in-control value: no reference line).
  EXPECT_EQ(render_and_check({"--design", "0.02:3.5,0.5:3.25", "--shifts", "0.5:4:0.5"}), "");
  // Another size: the plot area grows with the picture.
  EXPECT_EQ(render_and_check({"--design", "0.1:2.7,0.3:2.9", "--shifts", "0:2:0.25"}, "", {"1100", "700"}), "");
}

// The checker is not blind: the same picture against values moved by half
// fails.
TEST(CliPlot, TheCheckFailsForValuesElsewhere) {
  SKIP_WITHOUT_RENDERER();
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

// The tick sequence 1, 2, 5, 10, 20, 50, ... that bounds the run-length
// axis, and the numbers at the ticks.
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
  const std::pair<double, const char*> labels[] = {
      {0, "0"},         {1, "1"},     {0.25, "0.25"}, {5000, "5000"},     {10000, "10⁴"},
      {20000, "2×10⁴"}, {1e5, "10⁵"}, {5e6, "5×10⁶"}, {2.5e6, "2.5×10⁶"}, {1e12, "10¹²"},
  };
  for (const auto& [v, text] : labels) EXPECT_EQ(cli::axis_number_text(v), text) << v;
}

// The style of each curve of a picture, from its SVG: (colour, dash,
// marker outline) of each series and of each legend entry, in order.
using style = std::tuple<std::string, std::string, std::string>;
struct picture_styles {
  std::vector<style> series, legend;
};

std::string attribute(const std::string& element, const char* name) {
  const std::regex re(std::string("\\s") + name + "=\"([^\"]*)\"");
  std::smatch m;
  return std::regex_search(element, m, re) ? m[1].str() : "";
}

picture_styles styles_of(const std::string& svg) {
  std::map<std::string, std::string> markers;  // id -> outline
  const std::regex path_re("<path id=\"([^\"]+)\" d=\"([^\"]+)\"/>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), path_re); it != std::sregex_iterator(); ++it)
    markers[(*it)[1].str()] = (*it)[2].str();
  picture_styles s;
  // Each series group: its first polyline's stroke and dash, its first
  // marker; each legend entry: its line's and its marker's.
  const auto collect = [&](const char* group, const char* line, std::vector<style>& out) {
    const std::regex group_re(std::string("<g class=\"") + group + "\">([\\s\\S]*?)</g>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), group_re); it != std::sregex_iterator(); ++it) {
      const std::string body = (*it)[1].str();
      std::smatch l, u;
      const std::regex line_re(std::string("<") + line + "[^>]*>"), use_re("<use[^>]*>");
      if (!std::regex_search(body, l, line_re) || !std::regex_search(body, u, use_re)) {
        out.emplace_back("?", "?", "?");
        continue;
      }
      const std::string href = attribute(u.str(), "href");
      EXPECT_EQ(attribute(u.str(), "fill"), attribute(l.str(), "stroke"));
      out.emplace_back(attribute(l.str(), "stroke"), attribute(l.str(), "stroke-dasharray"),
                       markers[href.empty() ? "" : href.substr(1)]);
    }
  };
  collect("series", "polyline", s.series);
  collect("legend-entry", "line", s.legend);
  return s;
}

// Twelve designs: twelve styles, apart in colour and in grey alone (dash
// and marker); nine weights in nine colours; the legend shows each curve's.
TEST(CliPlot, TwelveCurvesInTwelveStylesAlsoInGrey) {
  std::vector<std::string> args = {"--design",
                                   "0.02:2.1,0.05:2.5,0.1:2.7,0.15:2.8,0.2:2.85,0.3:2.9,0.5:2.97,0.75:3,1:3,"
                                   "0.1:2.5,0.1:2.9,0.1:3.1",
                                   "--shifts",
                                   "0,1,2",
                                   "-o",
                                   "-"};
  const auto r = run_cli(with_module("plot", args));
  ASSERT_EQ(r.status, 0) << r.err;
  const picture_styles s = styles_of(r.out);
  ASSERT_EQ(s.series.size(), 12u);
  EXPECT_EQ(s.legend, s.series);
  std::set<style> triples;
  std::set<std::pair<std::string, std::string>> grey;
  std::set<std::string> first_nine_colours;
  for (size_t i = 0; i < s.series.size(); ++i) {
    const auto& [colour, dash, marker] = s.series[i];
    EXPECT_FALSE(colour.empty() || marker.empty()) << i;
    triples.insert(s.series[i]);
    grey.emplace(dash, marker);
    if (i < 9) first_nine_colours.insert(colour);
  }
  EXPECT_EQ(triples.size(), 12u);
  EXPECT_EQ(grey.size(), 12u);
  EXPECT_EQ(first_nine_colours.size(), 9u);
  // Beyond what one picture shows: the first 35 styles differ in dash and
  // marker.
  std::set<std::pair<std::string, int>> pairs;
  for (size_t i = 0; i < 35; ++i) pairs.emplace(cli::plot_style_of(i).dash, cli::plot_style_of(i).marker);
  EXPECT_EQ(pairs.size(), 35u);
}

// A line marks the in-control run length the designs share: --arl0, or
// equal values at shift 0; none for designs of different ARL0.
TEST(CliPlot, TheSharedInControlRunLengthIsMarked) {
  const std::regex reference("<g class=\"reference\"><line [^>]*/><text [^>]*>([^<]*)</text></g>");
  std::smatch m;
  const auto searched =
      run_cli(with_module("plot", {"--arl0", "370", "--lambda", "0.1,0.2", "--shifts", "0,1", "-o", "-"}));
  ASSERT_EQ(searched.status, 0) << searched.err;
  ASSERT_TRUE(std::regex_search(searched.out, m, reference)) << searched.out;
  EXPECT_EQ(m[1].str(), "ARL₀ = 370");
  // Designs given by their parameters, shifts without 0: the EWMA profile
  // knows no in-control value.
  const auto given = run_cli(with_module("plot", {"--design", "0.1:2.8143,0.1:2.8143", "--shifts", "1,2", "-o", "-"}));
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_FALSE(std::regex_search(given.out, m, reference)) << "no value at shift 0, no comparison: no ARL0 known";
  const auto at_zero =
      run_cli(with_module("plot", {"--design", "0.1:2.8143,0.2:2.9183", "--shifts", "0,1", "-o", "-"}));
  ASSERT_EQ(at_zero.status, 0) << at_zero.err;
  EXPECT_FALSE(std::regex_search(at_zero.out, m, reference)) << "ARL0 of about 500 and 560 differ";
  const auto compared = run_cli(with_module("plot", {"--chart", "ewma", "--design", "0.1:2.8143", "--chart", "cusum",
                                                     "--design", "0.5:4.389", "--shifts", "1,2", "-o", "-"}));
  ASSERT_EQ(compared.status, 0) << compared.err;
  ASSERT_TRUE(std::regex_search(compared.out, m, reference)) << compared.out;
  // A comparison knows each chart's: 499.986 and 499.934 agree to 0.1 %.
  EXPECT_EQ(m[1].str(), "ARL₀ = 499.96");
  // The log axis reaches the line (the values at shifts 1 and 2 are below 50).
  EXPECT_NE(compared.out.find(">500</text>"), std::string::npos);
}

// PNG and PDF at the size asked for (pixels; points), SVG by its suffix and
// on standard output.
TEST(CliPlot, PicturesOfTheTypeAndSizeAsked) {
  const std::vector<std::string> designs = {"--design", "0.1:3", "--shifts", "0,1"};
  const auto svg_out = run_cli(with_module("plot", [&] {
    auto a = designs;
    a.insert(a.end(), {"--width", "640", "--height", "400", "-o", "-"});
    return a;
  }()));
  ASSERT_EQ(svg_out.status, 0) << svg_out.err;
  EXPECT_EQ(svg_out.out.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg_out.out.find("width=\"640\" height=\"400\" viewBox=\"0 0 640 400\""), std::string::npos);
  SKIP_WITHOUT_RENDERER();
  for (const char* suffix : {".png", ".PNG", ".pdf", ".svg"}) {
    const std::string path = picture_path(suffix);
    auto a = designs;
    a.insert(a.end(), {"--width", "640", "--height", "400", "-o", path});
    const auto r = run_cli(with_module("plot", a));
    ASSERT_EQ(r.status, 0) << suffix << ": " << r.err;
    EXPECT_EQ(r.out, "");
    const std::string bytes = test::read_file(path);
    std::remove(path.c_str());
    const std::string type = std::string(suffix) == ".PNG" ? ".png" : suffix;
    if (type == ".png") {
      // The signature, then IHDR: width and height as 32-bit big-endian.
      ASSERT_GE(bytes.size(), 24u);
      EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
      EXPECT_EQ(bytes.substr(12, 4), "IHDR");
      const auto u32 = [&](size_t at) {
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
        return v;
      };
      EXPECT_EQ(u32(16), 640u);
      EXPECT_EQ(u32(20), 400u);
    } else if (type == ".pdf") {
      EXPECT_EQ(bytes.rfind("%PDF-", 0), 0u);
      std::smatch m;
      const std::regex box("/MediaBox\\s*\\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]");
      ASSERT_TRUE(std::regex_search(bytes, m, box));
      EXPECT_EQ(std::stod(m[1].str()), 640.0);
      EXPECT_EQ(std::stod(m[2].str()), 400.0);
      EXPECT_NE(bytes.find("%%EOF"), std::string::npos);
    } else {
      EXPECT_EQ(bytes.rfind("<?xml", 0), 0u);
    }
  }
}

// What is refused, and that a refusal leaves no file: other suffixes (the
// allowed ones named), sizes out of range (the range named), and in a build
// without the renderer PNG and PDF (this build writes SVG only).
TEST(CliPlot, RefusalsNameWhatIsAllowedAndWriteNothing) {
  struct row {
    std::vector<std::string> args;  // after the designs
    const char* suffix;             // of the -o file, "" none
    const char* message;
  };
  const row rows[] = {
      {{}, ".gif", "the picture's type follows its suffix: .svg, .png or .pdf"},
      {{}, ".svg.txt", "the picture's type follows its suffix: .svg, .png or .pdf"},
      {{}, "", "the picture's type follows its suffix: .svg, .png or .pdf"},
      {{"--width", "479"}, ".svg", "--width needs a whole number of pixels from 480 to 4000, not '479'"},
      {{"--width", "4001"}, ".svg", "--width needs a whole number of pixels from 480 to 4000, not '4001'"},
      {{"--height", "319"}, ".svg", "--height needs a whole number of pixels from 320 to 4000, not '319'"},
      {{"--height", "500px"}, ".svg", "--height needs a whole number of pixels from 320 to 4000"},
      {{"--format", "csv"}, ".svg", "--format is for the values"},
  };
  for (const row& r : rows) {
    const std::string path = picture_path(r.suffix);
    for (const char* command : {"plot", "rl-dist"}) {
      std::vector<std::string> args = std::string(command) == "plot"
                                          ? std::vector<std::string>{"plot", "--design", "0.1:3", "--shifts", "0"}
                                          : std::vector<std::string>{"rl-dist", "1", "0.1", "3"};
      args.insert(args.end(), r.args.begin(), r.args.end());
      args.insert(args.end(), {"-o", path});
      const auto out = run_cli(args);
      EXPECT_EQ(out.status, 2) << command << " " << r.suffix << " " << out.err;
      EXPECT_NE(out.err.find(r.message), std::string::npos) << out.err;
      EXPECT_FALSE(exists(path)) << path;
    }
  }
  if (!cli::picture_renderer_built()) {
    for (const char* suffix : {".png", ".pdf"}) {
      const std::string path = picture_path(suffix);
      const auto out = run_cli({"plot", "--design", "0.1:3", "--shifts", "0", "-o", path});
      EXPECT_EQ(out.status, 2);
      EXPECT_NE(out.err.find("this build writes SVG only"), std::string::npos) << out.err;
      EXPECT_FALSE(exists(path));
    }
  }
  // More curves than the legend has room for at this size.
  std::string many;
  for (int i = 0; i < 60; ++i) {
    char design[32];
    std::snprintf(design, sizeof design, "%s0.1:%.2f", i == 0 ? "" : ",", 2.0 + 0.01 * i);
    many += design;
  }
  const std::string path = picture_path(".svg");
  const auto crowded =
      run_cli({"plot", "--design", many, "--shifts", "0", "--width", "480", "--height", "320", "-o", path});
  EXPECT_EQ(crowded.status, 2);
  EXPECT_NE(crowded.err.find("give a larger --width or --height, or fewer designs"), std::string::npos) << crowded.err;
  EXPECT_FALSE(exists(path));
  const auto wide =
      run_cli({"plot", "--design", many, "--shifts", "0", "--width", "1600", "--height", "800", "-o", "-"});
  EXPECT_EQ(wide.status, 0) << wide.err;
  // rl-dist: the picture options with -o only, and not with --quantile.
  const auto no_output = run_cli({"rl-dist", "1", "0.1", "3", "--title", "x"});
  EXPECT_EQ(no_output.status, 2);
  EXPECT_NE(no_output.err.find("--title, --width and --height shape the picture of -o FILE"), std::string::npos);
  const auto quantiles = run_cli({"rl-dist", "1", "0.1", "3", "--quantile", "0.5", "-o", "-"});
  EXPECT_EQ(quantiles.status, 2);
  EXPECT_NE(quantiles.err.find("does not go with --quantile"), std::string::npos) << quantiles.err;
}

// A tool whose renderer module is missing says so and writes nothing (its
// other pictures stay).
TEST(CliPlot, AMissingRendererIsAnError) {
  SKIP_WITHOUT_RENDERER();
  namespace fs = std::filesystem;
  const fs::path dir = test::temp_path("alone");
  fs::remove(dir);
  fs::create_directory(dir);
  const fs::path tool = dir / fs::path(ZBK_CLI_PATH).filename();
  fs::copy_file(ZBK_CLI_PATH, tool);
  const std::string png = (dir / "p.png").string(), svg = (dir / "p.svg").string();
  const auto refused = test::run_program(tool.string(), {"plot", "--design", "0.1:3", "--shifts", "0", "-o", png});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("the PNG and PDF renderer is not installed: no file at "), std::string::npos)
      << refused.err;
  EXPECT_FALSE(exists(png));
  const auto drawn = test::run_program(tool.string(), {"plot", "--design", "0.1:3", "--shifts", "0", "-o", svg});
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_TRUE(exists(svg));
  fs::remove_all(dir);
}

TEST(CliPlot, UsageAndOutputErrors) {
  const auto no_output = run_cli(with_module("plot", {"--design", "0.1:3"}));
  EXPECT_EQ(no_output.status, 2);
  EXPECT_NE(no_output.err.find("-o FILE is needed: FILE.svg, FILE.png or FILE.pdf"), std::string::npos)
      << no_output.err;
  const auto unwritable = run_cli(with_module("plot", {"--design", "0.1:3", "-o", "/nonexistent/dir/p.svg"}));
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("cannot write /nonexistent/dir/p.svg"), std::string::npos) << unwritable.err;
#ifndef _WIN32
  // A device (here a full one, by a name with the suffix) keeps what reached
  // it; the message says why the rest did not.
  const std::string full_name = picture_path(".svg");
  std::filesystem::create_symlink("/dev/full", full_name);
  const auto full = run_cli(with_module("plot", {"--design", "0.1:3", "--shifts", "0", "-o", full_name}));
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("cannot write " + full_name + ": No space left on device\n"), std::string::npos) << full.err;
  EXPECT_TRUE(std::filesystem::is_symlink(full_name));
  std::remove(full_name.c_str());
#endif
  const auto to_stdout = run_cli(with_module("plot", {"--design", "0.1:3", "--shifts", "0,1", "-o", "-"}));
  EXPECT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out.rfind("<?xml", 0), 0u);
  EXPECT_NE(to_stdout.out.find("λ = 0.1, k = 3"), std::string::npos);
  EXPECT_NE(to_stdout.out.find("average run length (log scale)"), std::string::npos);
}

// The title as given, in text that is well-formed UTF-8 and XML whatever
// bytes it holds; the subtitle says where the values come from in words,
// never where the module lies on the machine that drew the picture.
TEST(CliPlot, TitleEscapedAndNoPathInTheSubtitle) {
  const auto titled = run_cli(with_module(
      "plot", {"--design", "0.1:3", "--shifts", "0,1", "--title", "a<b & \"c\" 'd' \x01\xff λ", "-o", "-"}));
  EXPECT_EQ(titled.status, 0) << titled.err;
  EXPECT_NE(titled.out.find(">a&lt;b &amp; &quot;c&quot; &apos;d&apos; \xEF\xBF\xBD\xEF\xBF\xBD λ</text>"),
            std::string::npos)
      << titled.out;
  const auto accurate = run_cli(with_module("plot", {"--design", "0.1:3", "--shifts", "0,1", "-o", "-"}));
  EXPECT_NE(accurate.out.find(">accurate engine, accuracy 1e-10</text>"), std::string::npos) << accurate.out;
  EXPECT_NE(accurate.out.find(">Average run length of EWMA charts</text>"), std::string::npos);

  const std::vector<std::string> args = {"--design", "0.1:3", "--shifts", "0,1", "--rule", "24", "-o", "-"};
  const auto plain = run_cli(with_module("plot", args));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find(">24-node rule (EWMAARL)</text>"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find(ZBK_MODULE_PATH), std::string::npos);
  EXPECT_EQ(plain.out.find(test::MODULE_FILE_NAME), std::string::npos);
#ifndef _WIN32
  // A module file under an odd name in an odd folder: neither shows.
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
  EXPECT_NE(picture.out.find(">24-node rule (EWMAARL)</text>"), std::string::npos) << picture.out;
  EXPECT_EQ(picture.out.find(dir.filename().string()), std::string::npos);
  EXPECT_EQ(picture.out.find("&lt;&amp;"), std::string::npos);
  fs::remove_all(dir);
#endif
}

// rl-dist -o: P(RL <= n) against n, the curve through the values that the
// text output prints, a line at the ARL; PNG at the size asked for.
TEST(CliPlot, RunLengthDistributionPicture) {
  const auto text = run_cli({"rl-dist", "1", "0.1", "2.7", "--upto", "40"});
  ASSERT_EQ(text.status, 0) << text.err;
  const auto svg = run_cli({"rl-dist", "1", "0.1", "2.7", "--upto", "40", "--title", "Shift 1 <σ>", "-o", "-"});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_NE(svg.out.find(">Shift 1 &lt;σ&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.out.find("EWMA two-sided, zero state; δ = 1, λ = 0.1, k = 2.7; probabilities accurate to "), std::string::npos)
      << svg.out;
  // The frame, and the curve's points: n = 1 .. 40 over x 0..40, P over y 0..1.
  std::smatch frame, line, arl;
  ASSERT_TRUE(std::regex_search(svg.out, frame,
                                std::regex("class=\"frame\" x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" "
                                           "height=\"([0-9.]+)\"")));
  const double left = std::stod(frame[1]), top = std::stod(frame[2]), width = std::stod(frame[3]),
               height = std::stod(frame[4]);
  ASSERT_TRUE(std::regex_search(svg.out, line, std::regex("<polyline [^>]*points=\"([^\"]*)\"")));
  std::vector<std::pair<double, double>> points;
  const std::string p = line[1].str();
  const std::regex point("([0-9.]+),([0-9.]+)");
  for (auto it = std::sregex_iterator(p.begin(), p.end(), point); it != std::sregex_iterator(); ++it) {
    points.emplace_back(((std::stod((*it)[1]) - left) / width) * 40.0, 1.0 - (std::stod((*it)[2]) - top) / height);
  }
  ASSERT_EQ(points.size(), 40u);
  size_t at = text.out.find("\n1 ");
  for (int n = 1; n <= 40; ++n) {
    ASSERT_NE(at, std::string::npos) << n;
    const double below = std::strtod(text.out.c_str() + at + 1 + std::to_string(n).size(), nullptr);
    EXPECT_NEAR(points[n - 1].first, n, 0.01) << n;
    EXPECT_NEAR(points[n - 1].second, below, 1e-4) << n;
    at = text.out.find('\n', at + 1);
  }
  ASSERT_TRUE(std::regex_search(text.out, arl, std::regex("# ARL ([0-9.]+)")));
  EXPECT_NE(svg.out.find(">ARL = " + cli::significant_text(std::stod(arl[1]), 6) + "</text>"), std::string::npos);
  SKIP_WITHOUT_RENDERER();
  const std::string png = picture_path(".png");
  const auto r =
      run_cli({"rl-dist", "0", "0.1", "2.7", "--upto", "2000", "--width", "900", "--height", "600", "-o", png});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const std::string bytes = test::read_file(png);
  std::remove(png.c_str());
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(static_cast<unsigned char>(bytes[18]) << 8 | static_cast<unsigned char>(bytes[19]), 900);
  EXPECT_EQ(static_cast<unsigned char>(bytes[22]) << 8 | static_cast<unsigned char>(bytes[23]), 600);
}

}  // namespace
}  // namespace zbk
