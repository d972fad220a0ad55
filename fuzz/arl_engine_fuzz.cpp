// The n-node run-length engine: ewma_arl_nodes, ewma_arl_panels,
// accurate_arl and the dense solve (arl_engine_solve, and
// arl_engine_factor with arl_engine_solve_factors on the same system), each
// with its work area and results between guard zones.
//
// Input: a selector byte (which entry), then for the run-length entries the
// design (delta, lambda, k, z0 as design values), the node counts and eps,
// and a byte choosing a short work area; for the solve the order, a pattern
// seed, then the matrix and right-hand side as shaped doubles.
//
// Checks: no floating-point fault at all (the engine refuses whatever could
// fault); statuses from the documented set, and exactly the refusal the
// arguments call for (BAD_ARGUMENT outside the domains, then BAD_NODES, then
// SMALL_WORK; never a refusal of arguments inside them); a run length is
// finite and at least 1 where the status is OK and the output is untouched
// otherwise; accurate_arl's record (error in [0, eps] and at least the
// solve's rounding, the rule within max_nodes; IMPRECISE with a NaN and the
// rounding beyond eps; NaNs and no nodes on a refusal, BELOW_FLOOR for an eps
// finer than ACCURATE_ARL_MIN_EPS); the solve's solution finite
// with a residual within the bound of Gaussian elimination for the growth
// seen, and the one-call solve giving the bits of the two-call one.
//
// Bounded work: the plain rule up to 160 nodes, the composite up to 16
// panels of up to 24 nodes and 192 nodes in all (larger ones are skipped),
// accurate_arl up to 240 nodes (20 panels of 12), the solve up to order 32.
// The default largest rule (max_nodes 0, 1536 nodes) is only driven with a
// short work area, which refuses it before any solve.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "charts/arl_engine.h"
#include "charts/arl_engine_solvers.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace zbk;
using namespace zbk::fuzz;

constexpr int32_t MOST_PLAIN = 160;
constexpr int32_t MOST_PANELS = 16;
constexpr int32_t MOST_ORDER = 24;
constexpr int32_t MOST_COMPOSITE = 192;  // nodes in all of a composite rule
constexpr int32_t MOST_ACCURATE = 240;
constexpr int32_t MOST_SOLVE = 32;

// The domains of charts/arl_engine.h, tested here on their own.
bool in_domain(double delta, double lambda, double k, double z0) {
  if (!is_finite(delta) || !is_finite(lambda) || !is_finite(k) || !is_finite(z0)) return false;
  return delta >= 0.0 && delta <= ARL_ENGINE_MAX_SHIFT && lambda >= ARL_ENGINE_MIN_LAMBDA && lambda <= 1.0 && k > 0.0 &&
         k <= ARL_ENGINE_MAX_K && std::fabs(z0) <= k;
}

// A node count: usually 1 .. most, sometimes one the engine refuses.
int32_t count_of(reader& in, int32_t most) {
  const uint8_t b = in.byte();
  switch (b % 16) {
    case 0: return 0;
    case 1: return -static_cast<int32_t>(in.byte()) - 1;
    case 2: return ARL_ENGINE_MAX_NODES + 1 + in.byte();
    case 3: return static_cast<int32_t>(in.u32());
    default: return 1 + static_cast<int32_t>(in.u16() % most);
  }
}

