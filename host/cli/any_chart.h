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
//
// A family is, for the tool, its record in any_chart (and its case in
// visit_record and CHART_FAMILIES), its table here (family_traits: words,
// parameters, arguments, solved and optimised parameter, domains), the
// accessors over its record (parameter_value, set_parameter, chart_sided,
// chart_head_start, chart_barrier, chart_rules_text, shape_words, ...), and
// its options in chart_group (family_group, chart_of_group); the commands
// see it only through these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "charts/cusum.h"
#include "charts/ewma.h"
#include "charts/run_length.h"
#include "charts/shewhart.h"

namespace zbk::cli {

enum class chart_family { EWMA, CUSUM, SHEWHART };

struct any_chart {
  chart_family family = chart_family::EWMA;
  ewma_chart ewma;
  cusum_chart cusum;
  shewhart_chart shewhart;
};

// f(record) with the chart's record (ewma_chart, cusum_chart or
// shewhart_chart): generic code calls the families' overloaded free
// functions through it.
template <class F>
decltype(auto) visit_record(const any_chart& c, F&& f) {
  switch (c.family) {
    case chart_family::CUSUM: return f(c.cusum);
    case chart_family::SHEWHART: return f(c.shewhart);
    case chart_family::EWMA: break;
  }
  return f(c.ewma);
}

// The families there are, in the order --chart lists them.
inline constexpr chart_family CHART_FAMILIES[] = {chart_family::EWMA, chart_family::CUSUM, chart_family::SHEWHART};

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

// A parameter of a chart as the tool prints it (EWMA lambda and k, CUSUM k
// and h, Shewhart c): its name in messages, headings and the CSV and JSON
// fields, its word in a command's usage ("LAMBDA"), its symbol in a plot's
// legend ("λ"), and for the arguments of batch the header names that stand
// for it (lower case) and what a message says of them.
struct family_parameter {
  const char* name = nullptr;
  const char* word = nullptr;
  const char* symbol = nullptr;
  const char* header_names[3] = {};   // null after the last
  const char* header_role = nullptr;  // "lambda (named lambda or lam)"
  const char* column = nullptr;       // its column in CSV and JSON records ("lambda", "reference", "limit")
};

// What the tool knows of a family beyond its record, one table per family
// (any_chart.cpp). The first `arguments` of its parameters are the
// arguments after DELTA of arl, rl-dist and batch (EWMA: LAMBDA K; CUSUM:
// K H; Shewhart: none, c is --limit); the solved and the optimised
// parameter are two of them (`solved_index`, `optimised_index`).
struct family_traits {
  const char* option_word = nullptr;  // "ewma": what --chart takes
  const char* title = nullptr;        // "EWMA": the family's name in a heading
  size_t parameter_count = 0;
  family_parameter parameters[2];
  size_t arguments = 0;
  chart_parameter solved;
  size_t solved_index = 0;
  chart_parameter optimised;  // name null: none (Shewhart)
  size_t optimised_index = 0;
  bool has_sides = true;                // --sided; Shewhart has both limits
  bool has_head_start = true;           // --head-start
  const char* header_listed = nullptr;  // batch: every header name, for a message
  const char* arl_domain = nullptr;     // arl: the domain of a chart's arguments
  const char* rl_domain = nullptr;      // rl-dist: the same, in its words
};
const family_traits& traits_of(chart_family f);
// The most arguments a command takes for a chart: DELTA and at most two
// parameters (family_traits::parameters).
inline constexpr size_t MAX_CHART_ARGUMENTS = 3;

// The chart's parameter i (family_traits::parameters) and setting it; the
// first `arguments` of them set from a command's arguments after DELTA.
double parameter_value(const any_chart& c, size_t i);
void set_parameter(any_chart& c, size_t i, double value);
void set_arguments(any_chart& c, const double* after_delta);

// "DELTA LAMBDA K": a command's arguments in its usage; "three arguments",
// "one argument": how many there are, in words; the names of the arguments,
// delta first ("delta", "lambda", "k").
std::string argument_words(chart_family f);
std::string argument_count_words(chart_family f);
std::vector<const char*> argument_names(chart_family f);

// The head start (0 for a family without one), the steady state, and the
// barrier of a one-sided EWMA chart (false for every other chart).
double chart_head_start(const any_chart& c);
bool chart_steady_state(const any_chart& c);
bool chart_barrier(const any_chart& c, double* barrier);

// The runs rules as their digits for a family that has them ("1234"), ""
// for the others.
std::string chart_rules_text(const any_chart& c);

// Why the chart's run-length distribution is not computed here (the
// two-sided CUSUM chart: its distribution is not the combination of the
// one-sided ones), or null.
const char* distribution_refusal(const any_chart& c);

// A field of a chart in the CSV and JSON of a comparison ("sided", "lambda",
// "k", "h", "c", "rules", "barrier", "head_start", "steady_state"): a
// number, a word or a flag, or NONE where the field is not this chart's.
struct chart_field_value {
  enum kind_t { NONE, NUMBER, WORD, FLAG } kind = NONE;
  std::string text;   // NUMBER: shortest; WORD: the word
  bool flag = false;  // FLAG
};
chart_field_value chart_field(const any_chart& c, std::string_view name);
// The fields of a chart's JSON object after "chart", in order: the sides
// (for a family that has them), the rules, the parameters, the barrier, the
// head start and the steady state, those the chart has.
std::vector<std::string_view> chart_json_fields(const any_chart& c);

// The chart's columns in the records of CSV and JSON output, named as in
// every command: "sided", the parameters (EWMA "lambda", "k"; CUSUM
// "reference", "h"; Shewhart "limit"), "rules", "barrier", "head_start",
// "steady_state". chart_columns gives those of the families among `charts`
// (sided and steady_state always; the parameters, rules, barrier and
// head_start where some family there has them), in that order;
// chart_column a chart's value in one (NONE where it is not the chart's).
std::vector<std::string_view> chart_columns(const std::vector<any_chart>& charts);
chart_field_value chart_column(const any_chart& c, std::string_view column);

// "ewma", "cusum", "shewhart": what --chart takes.
const char* family_option_word(chart_family f);
// "EWMA", "CUSUM", "Shewhart": the family's name in a heading.
const char* family_title(chart_family f);
// `take` for --chart (`target` a chart_family*).
bool take_family(const char* value, void* target);
inline constexpr const char* FAMILY_NEEDS = "ewma, cusum or shewhart";

// The parameter a design solves for an in-control run length.
chart_parameter solved_parameter(chart_family f);
double solved_value(const any_chart& c);
void set_solved(any_chart& c, double value);

// Where a search for the solved parameter with an in-control run length of
// about `arl0` starts: the family's start (chart_parameter), for CUSUM from
// Siegmund's approximation of the one-sided in-control ARL,
//   ARL0 ~ (exp(2 k b) - 2 k b - 1) / (2 k^2),  b = h + 1.166,
// so that a large reference value (where h = 4 has a run length beyond any
// double) starts near its root (two-sided: at 2 arl0).
double search_start(const any_chart& c, double arl0);

// The parameter a design may optimise for a shift (name null for Shewhart).
chart_parameter optimised_parameter(chart_family f);
double optimised_value(const any_chart& c);
void set_optimised(any_chart& c, double value);

// The in-control run length the solved parameter cannot reach, however
// large: a Shewhart chart with rule 4 signals eight points in a row on one
// side of the centre line on average every 2^8 - 1 = 255 points in control,
// whatever c; infinity for every other chart. `why` says so in words.
double in_control_ceiling(const any_chart& c, std::string* why);

// The sides of the chart (CHART_*), whatever its family (Shewhart: two).
int32_t chart_sided(const any_chart& c);
// A head start or the steady state: a start other than the zero state.
bool chart_has_start(const any_chart& c);

// True for the chart the host's EWMAARL computes: the two-sided zero-state
// EWMA chart (a barrier plays no part in it).
bool is_module_chart(const any_chart& c);

// The chart's shape in words, without its parameters: "two-sided, zero
// state", "upper, barrier -0.5, head start 1", "rules 1234", ...
std::string shape_words(const any_chart& c);

// The chart's parameters for a label: "lambda=0.1 k=2.8", "k=0.5 h=4",
// "c=3" (10 significant digits).
std::string parameter_words(const any_chart& c);

// The rules of a Shewhart chart as their digits ("1234", "23").
std::string rule_digits(uint32_t rules);

// The whole chart in words for a comparison: "EWMA two-sided, lambda=0.1
// k=2.8", "CUSUM upper, k=0.5 h=4", "Shewhart rules 1234, c=3".
std::string chart_title(const any_chart& c);

}  // namespace zbk::cli
