/*
 * Turns the text of command-line option values into checked numbers, lists, ranges and enums. Each
 * taker parses into locals, tests the result, and only then writes through the untyped target
 * pointer, so a false return leaves the caller's variable as it was; the cast is unchecked, so the
 * option must be paired with a target of the matching type. Comma lists go through one splitter
 * whose callback checks each piece and reports the first bad one by its position. Single values
 * and ranges of two numbers just return false, without a message of their own.
 */
#include "host/cli/design_options.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "charts/shewhart.h"
#include "host/cli/number_text.h"
#include "host/cli/options.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

constexpr double MAX_SHIFT = 1024.0;
constexpr double MAX_K = 1024.0;
// Bounds the steps of a range and the entries of a list. A range of 100000 steps therefore gives
// 100001 points, as both ends count.
constexpr size_t MAX_SHIFTS = 100000;

// Both comparisons are false for a NaN, so it is refused along with 0 and values above 1.
bool is_weight(double x) { return x > 0.0 && x <= 1.0; }
bool is_shift(double x) { return x >= 0.0 && x <= MAX_SHIFT; }

// Splits `text` at `sep`; calls `each` on every piece, false at the first
// piece it refuses.
template <class F>
bool for_each_piece(std::string_view text, char sep, F&& each) {
  for (;;) {
    const size_t at = text.find(sep);
    // With no separator left, `at` is npos and substr gives the whole rest, so the last piece is
    // handled before the loop ends. Empty pieces are passed on too: "1,,2" makes three calls, and
    // an empty text makes one.
    if (!each(text.substr(0, at))) return false;
    if (at == std::string_view::npos) return true;
    text.remove_prefix(at + 1);
  }
}

// Refuses the piece `piece` of a list (number `index`, from 1) for `why`.
bool refuse_piece(size_t index, std::string_view piece, const char* why) {
  // The piece is user input, so it is escaped before it goes into the message. The constant false
  // lets a callback refuse and stop the split in one return statement.
  refuse_value("item " + std::to_string(index) + " '" + escaped_text(piece) + "' " + why);
  return false;
}

// Splits at the first colon only. In "1:2:3" the second part is "2:3", which read_decimal refuses,
// so extra colons fail. `a` may already be set when `b` fails; callers pass locals and drop them.
bool read_pair(std::string_view text, double& a, double& b) {
  const size_t at = text.find(':');
  if (at == std::string_view::npos) return false;
  return read_decimal(text.substr(0, at), a) && read_decimal(text.substr(at + 1), b);
}

}  // namespace

bool read_decimal(std::string_view text, double& x) {
  uint64_t bits = 0;
  // read_number knows other forms than decimal; those are refused here, though take_missing_text
  // still counts them as numbers.
  if (read_number(trim_blanks(text), bits) != number_form::DECIMAL) return false;
  x = from_bits(bits);
  // `x` is written before this test, so after a false return it may hold a value that is not
  // finite and must not be used.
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
    // Every earlier piece was accepted and stored, so the size plus one is the position of this
    // piece: in "0.1,2" the second piece is reported as item 2.
    if (!read_decimal(piece, l)) return refuse_piece(found.size() + 1, piece, "is not a number");
    if (!is_weight(l)) return refuse_piece(found.size() + 1, piece, "is not in 0 < L <= 1");
    found.push_back(l);
    return true;
  });
  if (!ok) return false;
  auto& out = *static_cast<std::vector<double>*>(target);
  // Appending means that repeated calls on one target add up, and a list with a bad item adds none
  // of its items.
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

bool take_lambda_range(const char* value, void* target) {
  double a = 0.0, b = 0.0;
  // The strict a < b also refuses a range of a single point such as "0.1:0.1".
  if (!read_pair(value, a, b) || !is_weight(a) || !is_weight(b) || !(a < b)) return false;
  *static_cast<number_range*>(target) = {a, b};
  return true;
}

