#include "host/cli/svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "host/cli/number_text.h"

namespace zbk::cli {

namespace {

constexpr double TICK_MANTISSAS[3] = {1.0, 2.0, 5.0};

// The tick of index i of the sequence 1, 2, 5, 10, ... (i >= 0).
double tick(int i) { return TICK_MANTISSAS[i % 3] * std::pow(10.0, i / 3); }

// The index of the largest tick not above x.
int tick_index_below(double x) {
  // Starting at index 0 means that an x below 1 also yields 0, the tick 1. For x = 30 the ticks 2,
  // 5, 10 and 20 pass and 50 stops the loop, leaving index 4.
  int i = 0;
  while (tick(i + 1) <= x) ++i;
  return i;
}

// Text for SVG: well-formed UTF-8 without the control characters XML
// refuses (replaced_text), with the characters that markup gives a meaning
// to escaped.
std::string escaped(std::string_view s) {
  std::string out;
  for (char c : replaced_text(s)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// printf onto the end of `out` (a C variadic function for the compiler's
// check of each format against its arguments).
// NOLINTNEXTLINE(cert-dcl50-cpp)
__attribute__((format(printf, 2, 3))) void appendf(std::string& out, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // (va_start has just initialised args: the analyzer's valist check loses
  // track of it here.)
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof buffer) {
    out.append(buffer, static_cast<size_t>(n));
    return;
  }
  std::string longer(static_cast<size_t>(n) + 1, '\0');
  va_start(args, format);
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  std::vsnprintf(longer.data(), longer.size(), format, args);
  va_end(args);
  out.append(longer.data(), static_cast<size_t>(n));
}

// A step of 1, 2, 2.5 or 5 times a power of ten giving at most
// `intervals` intervals over `span`.
double nice_step(double span, int intervals) {
  const double base = std::pow(10.0, std::floor(std::log10(span / intervals)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (span / (m * base) <= intervals + 1e-9) return m * base;
  }
  return 10.0 * base;
}

constexpr const char* SUPERSCRIPT_DIGITS[10] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};

// The families on the plot for its title: "EWMA", "EWMA, CUSUM and
// Shewhart".
std::string families(const profile_grid& g) {
  std::vector<chart_family> seen;
  for (const any_chart& c : g.charts) {
    if (std::find(seen.begin(), seen.end(), c.family) == seen.end()) seen.push_back(c.family);
  }
  if (seen.empty()) return "EWMA";
  std::string words;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (i > 0) words += i + 1 == seen.size() ? " and " : ", ";
    words += family_title(seen[i]);
  }
  return words;
}

// The legend's name of a design, "λ = L, k = K"; in a comparison the
// chart's family and parameters to 4 digits, "EWMA λ = L, k = K", "CUSUM
// k = K, h = H", "Shewhart 1234, c = C".
std::string legend_label(const any_chart& c, bool compared) {
  const family_traits& t = traits_of(c.family);
  std::string label;
  if (compared) {
    label = std::string(family_title(c.family)) + " ";
    const std::string rules = chart_rules_text(c);
    if (!rules.empty()) label += rules + ", ";
  }
  for (size_t i = 0; i < t.parameter_count; ++i) {
    appendf(label, "%s%s = %.*g", i == 0 ? "" : ", ", t.parameters[i].symbol, compared ? 4 : 6, parameter_value(c, i));
  }
  return label;
}

// A comparison's further legend lines: the sides and a start other than the
// zero state (the Shewhart rules stand in the first line), then ARL0.
std::vector<std::string> legend_details(const any_chart& c, const arl_cell& arl0) {
  std::string words;
  const int32_t sided = chart_sided(c);
  if (traits_of(c.family).has_sides)
    words = sided == CHART_UPPER ? "upper" : sided == CHART_LOWER ? "lower" : "two-sided";
  double barrier = 0.0;
  if (chart_barrier(c, &barrier)) words += ", barrier " + significant_text(barrier, 4);
  const double head_start = chart_head_start(c);
  const bool steady = chart_steady_state(c);
  if (head_start != 0.0) words += ", head start " + significant_text(head_start, 4);
  if (steady) words += words.empty() ? "steady state" : ", steady state";
  std::vector<std::string> lines;
  if (!words.empty()) lines.push_back(words);
  if (arl0.ok) lines.push_back("ARL₀ = " + significant_text(arl0.arl, 6));
  return lines;
}

// An axis in pixels: its range, and where a value lies.
struct axis_map {
  bool log = false;
  double lo = 0.0, hi = 1.0;       // the values at the ends (ticks of the log axis)
  int lo_index = 0, hi_index = 1;  // log: the ticks at the ends
  double from = 0.0, to = 1.0;     // the pixels of lo and hi
  double at(double v) const {
    const double t = log ? (std::log10(v) - std::log10(lo)) / (std::log10(hi) - std::log10(lo)) : (v - lo) / (hi - lo);
    return from + t * (to - from);
  }
};

// The range of an axis over the values `of` of every series (and a
// reference line), as the header says.
axis_map axis_over(const plot_axis& a, const plot_figure& f, bool of_x, double from, double to) {
  axis_map m;
  m.log = a.log;
  m.from = from;
  m.to = to;
  double lo = 0.0, hi = 0.0;
  bool any = false;
  const auto see = [&](double v) {
    if (!std::isfinite(v) || (a.log && !(v > 0.0))) return;
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  };
  for (const plot_series& s : f.series) {
    for (double v : of_x ? s.x : s.y) see(v);
  }
  see(of_x ? f.x_reference.at : f.y_reference.at);
  if (a.fixed) {
    lo = a.lo;
    hi = a.hi;
    any = true;
  }
  if (a.log) {
    if (!any) lo = hi = 1.0;
    m.lo_index = tick_index_below(lo < 1.0 ? 1.0 : lo);
    m.hi_index = tick_index_below(hi);
    if (tick(m.hi_index) < hi) ++m.hi_index;
    if (m.hi_index == m.lo_index) ++m.hi_index;
    m.lo = tick(m.lo_index);
    m.hi = tick(m.hi_index);
    return m;
  }
  if (!any) {
    lo = 0.0;
    hi = 1.0;
  }
  if (!(hi > lo)) hi = lo + 1.0;
  m.lo = lo;
  m.hi = hi;
  return m;
}

// An axis tick: its value, whether it is labelled, and a major grid line.
struct axis_tick {
  double value;
  bool labelled;
  bool major;
};

// The ticks of an axis `length` pixels long that keeps labels `room`
// pixels apart. A log axis labels 1, 2, 5 in each decade where they have
// the room, otherwise the powers of ten (every second, third, ... where a
// decade is shorter still), with unlabelled grid lines at 2 and 5 while
// they stay apart; a linear axis steps by 1, 2, 2.5 or 5 times a power of
// ten, at most 10 steps.
std::vector<axis_tick> axis_ticks(const axis_map& m, double length, double room) {
  std::vector<axis_tick> ticks;
  if (m.log) {
    const double decade = length / (std::log10(m.hi) - std::log10(m.lo));
    const bool all = decade * std::log10(2.0) >= room;
    const bool minor = decade * std::log10(2.0) >= 4.0;
    const int every = decade >= room ? 1 : static_cast<int>(std::ceil(room / decade));
    for (int i = m.lo_index; i <= m.hi_index; ++i) {
      const bool power = i % 3 == 0;
      if (!power && !minor) continue;
      const bool labelled = all || (power && (i / 3) % every == 0);
      ticks.push_back({tick(i), labelled, power || all});
    }
    return ticks;
  }
  const int intervals = std::clamp(static_cast<int>(length / room), 2, 10);
  const double step = nice_step(m.hi - m.lo, intervals);
  const double first = std::ceil(m.lo / step - 1e-9) * step;
  for (int i = 0;; ++i) {
    double v = first + i * step;
    if (v > m.hi + 1e-9 * step) break;
    if (std::fabs(v) < 1e-9 * step) v = 0.0;
    ticks.push_back({v, true, true});
  }
  return ticks;
}

// Where a line of text centred on `centre` stands so that it stays on a
// picture `width` wide: its characters taken as `char_px` wide each (about
// the average of a sans-serif face).
double centred_x(double centre, std::string_view text, double char_px, int width) {
  size_t chars = 0;
  for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  const double half = static_cast<double>(chars) * char_px / 2, middle = width / 2.0;
  return std::clamp(centre, std::min(half + 8.0, middle), std::max(width - half - 8.0, middle));
}

void append_marker(std::string& out, int marker, const char* colour, double x, double y) {
  appendf(out, "<use href=\"#marker-%d\" x=\"%.2f\" y=\"%.2f\" fill=\"%s\"/>\n", marker, x, y, colour);
}

std::string dash_attribute(const plot_style& s) {
  return s.dash[0] == '\0' ? "" : std::string(" stroke-dasharray=\"") + s.dash + "\"";
}

}  // namespace

plot_style plot_style_of(size_t series) {
  return {PLOT_COLOURS[series % PLOT_COLOUR_COUNT], PLOT_DASHES[series % PLOT_DASH_COUNT],
          static_cast<int>(series % PLOT_MARKER_COUNT)};
}

double tick_at_or_below(double x) { return tick(tick_index_below(x)); }

double tick_at_or_above(double x) {
  // An x that is itself a tick is returned as it is: 5 gives 5, while 6 gives 10.
  const int i = tick_index_below(x);
  return tick(i) >= x ? tick(i) : tick(i + 1);
}

std::string axis_number_text(double v) {
  if (std::fabs(v) < 1e4) return significant_text(v, 10);
  int e = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  double mantissa = v / std::pow(10.0, e);
  if (std::fabs(mantissa) >= 10.0 - 1e-9) {
    mantissa /= 10.0;
    ++e;
  }
  std::string text;
  const std::string m = significant_text(mantissa, 6);
  if (m != "1") text = m + "×";
  text += "10";
  for (char digit : std::to_string(e)) text += SUPERSCRIPT_DIGITS[digit - '0'];
  return text;
}

namespace {

// The width of `text` at `font_size` pixels, generously estimated: every
// code point (a UTF-8 lead byte) 0.6 of the font size.
double text_width(const std::string& text, double font_size) {
  size_t points = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++points;
  }
  return 0.6 * font_size * static_cast<double>(points);
}

// A legend column: the line and marker (44 pixels), the longest label or
// detail line, and a gap.
double legend_column_width(const plot_figure& f) {
  double widest = 0.0;
  for (const plot_series& s : f.series) {
    widest = std::max(widest, text_width(s.label, f.detailed_legend ? 11.0 : 13.0));
    for (const std::string& line : s.details) widest = std::max(widest, text_width(line, 10.0));
  }
  return std::max(static_cast<double>(PLOT_LEGEND_COLUMN), std::ceil(44.0 + widest + 12.0));
}

}  // namespace

