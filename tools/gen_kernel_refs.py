#!/usr/bin/env python3
"""Reference values for the exponential and the normal distribution kernels.

Regenerate (from the repository root; needs python3-mpmath):

    python3 tools/gen_kernel_refs.py > tests/data/kernel_refs.txt

Each output line is one case:

    FUNCTION ARGUMENT REFERENCE STEPS   # decimal argument, note

ARGUMENT, REFERENCE and STEPS are 16-hex-digit bit patterns of doubles.

- REFERENCE is the double nearest to the exact value of the function at the
  argument, computed with mpmath at 300 bits; "-" where the exact value lies
  outside the normal double range (there is nothing to compare with).
- STEPS is what the module's evaluation sequence gives: the steps of num_exp,
  scale_pow2 and the three-range rational evaluation of erf/erfc written out
  once more in tools/model_fp.py (the kernels every model shares), one Python
  float operation (an IEEE double operation rounded to nearest, no fused
  multiply-add) at a time. It is a second, independent transcription of the
  same steps, so a test that the C++ code gives STEPS catches a changed
  grouping, a contracted multiply-add or a wrong constant.

The arguments are chosen for the ranges, their boundaries (found here by
bisection over the doubles) and the tie cases of the integer rounding in
num_exp. The measured figures (relative errors of STEPS against the exact
values) are printed as comments at the end.
"""

import math
import sys

import mpmath

from model_fp import (EXP_LOG_LARGEST, EXP_TINY, EXP_UNDERFLOW_BOUND, INV_SQRT2, LARGE_CUT, LOG2_E,
                      MIDDLE_BOUND, SMALL_BOUND, SMALL_TINY, bits, crossing, from_bits, normal_cdf, num_erf,
                      num_erfc, num_exp)

mpmath.mp.prec = 300


def next_up(x):
    return math.nextafter(x, math.inf)


def next_down(x):
    return math.nextafter(x, -math.inf)


# The evaluation steps, one double operation at a time (model_fp.py).
STEPS = {"num_exp": num_exp, "normal_cdf": normal_cdf, "num_erf": num_erf, "num_erfc": num_erfc}
EXP_GUARD = EXP_UNDERFLOW_BOUND  # erfc's large range gives +0 below it
EXP_POW_BOUND = EXP_LOG_LARGEST


# ---------------------------------------------------------------------------
# Exact values.
def exact(function, x):
    if math.isinf(x):
        return None
    X = mpmath.mpf(x)
    if function == "num_exp":
        return mpmath.exp(X)
    if function == "normal_cdf":
        return mpmath.erfc(-X / mpmath.sqrt(2)) / 2
    if function == "num_erf":
        return mpmath.erf(X)
    if function == "num_erfc":
        return mpmath.erfc(X)
    raise ValueError(function)


DBL_MIN = 2.0**-1022
DBL_MAX = from_bits(0x7FEFFFFFFFFFFFFF)


def nearest_double(v):
    """The double nearest to v (ties to even); None outside the normal range."""
    if v is None:
        return None
    if v == 0:
        return 0.0
    if abs(v) < DBL_MIN or abs(v) > DBL_MAX:
        return None
    with mpmath.workprec(53):
        r = +v
    return float(r)


# ---------------------------------------------------------------------------
# Boundaries, by bisection over the doubles of one sign (their bit patterns
# are ordered like their values).
def first_true(lo, hi, pred):
    """The smallest double in (lo, hi] with pred true, pred false at lo and true at hi."""
    return crossing(pred, lo, hi)[1]


def check_window(x, pred, width=2000):
    """pred holds at x and the next `width` doubles up, and fails just below."""
    assert not pred(next_down(x))
    y = x
    for _ in range(width):
        assert pred(y), y
        y = next_up(y)


