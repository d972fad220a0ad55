#include "host/cli/svg_plot.h"

#include "host/cli/number_text.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace zbk::cli {

namespace {

constexpr double TICK_MANTISSAS[3] = {1.0, 2.0, 5.0};

// The tick of index i of the sequence 1, 2, 5, 10, ... (i >= 0).
double tick(int i) { return TICK_MANTISSAS[i % 3] * std::pow(10.0, i / 3); }

// The index of the largest tick not above x.
int tick_index_below(double x) {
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

std::string tick_label(double v) { return significant_text(v, 10); }

// A step of 1, 2, 2.5 or 5 times a power of ten giving at most 10 intervals.
double shift_step(double span) {
  const double base = std::pow(10.0, std::floor(std::log10(span / 10.0)));
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    if (span / (m * base) <= 10.0 + 1e-9) return m * base;
  }
  return 10.0 * base;
}

// The families on the plot for its title: "EWMA", "EWMA, CUSUM and
// Shewhart".
std::string families(const profile_grid& g) {
  std::vector<chart_family> seen;
  for (const any_chart& c : g.charts) {
    bool known = false;
    for (chart_family f : seen) known = known || f == c.family;
    if (!known) seen.push_back(c.family);
  }
  if (seen.empty()) return "EWMA";
  std::string words;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (i > 0) words += i + 1 == seen.size() ? " and " : ", ";
    words += family_title(seen[i]);
  }
  return words;
}

// A comparison's curves differ in dash pattern as well as in colour (a
// picture printed in grey keeps them apart); the EWMA profile's are solid.
std::string dash_attribute(const profile_grid& g, size_t i) {
  if (g.ewma_only || i % SVG_DASH_COUNT == 0) return "";
  return std::string(" stroke-dasharray=\"") + SVG_DASHES[i % SVG_DASH_COUNT] + "\"";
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
    char value[64];
    std::snprintf(value, sizeof value, "%s%s = %.*g", i == 0 ? "" : ", ", t.parameters[i].symbol, compared ? 4 : 6,
                  parameter_value(c, i));
    label += value;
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

}  // namespace

double tick_at_or_below(double x) { return tick(tick_index_below(x)); }

double tick_at_or_above(double x) {
  const int i = tick_index_below(x);
  return tick(i) >= x ? tick(i) : tick(i + 1);
}

