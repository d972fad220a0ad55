/*
 * Turns option values into numbers, lists and choices for the design commands. Numbers go through
 * read_decimal, with the range tests added by the function that takes the option. Results are
 * gathered in locals and stored through the untyped `target` only when the whole value is
 * accepted, so a refused value leaves the target as it was. The caller must pass a pointer to the
 * very type each function casts to.
 */
#include "host/cli/chart_options.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "host/cli/number_text.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

constexpr double MAX_SHIFT = 1024.0;
constexpr double MAX_K = 1024.0;
constexpr size_t MAX_SHIFTS = 100000;

bool is_weight(double x) { return x > 0.0 && x <= 1.0; }
bool is_shift(double x) { return x >= 0.0 && x <= MAX_SHIFT; }

// Splits `text` at `sep`; calls `each` on every piece, false at the first
// piece it refuses.
template <class F>
bool for_each_piece(std::string_view text, char sep, F&& each) {
  // Empty pieces are passed on as well: "0.1," gives "0.1" and then "", and it is for `each` to
  // refuse them. Without a separator `at` is npos and substr takes the rest.
  for (;;) {
    const size_t at = text.find(sep);
    if (!each(text.substr(0, at))) return false;
    if (at == std::string_view::npos) return true;
    text.remove_prefix(at + 1);
  }
}

bool read_pair(std::string_view text, double& a, double& b) {
  // Splits at the first colon; a further one stays in the second half for read_decimal to judge.
  const size_t at = text.find(':');
  if (at == std::string_view::npos) return false;
  return read_decimal(text.substr(0, at), a) && read_decimal(text.substr(at + 1), b);
}

}  // namespace

bool read_decimal(std::string_view text, double& x) {
  uint64_t bits = 0;
  if (read_number(trim_blanks(text), bits) != number_form::DECIMAL) return false;
  x = from_bits(bits);
  // `x` is already assigned here, so it may hold a non-finite value when the result is false; use
  // it only after true.
  return std::isfinite(x);
}

bool take_target_arl(const char* value, void* target) {
  double a = 0.0;
  if (!read_decimal(value, a) || !(a > 1.0)) return false;
  *static_cast<double*>(target) = a;
  return true;
}

bool take_shift(const char* value, void* target) {
  double d = 0.0;
  if (!read_decimal(value, d) || !is_shift(d)) return false;
  *static_cast<double*>(target) = d;
  return true;
}

bool take_lambdas(const char* value, void* target) {
  std::vector<double> found;
  const bool ok = for_each_piece(value, ',', [&](std::string_view piece) {
    double l = 0.0;
    if (!read_decimal(piece, l) || !is_weight(l)) return false;
    found.push_back(l);
    return true;
  });
  if (!ok) return false;
  auto& out = *static_cast<std::vector<double>*>(target);
  // Appending lets a repeated option add to the weights given before.
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

bool take_lambda_range(const char* value, void* target) {
  double a = 0.0, b = 0.0;
  // The ends must differ: 0.1:0.1 is refused.
  if (!read_pair(value, a, b) || !is_weight(a) || !is_weight(b) || !(a < b)) return false;
  *static_cast<number_range*>(target) = {a, b};
  return true;
}

bool take_designs(const char* value, void* target) {
  std::vector<chart_design> found;
  const bool ok = for_each_piece(value, ',', [&](std::string_view piece) {
    double l = 0.0, k = 0.0;
    if (!read_pair(piece, l, k) || !is_weight(l) || !(k > 0.0 && k <= MAX_K)) return false;
    found.push_back({l, k});
    return true;
  });
  if (!ok) return false;
  auto& out = *static_cast<std::vector<chart_design>*>(target);
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

bool take_shifts(const char* value, void* target) {
  std::vector<double> found;
  const std::string_view text(value);
  // A colon anywhere selects the range form, which then needs a second one.
  if (text.find(':') != std::string_view::npos) {
    double from = 0.0, to = 0.0, step = 0.0;
    const size_t first = text.find(':');
    const size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    if (!read_decimal(text.substr(0, first), from) || !read_decimal(text.substr(first + 1, second - first - 1), to) ||
        !read_decimal(text.substr(second + 1), step)) {
      return false;
    }
    if (!is_shift(from) || !is_shift(to) || !(from <= to) || !(step > 0.0)) return false;
    const double span = (to - from) / step;
    // Checked before the cast and the loop: a tiny step can make the span huge or infinite, which
    // would overflow the integer or fill memory.
    if (span > static_cast<double>(MAX_SHIFTS)) return false;
    // Points from + i * step, each computed afresh (no running sum); the end
    // point itself closes the list.
    const double slack = 1e-6;
    // The slack makes up for rounding in the division: for 0:0.3:0.1 the span comes out just below
    // 3, and a bare floor would lose the last point.
    const long long whole = static_cast<long long>(std::floor(span + slack));
    for (long long i = 0; i <= whole; ++i) found.push_back(from + static_cast<double>(i) * step);
    // The list holds at least `from`, so back() is valid. For 0:0.3:0.1 the last point is replaced
    // by 0.3 exactly; for 0:1:0.3 it is about 0.9, a third of a step short, so 1 is added.
    if (std::fabs(found.back() - to) <= slack * step) {
      found.back() = to;
    } else {
      found.push_back(to);
    }
  } else {
    const bool ok = for_each_piece(text, ',', [&](std::string_view piece) {
      double d = 0.0;
      if (!read_decimal(piece, d) || !is_shift(d)) return false;
      found.push_back(d);
      return true;
    });
    if (!ok || found.size() > MAX_SHIFTS) return false;
  }
  *static_cast<std::vector<double>*>(target) = std::move(found);
  return true;
}

// Stores the pointer and not a copy, so the option text must outlive the use of the target. An
// empty text is accepted.
bool take_missing_text(const char* value, void* target) {
  if (std::strpbrk(value, ",\"\r\n") != nullptr) return false;
  *static_cast<const char**>(target) = value;
  return true;
}

// The match is exact and in lower case, so "CSV" is refused.
bool take_format(const char* value, void* target) {
  output_format f;
  if (std::strcmp(value, "text") == 0) {
    f = output_format::TEXT;
  } else if (std::strcmp(value, "csv") == 0) {
    f = output_format::CSV;
  } else if (std::strcmp(value, "json") == 0) {
    f = output_format::JSON;
  } else {
    return false;
  }
  *static_cast<output_format*>(target) = f;
  return true;
}

}  // namespace zbk::cli
