#!/usr/bin/env python3
"""High-precision references for the normal-distribution routines.

Writes tests/data/normal_reference.txt: one case per line, a tag first, then
doubles as 16-digit hex bit patterns and integers in decimal. Every reference
is computed with mpmath at 60 significant digits from the double arguments as
they stand, and rounded once to a double (or split into a double-double where
the test needs more than a double). Run from the repository root:

    python3 tools/normal_reference.py > tests/data/normal_reference.txt

Tags:
  quantile    p  z_hi z_lo  w        z = Phi^-1(p) as a double-double, w = phi(z)/min(p, 1-p)
  log_tails   x  log_Phi(x) log_Q(x)
  mills       x  R(x) = Q(x)/phi(x)
  log1p       x  log(1 + x)
  difference  a b c  Phi(a) - Phi(b)
  inv_gauss   x s  F(x; s)
  inv_gauss_near_one  x s  F(x; s)  w  phi(w) sqrt(s)    w = sqrt(s) (sqrt(x) - 1/sqrt(x))
  pow         x y  x^y                correctly rounded
  mixture_q   mode prob n w.. m.. s..  x with F(x) = p (mode 2) or 1 - F(x) = q (mode 4)
"""
import random
import struct
import sys

import mpmath as mp

mp.mp.dps = 60


def bits(v):
    return "0x%016X" % struct.unpack("<Q", struct.pack("<d", float(v)))[0]


def dd(v):
    """A double-double (hi, lo) for the mpf v."""
    hi = float(v)
    lo = float(v - mp.mpf(hi))
    return hi, lo


def quantile(p):
    """Phi^-1(p) for a double p in (0, 1), polished by Newton steps."""
    p = mp.mpf(p)
    if p > 0.5:
        return -quantile(1 - p)
    # Newton steps on log Phi(z) = log p from the asymptotic start.
    target = mp.log(p)
    z = -mp.sqrt(-2 * target) if p < 0.1 else mp.mpf(0)
    for _ in range(200):
        step = (mp.log(mp.ncdf(z)) - target) * mp.ncdf(z) / mp.npdf(z)
        z -= step
        if abs(step) < mp.mpf(10) ** -50:
            break
    else:
        raise RuntimeError("no convergence at p = %r" % p)
    return z


def log_tails(x):
    """(log Phi(x), log Q(x)): the smaller tail directly, the larger as log1p
    of the smaller, so that neither is lost to rounding near 1."""
    x = mp.mpf(x)
    small = mp.ncdf(-abs(x))
    if x > 0:
        return mp.log1p(-small), mp.log(small)
    return mp.log(small), mp.log1p(-small)


def cdf_difference(a, b):
    """Phi(a) - Phi(b), from the upper tails when both limits are positive."""
    a, b = mp.mpf(a), mp.mpf(b)
    if a > 0 and b > 0:
        return mp.ncdf(-b) - mp.ncdf(-a)
    return mp.ncdf(a) - mp.ncdf(b)


out = sys.stdout
out.write("# High-precision references, written by tools/normal_reference.py (mpmath %s, 60 digits).\n" % mp.__version__)

# Quantile: a log grid over [1e-16, 0.5], the same grid mirrored above 0.5,
# the range boundaries, and the far tail below 1e-16.
grid = [float(mp.mpf(10) ** (-16 + (16 - mp.log10(2)) * k / 299)) for k in range(300)]
grid += [0.5, 0.01, float.fromhex("0x1.47ae147ae147cp-7"), 1e-16]
upper = [1.0 - q for q in grid if q < 0.5]  # exact complements near 1 are taken from the double
far = [1e-20, 1e-50, 1e-100, 1e-200, 1e-300, float.fromhex("0x1p-1030"), 5e-324,
       float.fromhex("0x1.cd2b297d889bbp-54")]  # the double just below 1e-16
for p in grid + upper + far:
    z = quantile(p)
    hi, lo = dd(z)
    smaller = min(mp.mpf(p), 1 - mp.mpf(p))
    w = mp.npdf(z) / smaller
    out.write("quantile %s %s %s %s\n" % (bits(p), bits(hi), bits(lo), bits(w)))

