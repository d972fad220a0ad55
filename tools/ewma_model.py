#!/usr/bin/env python3
# Regenerate the EWMAARL reference table with:
#
#     python3 tools/ewma_model.py tests/data/ewma_arl_table.txt
#
# An independent model of EWMAARL in plain Python (standard library only).
# Python floats are IEEE doubles and every operator below is one rounded
# operation (no fused multiply-add), so the model follows the module's
# arithmetic step by step: the dense solver in factor-and-solve mode with
# scaled partial pivoting and the vector kernels' orders, and the run-length
# computation itself, on the exponential and the normal distribution function
# (Cody's CALERF coefficients) of model_fp.py.
#
# The floating-point fault convention: the module runs with overflow, invalid
# operation and division by zero trapping. For finite arguments no division by
# zero or 0/0 can arise on this road (every divisor is a positive constant, the
# weight, a row maximum or a pivot that passed the tolerance), and a NaN can
# only come from an infinity; so the first fault is always the overflow that
# produced the first infinity. The model checks every operation that can
# overflow and reports the fault EXCEPTION_FLT_OVERFLOW (0xC0000091) there.
#
# Without an output path the script prints the values of a few designs.

import math
import sys

from model_fp import Fault, bits, ck, from_bits, normal_cdf, num_exp


# ---------------------------------------------------------------------------
# Vector kernels and the dense solver (factorise and solve, one right-hand side)

LIN_PIVOT_TOL = from_bits(0x3D30000000000002)  # 5.684341886080804e-14


def vec_axpy_in_place(y, yo, x, xo, n, a):
    """y[yo+i] = y[yo+i] + a*x[xo+i]: the product rounded, then the sum.

    The inline form (n <= 2) computes (x*a) + y, the delegated form y + a*x;
    both are the same two roundings. A zero multiplier leaves y untouched."""
    if n < 1 or a == 0.0:
        return
    for i in range(n):
        y[yo + i] = ck(y[yo + i] + ck(a * x[xo + i]))


def vec_dot(x, xo, y, yo, n):
    s = 0.0
    j = 0
    while j + 1 < n:
        s = ck(s + ck(ck(x[xo + j] * y[yo + j]) + ck(x[xo + j + 1] * y[yo + j + 1])))
        j += 2
    if j < n:
        s = ck(s + ck(x[xo + j] * y[yo + j]))
    return s


def lin_solve(a, b, n):
    """Mode 0 with one right-hand side; a is row-major, b becomes the solution."""
    perm = list(range(n))
    scale = [0.0] * n
    zero_row = False
    for r in range(n):
        m = 0.0
        for c in range(n):
            v = abs(a[r * n + c])
            if v > m:
                m = v
        if m != 0.0:
            scale[r] = ck(1.0 / m)
        else:
            scale[r] = 0.0
            zero_row = True
    for k in range(n - 1):
        best = 0.0
        best_p = k
        for p in range(k, n):
            r = perm[p]
            v = abs(ck(a[r * n + k] * scale[r]))
            if v > best:
                best = v
                best_p = p
        if best < LIN_PIVOT_TOL:
            return 2
        if best_p != k:
            perm[k], perm[best_p] = perm[best_p], perm[k]
        q = perm[k]
        piv = a[q * n + k]
        for j in range(k + 1, n):
            r = perm[j]
            m = ck(a[r * n + k] / piv)
            a[r * n + k] = m
            vec_axpy_in_place(a, r * n + k + 1, a, q * n + k + 1, n - k - 1, -m)
    r = perm[n - 1]
    if ck(abs(a[r * n + n - 1]) * scale[r]) < LIN_PIVOT_TOL:
        return 3
    if zero_row:
        return 1
    rhs = list(b)
    x = [0.0] * n
    for i in range(n):
        r = perm[i]
        x[i] = ck(rhs[r] - vec_dot(x, 0, a, r * n, i))
    for i in range(n - 1, -1, -1):
        r = perm[i]
        x[i] = ck(ck(x[i] - vec_dot(x, i + 1, a, r * n + i + 1, n - i - 1)) / a[r * n + i])
    for i in range(n):
        b[i] = x[i]
    return 0


# ---------------------------------------------------------------------------
# EWMAARL

RC_OK = 0
RC_MISSING = 120833
RC_INVALID_ARG = 120836
MISSING_ORDINARY = 0xFFFFD10000000000

ARL_TOL = from_bits(0x3CA0000000000002)  # 1.110223024625157e-16
EXP_FLOOR = from_bits(0xC086232BDD76683C)  # -708.3964185
SQRT_2PI = from_bits(0x40040D931FF62706)  # 2.5066282746310007

