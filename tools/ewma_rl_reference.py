#!/usr/bin/python3
"""Independent references for the run-length distribution, the conditional
steady-state run length, one-sided charts and head starts.

Writes tests/data/ewma_rl_reference.txt. Run from the repository root with
Debian's Python (python3-numpy, python3-mpmath):

    /usr/bin/python3 tools/ewma_rl_reference.py > tests/data/ewma_rl_reference.txt

Method: a Markov-chain approximation with many states and Richardson
extrapolation, a different method from the library's Nystrom solution on
Gauss-Legendre panels.

The chart: Z_t = (1 - lambda) Z_(t-1) + lambda X_t, X_t ~ N(delta, 1),
s = sqrt(lambda/(2 - lambda)), h = k s.
  two-sided: a signal when |Z_t| > h; the states cut [-h, h].
  upper:     Z_t = max(zr s, (1 - lambda) Z_(t-1) + lambda X_t), a signal when
             Z_t > h; the states cut (zr s, h], and the barrier zr s is a
             state of its own (the atom of the reflected chart).
The interval is cut into m cells of width w; a cell is represented by its
centre c_i, and the chain moves from state y to cell j with probability
Phi((c_j + w/2 - (1-lambda) y)/lambda - delta) - Phi((c_j - w/2 - (1-lambda) y)/lambda - delta)
and to the barrier state with Phi((zr s - (1-lambda) y)/lambda - delta).
From the start value y0 = z0 s the same row, taken at y0 itself, carries
the first step, so any m can be used and the start need not be a centre.

Quantities (for the start value unless steady):
  arl      E(RL) = 1 + row(y0) . L, (I - P) L = 1
  sf N     P(RL > N) = row(y0) . P^(N-1) 1
  q A      the smallest n with P(RL <= n) >= A, from the extrapolated
           survival function; its value is an integer, its error the
           distance of 1 - A from the survival at q and q - 1 (the
           smaller of the two; the quantile is certain where the library's
           error is below it)
  cdf N    P(RL <= N), in closed form with mpmath (python3-mpmath) where
           there is one: lambda = 1, the Shewhart chart, whose run length is
           geometric with p = Phi(-k - delta) + Phi(delta - k) (upper:
           Phi(delta - k)), P(RL <= N) = 1 - (1 - p)^N; and N = 1 for any
           lambda, the two normal tails beyond the limits from the start.
           Small values are the point: they are relative (err 0).
  sf N     (long) for N far beyond the first few thousand steps, where the
           library's tail is geometric: row(y0) . P^(N-1) 1 by repeated
           squaring of the chain's matrix, extrapolated as below.
  mean     (long run lengths) the ARL of a chart whose 1 - rho is 1e-9 or
           less, where a double solve of the chain would lose 2^-53/(1 - rho)
           of it: the same chain and extrapolation in mpmath's 30 digits.
  ssarl    the conditional steady-state run length: u . L / sum(u), u the
           left eigenvector of the in-control chain (delta = 0) for its
           largest eigenvalue (numpy.linalg.eig, LAPACK), L the run lengths
           of the states at the shift delta
The error of the chain is a series in w^2: each quantity is computed at
m1 = ceil(C0 interval / lambda) cells, 2 m1 and 4 m1 (the widths exactly
halved) and extrapolated with the two Richardson steps for w^2 and w^4; the
error estimate is the change of the value from extrapolating the first two
levels only (written beside it).

One quantity per line, fields separated by blanks:
    sided lambda k zr z0 delta quantity arg value err
  sided: two | upper; lambda, k, zr, z0, delta, value: 16-digit hex bit
  patterns of doubles; quantity: arl | ssarl | sf | q; arg: N for sf, A for q
  (hex), 0 otherwise; err absolute (%.1e); after '#' the decimals.
"""

import math
import struct
import sys
from multiprocessing import Pool

import numpy as np

SQRT1_2 = math.sqrt(0.5)
erfc = np.frompyfunc(math.erfc, 1, 1)


def hexbits(x):
    return "%016X" % struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def upper_tail(x):
    return (0.5 * erfc(np.asarray(x, dtype=float) * SQRT1_2)).astype(float)


def tail_abs(e):
    """Q(|e|), the upper normal tail; 0 beyond 39, where it is below 1e-330."""
    a = np.abs(e)
    t = np.zeros_like(a)
    near = a < 39.0
    t[near] = upper_tail(a[near])
    return t


