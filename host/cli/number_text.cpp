/*
 * Converts between text and doubles, and makes arbitrary bytes fit to print. Reading checks the
 * grammar first and converts afterwards, so the library parsers never get to accept forms of their
 * own such as "inf" or a number with trailing text. The two text cleaners share one UTF-8 check
 * and differ in what they put in place of a byte it rejects. The functions keep no state between
 * calls.
 */
#include "host/cli/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "numeric/bits.h"

namespace zbk::cli {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits on either side of the point will do, so "5." and ".5" pass while "." fails; "1e" fails
// for want of exponent digits. Blanks are not skipped, so the caller trims first.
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

// `bits` is written only for DECIMAL and BIT_PATTERN. A pattern takes no sign: "-0x..." misses the
// prefix test, fails as a decimal and gives NONE.
number_form read_number(std::string_view text, uint64_t& bits) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (text.size() != 18) return number_form::BAD_BIT_PATTERN;
    uint64_t v = 0;
    for (size_t i = 2; i < 18; ++i) {
      const int h = hex_value(text[i]);
      if (h < 0) return number_form::BAD_BIT_PATTERN;
      // The first digit ends up in the top four bits, so "0x3FF0000000000000" is the pattern of
      // 1.0.
      v = (v << 4) | static_cast<uint64_t>(h);
    }
    bits = v;
    return number_form::BIT_PATTERN;
  }
  if (!is_decimal(text)) return number_form::NONE;
  bits = decimal_bits(text);
  return number_form::DECIMAL;
}

uint64_t decimal_bits(std::string_view text) {
  // from_chars rounds to nearest like strtod but takes no leading '+'; where
  // it leaves the range of doubles it stores nothing (result_out_of_range),
  // and strtod gives the infinity, zero or subnormal of rounding instead.
  const char* first = text.data();
  const char* last = first + text.size();
  if (first != last && *first == '+') ++first;
  double value = 0.0;
  const std::from_chars_result r = std::from_chars(first, last, value, std::chars_format::general);
  // The end pointer matters as well as the error code, since from_chars reports success after
  // reading just a prefix. The fallback gets the whole text again, sign included, because strtod
  // accepts a '+'.
  if (r.ec == std::errc() && r.ptr == last) return as_bits(value);
  return decimal_bits_strtod(text);
}

uint64_t decimal_bits_strtod(std::string_view text) {
  // The grammar is a subset of strtod's in the C locale (the tool never calls
  // setlocale); the copy gives it its terminator.
  const std::string copy(text);
  return as_bits(std::strtod(copy.c_str(), nullptr));
}

namespace {

// The length of the well-formed UTF-8 sequence of two or more bytes at s[i]
// (no overlong forms, no surrogates, at most U+10FFFF, no C1 control), or 0.
size_t utf8_sequence(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    if (b0 == 0xC2) lo = 0xA0;  // U+0080 .. U+009F are C1 controls
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    // The narrower second-byte ranges shut out what the lead byte alone would allow: after E0 and
    // F0 overlong forms, after ED the surrogates from U+D800, after F4 anything above U+10FFFF.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Reached by a stray continuation byte (80 to BF), by C0 and C1, which could only start
    // overlong forms, and by F5 to FF.
    return 0;
  }
  // A sequence cut off by the end of the text is refused here, before its later bytes are read.
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return n;
}

}  // namespace

std::string replaced_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\n') {
      out += static_cast<char>(c);
      ++i;
    } else if (const size_t n = c >= 0x80 ? utf8_sequence(s, i) : 0; n > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // One byte is passed over at a time, so a cut-off E2 82 yields two replacement characters,
      // and a valid character right after a bad byte is still found. CR is replaced too.
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
    }
  }
  return out;
}

std::string escaped_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_escaped(out, s);
  return out;
}

void append_escaped(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      // Doubling keeps the output unambiguous: a backslash followed by 'n' in the input cannot be
      // taken for an escaped LF.
      if (c == '\\') out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (const size_t n = c >= 0x80 ? utf8_sequence(s, i) : 0; n > 0) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    switch (c) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default:
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    ++i;
  }
}

// The result is a view into the caller's text and lives no longer than that; a text of blanks
// gives an empty view.
std::string_view trim_blanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool equals_ignoring_case(std::string_view s, std::string_view lower) {
  if (s.size() != lower.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only `s` is folded, so a capital letter in `lower` could never match.
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::string shortest(double x) {
  char text[64];
  // The longest shortest form of a double has 24 characters, as in "-2.2250738585072014e-308", so
  // the buffer suffices and the error code is not checked.
  const auto r = std::to_chars(text, text + sizeof text, x);
  return std::string(text, r.ptr);
}

std::string significant_text(double x, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*g", digits, x);
  return text;
}

// 17 significant digits are enough to read any double back exactly; 10 are not.
std::string run_length_text(double x, bool exact) { return significant_text(x, exact ? 17 : 10); }

std::string rel_err_text(double x, const char* na) {
  if (std::isnan(x)) return na;
  char text[64];
  std::snprintf(text, sizeof text, "%.2e", x);
  return text;
}

}  // namespace zbk::cli
