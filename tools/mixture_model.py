#!/usr/bin/env python3
# Regenerate the normal mixture model table with:
#
#     python3 tools/mixture_model.py tests/data/mixture_model_table.txt
#
# An independent model, in plain Python (standard library only), of the normal
# mixture routines: normal_mixture_compute (preparation and dispatch),
# normal_mixture_eval, log_add and normal_mixture_quantile with its cubic
# Hermite step. What they rest on (the exponential num_exp and scale_pow2, the
# complementary error function with Cody's CALERF coefficients, the
# continued-fraction Mills ratio, num_log1p, normal_log_tails and
# normal_quantile) is in model_fp.py, shared with the other models. It is
# written from the description of the routines, not from the C++ sources.
#
# Python floats are IEEE doubles and every operator below is one rounded
# operation (no fused multiply-add), in the grouping the routines use. The
# platform logarithm is math.log, the C library's log of this machine.
#
# Floating-point faults. The module runs with overflow, invalid operation and
# division by zero trapping. Every operation that can produce an infinity or a
# NaN from finite operands, and every ordered comparison (a NaN operand
# traps), goes through the trapping arithmetic of model_fp.py (add, sub, mul,
# div, lt, le, gt, ge, or a value that is already a trapping double), which
# raises Fault with the code the module would see: EXCEPTION_FLT_OVERFLOW
# 0xC0000091, EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008E,
# EXCEPTION_FLT_INVALID_OPERATION 0xC0000090; the logarithm of 0 raises
# 0xC000008E and of a negative number 0xC0000093; the logarithm of a NaN is
# that NaN without a fault. Where the routine tests whether a quotient or a
# product would leave the doubles before taking it, the model asks
# finite_quotient or finite_product, which do not trap.
#
# Table rows (one case a line; doubles as 16 hex digits of their bit pattern,
# integers in decimal):
#
#   case LABEL FLAGS MODE N X P Q W0 .. M0 .. S0 .. => RESULT
#
# The record starts with the given flags, mode, count, x, p and q, state 0 and
# target, log_cdf, log_sf and log_pdf +0. RESULT is either
#
#   CODE FLAGS X STATE TARGET LOG_CDF LOG_SF LOG_PDF W0 .. M0 .. S0 ..
#
# (the record and the arrays after the call), or "fault CODE" (8 hex digits)
# when the call traps. A negative N has no arrays. Each case line is followed
# by
#
#   logs K A1 .. AK DIGEST
#
# the K distinct finite positive arguments the case gave the platform log, in
# order of first use, and FNV-1a (64 bits) over the little-endian bytes of the
# bit patterns of math.log of each: a test on another platform can tell from
# them whether its log gives the same results, and so whether it must repeat
# the case bit for bit.
#
# Without an output path the script prints the table to standard output. With
# --check-cli PATH it also runs PATH (the zobekrun tool) as
# `eval --hex normal_mixture` on a few thousand further random mixtures and
# reports every difference from the model.

import math
import random
import struct
import subprocess
import sys

from model_fp import (DBL_MAX, MISSING_VALUE, M, Fault, add, bits, div, finite, finite_product,
                      finite_quotient, from_bits, ge, gt, le, lt, mul, normal_log_tails, normal_quantile,
                      num_exp, num_log1p, platform_log, s32, sqrt, std_max, std_min, sub)


