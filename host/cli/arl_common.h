// What `zobekrun arl`, `batch` and `table` share: the argument forms, the
// EWMAARL entry of the module file, and the words for return codes.
//
// A field is, after trimming blanks (spaces and tabs):
//   - a decimal: optional sign, digits with an optional point (at least one
//     digit), optional exponent; the nearest double (below the range of
//     doubles the zero or subnormal of rounding; beyond it the field is
//     refused as out of range, since its infinity would read as missing);
//   - "0x" (or "0X") and exactly 16 hex digits: the bit pattern of the double;
//   - a host missing value: ".", ".A" to ".Z" in either case, "._" or ".-".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/cli/number_text.h"
#include "host/reference_host.h"
#include "module/contract/call_contract.h"

namespace zbk::cli {

// The names of EWMAARL's three arguments, in slot order.
inline constexpr const char* ARL_ARG_NAMES[3] = {"delta", "lambda", "k"};

// The bit pattern of one (already trimmed) field; false with `why` set when
// the field is none of the forms, or a decimal beyond the range of doubles.
bool parse_arl_field(std::string_view field, uint64_t* bits, std::string* why);

// The EWMAARL entry of a module file: the module located (see
// module_locator.h), loaded and bound to its own reference host, and the
// function found in its catalogue.
struct ewmaarl_session {
  host::reference_host host;
  host::module_file module;
  host::catalogue_view catalogue;
  catalogue_function entry = nullptr;
};

// False with a message when the module cannot be found, loaded or bound, or
// its catalogue has no EWMAARL taking three arguments.
bool open_ewmaarl(const char* module_option, ewmaarl_session& s, std::string& error);

// "RC_OK", "RC_MISSING", "RC_INVALID_ARG", or null for another code.
const char* rc_name(int64_t rc);

// What was wrong with the argument of a flagged slot (1 to 3), in words.
const char* domain_rule(int slot);

}  // namespace zbk::cli
