// The n-node engine's plain rules and its dense solve: the two-sided EWMA
// chart's run length on one given rule (the n-point Gauss-Legendre rule over
// [-h, h], or equal panels of one order), and the guarded elimination the
// engine solves with. For the engine's tests, benchmarks and fuzzers, and for
// the refined solve (charts/extended.h); accurate_arl (charts/arl_engine.h) is
// the entry for users. Not installed.
#pragma once

#include <cstdint>

#include "charts/arl_engine.h"

namespace zbk {

// Doubles of work for a rule of `nodes` nodes in all whose panels carry
// `order` nodes each (order = nodes for the plain rule): nodes^2 + 5 nodes +
// 2 order. -1 for counts out of range.
int64_t ewma_engine_work_doubles(int32_t nodes, int32_t order);

// The run length on the plain n-point Gauss-Legendre rule over [-h, h], for
// 1 <= n <= ARL_ENGINE_MAX_NODES. On ARL_ENGINE_OK *arl receives the run
// length; on any other status *arl is left as it was.
int32_t ewma_arl_nodes(double delta, double lambda, double k, double z0, int32_t n, double* work, int64_t work_doubles,
                       double* arl);

// The run length on the composite rule: `panels` equal panels of the
// `order`-point Gauss-Legendre rule (panels * order <= ARL_ENGINE_MAX_NODES).
int32_t ewma_arl_panels(double delta, double lambda, double k, double z0, int32_t panels, int32_t order, double* work,
                        int64_t work_doubles, double* arl);

// The engine's dense factorisation: Gaussian elimination with partial
// pivoting of the n x n row-major a in place (rows exchanged in memory, the
// multipliers below the diagonal moving with their rows: P a = L U). carry,
// when not null, holds n doubles exchanged with the rows (a right-hand side,
// or row numbers that record the permutation). scratch holds 2n doubles: the
// last nonzero column of each factored row (whole numbers, kept for the
// solve) in the first n, row bounds after. Each row's updates stop at the last
// nonzero column of the pivot row (banded systems cost far less). Guarded: a
// pivot below 2^-48 of the largest entry seen or an entry beyond 2^900 stops
// it with ARL_ENGINE_SINGULAR, before any operation could overflow or divide
// by zero. On ARL_ENGINE_OK *big receives the largest entry bound seen, for
// the solves' limits. n < 1 is refused with ARL_ENGINE_BAD_NODES, an entry
// that is not finite with ARL_ENGINE_BAD_ARGUMENT.
int32_t arl_engine_factor(double* a, int32_t n, double* carry, double* scratch, double* big);

// Solves L U x = b in b on the factors of arl_engine_factor, whose row
// exchanges b has already had (passed there as carry); last and big are what
// the factorisation left. A component that could exceed 2^900 / (n * largest
// entry) stops it with ARL_ENGINE_SINGULAR, before any operation could
// overflow. Factors from elsewhere are checked for what that bound needs:
// n < 1 gives ARL_ENGINE_BAD_NODES; an entry of a or b or big not finite, a
// multiplier beyond 1 in magnitude or a last column outside -1 .. n - 1 gives
// ARL_ENGINE_BAD_ARGUMENT; a zero diagonal ARL_ENGINE_SINGULAR; an entry of
// U beyond big counts as the largest entry.
int32_t arl_engine_solve_factors(const double* a, int32_t n, const double* last, double big, double* b);

// arl_engine_factor's two forms, for their equivalence test: the generic
// one, and the AVX one (only where the processor and the operating system
// have AVX), which gives the same bits.
int32_t arl_engine_factor_generic(double* a, int32_t n, double* carry, double* scratch, double* big_out);
int32_t arl_engine_factor_avx(double* a, int32_t n, double* carry, double* scratch, double* big_out);

// The same solve on factors that arl_engine_factor left and nothing has
// changed since (the engine's own): the factors are not checked again, only
// the solve's growth (a right-hand side that is not finite, or a component
// beyond the bound, gives ARL_ENGINE_SINGULAR).
int32_t arl_engine_solve_factored(const double* a, int32_t n, const double* last, double big, double* b);

// The dense solve used by the engine, exposed for its tests and benchmarks:
// arl_engine_factor, then arl_engine_solve_factors. b holds 3n doubles: the
// right-hand side in the first n, the factorisation's scratch after. a and b
// are overwritten (factors, solution). n < 1 gives ARL_ENGINE_BAD_NODES, an
// entry of a or of the right-hand side that is not finite
// ARL_ENGINE_BAD_ARGUMENT.
int32_t arl_engine_solve(double* a, double* b, int32_t n);

}  // namespace zbk
