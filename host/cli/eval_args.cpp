// Reading the arguments of `zobekrun eval`: numbers, bit patterns, integers.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "host/cli/eval_registry.h"
#include "host/cli/number_text.h"
#include "numeric/bits.h"

namespace zbk::cli {

// Turns argument text into checked numbers and, where that fails, into an error message that can
// be printed. Number parsing and the whole-number test report by their return value alone, while
// the count and integer checks also fill call.error. Quoted input is cut to 40 bytes and escaped
// byte by byte, so control characters such as 0x1B appear as \x1B.
std::string eval_quoted(std::string_view s) {
  constexpr size_t shown = 40;
  std::string q = "'";
  for (size_t i = 0; i < s.size() && i < shown; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == 0) {
      q += "\\0";
    } else if (c == '\r') {
      q += "\\r";
    } else if (c == '\\' || c == '\'') {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      static const char digits[] = "0123456789ABCDEF";
      q += "\\x";
      q += digits[c >> 4];
      q += digits[c & 0xF];
    } else {
      q += static_cast<char>(c);
    }
  }
  if (s.size() > shown) q += "...";
  q += "'";
  return q;
}

namespace {

std::string quoted(std::string_view s) { return eval_quoted(s); }

}  // namespace

bool eval_parse_number(std::string_view text, double& out) {
  uint64_t bits = 0;
  switch (read_number(text, bits)) {
    case number_form::DECIMAL:
    case number_form::BIT_PATTERN: out = from_bits(bits); return true;
    // A malformed bit pattern is refused at once and does not go on to the special words below.
    case number_form::BAD_BIT_PATTERN: return false;
    case number_form::NONE: break;
  }
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
  const bool special =
      equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity") || equals_ignoring_case(body, "nan");
  // Only these words, with an optional sign, reach strtod, which would otherwise accept further
  // forms such as hexadecimal floats.
  if (!special) return false;
  // strtod needs a terminated string, which a string_view does not promise.
  const std::string copy(text);
  out = std::strtod(copy.c_str(), nullptr);
  return true;
}

bool eval_expect_count(eval_call& call, size_t count, const char* usage, std::string_view lead) {
  // On a wrong count the right-hand side sets the error and yields false, so the caller can return
  // this result directly.
  return call.args.size() == count || eval_count_error(call, lead, count, usage);
}

bool eval_count_error(eval_call& call, std::string_view lead, size_t expected, std::string_view usage) {
  std::string message(lead);
  message += ' ';
  message += std::to_string(expected);
  message += expected == 1 ? " argument (" : " arguments (";
  message += usage;
  message += "), got ";
  message += std::to_string(call.args.size());
  call.error = std::move(message);
  return false;
}

bool eval_whole_number(double v, int64_t lo, int64_t hi, int64_t* out) {
  // NaN needs its own test because it fails both range comparisons; infinities fall outside the
  // range and 2.5 differs from its floor. *out is written only on success.
  if (std::isnan(v) || v < static_cast<double>(lo) || v > static_cast<double>(hi) || v != std::floor(v)) return false;
  *out = static_cast<int64_t>(v);
  return true;
}

bool eval_integer_arg(eval_call& call, size_t index, const char* name, int64_t lo, int64_t hi, int64_t& out) {
  // Works from the text, since a double cannot hold every integer above 2^53: 9007199254740993
  // would become 9007199254740992. A missing argument reads as empty and gets the decimal-integer
  // message.
  const std::string_view s = index < call.text.size() ? call.text[index] : std::string_view();
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const size_t first_digit = i;
  uint64_t magnitude = 0;
  bool huge = false;
  for (; i < s.size() && is_digit(s[i]); ++i) {
    const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    // Scanning goes on after an overflow, so that trailing garbage is still reported as not an
    // integer rather than as out of range.
    if (__builtin_mul_overflow(magnitude, 10u, &magnitude) || __builtin_add_overflow(magnitude, digit, &magnitude))
      huge = true;
  }
  if (i == first_digit || i != s.size()) {
    call.error = std::string(name) + " must be a decimal integer, got " + quoted(s);
    return false;
  }
  constexpr uint64_t INT64_MAGNITUDE = UINT64_C(1) << 63;  // |INT64_MIN|
  // A minus sign allows one more: magnitude 2^63 is accepted only as -9223372036854775808, and the
  // unsigned subtraction below forms it without signed overflow.
  if (!huge && magnitude <= (negative ? INT64_MAGNITUDE : INT64_MAGNITUDE - 1)) {
    const int64_t v = static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
    if (v >= lo && v <= hi) {
      out = v;
      return true;
    }
  }
  call.error =
      std::string(name) + " must lie in [" + std::to_string(lo) + ", " + std::to_string(hi) + "], got " + quoted(s);
  return false;
}

}  // namespace zbk::cli