class Chain:
    def __init__(self, sided, lam, k, zr, m):
        self.sided, self.lam = sided, lam
        s = math.sqrt(lam / (2.0 - lam))
        self.h = k * s
        self.lo = -self.h if sided == "two" else zr * s
        self.w = (self.h - self.lo) / m
        self.c = self.lo + (np.arange(m) + 0.5) * self.w
        # the states: the cell centres, then the barrier for the upper chart
        self.states = self.c if sided == "two" else np.append(self.c, self.lo)

    def rows(self, y, delta):
        lam = self.lam
        y = np.atleast_1d(np.asarray(y, dtype=float))
        edges = self.lo + np.arange(len(self.c) + 1) * self.w
        e = (edges[None, :] - (1.0 - lam) * y[:, None]) / lam - delta
        # Phi(b) - Phi(a) for neighbouring edges a < b from t = Q(|e|):
        # upper tails where a >= 0, lower tails where b <= 0, so neither
        # tail cancels
        t = tail_abs(e)
        ta, tb = t[:, :-1], t[:, 1:]
        a, b = e[:, :-1], e[:, 1:]
        p = np.where(a >= 0.0, ta - tb, np.where(b <= 0.0, tb - ta, 1.0 - ta - tb))
        if self.sided == "upper":
            atom = upper_tail(-((self.lo - (1.0 - lam) * y) / lam - delta))
            p = np.hstack([p, atom[:, None]])
        return p

    def matrix(self, delta):
        return self.rows(self.states, delta)


def quantities(sided, lam, k, zr, z0, delta, m, nmax):
    ch = Chain(sided, lam, k, zr, m)
    s = math.sqrt(lam / (2.0 - lam))
    P = ch.matrix(delta)
    start = ch.rows(z0 * s, delta)[0]
    n = P.shape[0]
    L = np.linalg.solve(np.eye(n) - P, np.ones(n))
    out = {"arl": 1.0 + start @ L}
    # survival from the start: sf[i] = P(RL > i + 1)
    sf = np.empty(nmax)
    v = np.ones(n)
    for i in range(nmax):
        sf[i] = start @ v
        v = P @ v
    out["sf"] = sf
    P0 = P if delta == 0.0 else ch.matrix(0.0)
    vals, vecs = np.linalg.eig(P0.T)
    top = int(np.argmax(vals.real))
    u = np.abs(vecs[:, top].real)
    out["ssarl"] = (u @ L) / u.sum()
    return out


def richardson(v1, v2, v3):
    """Values at widths w, w/2, w/4 with errors in w^2 and w^4."""
    a1 = (4.0 * v2 - v1) / 3.0
    a2 = (4.0 * v3 - v2) / 3.0
    best = (16.0 * a2 - a1) / 15.0
    return best, np.abs(best - a2)


C0 = 12


def one_case(case):
    sided, lam, k, zr, z0, delta, nmax, alphas = case
    span = 2.0 * k if sided == "two" else k - zr
    span = span * math.sqrt(lam / (2.0 - lam)) / lam
    m1 = max(8, int(math.ceil(C0 * span)))
    levels = [quantities(sided, lam, k, zr, z0, delta, m, nmax) for m in (m1, 2 * m1, 4 * m1)]
    lines = []
    head = (sided, lam, k, zr, z0, delta)
    for q in ("arl", "ssarl"):
        best, err = richardson(*(lv[q] for lv in levels))
        lines.append((head, q, 0.0, best, err))
    sf, sf_err = richardson(*(lv["sf"] for lv in levels))
    for n in (1, 2, 5, 10, 30, 100, 300, 1000, 3000):
        if n <= nmax:
            lines.append((head, "sf", float(n), sf[n - 1], sf_err[n - 1]))
    for a in alphas:
        hit = np.nonzero(sf <= 1.0 - a)[0]
        if len(hit) == 0:
            continue
        q = int(hit[0]) + 1  # sf[q-1] = P(RL > q) <= 1 - a
        above = sf[q - 2] if q >= 2 else 1.0
        margin = min(abs(sf[q - 1] - (1.0 - a)), abs(above - (1.0 - a)))
        lines.append((head, "q", a, float(q), margin))
    return lines


def cases():
    out = []
    alphas = (0.1, 0.5, 0.9)
    for lam in (0.01, 0.05, 0.1, 0.25, 0.5, 1.0):
        for k in (2.0, 2.5, 3.0, 3.5):
            for delta in (0.0, 1.0):
                nmax = 3000
                out.append(("two", lam, k, 0.0, 0.0, delta, nmax, alphas))
                out.append(("two", lam, k, 0.0, 0.5 * k, delta, nmax, alphas))
                out.append(("upper", lam, k, 0.0, 0.0, delta, nmax, alphas))
                out.append(("upper", lam, k, -1.0, 0.5 * k, delta, nmax, alphas))
    return out


def closed_form_lines():
    """P(RL <= N) where it is known in closed form (mpmath, 40 digits)."""
    from mpmath import mp, mpf, erfc, sqrt, expm1, log1p

    mp.dps = 40

    def lower_tail(x):
        return erfc(-x / sqrt(2)) / 2

    lines = []
    # lambda = 1: geometric
    for sided, k, delta in (("two", 5.0, 0.0), ("two", 6.0, 0.0), ("two", 3.0, 1.0), ("upper", 4.0, 0.5)):
        kk, dd = mpf(k), mpf(delta)
        p = lower_tail(dd - kk) + (lower_tail(-kk - dd) if sided == "two" else 0)
        for n in (1, 2, 1000, 100000):
            value = -expm1(n * log1p(-p))
            lines.append(((sided, 1.0, k, 0.0, 0.0, delta), "cdf", float(n), float(value), 0.0))
    # N = 1: the signal probability from the start
    for sided, lam, k, zr, z0, delta in (("two", 0.1, 4.5, 0.0, 0.0, 0.0), ("two", 0.1, 2.701046151, 0.0, 0.0, 0.0),
                                         ("two", 0.1, 5.0, 0.0, 0.0, 0.0), ("two", 0.5, 5.0, 0.0, 0.0, 0.0),
                                         ("upper", 0.05, 3.0, -1.0, 1.0, 0.5)):
        lm = mpf(lam)
        s = sqrt(lm / (2 - lm))
        h = mpf(k) * s
        c = (1 - lm) * mpf(z0) * s
        value = lower_tail(-((h - c) / lm - mpf(delta)))
        if sided == "two":
            value += lower_tail((-h - c) / lm - mpf(delta))
        lines.append(((sided, lam, k, zr, z0, delta), "cdf", 1.0, float(value), 0.0))
    return lines