bool plot_layout(const plot_figure& f, plot_frame* frame, std::string& why) {
  frame->left = PLOT_LEFT;
  frame->top = PLOT_TOP;
  frame->bottom = f.height - PLOT_BOTTOM_MARGIN;
  frame->legend_columns = 0;
  frame->legend_rows = 0;
  if (!f.legend || f.series.empty()) {
    frame->right = f.width - 30;
  } else {
    const int entry = f.detailed_legend ? 46 : 22, tail = f.detailed_legend ? 34 : 6;
    const int rows = std::max(1, (f.height - 10 - tail - (PLOT_TOP + 10)) / entry + 1);
    const auto columns =
        static_cast<int>((f.series.size() + static_cast<size_t>(rows) - 1) / static_cast<size_t>(rows));
    frame->legend_rows = rows;
    frame->legend_columns = columns;
    frame->legend_column = legend_column_width(f);
    frame->right = static_cast<double>(f.width) - 20.0 - frame->legend_column * columns;
  }
  if (frame->right - frame->left < PLOT_MIN_AREA_WIDTH) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "the legend of %zu curve%s takes %d column%s of %.0f pixels and leaves the plot %.0f pixels wide (it "
                  "needs %d): give a larger --width or --height, or fewer designs",
                  f.series.size(), f.series.size() == 1 ? "" : "s", frame->legend_columns,
                  frame->legend_columns == 1 ? "" : "s", frame->legend_column, std::max(0.0, frame->right - frame->left),
                  PLOT_MIN_AREA_WIDTH);
    why = text;
    return false;
  }
  return true;
}

