// Quantile of a normal mixture.
#pragma once

#include "numeric/normal/mixture.h"

namespace zbk {

// Solves F(x) = p (MIXTURE_QUANTILE_LOWER) or 1 - F(x) = q
// (MIXTURE_QUANTILE_UPPER) for x on a prepared record whose means are in
// ascending order, working on logarithms of probabilities throughout.
//
// Returns 0 (converged: x holds the quantile and log_cdf, log_sf, log_pdf the
// mixture's values there), 1 (mode neither 2 nor 4, no components, no
// convergence, or an evaluation failed, which leaves the three results at the
// ordinary missing value), or 1000 (`state` holds no stage when a point is
// evaluated). `state` is left at the stage the solver ended in, `target` at
// the log-probability it matched, `x` at the quantile or the last trial point.
// p and q are not screened: callers pass values strictly between 0 and 1.
//
// Stages: 1, the target lies below the first mean (Newton steps on log F from
// the quantile of the first component, capped at the first mean); 3, above
// the last mean (Newton steps on log(1 - F) from the quantile of the last
// component, kept at or above it); 2, between two means (the bracket is
// narrowed by points 5 standard deviations inside each end, then cubic
// Hermite steps on log F). Up to 40 passes must meet both |v - target| < 1e-5
// and |dx| < 1e-5; otherwise regula falsi finishes (at most 40 evaluations).
//
// Further rules of this solver:
// - A record with no components (count <= 0) returns 1 before anything is
//   evaluated or written.
// - The regula-falsi fallback starts from the point evaluated last, whatever
//   evaluated it. So when the cubic step gives up on the first pass, the
//   fallback's first test looks at the last bracket-narrowing point or, when
//   no narrowing took place, at the upper bracket end found by the scan of
//   the means: `x` and the three results in the record always belong to the
//   same point, and a return of 0 always reports a point whose v was
//   actually found within the tolerance.
// - The cubic step gives up (and regula falsi finishes) instead of faulting
//   where a step would leave the finite range. Exactly:
//     1. Where the stationary points are formed (the discriminant is
//        positive), before dividing by d1: give up when d1 is not positive.
//        (d1 = e^(log f - log F) underflows to 0 when the upper end lies in a
//        flat stretch far, in standard deviations, from every component, as
//        narrow components leave them; the division would be 0/0 or x/0.)
//        Then give up when either quotient rho1 = ((s - K) * 0.5) / d1,
//        rho2 = (-(K + s) * 0.5) / d1 would overflow, when either product
//        x1 * rho would overflow, when either divisor 1 - rho is 0, or when
//        either quotient (x0 - x1 * rho) / (1 - rho) would overflow. (A d1
//        just above that underflow, a few times 1e-308, makes rho
//        astronomically large.)
//     2. In each Newton step, before dividing by G'(c): give up when G'(c) is
//        zero or the quotient (G(c) - tau) / G'(c) would overflow. (G'(x0) =
//        d0 h^2 is 0 when d0 underflows in the same way at the lower end.)
//     3. In each Newton step that is not done, before the bracket test
//        (c - x0) * (c - x1) > 0: give up when that product would overflow.
//        (A d0 or d1 that is tiny but positive makes one Newton step
//        astronomically large.)
//   The overflow tests are exact (exponent arithmetic, no trapping
//   operation), so every path on which the steps never fault is unchanged
//   bit for bit. Giving up goes straight to regula falsi, as when the
//   Newton steps leave the bracket from both ends.
int normal_mixture_quantile(normal_mixture* r);

}  // namespace zbk
