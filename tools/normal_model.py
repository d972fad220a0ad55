#!/usr/bin/env python3
# Regenerate the model table of the normal-distribution routines with:
#
#     python3 tools/normal_model.py tests/data/normal_model_table.txt
#
# An independent model, in plain Python (standard library only), of
# mills_ratio, num_log1p, normal_log_tails, normal_quantile,
# normal_cdf_difference, inverse_gaussian_cdf and num_pow. The trapping double
# arithmetic, the fault model, the platform logarithm and the kernels the
# routines stand on (num_exp, scale_pow2, the error-function ranges,
# normal_cdf, and the tail routines and the quantile, which the mixture model
# shares) are in model_fp.py; each formula here is written once, in the
# grouping the routine uses.
#
# Floating-point faults. The routines run under the module control state:
# invalid operation, division by zero and overflow trap; underflow and
# precision pass silently. Every value in the model is a `D`, a float whose
# operators check for those three conditions and raise the trap; ordered
# comparisons (<, <=, >, >=) trap on a NaN, equality tests are quiet. Faults
# the module raises itself (num_exp above its bound, num_pow's own faults, the
# platform logarithm's pole and domain errors) can be resumed; a table row in
# resume mode records the codes of the resumed raises and how the call ended.
#
# The platform logarithm is the C library's (math.log). Where a case's path
# goes through it, the row is marked (log = 1), lists every logarithm the path
# takes (argument and result), and carries a tolerance in units in the last
# place: the largest change of any result when every logarithm on the path is
# moved by one unit in the last place, and at least 1. A library whose log
# gives the listed results reproduces the row to the bit; the tolerance is for
# a library whose log differs in the last place. The other rows are exact to
# the bit.
#
# Table rows, one per line, fields separated by spaces:
#   routine resume log tol logs raised fault args... results...
# raised: the codes of resumed raises, comma-separated, or "-"; fault: the code
# that ended the call, or "-" (then the results follow). Doubles are 16-digit
# hex bit patterns, "nan" for a NaN other than the host's missing value, "."
# for an output the routine left untouched; status codes are decimal.
#
# Without an output path the script prints the table to standard output.

import math
import random
import sys

from model_fp import (CP, CQ, D, DBL_MAX, EXP_LOG_LARGEST, INV_SQRT2, INV_SQRT_PI, M, MISSING,
                      OVERFLOW, Q_CENTRAL, Q_TAIL, SMALL_BOUND, Fault, bits, crossing, from_bits, hi, lo,
                      low_zeroed, mills_ratio, normal_cdf, normal_log_tails, normal_quantile, num_erfc,
                      num_exp, num_log1p, platform_log, raise_fault, s32, scale_pow2, sqrt, truncate_int32,
                      u32, wd, words)
from model_fp import EXP_UNDERFLOW_BOUND as EXP_UNDER
from model_fp import finite as _finite

POW_DOMAIN = 0xE0000001  # num_pow's own fault for a negative base


# ---------------------------------------------------------------------------
# Difference of normal probabilities

DIFF_SERIES = wd(0x3F1A36E2EB1C432D)
INV_SQRT_2PI = wd(0x3FD9884533D43651)


def normal_cdf_difference(a, b, c):
    a, b, c = D(a), D(b), D(c)
    if abs(a - b) < DIFF_SERIES:
        d = b * b
        e = num_exp(-0.5 * d)
        k = (INV_SQRT_2PI * c) * e
        t4 = ((wd(0x3F81111111111111) * d + wd(0xBFA999999999999A)) * d + wd(0x3F9999999999999A)) * c
        t3 = ((0.125 - wd(0x3FA5555555555555) * d) * b + t4) * c
        t2 = (wd(0x3FC5555555555555) * d + wd(0xBFC5555555555555) + t3) * c
        t1 = -0.5 * b + t2
        return k * (c * t1 + 1.0)
    if a > 0.0 and b > 0.0:
        return normal_cdf(-b) - normal_cdf(-a)
    return normal_cdf(a) - normal_cdf(b)


