#include "host/cli/arl_common.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/cli/module_locator.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

// "'FIELD' " followed by the explanation.
std::string quoted(std::string_view field, const char* explanation) {
  std::string message;
  message.reserve(field.size() + std::strlen(explanation) + 3);
  message.push_back('\'');
  message.append(field);
  message.append("' ");
  message.append(explanation);
  return message;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// [+-] (digits [. digits*] | . digits) [(e|E) [+-] digits]
bool is_decimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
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

std::string_view trim_blanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool parse_arl_field(std::string_view f, uint64_t* bits, std::string* why) {
  if (f.empty()) {
    *why = "empty field";
    return false;
  }
  if (f[0] == '.' && (f.size() == 1 || (f.size() == 2 && !is_digit(f[1])))) {
    const char c = f.size() == 1 ? '.' : f[1];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (c == '.' || letter || c == '_' || c == '-') {
      *bits = missing_value_for(static_cast<uint16_t>(static_cast<unsigned char>(c)));
      return true;
    }
    *why = quoted(f, "is not a missing value (., .A to .Z, ._ or .-)");
    return false;
  }
  if (f.size() >= 2 && f[0] == '0' && (f[1] == 'x' || f[1] == 'X')) {
    if (f.size() != 18) {
      *why = quoted(f, "is not a bit pattern (0x and exactly 16 hex digits)");
      return false;
    }
    uint64_t v = 0;
    for (size_t i = 2; i < 18; ++i) {
      const int h = hex_value(f[i]);
      if (h < 0) {
        *why = quoted(f, "is not a bit pattern (0x and exactly 16 hex digits)");
        return false;
      }
      v = (v << 4) | static_cast<uint64_t>(h);
    }
    *bits = v;
    return true;
  }
  if (!is_decimal(f)) {
    *why = quoted(f, "is not a number (a decimal, 0x and 16 hex digits, or a missing value)");
    return false;
  }
  // The grammar above is a subset of strtod's in the C locale; the copy gives
  // it its terminator.
  const std::string text(f);
  errno = 0;
  *bits = as_bits(std::strtod(text.c_str(), nullptr));
  return true;
}

bool open_ewmaarl(const char* module_option, ewmaarl_session& s, std::string& error) {
  module_location where;
  if (!open_located_module(module_option, s.host, s.module, where, error, false)) return false;
  if (!host::read_catalogue(s.module, s.catalogue, error)) {
    error = s.module.path + ": " + error;
    return false;
  }
  const host::function_info* f = host::find_function(s.catalogue, "EWMAARL");
  if (f == nullptr || f->entry == nullptr) {
    error = s.module.path + ": the catalogue offers no EWMAARL";
    return false;
  }
  if (f->count_24 != 3 || f->count_26 != 3) {
    error = s.module.path + ": EWMAARL in the catalogue does not take three arguments";
    return false;
  }
  s.entry = f->entry;
  return true;
}

const char* rc_name(int64_t rc) {
  switch (rc) {
    case RC_OK: return "RC_OK";
    case RC_MISSING: return "RC_MISSING";
    case RC_INVALID_ARG: return "RC_INVALID_ARG";
    default: return nullptr;
  }
}

const char* domain_rule(int slot) {
  switch (slot) {
    case 1: return "delta must satisfy delta >= 0";
    case 2: return "lambda must satisfy 0 < lambda <= 1";
    case 3: return "k must satisfy k > 0";
    default: return "argument out of its domain";
  }
}

}  // namespace zbk::cli
