#!/usr/bin/python3
"""Independent run-length references for the n-node EWMA engine.

Writes tests/data/ewma_accurate_reference.txt. Run from the repository root
with Debian's Python (python3-numpy, python3-mpmath):

    /usr/bin/python3 tools/ewma_arl_reference.py > tests/data/ewma_accurate_reference.txt

Method: the run-length integral equation of the two-sided EWMA chart with
limits +-h, h = k*sqrt(lambda/(2-lambda)),

    L(y) = 1 + (1/lambda) * int_{-h}^{h} L(x) phi((x - (1-lambda) y)/lambda - delta) dx,

is discretised by the Nystrom method on the Clenshaw-Curtis rule with N+1
points (the Chebyshev extrema h*cos(j pi/N), end points included), a
different quadrature from the engine's Gauss-Legendre panels, with its
weights from the cosine sum. Matrix, densities and weights are formed in
numpy's extended precision (x87 long double, 64-bit significand); the system
is solved in double by LAPACK and refined twice with residuals in extended
precision, so the rounding error of the solve stays near the extended
precision however large the run length. The run length from the start value
z0*sqrt(lambda/(2-lambda)) is then the Nystrom interpolant at that point.

Each design is solved at two orders, N1 about 14 points per kernel width
lambda over [-h, h] and N2 = 3*N1/2; the larger is reported and the relative
difference of the two is its error estimate, written beside it (the script
stops if any estimate exceeds 1e-12). lambda = 1 is the Shewhart chart,
1/(Phi(delta-k) + Phi(-k-delta)), evaluated with mpmath at 40 digits (its
error estimate is written as 0).

One design per line, fields separated by blanks:
    delta lambda k z0 arl     the doubles as 16-digit hex bit patterns
    err                       the error estimate of arl (relative, %.1e)
    then, after '#', the same values in decimal for the reader.
"""

import math
import struct
import sys

import mpmath
import numpy as np

LD = np.longdouble


def hexbits(x):
    return "%016X" % struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def clenshaw_curtis(n):
    """Nodes cos(j pi/n), j = 0..n, and weights on [-1, 1], in long double."""
    j = np.arange(n + 1, dtype=LD)
    theta = j * (np.arccos(LD(-1)) / LD(n))
    x = np.cos(theta)
    w = np.empty(n + 1, dtype=LD)
    half = n // 2
    kk = np.arange(1, half + 1, dtype=LD)
    b = np.full(half, LD(2))
    if n % 2 == 0:
        b[-1] = LD(1)
    for i in range(n + 1):
        c = LD(1) if i in (0, n) else LD(2)
        s = np.sum(b / (4 * kk * kk - 1) * np.cos(2 * kk * theta[i]))
        w[i] = c / n * (1 - s)
    return x, w


_CC = {}


def cc(n):
    if n not in _CC:
        _CC[n] = clenshaw_curtis(n)
    return _CC[n]


SQRT_2PI = np.sqrt(2 * np.arccos(LD(-1)))


def density(z):
    return np.exp(-z * z / 2) / SQRT_2PI


def nystrom(delta, lam, k, z0, n):
    delta, lam, k, z0 = LD(delta), LD(lam), LD(k), LD(z0)
    s = np.sqrt(lam / (2 - lam))
    h = k * s
    t, w = cc(n)
    y = h * t
    v = h * w
    kern = density((y[None, :] - (1 - lam) * y[:, None]) / lam - delta) * v[None, :] / lam
    a = np.eye(n + 1, dtype=LD) - kern
    rhs = np.ones(n + 1, dtype=LD)
    a64 = a.astype(np.float64)
    sol = np.linalg.solve(a64, rhs.astype(np.float64)).astype(LD)
    for _ in range(2):
        r = rhs - a @ sol
        sol = sol + np.linalg.solve(a64, r.astype(np.float64)).astype(LD)
    start = z0 * s
    krow = density((y - (1 - lam) * start) / lam - delta) * v / lam
    return LD(1) + np.sum(krow * sol)


def shewhart(delta, k):
    mpmath.mp.dps = 40
    d, kk = mpmath.mpf(delta), mpmath.mpf(k)
    p = mpmath.ncdf(d - kk) + mpmath.ncdf(-kk - d)
    return float(1 / p)


def reference(delta, lam, k, z0):
    if lam == 1.0:
        return shewhart(delta, k), 0.0
    h = k * math.sqrt(lam / (2 - lam))
    n1 = int(math.ceil(14 * h / lam)) + 48
    n1 += n1 % 2
    n2 = 3 * n1 // 2
    l1 = nystrom(delta, lam, k, z0, n1)
    l2 = nystrom(delta, lam, k, z0, n2)
    err = float(abs(l2 - l1) / l2)
    if err > 1e-12:
        raise SystemExit("reference not converged at %r: %g" % ((delta, lam, k, z0), err))
    return float(l2), err


LAMBDAS = [0.005, 0.01, 0.02, 0.03, 0.05, 0.1, 0.2, 0.35, 0.5, 0.75, 0.9, 1.0]
KS = [2.0, 2.5, 2.75, 3.0, 3.25, 3.5]
DELTAS = [0.0, 0.25, 0.5, 1.0, 1.5, 2.0, 3.0]


def designs():
    for lam in LAMBDAS:
        for k in KS:
            for delta in DELTAS:
                yield delta, lam, k, 0.0
    # Head starts (in asymptotic standard deviations), both signs.
    for lam in [0.005, 0.05, 0.2, 0.75, 1.0]:
        for k in [2.5, 3.5]:
            for delta in [0.0, 1.0]:
                for z0 in [-1.0, 1.5, k]:
                    yield delta, lam, k, z0
    # Published designs.
    for delta, lam, k in [(0.0, 0.03, 2.437), (0.0, 0.1, 2.701046151), (1.0, 0.1, 2.701046151),
                          (0.0, 0.05, 2.615054566), (0.0, 0.5, 3.071057563)]:
        yield delta, lam, k, 0.0


def main():
    out = sys.stdout
    out.write("# Run lengths of the two-sided EWMA chart from an independent Nystrom solution\n")
    out.write("# on the Clenshaw-Curtis rule (tools/ewma_arl_reference.py; Shewhart chart in\n")
    out.write("# closed form). Fields: delta lambda k z0 arl (hex bit patterns), relative\n")
    out.write("# error estimate of arl; after '#' the decimals.\n")
    worst = 0.0
    for delta, lam, k, z0 in designs():
        arl, err = reference(delta, lam, k, z0)
        worst = max(worst, err)
        out.write("%s %s %s %s %s %.1e # %r %r %r %r %.17g\n" % (
            hexbits(delta), hexbits(lam), hexbits(k), hexbits(z0), hexbits(arl), err,
            delta, lam, k, z0, arl))
    sys.stderr.write("largest error estimate %.2e\n" % worst)


if __name__ == "__main__":
    main()
