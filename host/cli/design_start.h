// A start for the design search of the two-sided zero-state EWMA chart with
// a small weight, where the 24-node rule's root is far from the accurate
// one (at lambda 0.01 and ARL(0) 370 by 0.07 in k): the limit width k with
// ARL(0) = A interpolated in a table of the tool's own designs
// (design_start_table.inc, written by tools/gen_design_start.py) for
// 2^-10 <= lambda <= 2^-4 and 16 <= A <= 2^22, k^2 on a grid in log2 lambda
// (steps of 1/4) and log2 A (steps of 1/2), by the 4-point Lagrange rule in
// each (the 4 x 4 grid points around the point, shifted inwards at the
// grid's edges). Within about 1e-5 of the design at A 370, 1e-4 at A 20,
// 1e-7 from A 50000 on (tools/gen_design_start.py --check).
#pragma once

namespace zbk::cli {

// k at (lambda, arl0), and the slope of log ARL against k^2 there (the
// inverse of the interpolant's slope of k^2 in log A); false outside the
// table, or where a grid point around it has no design.
bool tabled_ewma_start(double lambda, double arl0, double* k, double* slope);

}  // namespace zbk::cli