# Logarithmic tails and the Mills ratio.
for x in [-40.0, -37.5, -20.0, -5.0, -4.999, -3.0, -1.0, -0.25, 0.0, 0.6, 1.0, 2.5, 4.999, 5.0, 8.0, 12.0, 40.0]:
    lower, upper_tail = log_tails(x)
    out.write("log_tails %s %s %s\n" % (bits(x), bits(lower), bits(upper_tail)))
for x in [-10.0, -3.0, 0.0, 2.0, 4.999, 5.0, 5.5, 7.0, 10.0, 25.0, 100.0, 1e10]:
    xm = mp.mpf(x)
    out.write("mills %s %s\n" % (bits(x), bits(mp.ncdf(-xm) / mp.npdf(xm))))

for x in [1e-300, -1e-10, 1e-5, -0.01, 0.03, 0.03125, -0.03125, 0.0312500001, -0.2, 0.5, 3.0]:
    out.write("log1p %s %s\n" % (bits(x), bits(mp.log1p(mp.mpf(x)))))

# Difference of normal probabilities: the short-interval series (c = a - b
# exactly, |c| < 1e-4), then the two subtracting branches.
for b in [-8.0, -3.0, -1.0, -0.3, 0.0, 0.4, 1.0, 2.5, 5.0, 8.0]:
    for step in [9e-5, -9e-5, 3e-5, 1e-8]:
        a = b + step
        c = a - b  # exact: a and b are within a factor of two (or b = 0)
        out.write("difference %s %s %s %s\n" % (bits(a), bits(b), bits(c), bits(cdf_difference(a, b))))
for a, b in [(3.0, 2.0), (30.0, 29.0), (0.5, -0.5), (0.0, 1.0), (-2.0, -6.0), (7.0, 0.001)]:
    out.write("difference %s %s %s %s\n" % (bits(a), bits(b), bits(a - b), bits(cdf_difference(a, b))))


# Inverse Gaussian distribution function, mean 1.
def inv_gauss(x, s):
    x, s = mp.mpf(x), mp.mpf(s)
    r = mp.sqrt(x)
    t = mp.sqrt(s)
    return mp.ncdf(t * (r - 1 / r)) + mp.exp(2 * s) * mp.ncdf(-t * (r + 1 / r))


for x, s in [(1.0, 1.0), (1.0, 400.0), (0.001, 1.0), (2.0, 2.0), (0.5, 2.0), (0.3, 5.0), (3.0, 0.2), (1.5, 30.0), (0.05, 0.5)]:
    out.write("inv_gauss %s %s %s\n" % (bits(x), bits(s), bits(inv_gauss(x, s))))


# Near x = 1 with a large shape the value is ill-conditioned in x: the
# rounding of sqrt(x) and 1/sqrt(x) moves the first term's argument
# w = sqrt(s) (sqrt(x) - 1/sqrt(x)) by up to about 2^-52 sqrt(s). Each line
# carries w and phi(w) sqrt(s) for the test's error bound. The working
# precision grows with s, since e^(2s) Phi(-sqrt(s) (sqrt(x) + 1/sqrt(x)))
# cancels about log10(s) digits of its exponent.
def inv_gauss_near_one(x, s):
    with mp.workdps(60 + max(0, int(mp.log10(s)))):
        xm, sm = mp.mpf(x), mp.mpf(s)
        r, t = mp.sqrt(xm), mp.sqrt(sm)
        w = t * (r - 1 / r)
        value = mp.ncdf(w) + mp.exp(2 * sm) * mp.ncdf(-t * (r + 1 / r))
        return value, w, mp.npdf(w) * t


def x_for_w(w, s):
    """The double nearest the x whose first-term argument is w for shape s."""
    q = mp.mpf(w) / mp.sqrt(s)
    return float(((q + mp.sqrt(q * q + 4)) / 2) ** 2)


