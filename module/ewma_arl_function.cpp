// EWMAARL as a catalogue function: the frame's argument slots in, a return
// code and the result double out. The run length itself is ewma_arl_value's.
//
// Order of work:
//   1. the result is preset to the ordinary missing value, so every exit but
//      success leaves it;
//   2. the arguments are read slot by slot, as bit patterns; a missing one
//      (all exponent bits set) ends the call with RC_MISSING, and the slots
//      after it are not read;
//   3. ewma_arl_value computes; a domain failure sets ARG_INVALID on its
//      argument's slot (RC_INVALID_ARG), every other failure is RC_MISSING.
#include "module/ewma_arl_function.h"

#include <cstring>

#include "ewma/ewma_arl.h"
#include "numeric/bits.h"

namespace zbk {

namespace {

constexpr int EWMA_ARL_ARGS = 3;

uint64_t read_bits(const double* p) {
  uint64_t u;
  std::memcpy(&u, p, sizeof u);
  return u;
}

// The slot (1-based) an invalid status names, or 0.
int invalid_slot(ewma_arl_status status) {
  switch (status) {
    case EWMA_ARL_INVALID_DELTA: return 1;
    case EWMA_ARL_INVALID_LAMBDA: return 2;
    case EWMA_ARL_INVALID_K: return 3;
    default: return 0;
  }
}

}  // namespace

int64_t ewma_arl(call_frame* frame, double* result) {
  const uint64_t preset = MISSING_ORDINARY;
  std::memcpy(result, &preset, sizeof preset);

  uint64_t bits[EWMA_ARL_ARGS];
  for (int i = 0; i < EWMA_ARL_ARGS; ++i) {
    bits[i] = read_bits(frame->args[i].value_ptr);
    if (exponent_all_ones(bits[i])) return RC_MISSING;
  }

  double arl = 0.0;
  const ewma_arl_status status = ewma_arl_value(from_bits(bits[0]), from_bits(bits[1]), from_bits(bits[2]), &arl);
  if (status == EWMA_ARL_OK) {
    *result = arl;
    return RC_OK;
  }
  const int slot = invalid_slot(status);
  if (slot != 0) {
    frame->args[slot - 1].arg_flags |= ARG_INVALID;
    return RC_INVALID_ARG;
  }
  return RC_MISSING;
}

}  // namespace zbk
