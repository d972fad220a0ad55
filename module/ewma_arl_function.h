// The catalogue function EWMAARL(delta, lambda, k): the call-frame side of
// the run length computed by ewma_arl_value (ewma/ewma_arl.h).
#pragma once

#include <cstdint>

#include "zobekrun/host_abi.h"

namespace zbk {

// Reads delta, lambda and k through argument slots 1 to 3 of the frame
// (slot by slot: a slot after a missing argument is not read), always writes
// *result (the ordinary missing value unless the call succeeds), and returns
// RC_OK, RC_MISSING or RC_INVALID_ARG with the ARG_INVALID bit of the one
// offending slot set. No heap allocation; about 6 KB of stack.
int64_t ewma_arl(call_frame* frame, double* result);

}  // namespace zbk