GL24_HALF_NODES = [
    "0.995187219997021", "0.974728555971310", "0.938274552002733", "0.886415527004401",
    "0.820001985973903", "0.740124191578554", "0.648093651936976", "0.545421471388840",
    "0.433793507626045", "0.315042679696163", "0.191118867473616", "0.064056892862606",
]
GL24_HALF_WEIGHTS = [
    "0.012341229799987", "0.028531388628934", "0.044277438817420", "0.059298584915437",
    "0.073346481411080", "0.086190161531953", "0.097618652104114", "0.107444270115966",
    "0.115505668053726", "0.121670472927803", "0.125837456346828", "0.127938195346752",
]
GL24_NODES = [float(s) for s in GL24_HALF_NODES] + [-float(s) for s in reversed(GL24_HALF_NODES)]
GL24_WEIGHTS = [float(s) for s in GL24_HALF_WEIGHTS] + [float(s) for s in reversed(GL24_HALF_WEIGHTS)]
N = 24


def normal_density(z):
    e = ck(ck(-0.5 * z) * z)
    if e < EXP_FLOOR:
        return 0.0
    return num_exp(e) / SQRT_2PI


def exponent_all_ones(u):
    return (u & 0x7FF0000000000000) == 0x7FF0000000000000


def build_system(delta, lam, k):
    """Steps 7 to 9: nodes y, weights v, matrix A (row-major) and right-hand side b."""
    d = 1.0 - lam
    h = k * math.sqrt(lam / (2.0 - lam))
    y = [GL24_NODES[j] * h for j in range(N)]
    v = [GL24_WEIGHTS[j] * h for j in range(N)]
    r = 1.0 / lam
    a = [0.0] * (N * N)
    b = [0.0] * N
    for i in range(N):
        c = d * y[i]
        b[i] = -1.0
        for j in range(N):
            z = ck(ck(ck(y[j] - c) / lam) - delta)
            f = normal_density(z)
            if j != i:
                a[i * N + j] = (f * r) * v[j]
            else:
                a[i * N + i] = ((f / lam) * v[i]) - 1.0
    return y, v, a, b


INSIDE_FIRST_MIN = from_bits(0x3F90000000000000)  # 1/64


def run_length_possible(arl, delta, lam, k):
    """The first point stays inside, from 0, with probability p; the run length
    is then at least 1 + p. Where p >= 1/64 a value below 1 + p/2 is rejected."""
    h = k * math.sqrt(lam / (2.0 - lam))
    u = ck(h / lam)
    p = normal_cdf(ck(u - delta)) - normal_cdf(ck(-u - delta))
    return not (p >= INSIDE_FIRST_MIN and arl < 1.0 + 0.5 * p)


def ewma_arl(delta_bits, lambda_bits, k_bits):
    """Returns (rc, flagged slot or 0, result bit pattern, fault code or None)."""
    result = MISSING_ORDINARY
    try:
        for u in (delta_bits, lambda_bits, k_bits):
            if exponent_all_ones(u):
                return RC_MISSING, 0, result, None
        delta, lam, k = from_bits(delta_bits), from_bits(lambda_bits), from_bits(k_bits)
        if abs(delta) < ARL_TOL:
            delta = 0.0
        if abs(lam) < ARL_TOL:
            lam = 0.0
        if abs(k) < ARL_TOL:
            k = 0.0
        if abs(1.0 - lam) < ARL_TOL:
            lam = 1.0
        if delta < 0.0:
            return RC_INVALID_ARG, 1, result, None
        if lam <= 0.0 or lam > 1.0:
            return RC_INVALID_ARG, 2, result, None
        if k <= 0.0:
            return RC_INVALID_ARG, 3, result, None
        d = 1.0 - lam
        if abs(d) < ARL_TOL:
            dd = (2.0 - normal_cdf(ck(k - delta))) - normal_cdf(ck(delta + k))
            if dd > ARL_TOL:
                return RC_OK, 0, bits(1.0 / dd), None
            return RC_MISSING, 0, result, None
        y, v, a, b = build_system(delta, lam, k)
        if lin_solve(a, b, N) != 0:
            return RC_MISSING, 0, result, None
        sums = [0.0, 0.0]
        for j in range(N):
            z = ck(ck(y[j] / lam) - delta)
            t = ck(normal_density(z) * ck(v[j] * b[j]))
            sums[j & 1] = ck(sums[j & 1] + t)
        s = ck(sums[0] + sums[1])
        arl = ck(1.0 + ck(s / lam))
        # An ARL counts the observations up to and including the signal, so a
        # value below 1 means the 24-node rule is too coarse for the design.
        if arl < 1.0:
            return RC_MISSING, 0, result, None
        if not run_length_possible(arl, delta, lam, k):
            return RC_MISSING, 0, result, None
        return RC_OK, 0, bits(arl), None
    except Fault as f:
        return None, 0, result, f.code