# ---------------------------------------------------------------------------
# Inverse Gaussian distribution function
#
# Two products are allowed to leave the range of a double without a fault:
# when d = ((r + 1/r) / sqrt 2) * sqrt s reaches 2^512 (so that d*d is beyond
# the largest double), the second term is 0 (e^(2s) erfc(d) / 2 is then below
# 2.1e-155 and negligible next to the first term, or both are 0); when
# (r - 1/r) * sqrt s is beyond the largest double, the first term is Phi of
# that infinity.
#
# The combined exponent 2s - d*d of the second term is -((d*d - s) - s)
# where 0.25 * (d*d) >= s (the subtraction loses at most one bit), and
# otherwise the cancellation-free -w*w/2 with w = (r - 1/r) * sqrt s, grouped
# (-0.5 * w) * w, and taken as below the guard when |w| > 64. The sum of the
# two terms is at most 1.

TWO_512 = 2.0 ** 512
W_BEYOND_GUARD = wd(0x4050000000000000)  # 64


def inverse_gaussian_cdf(x, s):
    x, s = D(x), D(s)
    if x == 0.0:
        return D(0.0)
    r = sqrt(x)
    ir = 1.0 / r
    t = sqrt(s)
    rc = (r + ir) * INV_SQRT2
    rmi = r - ir
    if _finite(rmi) and _finite(t) and math.isinf(float(rmi) * float(t)):
        w = D(math.copysign(math.inf, rmi))
    else:
        w = rmi * t
    if _finite(rc) and _finite(t) and float(rc) * float(t) >= TWO_512:
        second = D(0.0)
    else:
        d = rc * t
        if d > 4.0:
            dd = d * d
            if 0.25 * dd >= s:
                g = -((dd - s) - s)
            elif abs(w) > W_BEYOND_GUARD:
                g = D(-math.inf)
            else:
                g = (-0.5 * w) * w
            if g < EXP_UNDER:
                second = D(0.0)
            else:
                u = 1.0 / dd
                n = ((((CP[5] * u + CP[0]) * u + CP[1]) * u + CP[2]) * u + CP[3]) * u + CP[4]
                m = u * ((((u + CQ[0]) * u + CQ[1]) * u + CQ[2]) * u + CQ[3]) + CQ[4]
                second = ((num_exp(g) / d) * (INV_SQRT_PI - (n * u) / m)) * 0.5
        else:
            e = num_erfc(d)
            second = scale_pow2(num_exp(s + s) * e, -1)
    first = normal_cdf(w)
    f = first + second
    return D(1.0) if f > 1.0 else f


# ---------------------------------------------------------------------------
# Power function

POW_BOUND = wd(0x41DFFFFFFFC00000)
POW_OVER = EXP_LOG_LARGEST  # 709.782712893384
POW_UNDER = EXP_UNDER  # -708.3964185
TWO53 = wd(0x4340000000000000)
PB = [D(1.0), D(1.5)]
PH = [D(0.0), wd(0x3FE2B80340000000)]
PG = [D(0.0), wd(0x3E4CFDEB43CFD006)]
PA = [None] + [wd(u) for u in (0x3FE3333333333303, 0x3FDB6DB6DB6FABFF, 0x3FD55555518F264D,
                               0x3FD17460A91D4101, 0x3FCD864A93C9DB65, 0x3FCA7E284A454EEF)]
PC = wd(0x3FEEC709DC3A03FD)
PCH = wd(0x3FEEC709E0000000)
PCL = wd(0xBE3E2FE0145B01F5)
PMARGIN = wd(0x3C971547652B82FE)
PLN2 = wd(0x3FE62E42FEFA39EF)
PE = [None] + [wd(u) for u in (0x3FC555555555553E, 0xBF66C16C16BEBD93, 0x3F11566AAF25DE2C,
                               0xBEBBBD41C5D26BF1, 0x3E66376972BEA4D0)]