def long_case(case):
    """P(RL > N) for large N by repeated squaring of the chain's matrix."""
    sided, lam, k, zr, z0, delta, ns = case
    span = 2.0 * k if sided == "two" else k - zr
    span = span * math.sqrt(lam / (2.0 - lam)) / lam
    m1 = max(8, int(math.ceil(C0 * span)))
    s = math.sqrt(lam / (2.0 - lam))
    levels = []
    for m in (m1, 2 * m1, 4 * m1):
        ch = Chain(sided, lam, k, zr, m)
        P = ch.matrix(delta)
        start = ch.rows(z0 * s, delta)[0]
        levels.append(np.array([start @ (np.linalg.matrix_power(P, n - 1) @ np.ones(P.shape[0])) for n in ns]))
    best, err = richardson(*levels)
    head = (sided, lam, k, zr, z0, delta)
    return [(head, "sf", float(n), b, e) for n, b, e in zip(ns, best, err)]


def mp_mean_case(case):
    """The ARL from the chain in mpmath (30 digits), extrapolated."""
    from mpmath import mp, mpf, erfc, sqrt, matrix, lu_solve

    mp.dps = 30
    sided, lam, k, zr, z0, delta, m1 = case
    lm, dd = mpf(lam), mpf(delta)
    s = sqrt(lm / (2 - lm))
    h = mpf(k) * s
    lo = -h if sided == "two" else mpf(zr) * s

    def cdf(x):
        return erfc(-x / sqrt(2)) / 2

    values = []
    for m in (m1, 2 * m1, 4 * m1):
        w = (h - lo) / m
        edges = [lo + i * w for i in range(m + 1)]
        states = [lo + (i + mpf(1) / 2) * w for i in range(m)] + ([lo] if sided == "upper" else [])
        n = len(states)

        def row(y):
            c = (1 - lm) * y
            cum = [cdf((e - c) / lm - dd) for e in edges]
            r = [cum[j + 1] - cum[j] for j in range(m)]
            if sided == "upper":
                r.append(cum[0])
            return r

        a = matrix(n, n)
        for i, y in enumerate(states):
            r = row(y)
            for j in range(n):
                a[i, j] = (1 if i == j else 0) - r[j]
        big_l = lu_solve(a, matrix([1] * n))
        start = row(mpf(z0) * s)
        values.append(1 + sum(start[j] * big_l[j] for j in range(n)))
    a1 = (4 * values[1] - values[0]) / 3
    a2 = (4 * values[2] - values[1]) / 3
    best = (16 * a2 - a1) / 15
    head = (sided, lam, k, zr, z0, delta)
    return [(head, "mean", 0.0, float(best), float(abs(best - a2)))]


MEAN_CASES = (
    ("two", 0.99, 6.0, 0.0, 0.0, 0.0, 40),
    ("upper", 0.21883, 1e-289, -3.8749, 0.0, -2.4995, 160),
)

LONG_CASES = (
    ("two", 0.5, 4.0, 0.0, 0.0, 0.0, (10000, 100000, 300000)),
    ("upper", 0.2, 3.5, -1.0, 0.0, 0.0, (20000, 100000)),
)


def main():
    with Pool(4) as pool:
        results = pool.map(one_case, cases())
        results += pool.map(long_case, LONG_CASES)
        results += pool.map(mp_mean_case, MEAN_CASES)
    results.append(closed_form_lines())
    print("# Run-length references from a Markov-chain approximation with Richardson")
    print("# extrapolation (tools/ewma_rl_reference.py). Fields: sided lambda k zr z0")
    print("# delta (hex), quantity (arl ssarl sf q), arg (sf: N; q: alpha hex), value")
    print("# (hex), absolute error estimate; after '#' the decimals.")
    for lines in results:
        for head, q, arg, value, err in lines:
            sided, lam, k, zr, z0, delta = head
            argtext = "%d" % int(arg) if q in ("sf", "cdf") else hexbits(arg) if q == "q" else "0"
            print("%s %s %s %s %s %s %s %s %s %.1e # %s %r %r %r %r %r %s %r %.17g" % (
                sided, hexbits(lam), hexbits(k), hexbits(zr), hexbits(z0), hexbits(delta), q, argtext,
                hexbits(value), err, sided, lam, k, zr, z0, delta, q, arg, value))


if __name__ == "__main__":
    main()
