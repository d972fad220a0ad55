#!/usr/bin/python3
"""High-precision references for long run lengths of the EWMA charts.

Writes tests/data/ewma_long_arl_reference.txt. Run from the repository root
with Debian's Python (python3-mpmath, python3-gmpy2 for speed):

    /usr/bin/python3 tools/ewma_long_arl_reference.py > tests/data/ewma_long_arl_reference.txt

Why. The Nystrom system of a chart with run length L is ill-conditioned in
proportion to L: an error e in its entries moves the run length by about L e.
A reference for run lengths up to 1e8 and beyond has to form and solve the
system far beyond double precision. Here everything (the rule, the kernel,
the elimination) is in mpmath at 40 significant digits, so rounding is some
1e-40 L, negligible.

The chart: Z_t = (1 - lambda) Z_(t-1) + lambda X_t, X_t ~ N(delta, 1),
s = sqrt(lambda/(2 - lambda)), h = k s.
  two:   a signal when |Z_t| > h; states: nodes of a rule over [-h, h].
  upper: Z_t = max(zr s, (1 - lambda) Z_(t-1) + lambda X_t), a signal when
         Z_t > h; states: nodes of a rule over (zr s, h] and the barrier
         zr s itself, entered from y with Phi((zr s - (1-lambda) y)/lambda - delta).
The run lengths L of the states solve (I - K) L = 1 with
K[i][j] = v_j phi((x_j - (1-lambda) x_i)/lambda - delta)/lambda (and the
barrier's column). Quantities, all at delta = 0 (in control):
  arl    zero state or head start z0: 1 + K(z0 s, .) . L
  ssarl  the conditional steady state: u . L / sum(u), u the left
         eigenvector of K for its largest eigenvalue (inverse iteration with
         the factors of (I - K)^T until it is settled to 1e-30)

The rule: equal panels, each carrying the 20-point Gauss-Legendre rule (its
nodes by Newton's method in mpmath), a different order and panel layout
from the library's 12-point panels. Each design is solved with P panels
(about one per 3 lambda of the interval, at least 2) and with 2P; the finer
value is written with the relative difference of the two as its error
estimate, and the script stops if any estimate exceeds 1e-14.

One quantity per line, fields separated by blanks:
    sided lambda k zr z0 quantity value err
  sided: two | upper; lambda, k, zr, z0, value: 16-digit hex bit patterns of
  doubles (the arguments are exactly these doubles); quantity: arl | ssarl;
  err: relative (%.1e); after '#' the decimals (value to 20 digits).
"""

import struct
import sys
from multiprocessing import Pool

import mpmath
from mpmath import mpf

DPS = 40
ORDER = 20
TOL = mpf("1e-14")


def hexbits(x):
    return "%016X" % struct.unpack("<Q", struct.pack("<d", float(x)))[0]


_GL = {}


def gauss_legendre(n):
    """Nodes (descending) and weights of the n-point rule on [-1, 1]."""
    if n in _GL:
        return _GL[n]
    xs, ws = [], []
    for i in range(1, n + 1):
        x = mpmath.cos(mpmath.pi * (4 * i - 1) / (4 * n + 2))
        for _ in range(100):
            p0, p1 = mpf(1), x
            for kk in range(1, n):
                p0, p1 = p1, ((2 * kk + 1) * x * p1 - kk * p0) / (kk + 1)
            dp = n * (x * p1 - p0) / (x * x - 1)
            step = p1 / dp
            x -= step
            if abs(step) < mpf(10) ** (-DPS - 5):
                break
        p0, p1 = mpf(1), x
        for kk in range(1, n):
            p0, p1 = p1, ((2 * kk + 1) * x * p1 - kk * p0) / (kk + 1)
        dp = n * (x * p1 - p0) / (x * x - 1)
        xs.append(x)
        ws.append(2 / ((1 - x * x) * dp * dp))
    _GL[n] = (xs, ws)
    return xs, ws


def density(z):
    return mpmath.exp(-z * z / 2) / mpmath.sqrt(2 * mpmath.pi)


def lu_factor(a):
    """In-place LU with partial pivoting of a list of rows; returns perm."""
    n = len(a)
    perm = list(range(n))
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        if p != c:
            a[c], a[p] = a[p], a[c]
            perm[c], perm[p] = perm[p], perm[c]
        piv = a[c][c]
        rowc = a[c]
        for r in range(c + 1, n):
            rowr = a[r]
            f = rowr[c] / piv
            rowr[c] = f
            if f:
                for j in range(c + 1, n):
                    rowr[j] -= f * rowc[j]
    return perm


def lu_solve(a, perm, b):
    n = len(a)
    y = [b[perm[i]] for i in range(n)]
    for i in range(n):
        row = a[i]
        s = y[i]
        for j in range(i):
            s -= row[j] * y[j]
        y[i] = s
    for i in range(n - 1, -1, -1):
        row = a[i]
        s = y[i]
        for j in range(i + 1, n):
            s -= row[j] * y[j]
        y[i] = s / row[i]
    return y


def chart_system(sided, lam, k, zr, panels):
    s = mpmath.sqrt(lam / (2 - lam))
    h = k * s
    lo = -h if sided == "two" else zr * s
    xs, ws = gauss_legendre(ORDER)
    half = (h - lo) / (2 * panels)
    nodes, weights = [], []
    for p in range(panels):
        centre = h - (2 * p + 1) * half
        for q in range(ORDER):
            nodes.append(centre + half * xs[q])
            weights.append(half * ws[q])
    states = list(nodes) + ([lo] if sided == "upper" else [])

    def row(y):
        c = (1 - lam) * y
        r = [density((x - c) / lam) / lam * v for x, v in zip(nodes, weights)]
        if sided == "upper":
            r.append(mpmath.ncdf((lo - c) / lam))
        return r

    kmat = [row(y) for y in states]
    return s, states, kmat, row