def pow_core(x, y):
    # 1. Normalise.
    ax = x
    nexp = 0
    ix = hi(x) & 0x7FFFFFFF
    if ix < 0x00100000:
        ax = ax * TWO53
        nexp = -53
        ix = hi(ax)
    nexp = nexp + (ix >> 20) - 1023
    j = ix & 0xFFFFF
    ix = j | 0x3FF00000
    if j <= 0x3988E:
        k = 0
    elif j < 0xBB67A:
        k = 1
    else:
        k = 0
        nexp = nexp + 1
        ix = j + 0x3FE00000
    ax = words(ix, lo(ax))
    # 2. log2(ax) in two parts.
    u = ax - PB[k]
    v = 1.0 / (ax + PB[k])
    ss = u * v
    s_h = low_zeroed(ss)
    t_h = words((ix >> 1) + 0x20080000 + (k << 18), 0)
    t_l = (ax - t_h) + PB[k]
    s_l = v * (u + s_h * (-t_h - t_l))
    s2 = ss * ss
    r = (((((PA[6] * s2 + PA[5]) * s2 + PA[4]) * s2 + PA[3]) * s2 + PA[2]) * s2 + PA[1]) * (s2 * s2)
    r = r + (s_h + ss) * s_l
    w = (r + 3.0) + s_h * s_h
    t_h = low_zeroed(w)
    t_l = w - t_h
    p = (s_h + s_l) * t_h + t_l * ss
    p_h = low_zeroed(p)
    p_l = p - p_h
    z_h = PCH * p_h
    z_l = (PCL * p_h + p_l * PC) + PG[k]
    zz = z_h + z_l
    n = D(float(nexp))
    t1 = low_zeroed((zz + n) + PH[k])
    t2 = ((zz - t1) + n) + PH[k]
    # 3. Product with y.
    y1 = low_zeroed(y)
    p_l = t2 * y + (y - y1) * t1
    p_h = y1 * t1
    z = p_l + p_h
    j = s32(hi(z))
    i = lo(z)
    # 4. Range checks.
    if j >= 0x40900000:
        if u32(j - 0x40900000) | i != 0:
            return wd(MISSING)
        if p_l + PMARGIN > z - p_h:
            return wd(MISSING)
    elif (j & 0x7FFFFFFF) >= 0x4090CC00:
        if u32(j - 0xC090CC00) | i != 0:
            return D(0.0)
        if z - p_h >= p_l:
            return D(0.0)
    # 5. Integer part.
    i2 = j & 0x7FFFFFFF
    m = 0
    if i2 > 0x3FE00000:
        e = (i2 >> 20) - 1023
        mm = u32(j + (0x00100000 >> ((e + 1) % 32)))
        e2 = ((mm & 0x7FFFFFFF) >> 20) - 1023
        t = words(mm & u32(~(0x000FFFFF >> (e2 % 32))), 0)
        mm = ((mm & 0x000FFFFF) | 0x00100000) >> ((20 - e2) % 32)
        m = -mm if j < 0 else mm
        p_h = p_h - t
        z = p_l + p_h
    # 6. 2^z.
    t = low_zeroed(z)
    z = PLN2 * t + (z - t) * PLN2
    s = z * z
    t1 = z - s * (PE[1] + s * (PE[2] + s * (PE[3] + s * (PE[4] + s * PE[5]))))
    z = 1.0 - ((z * t1) / (t1 - 2.0) - z)
    # 7. Scale by 2^m.
    field = ((bits(z) >> 52) & 0x7FF) + m
    if field <= 0:
        return D(math.ldexp(float(z), m))  # one rounding, gradual underflow
    return wd((bits(z) & 0x800FFFFFFFFFFFFF) | (field << 52))


def num_pow(x, y):
    x, y = D(x), D(y)
    if x == 0.0:
        return D(1.0) if y == 0.0 else D(0.0)
    if y < -POW_BOUND or y > POW_BOUND:
        if x < 0.0:
            raise_fault(POW_DOMAIN)
            return DBL_MAX
        z = platform_log(x) * y
        if z > POW_OVER:
            raise_fault(OVERFLOW)
            return DBL_MAX
        if z < POW_UNDER:
            return D(0.0)
        return num_exp(z)
    n = truncate_int32(y)
    if y == float(n):
        r = D(1.0)
        if n < 0:
            x = 1.0 / x
            n = -n
        while True:
            if n & 1:
                r = r * x
            n >>= 1
            if n == 0:
                return r
            x = x * x
    if x < 0.0:
        raise_fault(POW_DOMAIN)
        return DBL_MAX
    if hi(y) == 0x3FE00000 and lo(y) == 0:
        return sqrt(x)
    ix = hi(x) & 0x7FFFFFFF
    if lo(x) == 0 and ix in (0x3FF00000, 0x7FF00000):
        z = x
        if y < 0.0:
            z = 1.0 / z
        return z
    return pow_core(x, y)


