// The number forms the tool reads, in one place:
//   - a decimal: [+-] (digits [. digits] | . digits) [(e|E) [+-] digits],
//     read as the nearest double (strtod in the C locale; beyond the range of
//     doubles an infinity, below it the zero or subnormal of rounding);
//   - a bit pattern: "0x" (or "0X") and exactly 16 hex digits;
// and the few text tests that reading fields and words needs.
#pragma once

#include <cstdint>
#include <string_view>

namespace zbk::cli {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

enum class number_form { NONE, DECIMAL, BIT_PATTERN, BAD_BIT_PATTERN };

// Reads `text` as a decimal or a bit pattern. BAD_BIT_PATTERN: it starts with
// 0x but is not 16 hex digits; NONE: neither form.
number_form read_number(std::string_view text, uint64_t& bits);

// `s` without leading and trailing blanks (spaces and tabs).
std::string_view trim_blanks(std::string_view s);

// Whether `s` reads as `lower` (in lower case) with ASCII letters in either
// case: "Delta" and "INF" match "delta" and "inf".
bool equals_ignoring_case(std::string_view s, std::string_view lower);

}  // namespace zbk::cli
