/*
 * Reads a chart's shifts and parameters from the command line, checks them against the ranges the
 * engine takes, and describes the chart as output columns. read_chart_values reports its own
 * errors on stderr and stores values as bit patterns, which missing_parameter then tests. The
 * domain checks work on a built chart instead and return a message, empty when nothing is wrong.
 * chart_columns and write_chart_fields are a pair: the names of one must match the values of the
 * other in order.
 */
#include "host/cli/chart_arguments.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "charts/arl_engine.h"
#include "host/cli/arl_common.h"
#include "host/cli/design_options.h"
#include "host/cli/number_text.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

// The options that name the family's parameters after delta, in order.
struct named_parameters {
  const char* options[2];
  // Pointers to members let one loop read the lists of either family.
  std::vector<double> chart_group::*values[2];
};

// The tables are static, so the returned pointer stays valid. Null means that the family has no
// named form.
const named_parameters* named_of(chart_family f) {
  static constexpr named_parameters EWMA = {{"--lambda", "--k"}, {&chart_group::lambdas, &chart_group::ks}};
  static constexpr named_parameters CUSUM = {{"--reference", "--interval"},
                                             {&chart_group::references, &chart_group::intervals}};
  switch (f) {
    case chart_family::EWMA: return &EWMA;
    case chart_family::CUSUM: return &CUSUM;
    case chart_family::SHEWHART: break;
  }
  return nullptr;
}

// "delta needs -1024 <= delta <= 1024, not 2000".
std::string needs(const char* name, const std::string& range, double value) {
  return std::string(name) + " needs " + range + ", not " + shortest(value);
}

// False for a NaN x, since both comparisons fail; the range checks below therefore refuse NaN too.
bool inside(double x, double lo, double hi) { return x >= lo && x <= hi; }

bool take_shift_option(const char* value, void* target) {
  auto* s = static_cast<shift_option*>(target);
  if (!take_shifts(value, &s->values)) return false;
  // Set only after the list has parsed, so a refused value does not count as given.
  s->given = true;
  return true;
}

}  // namespace

// The option keeps the pointer `s` and writes through it when it is parsed, so `s` must still
// exist then.
cli_option shifts_option(shift_option* s) {
  return {"--shifts", nullptr, false, take_shift_option, s, SHIFTS_NEEDS};
}

// Index 0 is delta, which is not among the family's parameters; index 1 is therefore
// parameters[0].
const char* argument_name(chart_family f, size_t i) {
  return i == 0 ? "delta" : traits_of(f).parameters[i - 1].name;
}