# ---------------------------------------------------------------------------
# Running a case

ROUTINES = {
    # name: (function, argument count, result shape: "d" a double, "i" a status)
    "mills_ratio": (mills_ratio, 1, "id"),
    "num_log1p": (num_log1p, 1, "d"),
    "normal_log_tails": (normal_log_tails, 1, "iddd"),
    "normal_quantile": (normal_quantile, 1, "d"),
    "normal_cdf_difference": (normal_cdf_difference, 3, "d"),
    "inverse_gaussian_cdf": (inverse_gaussian_cdf, 2, "d"),
    "num_pow": (num_pow, 2, "d"),
}


def run(name, args, resume, log_shift=0):
    fn, _, shape = ROUTINES[name]
    M.resume = resume
    M.raised = []
    M.used_log = False
    M.logs = []
    M.log_shift = log_shift
    try:
        out = fn(*[D(a) for a in args])
        fault = None
    except Fault as f:
        out, fault = None, f.code
    if out is not None and not isinstance(out, tuple):
        out = (out,)
    return out, fault, list(M.raised), M.used_log, list(M.logs)


def ordered(v):
    u = bits(v)
    return -(u & 0x7FFFFFFFFFFFFFFF) if u >> 63 else u


def ulps(a, b):
    if a is None or b is None:
        return 0
    if not (_finite(a) and _finite(b)):
        return 0 if bits(a) == bits(b) or (math.isnan(a) and math.isnan(b)) else 1 << 40
    return abs(ordered(a) - ordered(b))


def log_tolerance(name, args, resume, out, fault):
    """The largest change of a result when every logarithm moves by one ulp."""
    spread = 1
    for shift in (1, -1):
        o2, f2, _, _, _ = run(name, args, resume, shift)
        if f2 != fault or (o2 is None) != (out is None):
            raise AssertionError("%s %r: a one-ulp change of log changes the outcome" % (name, args))
        if out is not None:
            for a, b in zip(out, o2):
                if isinstance(a, float):
                    spread = max(spread, ulps(a, b))
    return spread


def field(v, kind):
    if v is None:
        return "."
    if kind == "i":
        return "%d" % v
    u = bits(v)
    if math.isnan(v) and u != MISSING:
        return "nan"
    return "0x%016X" % u


def rows_of(name, args):
    """The table rows of one case: plain, and resumed when the plain call ends in a raise."""
    rows = []
    for resume in (False, True):
        out, fault, raised, used_log, logs = run(name, args, resume)
        if resume and not raised:
            break
        tol = log_tolerance(name, args, resume, out, fault) if used_log else 0
        shape = ROUTINES[name][2]
        fields = [name, "1" if resume else "0", "1" if used_log else "0", "%d" % tol,
                  ",".join("0x%016X=0x%016X" % (bits(a), bits(r)) for a, r in logs) if logs else "-",
                  ",".join("0x%08X" % c for c in raised) if raised else "-",
                  "0x%08X" % fault if fault is not None else "-"]
        fields += ["0x%016X" % bits(a) for a in args]
        if fault is None:
            fields += [field(v, k) for v, k in zip(out, shape)]
        rows.append(" ".join(fields))
        if fault is None or resume:
            break
    return rows


# ---------------------------------------------------------------------------
# Cases

def up(x, n=1):
    for _ in range(n):
        x = math.nextafter(x, math.inf)
    return x


def down(x, n=1):
    for _ in range(n):
        x = math.nextafter(x, -math.inf)
    return x


def log_uniform(rng, lo_, hi_):
    return math.exp(rng.uniform(math.log(lo_), math.log(hi_)))


def first_faulting(name, lo_, hi_, make_args):
    """Bisect on doubles between a non-faulting lo_ and a faulting hi_ (plain mode)."""
    def faults(v):
        return run(name, make_args(v), False)[1] is not None
    assert not faults(lo_) and faults(hi_)
    a, b = ordered(lo_), ordered(hi_)
    while abs(b - a) > 1:
        mid = (a + b) // 2
        v = from_bits(mid) if mid >= 0 else from_bits((-mid) | (1 << 63))
        if faults(v):
            b = mid
        else:
            a = mid
    to = lambda o: from_bits(o) if o >= 0 else from_bits((-o) | (1 << 63))
    return to(a), to(b)