def quantities(args):
    sided, lam, k, zr, starts, panels = args
    lam, k, zr = mpf(lam), mpf(k), mpf(zr)
    s, states, kmat, row = chart_system(sided, lam, k, zr, panels)
    m = len(states)
    a = [[(1 if i == j else 0) - kmat[i][j] for j in range(m)] for i in range(m)]
    at = [[a[j][i] for j in range(m)] for i in range(m)]
    perm = lu_factor(a)
    L = lu_solve(a, perm, [mpf(1)] * m)
    out = {}
    for z0 in starts:
        if z0 == "ss":
            permt = lu_factor(at)
            u = [mpf(1)] * m
            prev = None
            for _ in range(60):
                y = lu_solve(at, permt, u)
                top = max(y)
                u = [v / top for v in y]
                value = sum(ui * li for ui, li in zip(u, L)) / sum(u)
                if prev is not None and abs(value - prev) < mpf(10) ** (-30) * value:
                    break
                prev = value
            out["ss"] = value
        else:
            r = row(mpf(z0) * s)
            out[z0] = 1 + sum(ri * li for ri, li in zip(r, L))
    return out


def first_panels(sided, lam, k, zr):
    s = (lam / (2 - lam)) ** 0.5
    span = k * s - (-k * s if sided == "two" else zr * s)
    return max(2, int(-(-span // (3 * lam))))


# Designs: (sided, lambda, k, zr, starts). k gives an in-control ARL of
# about 1e4, 1e6 and 1e8 for each weight; starts: 0 (zero state), head starts
# (units of s) and "ss" (conditional steady state).
DESIGNS = [
    ("two", 0.5, 3.9, 0.0, [0.0, 2.0, "ss"]),
    ("two", 0.5, 4.9, 0.0, [0.0, 2.0, "ss"]),
    ("two", 0.5, 5.5, 0.0, [0.0, 2.0, "ss"]),
    ("two", 0.5, 5.8, 0.0, [0.0, 3.0, "ss"]),
    ("two", 0.2, 3.6, 0.0, [0.0, 1.0, "ss"]),
    ("two", 0.2, 4.6, 0.0, [0.0, 2.0, "ss"]),
    ("two", 0.2, 5.6, 0.0, [0.0, 2.0, "ss"]),
    ("two", 0.1, 3.4, 0.0, [0.0, 1.0, "ss"]),
    ("two", 0.1, 4.3, 0.0, [0.0]),
    ("two", 0.1, 4.8, 0.0, [0.0, 2.0, "ss"]),
    ("two", 0.1, 5.0, 0.0, [0.0]),
    ("two", 0.1, 5.8, 0.0, [0.0, 2.0]),
    ("two", 0.05, 3.1, 0.0, [0.0]),
    ("two", 0.05, 4.7, 0.0, [0.0]),
    ("two", 0.05, 5.6, 0.0, [0.0]),
    ("two", 0.03, 5.0, 0.0, [0.0]),
    ("two", 0.3, 5.7, 0.0, [0.0, 2.0]),
    ("two", 0.15, 5.9, 0.0, [0.0]),
    ("upper", 0.3, 5.0, 0.0, [0.0, 1.0, "ss"]),
    ("upper", 0.3, 3.6, 0.0, [0.0, "ss"]),
    ("upper", 0.2, 5.3, -1.0, [0.0, 2.0]),
    ("upper", 0.5, 5.4, 0.0, [0.0, 2.0, "ss"]),
]


def main():
    mpmath.mp.dps = DPS
    jobs = []
    for sided, lam, k, zr, starts in DESIGNS:
        p = first_panels(sided, lam, k, zr)
        jobs.append((sided, lam, k, zr, starts, p))
        jobs.append((sided, lam, k, zr, starts, 2 * p))
    with Pool(int(sys.argv[1]) if len(sys.argv) > 1 else 4, initializer=lambda: setattr(mpmath.mp, "dps", DPS)) as pool:
        results = pool.map(quantities, jobs, chunksize=1)
    out = sys.stdout
    out.write("# Long run lengths of the EWMA charts from a 40-digit Nystrom solution on\n")
    out.write("# panels of the 20-point Gauss-Legendre rule (tools/ewma_long_arl_reference.py).\n")
    out.write("# Fields: sided lambda k zr z0 (hex), quantity (arl | ssarl), value (hex),\n")
    out.write("# relative error estimate; after '#' the decimals.\n")
    for i, (sided, lam, k, zr, starts) in enumerate(DESIGNS):
        coarse, fine = results[2 * i], results[2 * i + 1]
        for z0 in starts:
            key = z0
            v1, v2 = coarse[key], fine[key]
            err = abs(v2 - v1) / v2
            if err > TOL:
                raise SystemExit("reference not converged at %r: %s" % ((sided, lam, k, zr, z0), mpmath.nstr(err, 3)))
            quantity = "ssarl" if z0 == "ss" else "arl"
            z = 0.0 if z0 == "ss" else z0
            out.write("%s %s %s %s %s %s %s %.1e # %s %r %r %r %r %s %s\n" % (
                sided, hexbits(lam), hexbits(k), hexbits(zr), hexbits(z), quantity, hexbits(v2), float(err),
                sided, lam, k, zr, z, quantity, mpmath.nstr(v2, 20)))


if __name__ == "__main__":
    main()
