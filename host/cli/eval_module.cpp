// The module family of `zobekrun eval`: the call contract's missing values
// and EWMAARL evaluated in-process.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "host/cli/eval_registry.h"
#include "module/contract/call_contract.h"
#include "module/ewma_arl_function.h"
#include "numeric/bits.h"

namespace zbk::cli {

namespace {

// One character, UTF-8 encoded, as its 16-bit code; -1 if the text is not a
// single character of the basic multilingual plane.
int32_t single_character(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  if (n == 1 && p[0] < 0x80) return p[0];
  if (n == 2 && (p[0] & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
    const int32_t c = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    return c >= 0x80 ? c : -1;
  }
  if (n == 3 && (p[0] & 0xF0) == 0xE0 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    const int32_t c = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    return c >= 0x800 && (c < 0xD800 || c > 0xDFFF) ? c : -1;
  }
  return -1;
}

bool check_missing_value_for(eval_call& call) {
  if (!eval_expect_count(call, 1, "C")) return false;
  const int32_t c = single_character(call.text[0]);
  if (c < 0) {
    std::string message = eval_quoted(call.text[0]);
    message += " is not a single character";
    call.error = std::move(message);
    return false;
  }
  call.iscratch.assign(1, c);
  return true;
}

void run_missing_value_for(eval_call& call) {
  call.put(from_bits(missing_value_for(static_cast<uint16_t>(call.iscratch[0]))));
}

bool check_ewma_arl(eval_call& call) {
  if (!eval_expect_count(call, 3, "delta lambda k")) return false;
  call.scratch.assign(3, 0.0);
  return true;
}

// Prints the return code, the flagged slot (0 for none) and the result.
void run_ewma_arl(eval_call& call) {
  // A frame with the three argument slots, laid out as call_frame is.
  struct ewma_frame {
    uint8_t header[sizeof(call_frame::header)];
    argument_slot args[3];
  } frame = {};
  static_assert(offsetof(ewma_frame, args) == offsetof(call_frame, args));
  for (int i = 0; i < 3; ++i) {
    call.scratch[i] = call.args[i];
    frame.args[i].value_ptr = &call.scratch[i];
  }
  double result = 0.0;
  const int64_t rc = ewma_arl(reinterpret_cast<call_frame*>(&frame), &result);
  int flagged = 0;
  for (int i = 0; i < 3; ++i) {
    if (frame.args[i].arg_flags & ARG_INVALID) flagged = i + 1;
  }
  call.put_int(rc);
  call.put_int(flagged);
  call.put(result);
}

const eval_entry entries[] = {
    {"missing_value_for", "C (one character)", check_missing_value_for, run_missing_value_for, true},
    {"ewma_arl", "delta lambda k", check_ewma_arl, run_ewma_arl},
};

}  // namespace

std::span<const eval_entry> eval_entries_module() { return entries; }

}  // namespace zbk::cli