NAN_F = math.nan
INF_F = math.inf
TINY_SUB = 5e-324


def cases_mills(rng):
    c = [5.0, down(5.0), up(5.0), 4.999, -10.0, down(-10.0), up(-10.0), -10.5, 0.0, -0.0, 1.0, -1.0,
         1e10, 1e300, from_bits(0x7FEFFFFFFFFFFFFF), INF_F, TINY_SUB, -37.6, 8.0, 38.0, 100.0, 1e154,
         -40.0, -1e5, -INF_F, NAN_F]
    # where the direct branch's exponent passes the overflow bound of num_exp
    a, b = first_faulting("mills_ratio", -37.0, -38.0, lambda v: (v,))
    c += [a, b]
    c += [rng.uniform(-37.6, 5.0) for _ in range(110)]
    c += [rng.uniform(5.0, 50.0) for _ in range(60)]
    c += [log_uniform(rng, 50.0, 1e300) for _ in range(25)]
    c += [rng.uniform(-10.5, -9.5) for _ in range(15)]
    c += [rng.uniform(4.9, 5.1) for _ in range(15)]
    return [(v,) for v in c]


def cases_log1p(rng):
    k = 0.03125
    c = [k, -k, up(k), down(-k), down(k), up(-k), 0.0312500001, 0.0, -0.0, TINY_SUB, -TINY_SUB, 1e-300,
         -1.0, -2.0, -INF_F, INF_F, NAN_F, from_bits(0x7FEFFFFFFFFFFFFF), -0.5, 1.0, up(-1.0), 1e-8, -1e-8]
    c += [rng.uniform(-k, k) for _ in range(120)]
    c += [rng.choice((-1, 1)) * log_uniform(rng, 1e-20, k) for _ in range(40)]
    c += [rng.uniform(k, 10.0) for _ in range(30)]
    c += [rng.uniform(-1.0, -k) for _ in range(30)]
    c += [log_uniform(rng, 10.0, 1e300) for _ in range(20)]
    return [(v,) for v in c]


def cases_log_tails(rng):
    zb = crossing(lambda a: float(INV_SQRT2) * a > float(SMALL_BOUND), 0.5, 0.8)
    c = [0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 8.3, -8.3, 37.5, -37.5, 38.5, -38.5, 40.0, -40.0, 1e10, -1e10,
         1e154, -1e154, 1e200, -1e200, INF_F, -INF_F, NAN_F]
    for v in (5.0, down(5.0), up(5.0), 4.999) + zb:
        c += [v, -v]
    c += [rng.uniform(-50.0, 50.0) for _ in range(150)]
    c += [rng.uniform(-5.5, 5.5) for _ in range(60)]
    c += [rng.choice((-1, 1)) * log_uniform(rng, 50.0, 1e150) for _ in range(20)]
    return [(v,) for v in c]


def cases_quantile(rng):
    tail = float(Q_TAIL)
    cen = float(Q_CENTRAL)
    c = [0.0, -0.0, 1.0, 0.5, up(0.5), down(0.5), cen, up(cen), down(cen), 1.0 - cen, up(1.0 - cen),
         down(1.0 - cen), tail, down(tail), up(tail), 1e-20, 1e-100, 1e-300, TINY_SUB, 2.2250738585072014e-308,
         down(1.0), down(1.0, 2), 1.0 - 1e-16, 1e-10, 0.975, 0.025,
         -1e-300, -0.5, -INF_F, 1.5, INF_F, NAN_F]
    c += [log_uniform(rng, tail, 0.5) for _ in range(100)]
    c += [rng.uniform(0.0, 1.0) for _ in range(60)]
    c += [log_uniform(rng, TINY_SUB, tail) for _ in range(50)]
    c += [1.0 - log_uniform(rng, 1e-16, 0.5) for _ in range(40)]
    c += [cen * (1.0 + rng.uniform(-1e-10, 1e-10)) for _ in range(15)]
    return [(v,) for v in c]


