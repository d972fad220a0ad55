// The run length behind EWMAARL, on plain values: the average run length of
// a two-sided EWMA chart for normal individual observations with standard
// deviation 1 whose mean has shifted by delta, with weight lambda and limits
// +-k*sqrt(lambda/(2-lambda)), by the Nystrom method on the 24-point
// Gauss-Legendre rule (lambda = 1: the Shewhart chart in closed form). The
// same bits as the module's EWMAARL. The fault convention of
// zobekrun/numeric.h applies (extreme arguments may fault). Declarations only.
#pragma once

namespace zbk {

// The outcome of ewma_arl_value. Every status but EWMA_ARL_OK leaves no run
// length; the three invalid ones name the first argument out of its domain.
enum ewma_arl_status : int {
  EWMA_ARL_OK = 0,
  EWMA_ARL_MISSING_ARG = 1,     // an argument has all exponent bits set
  EWMA_ARL_INVALID_DELTA = 2,   // delta < 0
  EWMA_ARL_INVALID_LAMBDA = 3,  // lambda <= 0 or lambda > 1
  EWMA_ARL_INVALID_K = 4,       // k <= 0
  EWMA_ARL_NO_SIGNAL = 5,       // Shewhart chart: the signal probability is negligible
  EWMA_ARL_SINGULAR = 6,        // the Nystrom system could not be solved
  EWMA_ARL_BELOW_ONE = 7,       // the 24-node rule gave a run length below 1
  EWMA_ARL_IMPOSSIBLE = 8,      // a run length the first point's probability rules out
};

// The average run length for delta, lambda and k into *arl (written only for
// EWMA_ARL_OK). No allocation; about 6 KB of stack.
ewma_arl_status ewma_arl_value(double delta, double lambda, double k, double* arl);

}  // namespace zbk