bool take_designs(const char* value, void* target) {
  std::vector<chart_design> found;
  const bool ok = for_each_piece(value, ',', [&](std::string_view piece) {
    double l = 0.0, k = 0.0;
    const size_t index = found.size() + 1;
    if (!read_pair(piece, l, k)) return refuse_piece(index, piece, "is not two numbers L:K");
    if (!is_weight(l)) return refuse_piece(index, piece, "has L outside 0 < L <= 1");
    if (!(k > 0.0 && k <= MAX_K)) return refuse_piece(index, piece, "has K outside 0 < K <= 1024");
    // The weight fills `optimised` and the limit width `solved`; take_cusum_designs puts K and H
    // in the same two fields.
    found.push_back({l, k});
    return true;
  });
  if (!ok) return false;
  auto& out = *static_cast<std::vector<chart_design>*>(target);
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

bool take_references(const char* value, void* target) {
  std::vector<double> found;
  const bool ok = for_each_piece(value, ',', [&](std::string_view piece) {
    double r = 0.0;
    if (!read_decimal(piece, r)) return refuse_piece(found.size() + 1, piece, "is not a number");
    if (!(r >= 0.0 && r <= MAX_K)) return refuse_piece(found.size() + 1, piece, "is not in 0 <= K <= 1024");
    found.push_back(r);
    return true;
  });
  if (!ok) return false;
  auto& out = *static_cast<std::vector<double>*>(target);
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

// Limit widths or decision intervals "X[,X...]" with 0 < X <= 1024,
// appended to a std::vector<double>*.
bool take_widths(const char* value, void* target) {
  std::vector<double> found;
  const bool ok = for_each_piece(value, ',', [&](std::string_view piece) {
    double x = 0.0;
    if (!read_decimal(piece, x)) return refuse_piece(found.size() + 1, piece, "is not a number");
    if (!(x > 0.0 && x <= MAX_K)) return refuse_piece(found.size() + 1, piece, "is not in 0 < X <= 1024");
    found.push_back(x);
    return true;
  });
  if (!ok) return false;
  auto& out = *static_cast<std::vector<double>*>(target);
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

bool take_reference_range(const char* value, void* target) {
  double a = 0.0, b = 0.0;
  // With a >= 0, b <= 1024 and a < b, the other two bounds follow, so they are not tested.
  if (!read_pair(value, a, b) || !(a >= 0.0 && b <= MAX_K && a < b)) return false;
  *static_cast<number_range*>(target) = {a, b};
  return true;
}

bool take_cusum_designs(const char* value, void* target) {
  std::vector<chart_design> found;
  const bool ok = for_each_piece(value, ',', [&](std::string_view piece) {
    double k = 0.0, h = 0.0;
    const size_t index = found.size() + 1;
    if (!read_pair(piece, k, h)) return refuse_piece(index, piece, "is not two numbers K:H");
    // K may be 0 here, unlike the K of take_designs, which is a limit width and must be positive.
    if (!(k >= 0.0 && k <= MAX_K)) return refuse_piece(index, piece, "has K outside 0 <= K <= 1024");
    if (!(h > 0.0 && h <= MAX_K)) return refuse_piece(index, piece, "has H outside 0 < H <= 1024");
    found.push_back({k, h});
    return true;
  });
  if (!ok) return false;
  auto& out = *static_cast<std::vector<chart_design>*>(target);
  out.insert(out.end(), found.begin(), found.end());
  return true;
}

bool take_rules(const char* value, void* target) {
  uint32_t rules = 0;
  for (const char* p = value; *p != '\0'; ++p) {
    if (*p < '1' || *p > '4') {
      std::string why(1, '\'');
      why += escaped_text(std::string_view(p, 1));
      why += "' is not a rule";
      refuse_value(why);
      return false;
    }
    // Digit d sets bit d - 1, so "23" gives 2 | 4 = 6, and the order of the digits does not
    // matter.
    const uint32_t bit = 1u << (*p - '1');
    if ((rules & bit) != 0) {
      refuse_value(std::string("rule ") + *p + " is named twice");
      return false;
    }
    rules |= bit;
  }
  // Reached with no bit set only when the value is empty.
  if (rules == 0) return false;
  *static_cast<uint32_t*>(target) = rules;
  return true;
}

// LIMIT_NEEDS names the widest limit in words.
static_assert(SHEWHART_MAX_LIMIT == 37.5, "LIMIT_NEEDS states the widest limit");

bool take_limit(const char* value, void* target) {
  double c = 0.0;
  if (!read_decimal(value, c) || !(c > 0.0 && c <= SHEWHART_MAX_LIMIT)) return false;
  *static_cast<double*>(target) = c;
  return true;
}

bool take_shifts(const char* value, void* target) {
  std::vector<double> found;
  const std::string_view text(value);
  // A single colon anywhere selects the range form, so ranges cannot be mixed into a comma list.
  if (text.find(':') != std::string_view::npos) {
    double from = 0.0, to = 0.0, step = 0.0;
    const size_t first = text.find(':');
    const size_t second = text.find(':', first + 1);
    if (second == std::string_view::npos) {
      refuse_value("a range has three parts FROM:TO:STEP");
      return false;
    }
    // A fourth part stays inside the STEP text and makes it unreadable as a number.
    if (!read_decimal(text.substr(0, first), from) || !read_decimal(text.substr(first + 1, second - first - 1), to) ||
        !read_decimal(text.substr(second + 1), step)) {
      refuse_value("FROM, TO and STEP must be numbers");
      return false;
    }
    if (!is_shift(from) || !is_shift(to) || !(from <= to)) {
      refuse_value("FROM and TO must satisfy 0 <= FROM <= TO <= 1024");
      return false;
    }
    if (!(step > 0.0)) {
      refuse_value("STEP must be above 0");
      return false;
    }
    const double span = (to - from) / step;
    // Must come before the cast to long long and the loop: a tiny STEP can make the quotient huge
    // or infinite, which this comparison still catches.
    if (span > static_cast<double>(MAX_SHIFTS)) {
      char why[96];
      std::snprintf(why, sizeof why, "%.6g steps from FROM to TO, more than the %zu allowed", span, MAX_SHIFTS);
      refuse_value(why);
      return false;
    }
    // Points from + i * step, each computed afresh (no running sum); the end
    // point itself closes the list.
    const double slack = 1e-6;
    // The slack makes up for rounding in the division. For "0:0.3:0.1" the quotient is just under
    // 3 and a plain floor would give 2; with the slack it gives 3.
    const long long whole = static_cast<long long>(std::floor(span + slack));
    for (long long i = 0; i <= whole; ++i) found.push_back(from + static_cast<double>(i) * step);
    // The list is never empty here, as FROM <= TO makes i = 0 run. In "0:0.3:0.1" the last point,
    // 0.30000000000000004, is replaced by 0.3; in "0:1:0.3" the last point is 0.9, so 1 is added
    // after it.
    if (std::fabs(found.back() - to) <= slack * step) {
      found.back() = to;
    } else {
      found.push_back(to);
    }
  } else {
    const bool ok = for_each_piece(text, ',', [&](std::string_view piece) {
      double d = 0.0;
      if (!read_decimal(piece, d)) return refuse_piece(found.size() + 1, piece, "is not a number");
      if (!is_shift(d)) return refuse_piece(found.size() + 1, piece, "is not from 0 to 1024");
      found.push_back(d);
      return true;
    });
    if (!ok) return false;
    if (found.size() > MAX_SHIFTS) {
      refuse_value(std::to_string(found.size()) + " shifts, more than the " + std::to_string(MAX_SHIFTS) + " allowed");
      return false;
    }
  }
  *static_cast<std::vector<double>*>(target) = std::move(found);
  return true;
}

bool take_missing_text(const char* value, void* target) {
  if (std::strpbrk(value, ",\"\r\n") != nullptr) return false;
  // A marker that reads as a number would pass for a value in the output.
  uint64_t bits = 0;
  // Any numeric form is refused, not just decimals, and blanks are trimmed first so that padding
  // does not hide a number.
  if (read_number(trim_blanks(value), bits) != number_form::NONE) {
    refuse_value("a missing marker must not read as a number");
    return false;
  }
  *static_cast<const char**>(target) = value;
  // The target keeps the pointer itself, not a copy, so the option's text must outlive every use
  // of the marker.
  return true;
}

// The match is exact: "CSV" or a value with blanks around it is refused. `f` has no initial value,
// but the last branch returns before it is read.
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