def boundaries():
    found = {}
    # normal_cdf: the small range ends at the largest x with INV_SQRT2*x <= 0.46875.
    x = first_true(0.6, 0.7, lambda v: INV_SQRT2 * v > SMALL_BOUND)
    found["cdf_small_last"] = next_down(x)
    found["cdf_middle_first"] = x
    x = first_true(5.6, 5.7, lambda v: INV_SQRT2 * v > MIDDLE_BOUND)
    found["cdf_middle_last"] = next_down(x)
    found["cdf_large_first"] = x
    # normal_cdf reaches exactly 1.0.
    x = first_true(8.0, 8.5, lambda v: normal_cdf(v) == 1.0)
    check_window(x, lambda v: normal_cdf(v) == 1.0)
    found["cdf_one_first"] = x
    # normal_cdf is +0 below: the first (least negative) x whose result is 0,
    # searched over |x|.
    a = first_true(37.0, 38.0, lambda v: normal_cdf(-v) == 0.0)
    check_window(a, lambda v: normal_cdf(-v) == 0.0)
    found["cdf_zero_first"] = -a
    # num_erf reaches exactly 1.0; num_erfc reaches exactly 2.0 (negative side).
    x = first_true(5.5, 6.5, lambda v: num_erf(v) == 1.0)
    check_window(x, lambda v: num_erf(v) == 1.0)
    found["erf_one_first"] = x
    a = first_true(5.5, 6.5, lambda v: num_erfc(-v) == 2.0)
    check_window(a, lambda v: num_erfc(-v) == 2.0)
    found["erfc_two_first"] = -a
    # num_erfc: the exponential guard, -(a*a) < -708.3964185.
    x = first_true(26.0, 27.0, lambda v: -(v * v) < EXP_GUARD)
    found["erfc_guard_first"] = x
    # num_exp: arguments whose rounded product with log2(e) is a half (k is
    # rounded away from zero, 2.5 giving 3 where halves-to-even gives 2).
    found["exp_half_product"] = first_true(0.3, 0.4, lambda v: v * LOG2_E >= 0.5)
    assert found["exp_half_product"] * LOG2_E == 0.5
    found["exp_two_and_half_product"] = first_true(1.7, 1.8, lambda v: v * LOG2_E >= 2.5)
    assert found["exp_two_and_half_product"] * LOG2_E == 2.5
    # Just below the half the product is 0.5 - 2^-53, whose sum with 0.5 is
    # exact: k = 0 there.
    below = next_down(found["exp_half_product"])
    assert below * LOG2_E + 0.5 < 1.0
    found["exp_below_half_product"] = below
    return found