def fnv1a64(values):
    """FNV-1a, 64 bits, over the little-endian bytes of the doubles' patterns."""
    h = 0xCBF29CE484222325
    for v in values:
        for byte in struct.pack("<d", v):
            h = ((h ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


# ---------------------------------------------------------------------------
# Normal mixture: record, preparation, evaluation

LOG_ZERO = from_bits(0xC340000000000000)
SD_FLOOR = from_bits(0x3E46A09E667F3BCE)
LN2 = from_bits(0x3FE62E42FEFA39EF)


class Mixture:
    def __init__(self, flags, mode, n, x, p, q, w, m, s):
        self.flags, self.mode, self.state = flags, mode, 0
        self.x, self.target, self.p, self.q = x, 0.0, p, q
        self.count = n
        self.weights, self.means, self.sds = list(w), list(m), list(s)
        self.log_cdf = self.log_sf = self.log_pdf = 0.0



def log_add(a, b):
    if gt(a, b):
        return add(a, num_log1p(num_exp(-sub(a, b))))
    if a == b:
        return add(a, LN2)
    return add(b, num_log1p(num_exp(sub(a, b))))


def mixture_compute(r):
    if not (r.flags & 1):
        n = r.count
        w = r.weights
        m = -1.0
        for i in range(max(n, 0)):
            if lt(w[i], 0.0):
                return s32(n + i)
            m = std_max(m, w[i])
        if le(m, 0.0):
            code = s32(10 * n)
            if code != 0:
                return code
        else:
            s = 1.0 if gt(DBL_MAX / float(n), m) else m
            total = 0.0
            for i in range(n):
                w[i] = div(w[i], s)
                if lt(r.sds[i], 0.0):
                    return s32(2 * n + i)
                total = add(total, w[i])
            if le(total, 0.0):
                return s32(10 * n)
            for i in range(n):
                w[i] = div(w[i], total)
            if (r.mode & 6) != 0 and n >= 2:
                shell_sort_by_mean(r)
            r.flags |= 1
    if (r.mode & 6) != 0:
        return mixture_quantile(r)
    return mixture_eval(r)


def shell_sort_by_mean(r):
    n = r.count
    gap = n // 2
    while gap >= 1:
        for j in range(gap, n):
            k = j - gap
            while k >= 0:
                if gt(r.means[k + gap], r.means[k]):
                    break
                for arr in (r.weights, r.means, r.sds):
                    arr[k], arr[k + gap] = arr[k + gap], arr[k]
                k -= gap
        gap //= 2


def mixture_eval(r):
    r.log_cdf = r.log_sf = r.log_pdf = LOG_ZERO
    for i in range(max(r.count, 0)):
        w = r.weights[i]
        if le(w, 0.0):
            continue
        s = std_max(r.sds[i], SD_FLOOR)
        h = div(sub(r.x, r.means[i]), s)
        code, lower, upper, density = normal_log_tails(h)
        if code != 0:
            r.log_cdf = r.log_sf = r.log_pdf = MISSING_VALUE
            return 1
        lw = platform_log(w)
        ls = platform_log(s)
        r.log_cdf = std_min(log_add(r.log_cdf, add(lw, lower)), 0.0)
        r.log_sf = std_min(log_add(r.log_sf, add(lw, upper)), 0.0)
        r.log_pdf = log_add(r.log_pdf, sub(add(lw, density), ls))
    return 0


# ---------------------------------------------------------------------------
# Normal mixture quantile

TOL = from_bits(0x3EE4F8B588E368F1)          # 1e-5
CUBIC_TOL = from_bits(0x3E7AD7F29ABCAF48)    # 1e-7
CUBIC_FLOOR = from_bits(0x3F50624DD2F1A9FC)  # 0.001
THIRD = from_bits(0x3FD5555555555555)
SIXTH = from_bits(0x3FC5555555555555)
SECANT_MIN = from_bits(0x3E46A09E667F3BCE)


class GiveUp(Exception):
    pass


class Stop(Exception):
    """Ends the solver with a code (a failed evaluation, no stage)."""

    def __init__(self, code):
        Exception.__init__(self)
        self.code = code


# Which rule ended a cubic step early, counted for the choice of table cases.
GIVE_UPS = {}


def give_up(why):
    GIVE_UPS[why] = GIVE_UPS.get(why, 0) + 1
    raise GiveUp(why)


def point_at(r, x):
    """Evaluates the mixture at x: [x, v, d, log F, log S] for the current stage."""
    r.x = x
    code = mixture_eval(r)
    if code != 0:
        raise Stop(code)
    if r.state == 1:
        return [x, r.log_cdf, r.log_pdf, r.log_cdf, r.log_sf]
    if r.state == 2:
        return [x, r.log_cdf, num_exp(sub(r.log_pdf, r.log_cdf)), r.log_cdf, r.log_sf]
    if r.state == 3:
        return [x, r.log_sf, r.log_pdf, r.log_cdf, r.log_sf]
    raise Stop(1000)


def cubic(a, b, target):
    """The cubic Hermite step on [a.x, b.x]; GiveUp where a step would fault."""
    x0, v0, d0 = a[0], a[1], a[2]
    x1, v1, d1 = b[0], b[1], b[2]
    h = sub(x1, x0)
    hh = mul(h, h)
    k = mul(add(mul(add(d0, d1), THIRD), div(sub(v0, v1), h)), 6.0)
    disc = sub(mul(k, k), mul(mul(4.0, d1), d0))
    g0 = mul(hh, sub(v1, mul(mul(THIRD, d1), h)))
    tau = mul(target, hh)

    def terms(c):
        e0 = sub(c, x0)
        e1 = sub(c, x1)
        e0_3 = mul(mul(e0, e0), e0)
        e1_2 = mul(e1, e1)
        e1_3 = mul(mul(e1, e1), e1)
        cubes = mul(add(mul(d1, e0_3), mul(d0, e1_3)), THIRD)
        quad = mul(mul(k, e1_2), sub(mul(0.5, e0), mul(e1, SIXTH)))
        return e0, e1, cubes, quad

    if le(disc, 0.0):
        c = x0
        low_side = True
    else:
        if not gt(d1, 0.0):
            give_up("d1")
        s = sqrt(disc)
        n1 = mul(sub(s, k), 0.5)
        n2 = mul(-add(k, s), 0.5)
        if not (finite_quotient(n1, d1) and finite_quotient(n2, d1)):
            give_up("rho quotient")
        rho1 = div(n1, d1)
        rho2 = div(n2, d1)
        ys = []
        for rho in (rho1, rho2):
            if not finite_product(x1, rho):
                give_up("rho product")
            top = sub(x0, mul(x1, rho))
            bottom = sub(1.0, rho)
            if not finite_quotient(top, bottom):
                give_up("stationary point")
            ys.append(div(top, bottom))
        y1, y2 = ys
        y = std_min(y1, y2)
        _e0, _e1, cubes, quad = terms(y)
        g_y = add(add(cubes, g0), quad)
        low_side = lt(tau, g_y)
        c = x0 if low_side else x1

    restarted = False
    steps = 1
    while True:
        e0, e1, cubes, quad = terms(c)
        num = add(add(cubes, sub(g0, tau)), quad)
        slope = add(mul(add(mul(d1, e0), mul(k, e1)), e0), mul(mul(d0, e1), e1))
        if slope == 0.0:
            give_up("slope")
        if not finite_quotient(num, slope):
            give_up("quotient")
        delta = div(num, slope)
        c = sub(c, delta)
        if gt(mul(CUBIC_TOL, std_max(abs(c), CUBIC_FLOOR)), abs(delta)):
            return c
        off0, off1 = sub(c, x0), sub(c, x1)
        if not finite_product(off0, off1):
            give_up("product")
        if gt(mul(off0, off1), 0.0):
            if restarted:
                give_up("both ends")
            c = x1 if low_side else x0
            restarted = True
            steps = 1
        else:
            steps += 1
            if steps == 31:
                return c


def sign(y):
    return 1 if ge(y, 0.0) else -1


def mixture_quantile(r):
    try:
        return solve(r)
    except Stop as stop:
        return stop.code


def solve(r):
    lower = r.mode == 2
    if not lower and r.mode != 4:
        return 1
    n = r.count
    if n <= 0:
        return 1  # no components: nothing is evaluated
    if lower:
        t_f, t_s = platform_log(r.p), num_log1p(-r.p)
    else:
        t_f, t_s = num_log1p(-r.q), platform_log(r.q)
    prob = r.p if lower else r.q

    # Scan the means.
    r.state = 1
    b = None
    prev = None
    for i in range(n):
        c = point_at(r, r.means[i])
        if gt(c[1], t_f):
            b = i
            break
        prev = c
    last = list(c)  # the latest evaluated point

    if b == 0:
        r.state = 1
        r.target = t_f
        pb = c
        z = normal_quantile(prob)
        x0 = add(mul(r.sds[0], z), r.means[0]) if lower else sub(r.means[0], mul(z, r.sds[0]))
        pa = point_at(r, x0)
        last = pa
    elif b is None:
        r.state = 3
        r.target = t_s
        pa = list(c)
        pa[1] = pa[4]
        z = normal_quantile(prob)
        j = n - 1
        x0 = add(mul(r.sds[j], z), r.means[j]) if lower else sub(r.means[j], mul(z, r.sds[j]))
        pb = point_at(r, x0)
        last = pb
    else:
        r.state = 2
        r.target = t_f
        lo, hi = list(prev), list(c)
        lo[2] = num_exp(sub(lo[2], lo[3]))
        hi[2] = num_exp(sub(hi[2], hi[3]))
        u = add(mul(r.sds[b - 1], 5.0), lo[0])
        if gt(hi[0], u):
            t = point_at(r, u)
            last = t
            if gt(t[1], r.target):
                hi = t
            else:
                lo = t
        w = sub(hi[0], mul(5.0, r.sds[b]))
        if gt(w, lo[0]):
            t = point_at(r, w)
            last = t
            if gt(t[1], r.target):
                hi = t
            else:
                lo = t
        pa, pb = list(lo), list(hi)
    target = r.target
    stage = r.state

    # Main passes.
    x_prev = DBL_MAX
    for _pass in range(40):
        if stage == 1:
            step = mul(num_exp(sub(pa[1], pa[2])), sub(target, pa[1]))
            x_new = std_min(pb[0], add(pa[0], step))
        elif stage == 3:
            step = mul(num_exp(sub(pb[1], pb[2])), sub(target, pb[1]))
            x_new = std_max(pa[0], sub(pb[0], step))
        else:
            try:
                cc = cubic(pa, pb, target)
            except GiveUp:
                break
            x_new = std_min(hi[0], std_max(lo[0], cc))
        t = point_at(r, x_new)
        last = t
        if lt(abs(sub(t[1], target)), TOL) and lt(abs(sub(x_new, x_prev)), TOL):
            r.x = x_new
            return 0
        x_prev = x_new
        if stage == 1:
            pa[0:3] = t[0:3]
        elif stage == 3:
            pb[0:3] = t[0:3]
        else:
            if sign(sub(target, lo[1])) == sign(sub(target, t[1])):
                lo = t
            else:
                hi = t
            pa, pb = list(lo), list(hi)

    # Regula falsi from the latest evaluated point.
    t = last
    r.x = t[0]
    if lt(abs(sub(t[1], target)), TOL):
        return 0
    k = 0
    while True:
        if lt(abs(sub(pa[0], pb[0])), TOL):
            break
        if k >= 40:
            return 1
        if gt(abs(sub(pb[1], pa[1])), SECANT_MIN):
            x = add(pa[0], div(mul(sub(pb[0], pa[0]), sub(target, pa[1])), sub(pb[1], pa[1])))
        else:
            x = mul(add(pb[0], pa[0]), 0.5)
        t = point_at(r, x)
        if gt(target, t[1]):
            pa = list(t)
        else:
            pb = list(t)
        k += 1
        if lt(abs(sub(t[1], target)), TOL):
            break
    if k >= 40:
        return 1
    return 0 if lt(abs(sub(t[1], target)), TOL) else 1


# ---------------------------------------------------------------------------
# Cases


def run_case(flags, mode, n, x, p, q, w, m, s):
    """The table's RESULT fields for one case (as a list of strings)."""
    r = Mixture(flags, mode, n, x, p, q, w, m, s)
    M.logs = []
    try:
        code = mixture_compute(r)
    except Fault as fault:
        return ["fault", "%08X" % fault.code]
    out = [str(code), str(r.flags)]
    out += [hx(r.x), str(r.state)]
    out += [hx(v) for v in (r.target, r.log_cdf, r.log_sf, r.log_pdf)]
    out += [hx(v) for v in r.weights + r.means + r.sds]
    return out


def hx(v):
    return "%016X" % bits(v)


def edge_cases():
    """(label, flags, mode, x, p, q, weights, means, sds)."""
    inf = float("inf")
    nan = float("nan")
    E, L, U = 0, 2, 4
    c = []
    # Preparation: error codes in their order, scaling, normalisation, sort.
    c.append(("negative_weight", 0, E, 0.5, 0.5, 0.5, [1, -1, 2], [0, 0, 0], [1, 1, 1]))
    c.append(("first_negative_weight", 0, L, 0.5, 0.5, 0.5, [1, -1, -2], [0, 0, 0], [1, 1, 1]))
    c.append(("negative_sd", 0, E, 0.5, 0.5, 0.5, [1, 1, 1], [0, 0, 0], [1, -2, 1]))
    c.append(("all_weights_zero", 0, E, 0.5, 0.5, 0.5, [0, 0, 0, 0], [0, 1, 2, 3], [1, 1, 1, 1]))
    c.append(("weight_code_before_sd_code", 0, L, 0.5, 0.5, 0.5, [1, 1, -1], [0, 0, 0], [-1, 1, 1]))
    c.append(("zero_and_minus_zero_weights", 0, E, 0.5, 0.5, 0.5, [0.0, -0.0], [0, 0], [-1, 1]))
    c.append(("negative_count", 0, E, 0.5, 0.5, 0.5, None, [], []))  # n = -2, set below
    c.append(("scaled_before_sd_test", 0, E, 0.5, 0.5, 0.5, [DBL_MAX] * 3, [0, 0, 0], [1, -1, 1]))
    c.append(("weights_3_1", 0, E, 0.0, 0.5, 0.5, [3, 1], [0, 1], [1, 1]))
    c.append(("weights_dbl_max", 0, E, 0.0, 0.5, 0.5, [DBL_MAX, DBL_MAX], [0, 1], [1, 1]))
    c.append(("weights_0_2_6", 0, E, 1.5, 0.5, 0.5, [0, 2, 6], [0, 1, 2], [1, 1, 1]))
    c.append(("sort_7", 0, L, 0.0, 0.5, 0.5, [1, 2, 5, 3, 4, 6, 7], [2, 1, 3, -4, 9, 1, 0.5],
              [0.2, 0.1, 0.3, 0.4, 0.9, 0.6, 0.7]))
    c.append(("sort_equal_means", 0, U, 0.0, 0.5, 0.5, [1, 3], [5, 5], [1, 2]))
    c.append(("sort_2_1_3", 0, L, 0.0, 0.3, 0.5, [1, 1, 2], [2, 1, 3], [0.2, 0.1, 0.3]))
    c.append(("eval_keeps_order", 0, E, 1.7, 0.5, 0.5, [1, 1, 2], [2, 1, 3], [0.2, 0.1, 0.3]))
    c.append(("sort_reversed_5", 0, U, 0.0, 0.5, 0.2, [1, 2, 3, 4, 5], [5, 4, 3, 2, 1], [1, 1, 1, 1, 1]))
    c.append(("prepared_used_as_is", 1, E, 0.5, 0.5, 0.5, [3, 1], [1, 0], [1, 1]))
    c.append(("prepared_not_sorted", 1, L, 0.5, 0.5, 0.5, [0.25, 0.75], [1, 0], [1, 1]))
    c.append(("no_components_eval", 0, E, 1.0, 0.5, 0.5, [], [], []))
    c.append(("no_components_quantile", 0, U, 1.0, 0.5, 0.5, [], [], []))
    c.append(("nan_weight", 0, E, 0.0, 0.5, 0.5, [1, nan], [0, 0], [1, 1]))
    c.append(("nan_sd", 0, E, 0.0, 0.5, 0.5, [1, 1], [0, 0], [1, nan]))
    # Evaluation.
    for x in (-3.0, 0.0, 0.7, 6.0):
        c.append(("single_%g" % x, 0, E, x, 0.5, 0.5, [1], [2], [0.5]))
    c.append(("unit_at_mean", 0, E, 0.0, 0.5, 0.5, [1], [0], [1]))
    c.append(("identical_at_mean", 0, E, 3.0, 0.5, 0.5, [1, 1], [3, 3], [2, 2]))
    for x in (-1.0, 0.0, 2e-8, 4.0):
        c.append(("zero_weight_zero_sd_%g" % x, 0, E, x, 0.5, 0.5, [1, 0, 2], [0, 50, 1], [1, 1, 0]))
    for x in (-1000.0, 1000.0, -40.0, 40.0, -5.0, 5.0, -4.999, 4.999):
        c.append(("far_%g" % x, 0, E, x, 0.5, 0.5, [1], [0], [1]))
    c.append(("x_infinite", 0, E, inf, 0.5, 0.5, [1], [0], [1]))
    c.append(("x_nan", 0, E, nan, 0.5, 0.5, [1], [0], [1]))
    # Quantile: stages and brackets.
    c.append(("median_one_normal", 0, L, 0.0, 0.5, 0.5, [1], [0], [1]))
    c.append(("p_0975", 0, L, 0.0, 0.975, 0.5, [1], [0], [1]))
    c.append(("p_0025", 0, L, 0.0, 0.025, 0.5, [1], [0], [1]))
    c.append(("q_0025", 0, U, 0.0, 0.5, 0.025, [1], [0], [1]))
    c.append(("bracket_p04", 0, L, 0.0, 0.4, 0.5, [1, 1], [0, 10], [1, 1]))
    c.append(("bracket_p06", 0, L, 0.0, 0.6, 0.5, [1, 1], [0, 10], [1, 1]))
    c.append(("flat_stretch_lower", 0, L, 0.0, 0.5, 0.5, [1, 1], [0, 100], [1, 1]))
    c.append(("flat_stretch_upper", 0, U, 0.0, 0.5, 0.5, [1, 1], [0, 100], [1, 1]))
    c.append(("far_lower_tail", 0, L, 0.0, 1e-12, 0.5, [1, 1], [0, 1], [1, 1]))
    c.append(("far_upper_tail", 0, U, 0.0, 0.5, 1e-9, [0.3, 0.7], [-2, 3], [0.5, 2]))
    c.append(("far_tail_refined_start", 0, L, 0.0, 1e-30, 0.5, [1, 2], [0, 1], [1, 3]))
    c.append(("upper_mode_tiny_q", 0, U, 0.0, 0.5, 1e-200, [1, 1], [0, 1], [1, 1]))
    c.append(("mode_6", 0, 6, 42.0, 0.5, 0.5, [1, 1], [0, 1], [1, 1]))
    c.append(("mode_3", 0, 3, 42.0, 0.5, 0.5, [1, 1], [0, 1], [1, 1]))
    c.append(("mode_1_evaluates", 0, 1, 0.25, 0.5, 0.5, [1, 1], [0, 1], [1, 1]))
    c.append(("p_zero", 0, L, 0.0, 0.0, 0.5, [1], [0], [1]))
    # The cubic step's guards (mixtures with narrow components).
    c.append(("guard_d1_zero", 0, L, 0.0, 0.36779699810247618, 0.5,
              [0.0019522146240422708, 0.0033556444235140108], [0, 7],
              [0.039141789443029089, 0.00016039057829044767]))
    c.append(("guard_slope_zero", 0, L, 0.0, 0.00060010243358144856, 0.5,
              [0.088398333470171273, 5.2966941876547168e-05, 2.0751627816794728e-07, 1.1309115145121198e-07],
              [9, -5, 3, -4],
              [0.00013320406686913165, 0.004765343151237336, 0.092128491297286688, 0.00029496399226861854]))
    c.append(("guard_product", 0, L, 0.0, 0.83492586696791504, 0.5,
              [0.69707553600596939, 0.13781958891982571], [-2, 7],
              [0.24775004691931118, 0.0010017788382849645]))
    far = [0.5185083972560184, 0.47458413322241877, 1.1686296956469992e-08, 0.0, 0.24608445739441887]
    far_m = [-9.0, -4.0, 2.1493004323364424, -4.0, -7.986399074435029]
    far_s = [0.058448165925082465, 0.00034660675549485137, 0.004796922539930011, 0.002619776269726687,
             0.0001170466613666778]
    c.append(("guard_rho_quotient", 0, U, 0.0, 0.5, 5.755107094261213e-06, far, far_m, far_s))
    far_s = list(far_s)
    far_s[1] = 0.00034805829664341436
    c.append(("guard_rho_product", 0, U, 0.0, 0.5, 1.519952950968382e-06, far, far_m, far_s))
    # Regula falsi: its bracket closes with v still off the target; its 40
    # evaluations run out; the tolerance is met exactly at the 40th.
    c.append(("fallback_bracket_closes", 0, L, 0.0, 0.0009194100236030514, 0.5,
              [7.193434359551255e-06, 0.929560058527886], [-9.0, -8.87412971292788],
              [0.30589311685730486, 2.0824566745558437e-08]))
    c.append(("fallback_budget_spent", 0, L, 0.0, 8.738637288981625e-13, 0.5,
              [0.5927559873309899, 0.00014631789151959136], [-2.0, -2.5418268071855348],
              [0.07670985995630182, 0.0005302491757278503]))
    c.append(("fallback_met_at_the_40th", 0, L, 0.0, 0.007363888055052117, 0.5,
              [0.0023206517895529976, 0.0, 0.3579692684654996], [-3.56515867290073, 5.206999173279101,
                                                                 6.716571102420662],
              [0.0007013494881813341, 0.00011380078648075975, 0.00172116881243914]))
    c.append(("first_pass_give_up", 0, L, 0.0, 9.4708968004916772e-05, 0.5,
              [0.035043899101021285, 3.0371963181520122e-06, 3.3195501826114276e-06], [3, 3, 0],
              [0.0049518595694704199, 0.0078237327887179763, 0.0053342711594444245]))
    return c


def random_case(rng, narrow):
    n = 1 + int(rng.random() * 5)
    mode = (0, 2, 4)[int(rng.random() * 3)]
    w, m, s = [], [], []
    for _ in range(n):
        u = rng.random()
        if u < 0.08:
            w.append(0.0)
        elif u < 0.3:
            w.append(10.0 ** (-8.0 * rng.random()))
        else:
            w.append(rng.random())
        if rng.random() < 0.5:
            m.append(float(int(rng.random() * 21) - 10))
        else:
            m.append(rng.random() * 20.0 - 10.0)
        if narrow:
            s.append(10.0 ** (-4.0 + 3.5 * rng.random()))
        else:
            s.append(10.0 ** (-1.5 + 2.5 * rng.random()))
    if all(v == 0.0 for v in w):
        w[0] = 1.0
    u = rng.random()
    if u < 0.4:
        prob = 10.0 ** (-15.0 * rng.random())
    elif u < 0.6:
        prob = 1.0 - 10.0 ** (-1.0 - 14.0 * rng.random())
    else:
        prob = rng.random()
    if prob <= 0.0 or prob >= 1.0:
        prob = 0.5
    lo, hi = min(m) - 6.0 * max(s), max(m) + 6.0 * max(s)
    x = lo + (hi - lo) * rng.random()
    p = prob if mode == 2 else 0.5
    q = prob if mode == 4 else 0.5
    return 0, mode, x, p, q, w, m, s


# The rules that end a cubic step where it would otherwise trap.
GUARDS = ("d1", "rho quotient", "rho product", "stationary point", "slope", "quotient", "product")


def table_cases():
    cases = []
    for label, flags, mode, x, p, q, w, m, s in edge_cases():
        n = len(m) if w is not None else -2
        cases.append((label, flags, mode, n, x, p, q, w or [], m, s))
    rng = random.Random(20240611)
    for i in range(120):
        flags, mode, x, p, q, w, m, s = random_case(rng, narrow=False)
        cases.append(("random_%d" % i, flags, mode, len(w), x, p, q, w, m, s))
    # Narrow components in quantile modes: up to 30 where a guard of the
    # cubic step ends a step, and every 25th of the others, up to 60.
    rng = random.Random(17)
    guarded_kept = other_kept = 0
    for tries in range(1, 30001):
        if guarded_kept >= 30 and other_kept >= 60:
            break
        flags, mode, x, p, q, w, m, s = random_case(rng, narrow=True)
        if mode == 0:
            continue
        before = dict(GIVE_UPS)
        run_case(flags, mode, len(w), x, p, q, w, m, s)
        guarded = any(GIVE_UPS.get(k, 0) != before.get(k, 0) for k in GUARDS)
        if guarded and guarded_kept < 30:
            guarded_kept += 1
        elif not guarded and tries % 25 == 0 and other_kept < 60:
            other_kept += 1
        else:
            continue
        cases.append(("narrow_%d%s" % (tries, "_guard" if guarded else ""), flags, mode, len(w), x, p, q,
                      w, m, s))
    return cases


def table_line(case):
    label, flags, mode, n, x, p, q, w, m, s = case
    inputs = [label, str(flags), str(mode), str(n), hx(x), hx(p), hx(q)]
    inputs += [hx(float(v)) for v in list(w) + list(m) + list(s)]
    result = run_case(flags, mode, n, float(x), float(p), float(q), [float(v) for v in w],
                      [float(v) for v in m], [float(v) for v in s])
    # The platform log's results depend on the platform for finite positive
    # arguments only (M.logs holds each argument once, in order of first use).
    distinct = [v for v, _result in M.logs if finite(v)]
    logs = [str(len(distinct))] + [hx(v) for v in distinct]
    logs.append("%016X" % fnv1a64([math.log(v) for v in distinct]))
    return "case " + " ".join(inputs) + " => " + " ".join(result) + "\nlogs " + " ".join(logs)


def check_cli(tool, count):
    """Runs the tool on random mixtures and compares every output with the model."""
    rng = random.Random(5)
    lines, expected = [], []
    for _ in range(count):
        flags, mode, x, p, q, w, m, s = random_case(rng, narrow=rng.random() < 0.6)
        args = [str(mode), str(len(w))] + ["0x" + hx(v) for v in [x, p, q] + w + m + s]
        lines.append(" ".join(args))
        result = run_case(flags, mode, len(w), x, p, q, w, m, s)
        if result[0] == "fault":
            expected.append("fault 0x" + result[1])
        else:
            # The tool prints the code, x, state, the four results and the arrays.
            fields = [result[0], "0x" + result[2], result[3]] + ["0x" + v for v in result[4:]]
            expected.append(" ".join(fields))
    out = subprocess.run([tool, "eval", "--hex", "normal_mixture"], input="\n".join(lines) + "\n",
                         capture_output=True, text=True).stdout.splitlines()
    differ = 0
    for line, want, got in zip(lines, expected, out):
        if want.lower() != got.lower():
            differ += 1
            print("differs: %s\n  model %s\n  tool  %s" % (line, want, got))
    print("%d random mixtures, %d differ; cubic-step give-ups: %s" % (count, differ, GIVE_UPS))


def main(argv):
    args = argv[1:]
    if len(args) >= 2 and args[0] == "--check-cli":
        count = int(args[2]) if len(args) > 2 else 3000
        check_cli(args[1], count)
        return
    header = [
        "# Normal mixture model table. Regenerate with:",
        "#     python3 tools/mixture_model.py tests/data/mixture_model_table.txt",
        "# case LABEL FLAGS MODE N X P Q W.. M.. S.. => CODE FLAGS X STATE TARGET LOG_CDF LOG_SF LOG_PDF W.. M.. S..",
        "# or => fault CODE. Doubles as bit patterns (16 hex digits); the record starts with",
        "# state 0 and target, log_cdf, log_sf, log_pdf +0.",
        "# logs K A1 .. AK DIGEST (after each case): the distinct finite positive arguments of the",
        "# platform log in the case, and FNV-1a 64 over the bytes of this machine's log of each.",
    ]
    lines = header + [table_line(c) for c in table_cases()]
    text = "\n".join(lines) + "\n"
    if args:
        with open(args[0], "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main(sys.argv)