int run_rule(reader& in, bool panels_rule) {
  const double delta = design_double(in, 0.0, 4.0);
  const double lambda = design_weight(in);
  const double k = design_double(in, 0.0, 6.0);
  const double z0 = design_double(in, -1.0, 1.0) * (is_finite(k) && std::fabs(k) <= 1e300 ? k : 1.0);
  const int32_t panels = panels_rule ? count_of(in, MOST_PANELS) : 1;
  const int32_t order = count_of(in, panels_rule ? MOST_ORDER : MOST_PLAIN);
  const uint8_t shape = in.byte();
  const bool counts_ok = panels >= 1 && order >= 1 && panels <= ARL_ENGINE_MAX_NODES / order;
  const int64_t need = counts_ok ? ewma_engine_work_doubles(panels * order, order) : 64;
  const int64_t given = (shape & 7) == 0 ? short_area(need, shape) : need;
  int32_t expected = ARL_ENGINE_OK;
  if (!in_domain(delta, lambda, k, z0)) {
    expected = ARL_ENGINE_BAD_ARGUMENT;
  } else if (!counts_ok) {
    expected = ARL_ENGINE_BAD_NODES;
  } else if (given < need && lambda != 1.0) {
    expected = ARL_ENGINE_SMALL_WORK;
  }
  // The bounded counts keep the work small; counts beyond the bound are
  // only passed where they are refused.
  if (expected == ARL_ENGINE_OK && panels * order > MOST_COMPOSITE) return 0;

  guarded_block work(8 * static_cast<size_t>(given > 0 ? given : 0), shape);
  guarded_block result(sizeof(double), static_cast<uint8_t>(shape + 1));
  const uint64_t preset = 0x7FF4A5A5A5A5A5A5u ^ shape;
  std::memcpy(result.data(), &preset, 8);
  int32_t st = -1;
  outcome out;
  {
    armed zones(work, result);
    out = guarded([&] {
      st = panels_rule
               ? ewma_arl_panels(delta, lambda, k, z0, panels, order, work.as<double>(), given, result.as<double>())
               : ewma_arl_nodes(delta, lambda, k, z0, order, work.as<double>(), given, result.as<double>());
    });
  }
  const char* which = panels_rule ? "ewma_arl_panels" : "ewma_arl_nodes";
  check_engine_call(out, st, statuses_to(ARL_ENGINE_UNUSABLE), expected, which);
  if (!work.intact() || !result.intact()) fail("%s: a guard zone changed", which);
  uint64_t bits;
  std::memcpy(&bits, result.data(), 8);
  if (st != ARL_ENGINE_OK) {
    if (bits != preset) fail("%s: run length written with status %d", which, st);
    return 0;
  }
  double arl;
  std::memcpy(&arl, &bits, 8);
  if (!is_finite(arl) || !(arl >= 1.0)) fail("%s: run length %a with status OK", which, arl);
  return 0;
}

