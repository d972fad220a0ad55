// The number forms the tool reads, in one place:
//   - a decimal: [+-] (digits [. digits] | . digits) [(e|E) [+-] digits],
//     read as the nearest double (strtod in the C locale; beyond the range of
//     doubles an infinity, below it the zero or subnormal of rounding);
//   - a bit pattern: "0x" (or "0X") and exactly 16 hex digits;
// the few text tests that reading fields and words needs; and the number
// forms the tool prints (shortest, significant digits, run lengths, errors).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zbk::cli {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

enum class number_form { NONE, DECIMAL, BIT_PATTERN, BAD_BIT_PATTERN };

// Reads `text` as a decimal or a bit pattern. BAD_BIT_PATTERN: it starts with
// 0x but is not 16 hex digits; NONE: neither form.
number_form read_number(std::string_view text, uint64_t& bits);

// The nearest double to a text that is a decimal of the form above, as its
// bit pattern: the bits strtod gives in the C locale, by std::from_chars
// where that stores a value (strtod otherwise).
uint64_t decimal_bits(std::string_view text);

// The same by strtod alone: the reference decimal_bits is held to.
uint64_t decimal_bits_strtod(std::string_view text);

// `s` as a message shows it: printable ASCII and well-formed UTF-8 as they
// are, a backslash doubled, NUL as \0, tab, CR and LF as \t, \r and \n, and
// every other byte (control bytes, DEL, bytes of ill-formed UTF-8, the C1
// controls U+0080 to U+009F) as \xHH. The whole text, whatever it holds.
std::string escaped_text(std::string_view s);

// `s` as well-formed UTF-8 without control characters (what XML takes):
// printable ASCII, tab, LF and well-formed sequences as they are, every
// other byte (control bytes, DEL, bytes of ill-formed UTF-8, the C1 controls)
// replaced by U+FFFD, the replacement character.
std::string replaced_text(std::string_view s);

// escaped_text(s) appended to `out`.
void append_escaped(std::string& out, std::string_view s);

// `s` without leading and trailing blanks (spaces and tabs).
std::string_view trim_blanks(std::string_view s);

// Whether `s` reads as `lower` (in lower case) with ASCII letters in either
// case: "Delta" and "INF" match "delta" and "inf".
bool equals_ignoring_case(std::string_view s, std::string_view lower);

// The shortest decimal that reads back as x.
std::string shortest(double x);
// x with `digits` significant digits, as printf's %.*g.
std::string significant_text(double x, int digits);
// A run length: 10 significant digits, or with `exact` 17.
std::string run_length_text(double x, bool exact);
// A relative error with 3 significant digits as "%.2e" (a NaN: `na`).
std::string rel_err_text(double x, const char* na);

}  // namespace zbk::cli