def cases_difference(rng):
    c = []
    for _ in range(80):
        b = rng.uniform(-40.0, 40.0)
        a = b + rng.choice((-1, 1)) * log_uniform(rng, 1e-12, 1e-4)
        c.append((a, b, a - b))
    for _ in range(10):  # c is trusted: the series uses it as it stands
        b = rng.uniform(-5.0, 5.0)
        a = b + rng.uniform(-1e-4, 1e-4)
        c.append((a, b, rng.uniform(-1e-4, 1e-4)))
    sb = float(DIFF_SERIES)
    for b in (0.0, 1.0, -2.0, 3.0):
        a = b + sb
        while a - b < sb:
            a = up(a)
        while a - b > sb:
            a = down(a)
        if a - b == sb:
            c += [(a, b, a - b), (b, a, b - a), (down(a), b, down(a) - b)]
    c += [(0.0, 0.0, 0.0), (1.0, 1.0, 0.0), (-3.0, -3.0, 0.0), (40.0, 40.0, 0.0), (40.0 + 1e-5, 40.0, 1e-5),
          (1e200, 1e200, 0.0), (3.0, 2.0, 1.0), (0.5, -0.5, 1.0), (0.0, 1.0, -1.0), (30.0, 29.0, 1.0),
          (-29.0, -30.0, 1.0), (INF_F, 0.0, INF_F), (0.0, -INF_F, INF_F), (INF_F, 1.0, INF_F),
          (-INF_F, -INF_F, 0.0), (INF_F, INF_F, 0.0), (NAN_F, 1.0, 1.0), (1.0, NAN_F, 1.0), (8.0, 9.0, -1.0)]
    for _ in range(60):
        a, b = rng.uniform(0.0, 40.0), rng.uniform(0.0, 40.0)
        c.append((a, b, a - b))
    for _ in range(15):
        a, b = rng.uniform(20.0, 40.0), rng.uniform(20.0, 40.0)
        c.append((a, b, a - b))
    for _ in range(60):
        a, b = rng.uniform(-10.0, 10.0), rng.uniform(-10.0, 10.0)
        c.append((a, b, a - b))
    return c


def cases_inverse_gaussian(rng):
    dmax = from_bits(0x5FEFFFFFFFFFFFFF)  # the largest double whose square is finite
    c = [(0.0, 1.0), (0.0, 0.0), (0.0, NAN_F), (0.0, -1.0), (-0.0, NAN_F), (1.0, 0.0), (0.001, 0.0),
         (100.0, 0.0), (1.0, 1.0), (1.0, 400.0), (0.001, 1.0), (INF_F, 1.0), (2.0, 2.0), (0.5, 2.0),
         (-1.0, 1.0), (1.0, -1.0), (NAN_F, 1.0), (1.0, NAN_F), (INF_F, 0.0), (1.0, INF_F),
         (1e-310, 1.0), (TINY_SUB, 1e308), (1.0, 1e308), (1e308, 4.0), (1e-300, 1e10),
         (from_bits(0x7FEFFFFFFFFFFFFF), from_bits(0x7FEFFFFFFFFFFFFF)), (TINY_SUB, from_bits(0x7FEFFFFFFFFFFFFF)),
         (TINY_SUB, 1.0), (1e-300, 1.0), (1e300, 1.0), (1.0, 8.0), (4.0, 1.0)]
    # d at 4: x = 1, s rising
    a, b = crossing(lambda s: (2.0 * float(INV_SQRT2)) * math.sqrt(s) > 4.0, 7.0, 9.0)
    c += [(1.0, a), (1.0, b)]
    # the combined exponent at the guard: x = 4 (d*d < 4s, the exponent from w) and x = 9
    # (d*d >= 4s, the exponent from d*d), s rising
    def d_square_and_w(x, s):
        r = math.sqrt(x)
        ir = 1.0 / r
        t = math.sqrt(s)
        d = ((r + ir) * float(INV_SQRT2)) * t
        return d * d, (r - ir) * t

    def below_guard_w(s):
        w = d_square_and_w(4.0, s)[1]
        return (-0.5 * w) * w < float(EXP_UNDER)

    def below_guard_dd(s):
        dd = d_square_and_w(9.0, s)[0]
        return -((dd - s) - s) < float(EXP_UNDER)
    a, b = crossing(below_guard_w, 500.0, 800.0)
    c += [(4.0, a), (4.0, b)]
    a, b = crossing(below_guard_dd, 150.0, 250.0)
    c += [(9.0, a), (9.0, b)]
    # which exponent: d*d = 4s at s = 100, x rising (the form from w below, from d*d above)
    a, b = crossing(lambda x: 0.25 * d_square_and_w(x, 100.0)[0] >= 100.0, 5.0, 7.0)
    c += [(a, 100.0), (b, 100.0)]
    # x near 1 with a large shape, where -((d*d - s) - s) cancelled to nothing: it gave
    # 4.2e212, 57194, an overflow and 2e-12 for a value of about 0; and a sum of the two
    # terms that rounded to 1 + 2^-52
    c += [(1.0000000000011204, 1.1674441559212884e18), (1.000000000000063, 7.584219439199218e16),
          (from_bits(0x3FF0000000008D02), from_bits(0x6AC26AC2F8F359FC)), (0.99999999, 1e22),
          (8.070266603265575e+176, 6.504385196077001e-178)]
    # d at 2^512: x = 1, s rising
    a, b = crossing(lambda s: (2.0 * float(INV_SQRT2)) * math.sqrt(s) > dmax, 1e307, 1.7e308)
    c += [(1.0, a), (1.0, b)]
    # (r - 1/r) sqrt s at the largest double
    a, b = crossing(lambda s: math.isinf((math.sqrt(TINY_SUB) - 1.0 / math.sqrt(TINY_SUB)) * math.sqrt(s)),
                    1e290, 1e300)
    c += [(TINY_SUB, a), (TINY_SUB, b)]
    c += [(log_uniform(rng, 1e-3, 1e3), log_uniform(rng, 1e-3, 1e3)) for _ in range(150)]
    c += [(log_uniform(rng, 1e-300, 1e300), log_uniform(rng, 1e-10, 1e10)) for _ in range(60)]
    c += [(rng.uniform(0.5, 2.0), log_uniform(rng, 100.0, 1e5)) for _ in range(40)]
    c += [(rng.uniform(0.0, 1.0) ** 2, rng.uniform(0.0, 10.0)) for _ in range(20)]
    return c