# ---------------------------------------------------------------------------
# The designs of the table


def designs():
    out = []

    def add(d, l, k):
        out.append(tuple(x if isinstance(x, int) else bits(x) for x in (d, l, k)))

    nan_kinds = [
        0xFFFFD10000000000,  # ordinary missing value
        0xFFFFBE0000000000,  # special missing value .A
        0xFFFFA50000000000,  # .Z
        0xFFFFD20000000000,  # ._ and .-
        0x7FF0000000000000,  # +inf
        0xFFF0000000000000,  # -inf
        0x7FF8000000000000,  # quiet NaN
        0x7FF0000000000001,  # signalling NaN
        0xFFF8000000000000,  # negative quiet NaN
        0x7FFFFFFFFFFFFFFF,  # all payload bits
    ]
    good = (1.0, 0.1, 3.0)
    # Missing in each slot, with valid and with invalid other arguments.
    for m in nan_kinds:
        add(m, good[1], good[2])
        add(good[0], m, good[2])
        add(good[0], good[1], m)
    for m in nan_kinds[:4]:
        add(-1.0, m, good[2])  # an invalid argument before the missing one
        add(good[0], 2.0, m)
        add(m, -1.0, -1.0)
        add(m, m, m)
    # Snapping and its bounds.
    tol = from_bits(0x3CA0000000000002)
    below_tol = from_bits(0x3CA0000000000001)
    for dl in (-1e-17, 1e-17, -0.0, 5e-324, -5e-324, -below_tol, below_tol, -tol, tol, -1e-10):
        add(dl, 0.1, 3.0)
    for lm in (1e-17, -1e-17, -0.0, 0.0, below_tol, tol, 1e-15, 2e-16, 1e-14,
               from_bits(0x3FEFFFFFFFFFFFFF),  # 1 - 2^-53: snapped to 1
               from_bits(0x3FEFFFFFFFFFFFFE),  # 1 - 2^-52: integral equation
               from_bits(0x3FEFFFFFFFFFFFFD),
               from_bits(0x3FF0000000000001),  # 1 + 2^-52: rejected
               1.0):
        add(0.0, lm, 3.0)
    for kk in (1e-17, -1e-17, -0.0, 0.0, below_tol, tol, 1e-10, 5e-324):
        add(0.0, 0.1, kk)
        add(0.0, 1.0, kk)
    # Domain checks, first failure only.
    for args in ((-1.0, 2.0, -1.0), (-1.0, 0.5, 3.0), (-1e300, 0.1, 3.0), (-from_bits(0x7FEFFFFFFFFFFFFF), 0.1, 3.0),
                 (1.0, 2.0, -1.0), (1.0, 0.0, 3.0), (1.0, -0.5, 3.0), (1.0, 1.5, 3.0), (1.0, 1e300, 3.0),
                 (1.0, from_bits(0x7FEFFFFFFFFFFFFF), 3.0), (1.0, 0.5, -1.0), (1.0, 0.5, 0.0), (1.0, 1.0, -3.0),
                 (0.0, 0.5, -1e300), (0.0, -1e-300, -1.0)):
        add(*args)
    # Shewhart chart.
    for dl in (0.0, 0.5, 1.0, 2.0, 3.0, 5.0, 40.0):
        for kk in (0.5, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0, 8.5, 9.0):
            add(dl, 1.0, kk)
    dmax = from_bits(0x7FEFFFFFFFFFFFFF)
    for args in ((1e300, 1.0, 1e300), (0.0, 1.0, dmax), (dmax, 1.0, dmax), (1.5e308, 1.0, 1.5e308), (1e-300, 1.0, 1e-300)):
        add(*args)
    # The integral equation across the domain.
    for dl in (0.0, 0.5, 1.0, 2.0, 3.0, 4.0):
        for lm in (0.01, 0.05, 0.1, 0.2, 0.3, 0.5, 0.75, 0.95):
            for kk in (0.5, 1.0, 2.0, 2.81, 3.0, 5.0):
                add(dl, lm, kk)
    for args in ((0.0, 0.1, 2.81), (1.0, 0.1, 2.81), (0.0, 0.2, 3.0), (2.0, 0.2, 3.0), (0.0, 0.5, 3.0),
                 (0.0, 0.05, 2.62), (0.0, 1.0, 3.0), (1.0, 1.0, 3.0),
                 (0.0, 0.02, 3.9), (0.0, 0.1, 20.0), (0.0, 0.1, 5.0), (0.0, 0.01, 3.0),
                 (0.0, 0.05, 2.492), (0.0, 0.2, 2.962), (0.0, 0.5, 3.07), (0.0, 1.0, 3.09),
                 (0.25, 0.1, 2.81), (1.5, 0.05, 2.62), (0.0, 0.02, 2.0), (0.0, 0.03, 3.5),
                 (0.0, 0.99, 3.0), (0.0, 0.999, 3.0), (10.0, 0.5, 3.0), (50.0, 0.1, 3.0),
                 (0.0, 0.5, 1e-10), (0.0, 0.5, 1e150), (0.0, 0.5, 1e154), (0.0, 0.5, 1e155),
                 (0.0, 0.5, 1e200), (0.0, 0.1, 1e300), (0.0, 0.1, 1e308), (1e200, 0.1, 3.0),
                 (dmax, 0.5, 3.0), (1e150, 0.5, 3.0), (0.0, from_bits(0x3CA0000000000002), 3.0)):
        add(*args)
    # The 24-node sum at exactly 1 where every density of the final sum is
    # below the rounding of 1 while the first point stays inside almost
    # surely: no run length of the chart (missing); a large shift, where it
    # leaves almost surely, and a small probability of staying inside, where
    # 1 + 1.55e-14 is right to better than 1e-6, keep their values.
    for args in ((0.0, 0.01, 20.0), (0.0, 0.1, 60.0), (0.0, 0.3, 100.0), (0.0, 0.5, 1000.0),
                 (0.0, 0.05, 1e10), (0.0, 1e-15, 3.0), (100.0, 0.5, 3.0), (78.39, 0.01, 10.0)):
        add(*args)
    # Near a pole of the 24-node system (delta 0, lambda 0.01): the solver's
    # last pivot falls below its tolerance at the middle k, and the run length
    # changes sign between its neighbours.
    for kb in (0x3FFF427637AC18F6, 0x3FFF427637AC1852, 0x3FFF427637AC1999):
        add(0.0, 0.01, kb)
    # Pseudo-random designs (a fixed linear congruential sequence).
    state = 20240601

    def rnd():
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (state >> 11) / float(1 << 53)

    for _ in range(60):
        dl = 4.0 * rnd()
        lm = 0.02 + 0.98 * rnd()
        kk = 0.5 + 4.0 * rnd()
        add(dl, lm, kk)
    return out