// Fills `out` from the options, the words or both. A null `shifts` means that DELTA is expected as
// the first word. On false a message has been printed and `out` may be partly filled.
bool read_chart_values(const char* command, const chart_group& g, const std::vector<const char*>& words,
                       const std::vector<double>* shifts, chart_values& out) {
  const chart_family f = g.family;
  const family_traits& t = traits_of(f);
  const size_t count = t.arguments;
  const named_parameters* named = named_of(f);
  size_t given = 0;
  if (named != nullptr) {
    // Counts the parameters given by option, not their values. Without a named form the count
    // stays 0, so `named` is not dereferenced further down.
    for (size_t i = 0; i < count; ++i) given += (g.*named->values[i]).empty() ? 0 : 1;
  }
  out.named = given > 0;
  if (out.named) {
    // One named parameter without the other is refused rather than completed from the words.
    if (given < count) {
      std::fprintf(stderr,
                   "zobekrun %s: %s and %s go together (or give the chart's parameters as the arguments %s)\n",
                   command, named->options[0], named->options[1], argument_words(f).c_str());
      return false;
    }
    for (size_t i = 0; i < count; ++i) {
      const std::vector<double>& v = g.*named->values[i];
      if (v.size() != 1) {
        std::fprintf(stderr, "zobekrun %s: %s takes one value here (profile and plot compare several charts)\n",
                     command, named->options[i]);
        return false;
      }
      out.parameters[i] = as_bits(v.front());
    }
  }
  // The words: DELTA (unless --shifts) and the parameters (unless named).
  const bool with_delta = shifts == nullptr;
  // For EWMA with its two parameters: 3 words in the plain form, 2 with --shifts, 1 with the
  // parameters named, and 0 with both.
  const size_t expected = (with_delta ? 1 : 0) + (out.named ? 0 : count);
  if (words.size() != expected) {
    static const char* const COUNTS[] = {"no arguments", "one argument", "two arguments", "three arguments"};
    std::string form;
    if (with_delta) form = "DELTA";
    for (size_t i = 0; !out.named && i < count; ++i) form += std::string(form.empty() ? "" : " ") + t.parameters[i].word;
    // The form is empty just when no word is expected: --shifts stands in for DELTA, and the
    // parameters are named or the family has none.
    if (form.empty()) {
      std::fprintf(stderr, "zobekrun %s: no arguments with --shifts and %s (see zobekrun %s --help)\n", command,
                   out.named ? "the named parameters" : "this chart", command);
    } else {
      std::string beside;
      if (out.named) beside = std::string(" beside ") + named->options[0] + " and " + named->options[1];
      else if (!with_delta) beside = " beside --shifts";
      std::fprintf(stderr, "zobekrun %s: expected %s: %s%s (see zobekrun %s --help)\n", command, expected < std::size(COUNTS) ? COUNTS[expected] : "more arguments",
                   form.c_str(), beside.c_str(), command);
    }
    return false;
  }
  size_t at = 0;
  if (with_delta) {
    std::string why;
    uint64_t bits = 0;
    if (!parse_arl_field(trim_blanks(words[0]), &bits, &why)) {
      std::fprintf(stderr, "zobekrun %s: argument 1 (delta): %s\n", command, why.c_str());
      return false;
    }
    // A single shift is stored as a list of one, the same shape that --shifts gives. Its word
    // keeps the user's spelling without the outer blanks, while a listed shift is written anew
    // from its value.
    out.shifts.assign(1, bits);
    out.shift_words.assign(1, std::string(trim_blanks(words[0])));
    at = 1;
  } else {
    out.shifts.clear();
    out.shift_words.clear();
    for (double d : *shifts) {
      out.shifts.push_back(as_bits(d));
      out.shift_words.push_back(shortest(d));
    }
  }
  // `at` goes on after DELTA if there was one, so the first parameter is reported as argument 2 in
  // the plain form and as argument 1 with --shifts.
  for (size_t i = 0; !out.named && i < count; ++i, ++at) {
    std::string why;
    if (!parse_arl_field(trim_blanks(words[at]), &out.parameters[i], &why)) {
      std::fprintf(stderr, "zobekrun %s: argument %zu (%s): %s\n", command, at + 1, t.parameters[i].name,
                   why.c_str());
      return false;
    }
  }
  return true;
}

// The index of the first parameter that is not a finite number, or -1. The index does not count
// delta: 0 is the first parameter. Exponent bits that are all ones mark infinities as well as
// NaNs.
int missing_parameter(const any_chart& c, const chart_values& v) {
  for (size_t i = 0; i < traits_of(c.family).arguments; ++i) {
    if (exponent_all_ones(v.parameters[i])) return static_cast<int>(i);
  }
  return -1;
}

// The first fault found, or an empty string. Delta is checked first, then the parameters, and the
// head start last, because its range depends on them.
std::string domain_fault(const any_chart& c, double delta) {
  if (!inside(delta, -ARL_ENGINE_MAX_SHIFT, ARL_ENGINE_MAX_SHIFT)) {
    return needs("delta", "-1024 <= delta <= 1024", delta);
  }
  char range[128];
  switch (c.family) {
    case chart_family::EWMA: {
      const ewma_chart& e = c.ewma;
      if (!inside(e.lambda, ARL_ENGINE_MIN_LAMBDA, 1.0)) {
        return needs("lambda", "2^-20 <= lambda <= 1 (2^-20 is about 9.5e-7)", e.lambda);
      }
      // Zero is excluded here, which inside() cannot express; the negated test still refuses NaN.
      if (!(e.k > 0.0 && e.k <= ARL_ENGINE_MAX_K)) return needs("k", "0 < k <= 1024", e.k);
      // In the steady state the head start is not checked at all.
      if (e.steady_state) break;
      const std::string k = shortest(e.k);
      // The allowed start depends on the side. With k = 3 and a barrier of 0, a two-sided chart
      // takes -3 to 3, an upper chart 0 to 3 and a lower chart -3 to 0.
      if (e.sided == EWMA_TWO_SIDED && !inside(e.head_start, -e.k, e.k)) {
        std::snprintf(range, sizeof range, "-k <= Z0 <= k (%s to %s here)", shortest(-e.k).c_str(), k.c_str());
        return needs("--head-start", range, e.head_start);
      }
      if (e.sided == EWMA_UPPER && !inside(e.head_start, e.barrier, e.k)) {
        std::snprintf(range, sizeof range, "ZR <= Z0 <= k on an upper chart (%s to %s here)",
                      shortest(e.barrier).c_str(), k.c_str());
        return needs("--head-start", range, e.head_start);
      }
      if (e.sided == EWMA_LOWER && !inside(e.head_start, -e.k, e.barrier)) {
        std::snprintf(range, sizeof range, "-k <= Z0 <= ZR on a lower chart (%s to %s here)", shortest(-e.k).c_str(),
                      shortest(e.barrier).c_str());
        return needs("--head-start", range, e.head_start);
      }
      break;
    }
    case chart_family::CUSUM: {
      const cusum_chart& u = c.cusum;
      if (!inside(u.k, 0.0, CUSUM_MAX_K)) return needs("k", "0 <= k <= 1024 (the reference value)", u.k);
      if (!(u.h > 0.0 && u.h <= CUSUM_MAX_H)) return needs("h", "0 < h <= 1024 (the decision interval)", u.h);
      // The upper end is open: with h = 5 a head start of 4.9 passes and 5 is refused.
      if (!(u.head_start >= 0.0 && u.head_start < u.h)) {
        std::snprintf(range, sizeof range, "0 <= S < h (below %s here)", shortest(u.h).c_str());
        return needs("--head-start", range, u.head_start);
      }
      break;
    }
    case chart_family::SHEWHART:
      if (!(c.shewhart.limit > 0.0 && c.shewhart.limit <= SHEWHART_MAX_LIMIT)) {
        return needs("--limit", "0 < c <= 37.5", c.shewhart.limit);
      }
      break;
  }
  return {};
}