std::string svg_picture(const plot_figure& f) {
  plot_frame fr;
  std::string why;
  (void)plot_layout(f, &fr, why);
  const double left = fr.left, right = fr.right, top = fr.top, bottom = fr.bottom;
  const axis_map xm = axis_over(f.x, f, true, left, right);
  const axis_map ym = axis_over(f.y, f, false, bottom, top);

  std::string out;
  appendf(out,
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
          "font-family=\"sans-serif\" font-size=\"13\">\n",
          f.width, f.height, f.width, f.height);
  out += "<defs>\n";
  for (int i = 0; i < PLOT_MARKER_COUNT; ++i) appendf(out, "<path id=\"marker-%d\" d=\"%s\"/>\n", i, PLOT_MARKERS[i]);
  out += "</defs>\n";
  appendf(out, "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", f.width, f.height);
  appendf(out, "<text class=\"title\" x=\"%.1f\" y=\"22\" text-anchor=\"middle\" font-size=\"15\">",
          centred_x((left + right) / 2, f.title, 8.0, f.width));
  out += escaped(f.title) + "</text>\n";
  appendf(out, "<text class=\"subtitle\" x=\"%.1f\" y=\"40\" text-anchor=\"middle\" font-size=\"11\" fill=\"#555555\">",
          centred_x((left + right) / 2, f.subtitle, 6.0, f.width));
  out += escaped(f.subtitle) + "</text>\n";

  // The grid, the frame and the tick labels.
  const std::vector<axis_tick> y_ticks = axis_ticks(ym, bottom - top, 16.0);
  const std::vector<axis_tick> x_ticks = axis_ticks(xm, right - left, 60.0);
  out += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
  for (const axis_tick& t : y_ticks) {
    appendf(out, "<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\"%s/>\n", left, ym.at(t.value), right, ym.at(t.value),
            t.major ? "" : " stroke=\"#eeeeee\"");
  }
  for (const axis_tick& t : x_ticks) {
    appendf(out, "<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\"/>\n", xm.at(t.value), top, xm.at(t.value), bottom);
  }
  out += "</g>\n";
  appendf(out,
          "<rect class=\"frame\" x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" stroke=\"#000000\"/>\n",
          left, top, right - left, bottom - top);
  out += "<g class=\"y-ticks\" text-anchor=\"end\">\n";
  for (const axis_tick& t : y_ticks) {
    if (!t.labelled) continue;
    appendf(out, "<text x=\"%g\" y=\"%.2f\">%s</text>\n", left - 6, ym.at(t.value) + 4,
            axis_number_text(t.value).c_str());
  }
  out += "</g>\n<g class=\"x-ticks\" text-anchor=\"middle\">\n";
  for (const axis_tick& t : x_ticks) {
    appendf(out, "<text x=\"%.2f\" y=\"%g\">%s</text>\n", xm.at(t.value), bottom + 18,
            axis_number_text(t.value).c_str());
  }
  out += "</g>\n";
  appendf(out, "<text x=\"%g\" y=\"%g\" text-anchor=\"middle\">", (left + right) / 2, bottom + 45);
  out += escaped(f.x.label) + "</text>\n";
  appendf(out, "<text x=\"22\" y=\"%g\" text-anchor=\"middle\" transform=\"rotate(-90 22 %g)\">", (top + bottom) / 2,
          (top + bottom) / 2);
  out += escaped(f.y.label) + "</text>\n";

  // The reference lines, under the curves; a label above its line, or below
  // it at the top of the plot area.
  if (f.y_reference.given()) {
    const double y = ym.at(f.y_reference.at);
    appendf(out,
            "<g class=\"reference\"><line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\" stroke=\"#444444\" "
            "stroke-width=\"1\"/><text x=\"%g\" y=\"%.2f\" text-anchor=\"end\" font-size=\"11\" fill=\"#444444\">",
            left, y, right, y, right - 6, y - top < 14.0 ? y + 13 : y - 5);
    out += escaped(f.y_reference.label) + "</text></g>\n";
  }
  if (f.x_reference.given()) {
    const double x = xm.at(f.x_reference.at);
    appendf(out,
            "<g class=\"reference\"><line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\" stroke=\"#444444\" "
            "stroke-width=\"1\"/><text x=\"%.2f\" y=\"%g\" font-size=\"11\" fill=\"#444444\">",
            x, top, x, bottom, x + 5, bottom - 8);
    out += escaped(f.x_reference.label) + "</text></g>\n";
  }

  // The curves, each a polyline for every run of values, and its markers.
  for (size_t i = 0; i < f.series.size(); ++i) {
    const plot_series& s = f.series[i];
    const plot_style style = plot_style_of(i);
    const std::string dash = dash_attribute(style);
    out += "<g class=\"series\">\n";
    std::string points;
    const auto flush = [&] {
      if (!points.empty()) {
        appendf(out, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\"%s points=\"", style.colour,
                dash.c_str());
        out += points + "\"/>\n";
      }
      points.clear();
    };
    const size_t n = std::min(s.x.size(), s.y.size());
    for (size_t j = 0; j < n; ++j) {
      if (!std::isfinite(s.y[j]) || (ym.log && !(s.y[j] > 0.0))) {
        flush();
        continue;
      }
      appendf(points, "%s%.2f,%.2f", points.empty() ? "" : " ", xm.at(s.x[j]), ym.at(s.y[j]));
    }
    flush();
    for (size_t j = 0; s.marker_stride > 0 && j < n; j += s.marker_stride) {
      if (!std::isfinite(s.y[j]) || (ym.log && !(s.y[j] > 0.0))) continue;
      append_marker(out, style.marker, style.colour, xm.at(s.x[j]), ym.at(s.y[j]));
    }
    out += "</g>\n";
  }

  // The legend: each entry its line, dash and marker, and its words.
  for (size_t i = 0; fr.legend_columns > 0 && i < f.series.size(); ++i) {
    const plot_series& s = f.series[i];
    const plot_style style = plot_style_of(i);
    const auto rows = static_cast<size_t>(fr.legend_rows);
    const size_t column = i / rows, row = i % rows;
    const double x = right + 20 + fr.legend_column * static_cast<double>(column);
    const double y = top + 10 + (f.detailed_legend ? 46.0 : 22.0) * static_cast<double>(row);
    appendf(out,
            "<g class=\"legend-entry\"><line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"%s\" "
            "stroke-width=\"2\"%s/>\n",
            x, y, x + 36, y, style.colour, dash_attribute(style).c_str());
    append_marker(out, style.marker, style.colour, x + 18, y);
    appendf(out, "<text x=\"%g\" y=\"%g\"%s>", x + 44, y + 4, f.detailed_legend ? " font-size=\"11\"" : "");
    out += escaped(s.label) + "</text>\n";
    double line_y = y + 17;
    for (const std::string& line : s.details) {
      appendf(out, "<text x=\"%g\" y=\"%g\" font-size=\"10\" fill=\"#555555\">", x + 44, line_y);
      out += escaped(line) + "</text>\n";
      line_y += 12;
    }
    out += "</g>\n";
  }
  out += "</svg>\n";
  return out;
}