def rc_text(rc):
    return "fault" if rc is None else str(rc)


def write_table(path):
    rows = designs()
    seen = set()
    lines = [
        "# EWMAARL reference results, generated by an independent model of the",
        "# computation. Regenerate with:",
        "#     python3 tools/ewma_model.py tests/data/ewma_arl_table.txt",
        "# One design per line, fields separated by blanks:",
        "#   delta lambda k   the argument bit patterns (16 hex digits)",
        "#   rc               0, 120833 (missing) or 120836 (invalid argument); fault for a fault",
        "#   flag             the argument slot whose invalid bit is set (1 to 3), or 0",
        "#   result           the bit pattern of the result double after the call",
        "#   fault            the fault code (8 hex digits), or - when the call returned",
    ]
    for d, l, k in rows:
        if (d, l, k) in seen:
            continue
        seen.add((d, l, k))
        rc, flag, res, fault = ewma_arl(d, l, k)
        lines.append("%016X %016X %016X %s %d %016X %s" % (
            d, l, k, rc_text(rc), flag, res, "-" if fault is None else "%08X" % fault))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return len(seen)


def main(argv):
    if len(argv) == 2:
        count = write_table(argv[1])
        print("%d design%s written to %s" % (count, "" if count == 1 else "s", argv[1]))
        return 0
    if len(argv) != 1:
        print("usage: python3 tools/ewma_model.py [TABLE]", file=sys.stderr)
        return 2
    for dl, lm, kk in ((0, 0.1, 2.81), (1, 0.1, 2.81), (0, 0.2, 3), (2, 0.2, 3), (0, 0.5, 3),
                       (0, 0.05, 2.62), (0, 1, 3), (1, 1, 3), (0, 0.02, 3.9), (0, 0.1, 20),
                       (0, 0.1, 5), (0, 0.01, 3), (0, 1e-15, 3)):
        rc, flag, res, fault = ewma_arl(bits(float(dl)), bits(float(lm)), bits(float(kk)))
        print("(%g, %g, %g): rc %s flag %d result %.17g (%016X)%s" % (
            dl, lm, kk, rc_text(rc), flag, from_bits(res), res, "" if fault is None else " fault %08X" % fault))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
