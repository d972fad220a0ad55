// A chart as the tool sees it: its family and the family's record
// (charts/ewma.h, charts/cusum.h, charts/shewhart.h), read once from the
// command line and handed whole to the evaluator, the design searches, the
// profile and its writers.
//
// Every family has one parameter a design solves for, the one that sets
// the in-control run length (EWMA: the limit width k; CUSUM: the decision
// interval h; Shewhart: the limit c), and most have one a design may
// optimise for a shift (EWMA: the weight lambda; CUSUM: the reference value
// k). Generic code names them through chart_parameter and never by their
// letters; only the family's own reading and printing do.
#pragma once

#include <cstdint>
#include <string>

#include "charts/cusum.h"
#include "charts/ewma.h"
#include "charts/shewhart.h"
#include "ewma/run_length.h"

namespace zbk::cli {

enum class chart_family { EWMA, CUSUM, SHEWHART };

struct chart_spec {
  chart_family family = chart_family::EWMA;
  ewma_chart ewma;
  cusum_chart cusum;
  shewhart_chart shewhart;
};

// f(record) with the chart's record (ewma_chart, cusum_chart or
// shewhart_chart): generic code calls the families' overloaded free
// functions through it.
template <class F>
decltype(auto) visit_record(const chart_spec& c, F&& f) {
  switch (c.family) {
    case chart_family::CUSUM: return f(c.cusum);
    case chart_family::SHEWHART: return f(c.shewhart);
    case chart_family::EWMA: break;
  }
  return f(c.ewma);
}

// "ewma", "cusum", "shewhart": what --chart takes.
const char* family_option_word(chart_family f);
// "EWMA", "CUSUM", "Shewhart": the family's name in a heading.
const char* family_title(chart_family f);
// `take` for --chart (`target` a chart_family*).
bool take_family(const char* value, void* target);
inline constexpr const char* FAMILY_NEEDS = "ewma, cusum or shewhart";

// A parameter of a family: its name in messages and headings ("k", "h",
// "c", "lambda"), its domain, where a search starts and how the logarithm
// of the in-control run length grows with it (log ARL about as value^growth
// once it is large: the bracket's step to the predicted root uses it).
struct chart_parameter {
  const char* name = nullptr;  // null: the family has no such parameter
  double lo = 0.0;
  double hi = 0.0;
  double start = 0.0;
  double growth = 2.0;
};

// The parameter a design solves for an in-control run length.
chart_parameter solved_parameter(chart_family f);
double solved_value(const chart_spec& c);
void set_solved(chart_spec& c, double value);

// Where a search for the solved parameter with an in-control run length of
// about `arl0` starts: the family's start (chart_parameter), for CUSUM from
// Siegmund's approximation of the one-sided in-control ARL,
//   ARL0 ~ (exp(2 k b) - 2 k b - 1) / (2 k^2),  b = h + 1.166,
// so that a large reference value (where h = 4 has a run length beyond any
// double) starts near its root (two-sided: at 2 arl0).
double search_start(const chart_spec& c, double arl0);

// The parameter a design may optimise for a shift (name null for Shewhart).
chart_parameter optimised_parameter(chart_family f);
double optimised_value(const chart_spec& c);
void set_optimised(chart_spec& c, double value);

// The in-control run length the solved parameter cannot reach, however
// large: a Shewhart chart with rule 4 signals eight points in a row on one
// side of the centre line on average every 2^8 - 1 = 255 points in control,
// whatever c; infinity for every other chart. `why` says so in words.
double in_control_ceiling(const chart_spec& c, std::string* why);

// The sides of the chart (CHART_*), whatever its family (Shewhart: two).
int32_t chart_sided(const chart_spec& c);
// A head start or the steady state: a start other than the zero state.
bool chart_has_start(const chart_spec& c);

// The EWMA record as the run-length library's options (ewma/run_length.h).
ewma_chart_options ewma_options(const ewma_chart& e);

// True for the chart the host's EWMAARL computes: the two-sided zero-state
// EWMA chart (a barrier plays no part in it).
bool is_module_chart(const chart_spec& c);

// The chart's shape in words, without its parameters: "two-sided, zero
// state", "upper, barrier -0.5, head start 1", "rules 1234", ...
std::string shape_words(const chart_spec& c);

// The chart's parameters for a label: "lambda=0.1 k=2.8", "k=0.5 h=4",
// "c=3" (10 significant digits).
std::string parameter_words(const chart_spec& c);

// The rules of a Shewhart chart as their digits ("1234", "23").
std::string rule_digits(uint32_t rules);

// The whole chart in words for a comparison: "EWMA two-sided, lambda=0.1
// k=2.8", "CUSUM upper, k=0.5 h=4", "Shewhart rules 1234, c=3".
std::string chart_title(const chart_spec& c);

}  // namespace zbk::cli