double shared_in_control(const profile_grid& g, double given) {
  if (given > 0.0) return given;
  const double none = std::numeric_limits<double>::quiet_NaN();
  if (g.charts.empty()) return none;
  double lo = 0.0, hi = 0.0, sum = 0.0;
  for (size_t i = 0; i < g.charts.size(); ++i) {
    double v = none;
    if (i < g.in_control.size() && g.in_control[i].ok) {
      v = g.in_control[i].arl;
    } else {
      for (size_t j = 0; j < g.shifts.size(); ++j) {
        if (g.shifts[j] == 0.0 && g.at(i, j).ok) v = g.at(i, j).arl;
      }
    }
    if (!(v > 0.0) || !std::isfinite(v)) return none;
    lo = i == 0 ? v : std::min(lo, v);
    hi = i == 0 ? v : std::max(hi, v);
    sum += v;
  }
  if (hi > lo * (1.0 + 1e-3)) return none;
  return sum / static_cast<double>(g.charts.size());
}

plot_figure profile_figure(const profile_grid& g, const char* title, const std::string& subtitle, double arl0,
                           int width, int height) {
  plot_figure f;
  f.width = width;
  f.height = height;
  f.title = title != nullptr ? std::string(title) : "Average run length of " + families(g) + " charts";
  f.subtitle = subtitle;
  f.x.label = "shift of the mean δ (standard deviations)";
  f.y.label = "average run length (log scale)";
  f.y.log = true;
  f.detailed_legend = !g.ewma_only;
  for (size_t i = 0; i < g.charts.size(); ++i) {
    plot_series s;
    s.label = legend_label(g.charts[i], !g.ewma_only);
    if (!g.ewma_only) s.details = legend_details(g.charts[i], g.in_control[i]);
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      s.x.push_back(g.shifts[j]);
      s.y.push_back(c.ok ? c.arl : std::numeric_limits<double>::quiet_NaN());
    }
    f.series.push_back(std::move(s));
  }
  if (!std::isnan(arl0)) f.y_reference = {arl0, "ARL₀ = " + significant_text(arl0, 6)};
  return f;
}

