#!/usr/bin/env python3
"""The measurement behind the exponent rule of inverse_gaussian_cdf.

The second term's combined exponent 2s - d*d can be formed two ways:
  from d*d:  -((d*d - s) - s), which cancels when d*d is close to 2s (x near 1);
  from w:    (-0.5 * w) * w with w = (sqrt(x) - 1/sqrt(x)) sqrt(s), equal in
             exact arithmetic and free of that cancellation.
This script evaluates the whole routine both ways with the arithmetic of the
independent model (tools/normal_model.py), compares with mpmath, and prints,
per band of d*d/s (2 at x = 1), the largest error in units of the bound
phi(w) 2^-51 sqrt(s) + (4 + 2 w^2) ulp (the first term's own error: the
rounding of sqrt(x) and 1/sqrt(x) in w, and normal_cdf's lower tail), and the
largest absolute error of the exponent itself. The routine takes the form from
d*d where 0.25 * (d*d) >= s and the form from w below that. Run from the
repository root (about ten seconds):

    python3 tools/inverse_gaussian_rule.py
"""
import math
import os
import random
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import normal_model as nm  # noqa: E402

D = nm.D


def routine(x, s, from_w):
    """inverse_gaussian_cdf with one exponent form throughout (d > 4 only)."""
    x, s = D(x), D(s)
    r = nm.sqrt(x)
    ir = 1.0 / r
    t = nm.sqrt(s)
    d = ((r + ir) * nm.INV_SQRT2) * t
    w = (r - ir) * t
    dd = d * d
    g = (-0.5 * w) * w if from_w else -((dd - s) - s)
    if g < nm.EXP_UNDER:
        second = D(0.0)
    else:
        u = 1.0 / dd
        cp, cq = nm.CP, nm.CQ
        n = ((((cp[5] * u + cp[0]) * u + cp[1]) * u + cp[2]) * u + cp[3]) * u + cp[4]
        m = u * ((((u + cq[0]) * u + cq[1]) * u + cq[2]) * u + cq[3]) + cq[4]
        second = ((nm.num_exp(g) / d) * (nm.INV_SQRT_PI - (n * u) / m)) * 0.5
    return float(nm.normal_cdf(w) + second), float(g), float(dd)


def reference(x, s):
    with mp.workdps(60 + max(0, int(math.log10(s)))):
        xm, sm = mp.mpf(x), mp.mpf(s)
        r, t = mp.sqrt(xm), mp.sqrt(sm)
        w = t * (r - 1 / r)
        value = mp.ncdf(w) + mp.exp(2 * sm) * mp.ncdf(-t * (r + 1 / r))
        return value, w, -w * w / 2


def main():
    rng = random.Random(20261223)
    bands = {}
    for k in range(3, 60):
        for _ in range(200):
            s = 2.0 ** (k + rng.random())
            # |w| up to 37, where the exponent is above the guard and normal_cdf above its flush
            q = rng.uniform(-37.0, 37.0) / math.sqrt(s)
            x = ((q + math.sqrt(q * q + 4)) / 2) ** 2
            ref, w, g_exact = reference(x, s)
            try:
                f_dd, g_dd, dd = routine(x, s, False)
            except nm.Fault:
                f_dd, g_dd, dd = math.inf, math.inf, None
            f_w, g_w, dd = routine(x, s, True)
            if math.sqrt(dd) <= 4.0:
                continue  # the second term comes from erfc(d) and e^(2s) there
            ulp = math.nextafter(float(ref), math.inf) - float(ref)
            bound = float(mp.npdf(w)) * 2.0 ** -51 * math.sqrt(s) + (4 + 2 * float(w) ** 2) * ulp
            band = min(int(dd / s), 12)
            cur = bands.setdefault(band, [0, 0.0, 0.0, 0.0, 0.0])
            cur[0] += 1
            cur[1] = max(cur[1], float(abs(f_dd - ref)) / bound)
            cur[2] = max(cur[2], float(abs(f_w - ref)) / bound)
            cur[3] = max(cur[3], float(abs(g_dd - g_exact)))
            cur[4] = max(cur[4], float(abs(g_w - g_exact)))
    print("d*d/s     cases   error/bound: from d*d   from w    exponent error: from d*d   from w")
    for band in sorted(bands):
        n, e_dd, e_w, g_dd, g_w = bands[band]
        label = "[%d, %d)" % (band, band + 1) if band < 12 else ">= 12"
        print("%-9s %6d   %19.3g %9.3g   %24.3g %8.3g" % (label, n, e_dd, e_w, g_dd, g_w))


if __name__ == "__main__":
    main()
