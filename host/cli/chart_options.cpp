/*
 * Reads the options that shape a chart, checks that they fit together for EWMA, and puts the
 * result in words. The table entries write into one chart_option_values while the words are
 * parsed; checks across options wait for chart_options_from, which sees them all. Side, barrier
 * and accuracy also set a flag, because their defaults could be typed out as well. The head start
 * has none, and 0 counts as not given.
 */
#include "host/cli/chart_options.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/cli/number_text.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

// The side, remembered as given (the families' defaults differ).
bool take_sided(const char* text, void* target) {
  auto* v = static_cast<chart_option_values*>(target);
  if (std::strcmp(text, "two") == 0) {
    v->sided = EWMA_TWO_SIDED;
  } else if (std::strcmp(text, "upper") == 0) {
    v->sided = EWMA_UPPER;
  } else if (std::strcmp(text, "lower") == 0) {
    v->sided = EWMA_LOWER;
  } else {
    return false;
  }
  v->sided_given = true;
  return true;
}

// A finite decimal or bit pattern.
bool take_finite(const char* text, void* target) {
  uint64_t bits = 0;
  const number_form form = read_number(trim_blanks(text), bits);
  if (form != number_form::DECIMAL && form != number_form::BIT_PATTERN) return false;
  const double x = from_bits(bits);
  // A bit pattern can spell an infinity or a NaN, such as 0x7FF0000000000000. The target is
  // written only after this test, so a refused value leaves the default in place.
  if (!std::isfinite(x)) return false;
  *static_cast<double*>(target) = x;
  return true;
}

// The barrier, remembered as given.
bool take_barrier(const char* text, void* target) {
  auto* v = static_cast<chart_option_values*>(target);
  if (!take_finite(text, &v->barrier)) return false;
  v->barrier_given = true;
  return true;
}

// The accuracy, remembered as given (arl prints another kind of value with
// it than without).
bool take_accuracy_value(const char* text, void* target) {
  auto* v = static_cast<chart_option_values*>(target);
  double eps = 0.0;
  // Read into a local first, so that a finite number out of range does not overwrite the default.
  // The lower bound itself is accepted, 1 is not.
  if (!take_finite(text, &eps) || eps < ACCURATE_ARL_MIN_EPS || eps >= 1.0) return false;
  v->accuracy = eps;
  v->accuracy_given = true;
  return true;
}

}  // namespace

chart_option_table chart_option_entries(chart_option_values* v) {
  // The order matters: chart_group_entries drops --accuracy by leaving out the last entry.
  return chart_option_table{{{
      {"--sided", nullptr, false, take_sided, v, "two, upper or lower"},
      {"--barrier", nullptr, false, take_barrier, v, "a number"},
      {"--head-start", nullptr, false, take_finite, &v->head_start, "a number"},
      {"--steady-state", &v->steady_state},
      {"--accuracy", nullptr, false, take_accuracy_value, v, ACCURACY_NEEDS},
  }}};
}

bool chart_options_from(const char* command, const chart_option_values& v, ewma_chart_options* out) {
  // Tests the flag and not the value, so even --barrier 0 is refused on a two-sided chart.
  if (v.sided == EWMA_TWO_SIDED && v.barrier_given) {
    std::fprintf(stderr, "zobekrun %s: --barrier is for one-sided charts (--sided upper or lower)\n", command);
    return false;
  }
  if (v.steady_state && v.head_start != 0.0) {
    std::fprintf(stderr, "zobekrun %s: --head-start and --steady-state exclude each other\n", command);
    return false;
  }
  // A barrier of 0 suits either side. For an upper chart -0.5 passes and 0.5 is refused; the lower
  // chart mirrors this.
  if (v.sided == EWMA_UPPER && v.barrier > 0.0) {
    std::fprintf(stderr, "zobekrun %s: the barrier of an upper chart is at most 0\n", command);
    return false;
  }
  if (v.sided == EWMA_LOWER && v.barrier < 0.0) {
    std::fprintf(stderr, "zobekrun %s: the barrier of a lower chart is at least 0\n", command);
    return false;
  }
  out->sided = v.sided;
  out->barrier = v.barrier;
  out->head_start = v.head_start;
  out->steady_state = v.steady_state;
  return true;
}

bool chart_is_default(const ewma_chart_options& c) {
  return c.sided == EWMA_TWO_SIDED && c.head_start == 0.0 && !c.steady_state;
}

// An upper chart with barrier -0.5 and head start 1 gives "upper, barrier -0.5, head start 1". A
// two-sided chart leaves the barrier out, and the steady state takes precedence over a head start.
// Text longer than `size` is cut off by snprintf.
void describe_chart(const ewma_chart_options& c, char* text, size_t size) {
  char start[64];
  if (c.steady_state) {
    std::snprintf(start, sizeof start, "conditional steady state");
  } else if (c.head_start != 0.0) {
    std::snprintf(start, sizeof start, "head start %.10g", c.head_start);
  } else {
    std::snprintf(start, sizeof start, "zero state");
  }
  if (c.sided == EWMA_TWO_SIDED) {
    std::snprintf(text, size, "two-sided, %s", start);
  } else {
    std::snprintf(text, size, "%s, barrier %.10g, %s", c.sided == EWMA_UPPER ? "upper" : "lower", c.barrier, start);
  }
}

}  // namespace zbk::cli
