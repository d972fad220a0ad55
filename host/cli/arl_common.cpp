#include "host/cli/arl_common.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/cli/module_locator.h"
#include "host/cli/number_text.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

// "'FIELD' " (escaped) followed by the explanation.
std::string quoted(std::string_view field, const char* explanation) {
  std::string message;
  // The 3 covers two quotes and a space; escaping may lengthen the field, and the string then
  // simply grows.
  message.reserve(field.size() + std::strlen(explanation) + 3);
  message.push_back('\'');
  message.append(escaped_text(field));
  message.append("' ");
  message.append(explanation);
  return message;
}

}  // namespace

bool parse_arl_field(std::string_view f, uint64_t* bits, std::string* why) {
  if (f.empty()) {
    *why = "empty field";
    return false;
  }
  if (f[0] == '.' && (f.size() == 1 || (f.size() == 2 && !is_digit(f[1])))) {
    // "." alone, or "." and one of A to Z (either case), _ or - (".." is none).
    const char c = f.size() == 1 ? '.' : f[1];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (f.size() == 1 || letter || c == '_' || c == '-') {
      *bits = missing_value_for(static_cast<uint16_t>(static_cast<unsigned char>(c)));
      return true;
    }
    *why = quoted(f, "is not a missing value (., .A to .Z, ._ or .-)");
    return false;
  }
  switch (read_number(f, *bits)) {
    case number_form::DECIMAL:
      // A decimal beyond the largest double would read as an infinity, which
      // EWMAARL takes for a missing value: it is refused instead. (The bit
      // pattern of an infinity is a missing value given as such.)
      if (exponent_all_ones(*bits)) {
        *why = quoted(f, "is out of range: its magnitude is above the largest double, 1.7976931348623157e+308");
        return false;
      }
      return true;
    case number_form::BIT_PATTERN: return true;
    case number_form::BAD_BIT_PATTERN:
      *why = quoted(f, "is not a bit pattern (0x and exactly 16 hex digits)");
      return false;
    case number_form::NONE: break;
  }
  *why = quoted(f, "is not a number (a decimal, 0x and 16 hex digits, or a missing value)");
  return false;
}

bool open_ewmaarl(const char* module_option, ewmaarl_session& s, std::string& error) {
  module_location where;
  if (!open_located_module(module_option, s.host, s.module, where, error, false)) return false;
  // The message of read_catalogue names the file already.
  if (!host::read_catalogue(s.module, s.catalogue, error)) return false;
  const host::function_info* f = host::find_function(s.catalogue, "EWMAARL");
  if (f == nullptr || f->entry == nullptr) {
    error = s.module.path + ": the catalogue offers no EWMAARL";
    return false;
  }
  // Both the least and the greatest count must be 3, since the entry is called with a frame of
  // exactly three arguments.
  if (f->count_24 != 3 || f->count_26 != 3) {
    error = s.module.path + ": EWMAARL in the catalogue does not take three arguments";
    return false;
  }
  s.entry = f->entry;
  return true;
}

// Callers must handle the null answer before building text from it.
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
    // The module snaps a magnitude below ARL_TOL (0x3CA0000000000002,
    // 1.110223024625157e-16) to 0, and a lambda within it of 1 to 1, before it
    // checks the domains: the limits it keeps are these.
    case 1: return "delta must satisfy delta >= 0 (a delta within 1.110223024625157e-16 of 0 counts as 0)";
    case 2:
      return "lambda must satisfy 0 < lambda <= 1, where a lambda below 1.110223024625157e-16 counts as 0 (and one "
             "within it of 1 as 1)";
    case 3: return "k must satisfy k >= 1.110223024625157e-16 (a smaller k counts as 0)";
    default: return "argument out of its domain";
  }
}

}  // namespace zbk::cli