def cases_pow(rng):
    B = 2147483647.0
    c = [(0.0, 0.0), (-0.0, -0.0), (-0.0, -3.0), (0.0, -0.5), (0.0, NAN_F), (0.0, INF_F), (-0.0, 2.5),
         # beyond the 32-bit range
         (1.0 + 2.0 ** -23, 3e9), (2.0, 3e9), (0.5, 3e9), (-2.0, 3e9), (-2.0, -3e9), (2.0, -3e9),
         (1.0000001, B + 0.5), (1.0000001, up(B)), (1.0000001, -up(B)), (INF_F, 3e9), (INF_F, -3e9),
         (1.0, INF_F), (2.0, INF_F), (0.5, INF_F), (NAN_F, 3e9), (2.0, NAN_F), (-INF_F, 3e9),
         (1.0, 3e9), (TINY_SUB, 3e9), (TINY_SUB, -3e9),
         # whole exponents
         (2.0, 10.0), (2.0, -2.0), (-2.0, 3.0), (NAN_F, 0.0), (NAN_F, 2.0), (-1.0, B), (-1.0, B - 1.0),
         (-1.0, -B), (1e5, 100.0), (TINY_SUB, -1.0), (1e-200, 3.0), (2.0, -1074.0), (2.0, -1075.0),
         (2.0, 1023.0), (2.0, 1024.0), (-INF_F, 3.0), (INF_F, -2.0), (3.0, 0.0), (-3.0, -0.0),
         (1.0000001, B), (0.9999999, -B), (10.0, 308.0), (10.0, -323.0), (-10.0, 309.0),
         # negative base, not a whole exponent
         (-2.0, 0.5), (-INF_F, 0.5), (NAN_F, 0.5), (-1e-300, 1.5), (-1.0, 2.5),
         # square root, x = 1 and +inf
         (2.0, 0.5), (1e-310, 0.5), (INF_F, 0.5), (1.0, 2.5), (1.0, -7.25), (INF_F, 1.5), (INF_F, -1.5),
         (1.0, B - 0.5), (0.25, 0.5),
         # the core
         (2.0, -0.5), (1e5, 99.5), (1e5, -99.5), (2.0, -1073.5), (2.0, -1074.5), (2.0, -1075.5),
         (2.0, -1022.5), (2.0, 1023.5), (2.0, 1023.99), (1.5 * 2.0 ** -1070, -0.9), (TINY_SUB, 0.25),
         (TINY_SUB, -0.25), (from_bits(0x000FFFFFFFFFFFFF), 1.5), (from_bits(0x7FEFFFFFFFFFFFFF), 0.999),
         (from_bits(0x7FEFFFFFFFFFFFFF), 1.0001), (10.0, 0.1), (0.1, 10.5), (3.0, 1.0 / 3.0), (1e-3, 1e-3)]
    # the base points' boundaries in the upper word's fraction
    for frac in (0x3988E, 0x3988F, 0xBB679, 0xBB67A):
        xb = words(0x3FF00000 | frac, 0x12345678)
        c += [(float(xb), 1.25), (float(xb), -3.7)]
    for _ in range(30):
        c.append((1.0 + rng.choice((-1, 1)) * log_uniform(rng, 1e-12, 1e-7),
                  rng.choice((-1, 1)) * log_uniform(rng, 2.2e9, 1e13)))
    for _ in range(40):
        c.append((rng.uniform(-3.0, 3.0), float(rng.randint(-40, 40))))
    for _ in range(30):
        c.append((log_uniform(rng, 1e-3, 1e3), float(rng.randint(-300, 300))))
    for _ in range(80):
        c.append((log_uniform(rng, 1e-3, 1e3), rng.uniform(-20.0, 20.0)))
    for _ in range(20):
        c.append((1.0 + rng.uniform(-1e-6, 1e-6), rng.uniform(-1e6, 1e6)))
    for _ in range(15):
        c.append((from_bits(rng.randint(1, 0x000FFFFFFFFFFFFF)), rng.uniform(-1.0, 1.0)))
    for _ in range(25):  # y log2 x near 1024: overflow or the largest results
        x = log_uniform(rng, 1.5, 1e10)
        c.append((x, (1024.0 + rng.uniform(-1e-9, 1e-9)) / math.log2(x)))
    for _ in range(25):  # y log2 x near -1075 and in the subnormal range
        x = log_uniform(rng, 1.5, 1e10)
        c.append((x, (rng.uniform(-1076.0, -1020.0)) / math.log2(x)))
    for _ in range(10):  # y log2 x near half-integers, where the integer part is taken
        x = log_uniform(rng, 1.5, 100.0)
        c.append((x, (rng.randint(-200, 200) + 0.5 + rng.uniform(-1e-12, 1e-12)) / math.log2(x)))
    return c