int run_accurate(reader& in) {
  const double delta = design_double(in, 0.0, 4.0);
  const double lambda = design_weight(in);
  const double k = design_double(in, 0.0, 6.0);
  const double z0 = design_double(in, -1.0, 1.0) * (is_finite(k) && std::fabs(k) <= 1e300 ? k : 1.0);
  const double eps = design_eps(in);
  const uint8_t nb = in.byte();
  int32_t max_nodes;
  switch (nb % 8) {
    case 0: max_nodes = 0; break;
    case 1: max_nodes = (nb & 8) ? ACCURATE_ARL_ORDER - 1 : ARL_ENGINE_MAX_NODES + 1; break;
    case 2: max_nodes = -static_cast<int32_t>(in.byte()); break;
    default: max_nodes = ACCURATE_ARL_ORDER + static_cast<int32_t>(in.u16() % (MOST_ACCURATE - ACCURATE_ARL_ORDER + 1));
  }
  const uint8_t sp = in.byte();
  const int32_t start_panels = (sp % 8 == 0) ? -static_cast<int32_t>(sp >> 3) : (sp % 8 == 1 ? 0 : sp >> 3);
  const uint8_t shape = in.byte();
  const int32_t resolved = max_nodes == 0 ? ACCURATE_ARL_MAX_NODES : max_nodes;
  const bool nodes_ok = resolved >= ACCURATE_ARL_ORDER && resolved <= ARL_ENGINE_MAX_NODES && start_panels >= 0;
  const int64_t need = nodes_ok ? accurate_arl_work_doubles(resolved) : 64;
  // The default rule only with a short area: its solves are too slow here.
  const bool shorten = (shape & 7) == 0 || max_nodes == 0;
  const int64_t given = shorten ? short_area(need, shape) : need;
  int32_t expected = ARL_ENGINE_OK;
  const bool eps_ok = is_finite(eps) && eps > 0.0 && eps < 1.0;
  if (!in_domain(delta, lambda, k, z0) || !eps_ok) {
    expected = ARL_ENGINE_BAD_ARGUMENT;
  } else if (eps < ACCURATE_ARL_MIN_EPS) {
    expected = ARL_ENGINE_BELOW_FLOOR;
  } else if (!nodes_ok) {
    expected = ARL_ENGINE_BAD_NODES;
  } else if (given < need && lambda != 1.0) {
    expected = ARL_ENGINE_SMALL_WORK;
  }

  guarded_block work(8 * static_cast<size_t>(given > 0 ? given : 0), shape);
  guarded_block record(sizeof(accurate_arl_result), static_cast<uint8_t>(shape + 1));
  accurate_arl_result* const r = record.as<accurate_arl_result>();
  int32_t st = -1;
  outcome out;
  {
    armed zones(work, record);
    out = guarded(
        [&] { st = accurate_arl(delta, lambda, k, z0, eps, start_panels, max_nodes, work.as<double>(), given, r); });
  }
  check_engine_call(out, st, statuses_to(ARL_ENGINE_IMPRECISE), expected, "accurate_arl");
  if (!work.intact() || !record.intact()) fail("accurate_arl: a guard zone changed");
  if (r->status != st) fail("accurate_arl: record status %d, returned %d", r->status, st);
  if ((st == ARL_ENGINE_SINGULAR || st == ARL_ENGINE_UNUSABLE) && lambda != 1.0)
    fail("accurate_arl: status %d of a rule ends the call", st);
  if (st == ARL_ENGINE_OK) {
    if (!is_finite(r->arl) || !(r->arl >= 1.0)) fail("accurate_arl: run length %a with status OK", r->arl);
    if (!(r->error >= 0.0 && r->error <= eps)) fail("accurate_arl: error %a beyond eps %a", r->error, eps);
    if (lambda == 1.0) {
      if (r->nodes != 0 || r->panels != 1) fail("accurate_arl: Shewhart rule %d/%d", r->nodes, r->panels);
    } else if (!(r->error >= accurate_arl_rounding(r->arl, 0.0))) {
      // A rule's estimate includes the rounding the refined solve leaves.
      fail("accurate_arl: error %a below the rounding of a run length %a", r->error, r->arl);
    } else if ((r->nodes < ACCURATE_ARL_ORDER || r->nodes > resolved || r->nodes != r->panels * ACCURATE_ARL_ORDER) &&
               !whole_rule(r->nodes, r->panels, 0, resolved)) {
      fail("accurate_arl: rule of %d nodes, %d panels for max_nodes %d", r->nodes, r->panels, resolved);
    }
  } else if (st == ARL_ENGINE_NOT_CONVERGED) {
    if (!is_nan(r->arl)) fail("accurate_arl: run length %a without convergence", r->arl);
    if (!is_nan(r->error) && !(r->error > eps)) fail("accurate_arl: error %a within eps unconverged", r->error);
    if (r->nodes > resolved || r->nodes < ACCURATE_ARL_ORDER) fail("accurate_arl: %d nodes unconverged", r->nodes);
  } else if (st == ARL_ENGINE_IMPRECISE) {
    // The rounding alone beyond eps: a rule's solve, or the Shewhart chart's
    // tail probabilities far out (no rule then).
    if (!is_nan(r->arl)) fail("accurate_arl: run length %a imprecise", r->arl);
    if (!is_finite(r->error) || !(r->error > eps)) fail("accurate_arl: error %a within eps imprecise", r->error);
    if (!(r->error >= ACCURATE_ARL_ROUNDING_BASE)) fail("accurate_arl: rounding %a below its base", r->error);
    if (lambda == 1.0) {
      if (r->nodes != 0 || r->panels != 0) fail("accurate_arl: Shewhart rule %d/%d imprecise", r->nodes, r->panels);
    } else if (r->nodes > resolved || r->nodes < ACCURATE_ARL_ORDER || r->nodes != r->panels * ACCURATE_ARL_ORDER) {
      fail("accurate_arl: %d nodes, %d panels imprecise", r->nodes, r->panels);
    }
  } else if (!is_nan(r->arl) || !is_nan(r->error) || r->nodes != 0) {
    // The refusals, and SINGULAR and UNUSABLE, which end only the Shewhart
    // chart (the rules' own failures count as disagreement).
    fail("accurate_arl: values or %d nodes with status %d", r->nodes, st);
  }
  return 0;
}