near_one = []
for k in [4, 6, 9, 12, 16, 20, 26, 32, 40, 48, 56, 64, 80, 100]:
    s = 2.0 ** k * 1.2345
    for w in [-30.0, -8.0, -3.0, -1.0, -0.25, 0.0, 0.5, 2.0, 6.0]:
        near_one.append((x_for_w(w, s), s))
    near_one += [(1.0, s), (float.fromhex("0x1.0000000000001p+0"), s), (float.fromhex("0x1.fffffffffffffp-1"), s)]
# The arguments of the cancelled exponent: 4.2e212, 57194, an overflow, 2e-12 for about 0;
# and a sum of two rounded terms above 1.
near_one += [(1.0000000000011204, 1.1674441559212884e18), (1.000000000000063, 7.584219439199218e16),
             (float.fromhex("0x1.0000000008d02p+0"), float.fromhex("0x1.26ac2f8f359fcp+685")), (0.99999999, 1e22),
             (8.070266603265575e+176, 6.504385196077001e-178)]
for x, s in near_one:
    value, w, scale = inv_gauss_near_one(x, s)
    out.write("inv_gauss_near_one %s %s %s %s %s\n" % (bits(x), bits(s), bits(value), bits(w), bits(scale)))

# Power function, general case: moderate arguments on a seeded random grid,
# then large |y log2 x|.
rng = random.Random(20240501)
pairs = []
for _ in range(400):
    x = float(mp.mpf(10) ** mp.mpf(rng.uniform(-1, 1)))
    y = rng.uniform(-5, 5)
    if y == int(y) or y == 0.5:
        continue
    pairs.append((x, y))
for x, y in [(2.0, 1000.25), (2.0, -1000.25), (0.5, 1020.5), (10.0, 300.3), (1e-300, 3.3), (1e300, 1.0000001), (7.0, -380.7),
             (float.fromhex("0x1p-1060"), 0.3), (1e-310, 0.25), (float.fromhex("0x1.8p-1070"), -0.9)]:
    pairs.append((x, y))
for x, y in pairs:
    out.write("pow %s %s %s\n" % (bits(x), bits(y), bits(mp.power(mp.mpf(x), mp.mpf(y)))))


# Mixture quantiles of the solver's stated cases.
def mixture_quantile(mode, prob, w, m, s, start):
    tot = sum(mp.mpf(v) for v in w)
    def F(x):
        return sum(mp.mpf(wi) / tot * mp.ncdf((x - mi) / mp.mpf(si)) for wi, mi, si in zip(w, m, s))
    if mode == 2:
        f = lambda x: mp.log(F(x)) - mp.log(prob)
    else:
        f = lambda x: mp.log(1 - F(x)) - mp.log(prob)
    # Bisection: f is monotone, and the steep narrow components defeat secant steps.
    lo, hi = mp.mpf(start) - 1, mp.mpf(start) + 1
    while mp.sign(f(lo)) == mp.sign(f(hi)):
        lo, hi = lo - (hi - lo), hi + (hi - lo)
    flo = mp.sign(f(lo))
    for _ in range(240):
        mid = (lo + hi) / 2
        if mp.sign(f(mid)) == flo:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


for mode, prob, w, m, s, start in [
    (2, 0.5, [1.0], [0.0], [1.0], 0.0),
    (2, 0.975, [1.0], [0.0], [1.0], 2.0),
    (2, 0.025, [1.0], [0.0], [1.0], -2.0),
    (4, 0.025, [1.0], [0.0], [1.0], 2.0),
    (2, 0.4, [1.0, 1.0], [0.0, 10.0], [1.0, 1.0], 0.8),
    (2, 0.6, [1.0, 1.0], [0.0, 10.0], [1.0, 1.0], 9.2),
    (2, 1e-12, [1.0, 1.0], [0.0, 1.0], [1.0, 1.0], -6.9),
    (4, 1e-9, [0.3, 0.7], [-2.0, 3.0], [0.5, 2.0], 15.0),
]:
    x = mixture_quantile(mode, prob, w, m, s, start)
    fields = [str(mode), bits(prob), str(len(w))] + [bits(v) for v in w + m + s] + [bits(x)]
    out.write("mixture_q %s\n" % " ".join(fields))