// Adds the limit on the shift after subgrouping to the checks of domain_fault, whose message takes
// precedence. With a subgroup of 4 the limit on delta is 1024 / 2 = 512, so a delta of 600 passes
// the first check and is refused here.
std::string shift_domain_fault(const any_chart& c, double delta, const sampling_values& sampling) {
  std::string fault = domain_fault(c, delta);
  if (fault.empty() && !(std::fabs(statistic_shift(delta, sampling)) <= ARL_ENGINE_MAX_SHIFT)) {
    // Rounded to 6 significant digits for the message only; the test above uses the unrounded
    // shift.
    const std::string limit =
        significant_text(ARL_ENGINE_MAX_SHIFT / std::sqrt(static_cast<double>(sampling.subgroup)), 6);
    fault = "delta needs -" + limit + " <= delta <= " + limit + " with --subgroup " + std::to_string(sampling.subgroup) +
            " (the plotted mean moves by delta * sqrt(N), at most 1024), not " + shortest(delta);
  }
  return fault;
}

// Any value other than upper or lower reads as "two".
const char* sided_word(const any_chart& c) {
  const int32_t s = chart_sided(c);
  return s == CHART_UPPER ? "upper" : s == CHART_LOWER ? "lower" : "two";
}

// The order here is a contract with write_chart_fields: a column added, moved or made conditional
// in one must change in the other, or values land under the wrong names.
std::vector<output_column> chart_columns(chart_family f) {
  using k = column_kind;
  std::vector<output_column> cols = {{"chart", k::TEXT}, {"sided", k::TEXT}};
  switch (f) {
    case chart_family::EWMA: cols.insert(cols.end(), {{"lambda", k::NUMBER}, {"k", k::NUMBER}, {"barrier", k::NUMBER}}); break;
    case chart_family::CUSUM: cols.insert(cols.end(), {{"reference", k::NUMBER}, {"h", k::NUMBER}}); break;
    case chart_family::SHEWHART: cols.insert(cols.end(), {{"rules", k::TEXT}, {"limit", k::NUMBER}}); break;
  }
  // Both functions ask the same trait, so the column and its value appear together.
  if (traits_of(f).has_head_start) cols.push_back({"head_start", k::NUMBER});
  cols.insert(cols.end(), {{"steady_state", k::INTEGER}, {"subgroup", k::INTEGER}});
  return cols;
}

void write_chart_fields(record_output& out, const any_chart& c, int32_t subgroup) {
  out.text(family_option_word(c.family));
  out.text(sided_word(c));
  if (c.family == chart_family::SHEWHART) {
    out.text(chart_rules_text(c));
    out.number(c.shewhart.limit);
  } else {
    // Parameters 0 and 1 fill lambda and k for EWMA, reference and h for CUSUM.
    out.number(parameter_value(c, 0));
    out.number(parameter_value(c, 1));
  }
  if (c.family == chart_family::EWMA) {
    double barrier = 0.0;
    // A chart without a barrier still writes a missing value, so the fields after it stay under
    // their columns.
    if (chart_barrier(c, &barrier)) {
      out.number(barrier);
    } else {
      out.missing();
    }
  }
  if (traits_of(c.family).has_head_start) out.number(chart_head_start(c));
  out.integer(chart_steady_state(c) ? 1 : 0);
  out.integer(subgroup);
}

}  // namespace zbk::cli
