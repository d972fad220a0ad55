// The zobekrun library for C++ programs (C++20): every public header. Link
// zobekrun::numeric (CMake) or pkg-config zobekrun; both put <prefix>/include
// on the include path, so this header is <zobekrun/zobekrun.h> and one header
// alone is included as, say, <zobekrun/charts/cusum.h> (the installed copies
// name each other so). The host interface alone, for a program that loads
// the module, is <zobekrun/host_abi.h> (C11, or C++17 and later).
//
// Declarations only: every routine is compiled once, in the library, with the
// options that make each result a fixed sequence of rounded double operations
// (no fused multiply-add, no fast-math), whatever options the including
// program uses.
//
// The floating-point fault convention. The numerical routines are written for
// the module's control state, MXCSR 0x1900: invalid operation, division by
// zero and overflow unmasked. An argument that faults there raises SIGFPE
// (Linux) or a structured exception (Windows) instead of returning; under the
// default control state 0x1F80 the same call gives the IEEE result (an
// infinity or a NaN) instead. vec_axpy and lin_solve, which updates through
// it, leave the calling thread's MXCSR with the module's masks (0x1900) after
// an update of three or more elements: a caller that needs its own state back
// restores it (or uses the guarded calls of host/guarded.h). The run-length
// engine and the charts run fault-free under either state: they refuse with a
// status every argument for which a fault could arise.
#pragma once

#include "charts/arl_engine.h"
#include "charts/chart.h"
#include "charts/cusum.h"
#include "charts/ewma.h"
#include "charts/monitor.h"
#include "charts/run_length.h"
#include "charts/shewhart.h"
#include "ewma/ewma_arl.h"
#include "numeric/erf.h"
#include "numeric/exp.h"
#include "numeric/gauss_legendre.h"
#include "numeric/lin_logdet.h"
#include "numeric/lin_solve.h"
#include "numeric/normal/cdf_difference.h"
#include "numeric/normal/inverse_gaussian.h"
#include "numeric/normal/mixture.h"
#include "numeric/normal/mixture_quantile.h"
#include "numeric/normal/quantile.h"
#include "numeric/normal/tails.h"
#include "numeric/normal_cdf.h"
#include "numeric/pow.h"
#include "numeric/vec.h"
#include "zobekrun/missing_value.h"