plot_figure rl_dist_figure(const char* title, const std::string& subtitle, const double* below, int64_t upto,
                           double arl, int width, int height) {
  plot_figure f;
  f.width = width;
  f.height = height;
  f.title = title != nullptr ? title : "Run-length distribution";
  f.subtitle = subtitle;
  f.x = {"sample number n", false, true, 0.0, static_cast<double>(upto)};
  f.y = {"P(RL ≤ n): the chart has signalled by sample n", false, true, 0.0, 1.0};
  f.legend = false;
  // A curve of at most about 2000 points (the last always among them): more
  // would not show on the picture.
  plot_series s;
  s.label = "P(RL ≤ n)";
  const int64_t stride = (upto + 1999) / 2000;
  for (int64_t n = 1; n <= upto; n += stride) {
    s.x.push_back(static_cast<double>(n));
    s.y.push_back(below[n - 1]);
  }
  if (s.x.back() != static_cast<double>(upto)) {
    s.x.push_back(static_cast<double>(upto));
    s.y.push_back(below[upto - 1]);
  }
  s.marker_stride = s.x.size() <= 60 ? 1 : 0;
  f.series.push_back(std::move(s));
  if (std::isfinite(arl) && arl <= static_cast<double>(upto))
    f.x_reference = {arl, "ARL = " + significant_text(arl, 6)};
  return f;
}

}  // namespace zbk::cli