# ---------------------------------------------------------------------------
def cases(bound):
    e = []
    add = lambda f, x, note="": e.append((f, x, note))

    for x, note in [
        (0.0, "exactly 1"), (-0.0, "exactly 1"), (2.7e-20, "tiny shortcut"),
        (next_down(EXP_TINY), "tiny shortcut"), (EXP_TINY, "first argument past the shortcut"),
        (1e-10, ""), (-1e-10, ""),
        (-1.0, "correctly rounded"), (0.5, "correctly rounded"), (1.0, "one ulp above"),
        (-0.5, ""), (2.0, ""), (-2.0, ""), (10.0, "a few ulps off"), (100.0, "a few ulps off"),
        (-10.0, ""), (-100.0, ""), (-700.0, ""), (700.0, ""),
        (bound["exp_half_product"], "|x|*log2(e) rounds to 0.5: k = 1"),
        (-bound["exp_half_product"], "|x|*log2(e) rounds to 0.5: k = -1"),
        (bound["exp_two_and_half_product"], "|x|*log2(e) rounds to 2.5: k = 3 (halves away from zero)"),
        (-bound["exp_two_and_half_product"], "k = -3"),
        (bound["exp_below_half_product"], "the double below: k = 0"),
        (EXP_UNDERFLOW_BOUND, "underflow threshold itself: normal result"),
        (next_down(EXP_UNDERFLOW_BOUND), "below the underflow threshold: +0"),
        (next_down(EXP_POW_BOUND), "largest finite result"),
    ]:
        add("num_exp", x, note)

    for x, note in [
        (0.0, "exactly 0.5"), (-0.0, "exactly 0.5"), (1e-300, ""), (0.25, ""), (-0.25, ""),
        (bound["cdf_small_last"], "last x of the small range"),
        (bound["cdf_middle_first"], "first x of the middle range"),
        (-bound["cdf_small_last"], "last x of the small range"),
        (-bound["cdf_middle_first"], "first x of the middle range"),
        (1.0, "within a few ulps"), (-1.0, "within a few ulps"), (3.0, "within a few ulps"),
        (-3.0, ""), (2.0, ""), (-2.0, ""),
        (bound["cdf_middle_last"], "last x of the middle range"),
        (bound["cdf_large_first"], "first x of the large range"),
        (-bound["cdf_middle_last"], ""), (-bound["cdf_large_first"], ""),
        (-10.0, "relative error bound"), (-20.0, ""), (-30.0, ""), (7.0, ""),
        (next_down(bound["cdf_one_first"]), "largest result below 1"),
        (bound["cdf_one_first"], "first exact 1"),
        (bound["cdf_zero_first"], "first +0 (lower tail)"),
        (next_up(bound["cdf_zero_first"]), "smallest nonzero result: normal"),
        (40.0, ""), (-40.0, ""), (1003.8, ""), (-1003.8, ""), (1500.0, "beyond the cut"),
        (-1500.0, "beyond the cut"), (math.inf, ""), (-math.inf, ""),
    ]:
        add("normal_cdf", x, note)

    for x, note in [
        (0.0, "+0"), (-0.0, "-0"), (1e-17, "below the small-range tiny threshold"),
        (SMALL_TINY, "at the tiny threshold: s = 0"), (next_up(SMALL_TINY), "s = a*a"),
        (0.1, ""), (-0.1, ""), (SMALL_BOUND, "small range"), (next_up(SMALL_BOUND), "middle range"),
        (-SMALL_BOUND, ""), (1.0, "within two ulps"), (-1.0, ""), (2.0, ""), (MIDDLE_BOUND, "middle range"),
        (next_up(MIDDLE_BOUND), "large range"), (-next_up(MIDDLE_BOUND), ""),
        (next_down(bound["erf_one_first"]), "largest result below 1"),
        (bound["erf_one_first"], "first exact 1"), (-bound["erf_one_first"], "exact -1"),
        (10.0, ""), (math.inf, ""), (-math.inf, ""),
    ]:
        add("num_erf", x, note)

    for x, note in [
        (0.0, "exactly 1"), (-0.0, "exactly 1"), (1e-17, ""), (0.3, ""), (-0.3, ""),
        (SMALL_BOUND, "small range"), (next_up(SMALL_BOUND), "middle range"),
        (1.0, "within two ulps"), (-1.0, "within two ulps"), (3.0, ""), (-3.0, ""),
        (MIDDLE_BOUND, "middle range"), (next_up(MIDDLE_BOUND), "large range"),
        (-MIDDLE_BOUND, ""), (10.0, ""), (20.0, ""), (26.0, ""),
        (next_down(bound["erfc_guard_first"]), "last argument before the guard: subnormal"),
        (bound["erfc_guard_first"], "guard: +0 without the exponential"),
        (next_down(bound["erfc_two_first"]), "exactly 2 (past the first)"),
        (bound["erfc_two_first"], "first exact 2 going down"),
        (next_up(bound["erfc_two_first"]), "largest result below 2"),
        (LARGE_CUT, "at the cut: large range, guard"), (next_up(LARGE_CUT), "beyond the cut"),
        (math.inf, ""), (-math.inf, ""),
    ]:
        add("num_erfc", x, note)
    return e


def main():
    bound = boundaries()
    out = sys.stdout
    out.write("# Generated by tools/gen_kernel_refs.py: FUNCTION ARGUMENT REFERENCE STEPS\n")
    out.write("# REFERENCE: the double nearest to the exact value (mpmath, 300 bits), '-' outside the normal range.\n")
    out.write("# STEPS: the evaluation sequence, one rounded double operation at a time.\n")
    figures = []
    for function, x, note in cases(bound):
        steps = STEPS[function](x)
        ex = exact(function, x)
        ref = nearest_double(ex)
        ref_text = "-" if ref is None else "%016X" % bits(ref)
        comment = repr(x) + (": " + note if note else "")
        out.write("%s %016X %s %016X  # %s\n" % (function, bits(x), ref_text, bits(steps), comment))
        if ex is not None and ex != 0 and steps != 0.0 and ref is not None:
            rel = abs((mpmath.mpf(steps) - ex) / ex)
            ulps = bits(steps) - bits(ref) if steps > 0 else bits(ref) - bits(steps)
            figures.append((function, x, rel, ulps))
    out.write("# Relative error of STEPS against the exact value, and its distance in ulps from REFERENCE:\n")
    for function, x, rel, ulps in figures:
        out.write("#   %-10s %-24r %.2e  %+d\n" % (function, x, float(rel), ulps))


if __name__ == "__main__":
    main()
