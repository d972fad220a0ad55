/*
 * Lets generic code handle three chart families without branching on the family itself. The family
 * tag selects which record inside any_chart is read, and a constant table per family supplies
 * words, argument counts, search ranges and parameter indices. parameter_value and set_parameter
 * turn such an index into a record member, so table order and those two functions must agree. For
 * output, chart_columns or chart_json_fields chooses the names and chart_column or chart_field
 * then fetches the values. Labels are built separately, from shape_words and parameter_words. No
 * state is kept here beyond the chart passed in.
 */
#include "host/cli/any_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "host/cli/number_text.h"

namespace zbk::cli {

namespace {

constexpr double SMALLEST_WIDTH = 0x1p-20;  // 9.5367431640625e-07

// Labels are cut to 10 significant digits for reading; chart_field writes record values with
// shortest instead.
std::string number(double x) { return significant_text(x, 10); }

const char* side_words(int32_t sided) {
  return sided == CHART_UPPER ? "upper" : sided == CHART_LOWER ? "lower" : "two-sided";
}

// The steady state wins: a head start set beside it is not mentioned.
std::string start_words(bool steady_state, double head_start) {
  if (steady_state) return "conditional steady state";
  if (head_start != 0.0) return "head start " + number(head_start);
  return "zero state";
}

// The order of the parameters is binding: parameter_value reads lambda at index 0 and k at 1, and
// solved_index and optimised_index point into the same order. Swapping two entries here alone
// would make a search for k overwrite lambda.
constexpr family_traits EWMA_TRAITS = {
    .option_word = "ewma",
    .title = "EWMA",
    .parameter_count = 2,
    .parameters = {{"lambda", "LAMBDA", "λ", {"lambda", "lam"}, "lambda (named lambda or lam)", "lambda"},
                   {"k", "K", "k", {"k", "l", "c"}, "k (named k, L or c)", "k"}},
    .arguments = 2,
    .solved = {"k", SMALLEST_WIDTH, 1024.0, 3.0, 2.0},
    .solved_index = 1,
    .optimised = {"lambda", SMALLEST_WIDTH, 1.0, 0.1, 1.0},
    .optimised_index = 0,
    .has_sides = true,
    .has_head_start = true,
    .header_listed = "delta, shift, mu, lambda, lam, k, L, c",
    .arl_domain = "",
    .rl_domain =
        "the arguments are outside the chart's domain (0 <= |DELTA| <= 1024, 2^-20 <= LAMBDA <= 1, "
        "0 < K <= 1024; two-sided |Z0| <= K; upper ZR <= Z0 <= K; lower -K <= Z0 <= ZR)",
};

// The first parameter is named k but its column is reference, because the EWMA table already uses
// the column k for its limit width. chart_column relies on the two differing.
constexpr family_traits CUSUM_TRAITS = {
    .option_word = "cusum",
    .title = "CUSUM",
    .parameter_count = 2,
    .parameters = {{"k", "K", "k", {"k", "reference"}, "k (named k or reference)", "reference"},
                   {"h", "H", "h", {"h"}, "h (named h)", "h"}},
    .arguments = 2,
    .solved = {"h", SMALLEST_WIDTH, CUSUM_MAX_H, 4.0, 1.0},
    .solved_index = 1,
    .optimised = {"k", 0.0, CUSUM_MAX_K, 0.5, 1.0},
    .optimised_index = 0,
    .has_sides = true,
    .has_head_start = true,
    .header_listed = "delta, shift, mu, k, reference, h",
    .arl_domain = "|delta| <= 1024, 0 <= k <= 1024, 0 < h <= 1024, head start 0 <= S < h; the steady state one-sided",
    .rl_domain =
        "the arguments are outside the chart's domain (0 <= |DELTA| <= 1024, 0 <= K <= 1024, 0 < H <= 1024, "
        "head start 0 <= S < H; one-sided charts alone have the distribution here)",
};

// With no positional arguments, set_arguments and argument_words loop zero times for this family.
// The empty optimised entry leaves its name null, which is what optimised_value and set_optimised
// test.
constexpr family_traits SHEWHART_TRAITS = {
    .option_word = "shewhart",
    .title = "Shewhart",
    .parameter_count = 1,
    .parameters = {{"c", "C", "c", {}, nullptr, "limit"}},
    .arguments = 0,
    .solved = {"c", SMALLEST_WIDTH, SHEWHART_MAX_LIMIT, 3.0, 2.0},
    .solved_index = 0,
    .optimised = {},
    .optimised_index = 0,
    .has_sides = false,
    .has_head_start = false,
    .header_listed = "delta, shift, mu",
    .arl_domain = "|delta| <= 1024, 0 < c <= 37.5",
    .rl_domain = "the arguments are outside the chart's domain (0 <= |DELTA| <= 1024, 0 < C <= 37.5)",
};

// Indexed by the parameters taken as arguments plus one for DELTA, so at most 3 with the tables
// above.
const char* const COUNT_WORDS[] = {"no", "one", "two", "three", "four"};

}  // namespace

const family_traits& traits_of(chart_family f) {
  switch (f) {
    case chart_family::CUSUM: return CUSUM_TRAITS;
    case chart_family::SHEWHART: return SHEWHART_TRAITS;
    // The switch has no default, and EWMA leaves it by break, so the function still ends in a
    // return for any tag value.
    case chart_family::EWMA: break;
  }
  return EWMA_TRAITS;
}

double parameter_value(const any_chart& c, size_t i) {
  switch (c.family) {
    case chart_family::CUSUM: return i == 0 ? c.cusum.k : c.cusum.h;
    case chart_family::SHEWHART: return c.shewhart.limit;
    case chart_family::EWMA: break;
  }
  return i == 0 ? c.ewma.lambda : c.ewma.k;
}

// For the two-parameter families any index other than 0 means the second parameter, and Shewhart
// ignores the index, so callers must keep i below parameter_count.
void set_parameter(any_chart& c, size_t i, double value) {
  switch (c.family) {
    case chart_family::CUSUM: (i == 0 ? c.cusum.k : c.cusum.h) = value; return;
    case chart_family::SHEWHART: c.shewhart.limit = value; return;
    case chart_family::EWMA: (i == 0 ? c.ewma.lambda : c.ewma.k) = value; return;
  }
}

// after_delta must hold as many values as the family has arguments; for Shewhart it is not read at
// all.
void set_arguments(any_chart& c, const double* after_delta) {
  for (size_t i = 0; i < traits_of(c.family).arguments; ++i) set_parameter(c, i, after_delta[i]);
}

std::string argument_words(chart_family f) {
  const family_traits& t = traits_of(f);
  std::string words = "DELTA";
  for (size_t i = 0; i < t.arguments; ++i) words += std::string(" ") + t.parameters[i].word;
  return words;
}

std::string argument_count_words(chart_family f) {
  const size_t n = traits_of(f).arguments + 1;
  return std::string(COUNT_WORDS[n]) + (n == 1 ? " argument" : " arguments");
}

std::vector<const char*> argument_names(chart_family f) {
  const family_traits& t = traits_of(f);
  std::vector<const char*> names = {"delta"};
  for (size_t i = 0; i < t.arguments; ++i) names.push_back(t.parameters[i].name);
  return names;
}

double chart_head_start(const any_chart& c) {
  switch (c.family) {
    case chart_family::CUSUM: return c.cusum.head_start;
    case chart_family::SHEWHART: return 0.0;
    case chart_family::EWMA: break;
  }
  return c.ewma.head_start;
}

bool chart_steady_state(const any_chart& c) {
  // The generic lambda compiles only while every family's record has a steady_state member.
  return visit_record(c, [](const auto& record) { return record.steady_state; });
}

bool chart_barrier(const any_chart& c, double* barrier) {
  // On false, *barrier keeps its old value, so callers test the result before using it.
  if (c.family != chart_family::EWMA || c.ewma.sided == CHART_TWO_SIDED) return false;
  *barrier = c.ewma.barrier;
  return true;
}

std::string chart_rules_text(const any_chart& c) {
  return c.family == chart_family::SHEWHART ? rule_digits(c.shewhart.rules) : std::string();
}

const char* distribution_refusal(const any_chart& c) {
  if (c.family != chart_family::CUSUM || c.cusum.sided != CHART_TWO_SIDED) return nullptr;
  return "the two-sided CUSUM chart has its ARL alone here (zobekrun arl --chart cusum --sided two); its distribution "
         "is not the combination of the one-sided ones";
}

// A name that is not this chart's leaves v at its default kind, NONE. The name k is ambiguous
// across families: it gives the limit width for EWMA and the reference value for CUSUM. Records
// that mix families therefore go through chart_column.
chart_field_value chart_field(const any_chart& c, std::string_view name) {
  chart_field_value v;
  const auto number_field = [&v](double x) {
    v.kind = chart_field_value::NUMBER;
    v.text = shortest(x);
  };
  const family_traits& t = traits_of(c.family);
  double barrier = 0.0;
  if (name == "sided") {
    const int32_t sided = chart_sided(c);
    v.kind = chart_field_value::WORD;
    v.text = sided == CHART_UPPER ? "upper" : sided == CHART_LOWER ? "lower" : "two";
  } else if (name == "rules") {
    v.text = chart_rules_text(c);
    // An empty rule set stays NONE instead of becoming an empty word.
    if (!v.text.empty()) v.kind = chart_field_value::WORD;
  } else if (name == "barrier") {
    if (chart_barrier(c, &barrier)) number_field(barrier);
  } else if (name == "head_start") {
    if (t.has_head_start) number_field(chart_head_start(c));
  } else if (name == "steady_state") {
    v.kind = chart_field_value::FLAG;
    v.flag = chart_steady_state(c);
  } else {
    for (size_t i = 0; i < t.parameter_count; ++i) {
      if (name == t.parameters[i].name) number_field(parameter_value(c, i));
    }
  }
  return v;
}

// Each name listed must be one chart_field understands. The views point at string literals, so
// they outlive the chart.
std::vector<std::string_view> chart_json_fields(const any_chart& c) {
  const family_traits& t = traits_of(c.family);
  std::vector<std::string_view> fields;
  if (t.has_sides) fields.emplace_back("sided");
  if (!chart_rules_text(c).empty()) fields.emplace_back("rules");
  for (size_t i = 0; i < t.parameter_count; ++i) fields.emplace_back(t.parameters[i].name);
  double barrier = 0.0;
  if (chart_barrier(c, &barrier)) fields.emplace_back("barrier");
  if (t.has_head_start) fields.emplace_back("head_start");
  fields.emplace_back("steady_state");
  return fields;
}

std::vector<std::string_view> chart_columns(const std::vector<any_chart>& charts) {
  // Asks whether a family present can have the column, not whether a chart fills it: a lone
  // two-sided EWMA chart still brings in barrier, and its cell is NONE. The header thus depends on
  // the families alone.
  const auto any_has = [&](std::string_view column) {
    return std::ranges::any_of(charts, [&](const any_chart& c) {
      const family_traits& t = traits_of(c.family);
      if (column == "rules") return c.family == chart_family::SHEWHART;
      if (column == "barrier") return c.family == chart_family::EWMA;
      if (column == "head_start") return t.has_head_start;
      for (size_t i = 0; i < t.parameter_count; ++i) {
        if (column == t.parameters[i].column) return true;
      }
      return false;
    });
  };
  std::vector<std::string_view> columns = {"sided"};
  // This list fixes the output order, whatever the order of the charts. A new parameter column
  // must be added here too, or it is never printed.
  for (const std::string_view column : {"lambda", "k", "reference", "h", "rules", "limit", "barrier", "head_start"}) {
    if (any_has(column)) columns.push_back(column);
  }
  columns.emplace_back("steady_state");
  return columns;
}

chart_field_value chart_column(const any_chart& c, std::string_view column) {
  const family_traits& t = traits_of(c.family);
  for (size_t i = 0; i < t.parameter_count; ++i) {
    if (column == t.parameters[i].column) return chart_field(c, t.parameters[i].name);
  }
  // Stops a column of another family from being taken for a field name. Asked for k, a CUSUM chart
  // has only the columns reference and h; without this loop chart_field would match its parameter
  // name k and print the reference value under the EWMA limit width.
  for (const family_traits* other : {&EWMA_TRAITS, &CUSUM_TRAITS, &SHEWHART_TRAITS}) {
    for (size_t i = 0; i < other->parameter_count; ++i) {
      if (column == other->parameters[i].column) return {};  // another family's parameter
    }
  }
  return chart_field(c, column);
}

const char* family_option_word(chart_family f) { return traits_of(f).option_word; }

const char* family_title(chart_family f) { return traits_of(f).title; }

bool take_family(const char* value, void* target) {
  const auto* named = std::ranges::find_if(
      CHART_FAMILIES, [value](chart_family f) { return std::strcmp(value, family_option_word(f)) == 0; });
  // An unknown word leaves the target untouched. The comparison is exact, so upper case does not
  // match.
  if (named == std::end(CHART_FAMILIES)) return false;
  *static_cast<chart_family*>(target) = *named;
  return true;
}

chart_parameter solved_parameter(chart_family f) { return traits_of(f).solved; }

double solved_value(const any_chart& c) { return parameter_value(c, traits_of(c.family).solved_index); }

void set_solved(any_chart& c, double value) { set_parameter(c, traits_of(c.family).solved_index, value); }

double search_start(const any_chart& c, double arl0) {
  const chart_parameter p = solved_parameter(c.family);
  // The negated comparisons also send a NaN to the table's start. Small reference values and run
  // lengths of 1 or less take that path too.
  if (c.family != chart_family::CUSUM || !(c.cusum.k >= 0.25) || !(arl0 > 1.0)) return p.start;
  // exp(2 k b) ~ 2 k^2 A for the long run lengths a design asks for.
  const double k = c.cusum.k;
  // Two one-sided charts running together signal about twice as often, so each must have about
  // twice the run length asked for.
  const double a = c.cusum.sided == CHART_TWO_SIDED ? 2.0 * arl0 : arl0;
  // Solves the approximation for h with the linear term dropped. For k = 0.5 and arl0 = 500,
  // one-sided, it gives ln(251) / 1 - 1.166, about 4.36; two-sided, ln(501) - 1.166, about 5.05.
  const double h = std::log1p(2.0 * k * k * a) / (2.0 * k) - 1.166;
  // The formula can fall below zero: k = 4 with a one-sided arl0 of 100 gives about -0.16. The
  // floor of 2^-10 keeps the start positive, and p.hi caps it even if the product overflowed to
  // infinity.
  return std::fmin(p.hi, std::fmax(h, 0x1p-10));
}

chart_parameter optimised_parameter(chart_family f) { return traits_of(f).optimised; }

double optimised_value(const any_chart& c) {
  const family_traits& t = traits_of(c.family);
  return t.optimised.name != nullptr ? parameter_value(c, t.optimised_index) : 0.0;
}

void set_optimised(any_chart& c, double value) {
  const family_traits& t = traits_of(c.family);
  // Without this test a Shewhart chart would have its limit overwritten, since its optimised_index
  // is 0 as well.
  if (t.optimised.name != nullptr) set_parameter(c, t.optimised_index, value);
}

// why is written only when the ceiling is finite.
double in_control_ceiling(const any_chart& c, std::string* why) {
  if (c.family == chart_family::SHEWHART && (c.shewhart.rules & SHEWHART_RULE_4) != 0) {
    *why =
        "with rule 4 the in-control run length stays below 255 whatever c (eight points in a row on one side of the "
        "centre line come on average every 255 points)";
    return 255.0;
  }
  return std::numeric_limits<double>::infinity();
}

int32_t chart_sided(const any_chart& c) {
  switch (c.family) {
    case chart_family::CUSUM: return c.cusum.sided;
    case chart_family::SHEWHART: return CHART_TWO_SIDED;
    case chart_family::EWMA: break;
  }
  return c.ewma.sided;
}

bool chart_has_start(const any_chart& c) { return chart_steady_state(c) || chart_head_start(c) != 0.0; }

bool is_module_chart(const any_chart& c) {
  // A barrier is not tested because chart_barrier, too, ignores it on a two-sided chart.
  return c.family == chart_family::EWMA && c.ewma.sided == CHART_TWO_SIDED && !chart_has_start(c);
}

std::string rule_digits(uint32_t rules) {
  std::string digits;
  // Bit r stands for rule r + 1, so a mask of 6 (bits 1 and 2) gives "23"; bits above the fourth
  // are ignored.
  for (int r = 0; r < 4; ++r) {
    if ((rules & (1u << r)) != 0) digits.push_back(static_cast<char>('1' + r));
  }
  return digits;
}

// Every optional part brings its own trailing comma and the start words always close the text, so
// no separator is left dangling.
std::string shape_words(const any_chart& c) {
  std::string words;
  if (traits_of(c.family).has_sides) words = std::string(side_words(chart_sided(c))) + ", ";
  double barrier = 0.0;
  if (chart_barrier(c, &barrier)) words += "barrier " + number(barrier) + ", ";
  const std::string rules = chart_rules_text(c);
  if (!rules.empty()) words += "rules " + rules + ", ";
  return words + start_words(chart_steady_state(c), chart_head_start(c));
}

std::string parameter_words(const any_chart& c) {
  const family_traits& t = traits_of(c.family);
  std::string words;
  for (size_t i = 0; i < t.parameter_count; ++i) {
    words += std::string(i == 0 ? "" : " ") + t.parameters[i].name + "=" + number(parameter_value(c, i));
  }
  return words;
}

std::string chart_title(const any_chart& c) {
  return std::string(family_title(c.family)) + " " + shape_words(c) + ", " + parameter_words(c);
}

}  // namespace zbk::cli
