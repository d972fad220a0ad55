#include "host/cli/number_text.h"

#include <cstdlib>
#include <string>

#include "numeric/bits.h"

namespace zbk::cli {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_decimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t mantissa_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

}  // namespace

number_form read_number(std::string_view text, uint64_t& bits) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (text.size() != 18) return number_form::BAD_BIT_PATTERN;
    uint64_t v = 0;
    for (size_t i = 2; i < 18; ++i) {
      const int h = hex_value(text[i]);
      if (h < 0) return number_form::BAD_BIT_PATTERN;
      v = (v << 4) | static_cast<uint64_t>(h);
    }
    bits = v;
    return number_form::BIT_PATTERN;
  }
  if (!is_decimal(text)) return number_form::NONE;
  // The grammar is a subset of strtod's in the C locale (the tool never calls
  // setlocale); the copy gives it its terminator.
  const std::string copy(text);
  bits = as_bits(std::strtod(copy.c_str(), nullptr));
  return number_form::DECIMAL;
}

std::string_view trim_blanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool equals_ignoring_case(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace zbk::cli