int run_solve(reader& in) {
  const uint8_t nb = in.byte();
  int32_t n = 1 + nb % MOST_SOLVE;
  if (nb >= 248) n = static_cast<int32_t>(nb) - 251;  // -3 .. 4: the refused orders, and small ones
  const uint8_t seed = in.byte();
  const int32_t stored = n > 0 ? n : 1;
  const size_t m = static_cast<size_t>(stored);
  guarded_block a(8 * m * m, seed);
  guarded_block b(8 * 3 * m, static_cast<uint8_t>(seed + 1));
  guarded_block a2(8 * m * m, static_cast<uint8_t>(seed + 2));
  guarded_block b2(8 * 3 * m, static_cast<uint8_t>(seed + 3));
  guarded_block scratch(8 * 2 * m, static_cast<uint8_t>(seed + 4));
  bool finite_matrix = true;
  bool finite_rhs = true;
  for (size_t i = 0; i < m * m; ++i) {
    a.as<double>()[i] = in.shaped_double();
    finite_matrix = finite_matrix && is_finite(a.as<double>()[i]);
  }
  for (size_t i = 0; i < m; ++i) {
    b.as<double>()[i] = in.shaped_double();
    finite_rhs = finite_rhs && is_finite(b.as<double>()[i]);
  }
  std::memcpy(a2.data(), a.data(), 8 * m * m);
  std::memcpy(b2.data(), b.data(), 8 * m);
  const std::vector<double> a0(a.as<double>(), a.as<double>() + m * m);
  const std::vector<double> b0(b.as<double>(), b.as<double>() + m);
  // The matrix is checked as it is factored, the right-hand side after: a
  // singular matrix with a NaN on the right is SINGULAR.
  const int32_t expected = n < 1 ? ARL_ENGINE_BAD_NODES : (finite_matrix ? ARL_ENGINE_OK : ARL_ENGINE_BAD_ARGUMENT);

  int32_t st = -1;
  int32_t st_factor = -1;
  int32_t st_factors = -1;
  double big = -1.0;
  outcome out;
  outcome out2;
  {
    armed zones(a, b, a2, b2, scratch);
    out = guarded([&] { st = arl_engine_solve(a.as<double>(), b.as<double>(), n); });
    out2 = guarded([&] {
      st_factor = arl_engine_factor(a2.as<double>(), n, b2.as<double>(), scratch.as<double>(), &big);
      if (st_factor == ARL_ENGINE_OK) {
        st_factors = arl_engine_solve_factors(a2.as<double>(), n, scratch.as<double>(), big, b2.as<double>());
      }
    });
  }
  if (out.faulted) fail("arl_engine_solve: fault 0x%08X", out.code);
  if (out2.faulted) fail("arl_engine_factor, arl_engine_solve_factors: fault 0x%08X", out2.code);
  if (!a.intact() || !b.intact() || !a2.intact() || !b2.intact() || !scratch.intact())
    fail("solve: a guard zone changed");
  if (st != ARL_ENGINE_OK && st != ARL_ENGINE_BAD_ARGUMENT && st != ARL_ENGINE_BAD_NODES && st != ARL_ENGINE_SINGULAR)
    fail("arl_engine_solve: status %d", st);
  if (expected != ARL_ENGINE_OK && st != expected) fail("arl_engine_solve: status %d where %d is due", st, expected);
  if (expected == ARL_ENGINE_OK && finite_rhs && st != ARL_ENGINE_OK && st != ARL_ENGINE_SINGULAR)
    fail("arl_engine_solve: status %d for a finite system", st);
  if (expected == ARL_ENGINE_OK && !finite_rhs && st != ARL_ENGINE_BAD_ARGUMENT && st != ARL_ENGINE_SINGULAR)
    fail("arl_engine_solve: status %d for a right-hand side not finite", st);
  const int32_t two_call = st_factor != ARL_ENGINE_OK ? st_factor : st_factors;
  if (two_call != st) fail("solve: %d in one call, %d in two", st, two_call);
  if (st != ARL_ENGINE_OK) return 0;
  for (size_t i = 0; i < m; ++i) {
    if (bits_of(b.as<double>()[i]) != bits_of(b2.as<double>()[i])) fail("solve: component %zu differs", i);
  }
  // The residual of the original system, in extended precision: Gaussian
  // elimination with partial pivoting solves a system within
  // |E| <= 3n u |L||U| of it, and |L||U| <= n big entrywise (big bounds
  // every entry of the factors). Gradual underflow adds an absolute error of
  // up to 2^-1074 to each operation, which the multipliers carry into U
  // (times big) and the solution into the residual (times x).
  const double* const x = b.as<double>();
  double x_top = 0.0;
  double b_top = 0.0;
  for (size_t i = 0; i < m; ++i) {
    if (!is_finite(x[i])) fail("arl_engine_solve: component %zu is %a", i, x[i]);
    if (std::fabs(x[i]) > x_top) x_top = std::fabs(x[i]);
    if (std::fabs(b0[i]) > b_top) b_top = std::fabs(b0[i]);
  }
  const long double nn = static_cast<long double>(n);
  const long double bound = 8.0L * nn * nn * 0x1p-53L * (static_cast<long double>(big) * x_top + b_top) +
                            nn * nn * 0x1p-1068L * (1.0L + big) * (1.0L + x_top);
  for (size_t i = 0; i < m; ++i) {
    long double r = -static_cast<long double>(b0[i]);
    for (size_t j = 0; j < m; ++j) r += static_cast<long double>(a0[i * m + j]) * static_cast<long double>(x[j]);
    if (std::fabs(r) > bound) {
      fail("arl_engine_solve: residual %Lg of row %zu beyond %Lg (order %d, big %a)", r, i, bound, n, big);
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  reader in(data, size);
  switch (in.byte() % 4) {
    case 0: return run_rule(in, false);
    case 1: return run_rule(in, true);
    case 2: return run_accurate(in);
    default: return run_solve(in);
  }
}