void write_profile_svg(FILE* out, const profile_grid& g, const char* subtitle) {
  double lo_shift = g.shifts.front(), hi_shift = g.shifts.front();
  for (double s : g.shifts) {
    if (s < lo_shift) lo_shift = s;
    if (s > hi_shift) hi_shift = s;
  }
  if (!(hi_shift > lo_shift)) hi_shift = lo_shift + 1.0;
  double lo_value = 0.0, hi_value = 0.0;
  bool any = false;
  for (const arl_cell& c : g.cells) {
    if (!c.ok) continue;
    if (!any || c.arl < lo_value) lo_value = c.arl;
    if (!any || c.arl > hi_value) hi_value = c.arl;
    any = true;
  }
  if (!any) lo_value = hi_value = 1.0;
  const int lo_index = tick_index_below(lo_value < 1.0 ? 1.0 : lo_value);
  int hi_index = tick_index_below(hi_value);
  if (tick(hi_index) < hi_value) ++hi_index;
  if (hi_index == lo_index) ++hi_index;
  const double log_lo = std::log10(tick(lo_index)), log_hi = std::log10(tick(hi_index));

  const double left = SVG_PLOT_LEFT, right = SVG_PLOT_RIGHT, top = SVG_PLOT_TOP, bottom = SVG_PLOT_BOTTOM;
  const auto x_of = [&](double s) { return left + (s - lo_shift) / (hi_shift - lo_shift) * (right - left); };
  const auto y_of = [&](double v) { return bottom - (std::log10(v) - log_lo) / (log_hi - log_lo) * (bottom - top); };

  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
               "font-family=\"sans-serif\" font-size=\"13\">\n"
               "<rect x=\"0\" y=\"0\" width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n",
               SVG_WIDTH, SVG_HEIGHT, SVG_WIDTH, SVG_HEIGHT, SVG_WIDTH, SVG_HEIGHT);
  std::fprintf(
      out, "<text x=\"%g\" y=\"22\" text-anchor=\"middle\" font-size=\"15\">Average run length of %s charts</text>\n",
      (left + right) / 2, families(g).c_str());
  std::fprintf(out, "<text x=\"%g\" y=\"40\" text-anchor=\"middle\" font-size=\"11\" fill=\"#555555\">%s</text>\n",
               (left + right) / 2, escaped(subtitle).c_str());

  // Run-length ticks: every 1, 2, 5 over at most four decades, otherwise the
  // powers of ten only.
  const bool all_ticks = hi_index - lo_index <= 12;
  std::fputs("<g stroke=\"#dddddd\" stroke-width=\"1\">\n", out);
  for (int i = lo_index; i <= hi_index; ++i) {
    if (!all_ticks && i % 3 != 0) continue;
    std::fprintf(out, "<line x1=\"%g\" y1=\"%.2f\" x2=\"%g\" y2=\"%.2f\"/>\n", left, y_of(tick(i)), right,
                 y_of(tick(i)));
  }
  const double step = shift_step(hi_shift - lo_shift);
  const double first = std::ceil(lo_shift / step - 1e-9) * step;
  std::vector<double> shift_ticks;
  for (int i = 0;; ++i) {
    const double s = first + i * step;
    if (s > hi_shift + 1e-9 * step) break;
    shift_ticks.push_back(s);
    std::fprintf(out, "<line x1=\"%.2f\" y1=\"%g\" x2=\"%.2f\" y2=\"%g\"/>\n", x_of(s), top, x_of(s), bottom);
  }
  std::fputs("</g>\n", out);
  std::fprintf(out, "<rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" fill=\"none\" stroke=\"#000000\"/>\n", left,
               top, right - left, bottom - top);
  std::fputs("<g text-anchor=\"end\">\n", out);
  for (int i = lo_index; i <= hi_index; ++i) {
    if (!all_ticks && i % 3 != 0) continue;
    std::fprintf(out, "<text x=\"%g\" y=\"%.2f\">%s</text>\n", left - 6, y_of(tick(i)) + 4,
                 tick_label(tick(i)).c_str());
  }
  std::fputs("</g>\n<g text-anchor=\"middle\">\n", out);
  for (double s : shift_ticks) {
    std::fprintf(out, "<text x=\"%.2f\" y=\"%g\">%s</text>\n", x_of(s), bottom + 18, tick_label(s).c_str());
  }
  std::fputs("</g>\n", out);
  std::fprintf(out, "<text x=\"%g\" y=\"%g\" text-anchor=\"middle\">shift of the mean δ (standard deviations)</text>\n",
               (left + right) / 2, bottom + 45);
  std::fprintf(out,
               "<text x=\"22\" y=\"%g\" text-anchor=\"middle\" transform=\"rotate(-90 22 %g)\">average run length "
               "(log scale)</text>\n",
               (top + bottom) / 2, (top + bottom) / 2);

  // The curves, then the legend.
  for (size_t i = 0; i < g.charts.size(); ++i) {
    const char* colour = SVG_COLOURS[i % SVG_COLOUR_COUNT];
    const std::string dash = dash_attribute(g, i);
    std::string points;
    const auto flush = [&] {
      if (!points.empty()) {
        std::fprintf(out, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"2\"%s points=\"%s\"/>\n", colour,
                     dash.c_str(), points.c_str());
      }
      points.clear();
    };
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      if (!c.ok) {
        flush();
        continue;
      }
      char p[64];
      std::snprintf(p, sizeof p, "%s%.2f,%.2f", points.empty() ? "" : " ", x_of(g.shifts[j]), y_of(c.arl));
      points += p;
    }
    flush();
    std::fprintf(out, "<g fill=\"%s\">\n", colour);
    for (size_t j = 0; j < g.shifts.size(); ++j) {
      const arl_cell& c = g.at(i, j);
      if (c.ok) std::fprintf(out, "<circle cx=\"%.2f\" cy=\"%.2f\" r=\"3\"/>\n", x_of(g.shifts[j]), y_of(c.arl));
    }
    std::fputs("</g>\n", out);
  }
  const double legend_x = right + 20;
  for (size_t i = 0; i < g.charts.size(); ++i) {
    const double y = top + 10 + (g.ewma_only ? 22.0 : 46.0) * static_cast<double>(i);
    const std::string size = g.ewma_only ? "" : " font-size=\"11\"";
    std::fprintf(out,
                 "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2=\"%g\" stroke=\"%s\" stroke-width=\"2\"%s/>"
                 "<text x=\"%g\" y=\"%g\"%s>%s</text>\n",
                 legend_x, y, legend_x + 24, y, SVG_COLOURS[i % SVG_COLOUR_COUNT], dash_attribute(g, i).c_str(),
                 legend_x + 30, y + 4, size.c_str(), escaped(legend_label(g.charts[i], !g.ewma_only)).c_str());
    if (!g.ewma_only) {
      double line_y = y + 17;
      for (const std::string& line : legend_details(g.charts[i], g.in_control[i])) {
        std::fprintf(out, "<text x=\"%g\" y=\"%g\" font-size=\"10\" fill=\"#555555\">%s</text>\n", legend_x + 30,
                     line_y, escaped(line).c_str());
        line_y += 12;
      }
    }
  }
  std::fputs("</svg>\n", out);
}

}  // namespace zbk::cli