CASES = [
    ("mills_ratio", cases_mills),
    ("num_log1p", cases_log1p),
    ("normal_log_tails", cases_log_tails),
    ("normal_quantile", cases_quantile),
    ("normal_cdf_difference", cases_difference),
    ("inverse_gaussian_cdf", cases_inverse_gaussian),
    ("num_pow", cases_pow),
]


def table_lines():
    rng = random.Random(20240611)
    lines = []
    for name, gen in CASES:
        for args in gen(rng):
            lines += rows_of(name, args)
    return lines


HEADER = """\
# Model table of the normal-distribution routines and the power function.
# Regenerate with:
#     python3 tools/normal_model.py tests/data/normal_model_table.txt
# routine resume log tol logs raised fault args... results...
#   resume  1: the module's own raises were resumed (raised lists them)
#   log     1: the path takes a platform logarithm; logs lists them as
#           argument=result; with a logarithm that gives other results the
#           results agree within tol units in the last place, else bit for bit
#   fault   the code that ended the call, or - (then the results follow)
#   doubles as bit patterns, nan for a NaN, . for an output left untouched
"""


def main(argv):
    lines = table_lines()
    text = HEADER + "\n".join(lines) + "\n"
    if len(argv) > 1:
        with open(argv[1], "w") as f:
            f.write(text)
        counts = {}
        for line in lines:
            counts[line.split()[0]] = counts.get(line.split()[0], 0) + 1
        for name, _ in CASES:
            rows = counts.get(name, 0)
            sys.stderr.write("%-24s %d row%s\n" % (name, rows, "" if rows == 1 else "s"))
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main(sys.argv)
