#!/usr/bin/python3
"""Independent references for the CUSUM chart of a normal mean.

Writes tests/data/cusum_reference.txt. Run from the repository root with
Debian's Python (python3-numpy, python3-scipy, python3-mpmath):

    /usr/bin/python3 tools/cusum_reference.py > tests/data/cusum_reference.txt

Run time: 150 s on 4 cores. The output is deterministic (fixed
cases, fixed order, no random numbers). tools/cusum_nystrom_check.py checks
its run-length and survival lines against a 45-digit Nystrom solution.

The chart: x_t ~ N(delta, 1), reference value k >= 0, decision interval h.
  upper: S_t = max(0, S_(t-1) + x_t - k), a signal at the first t with
         S_t > h; head start S_0 = s, 0 <= s < h.
  lower: T_t = max(0, T_(t-1) - x_t - k), a signal when T_t > h; this is
         the upper chart at -delta and is written from it.
  two:   both charts from the same head start s, a signal when either
         signals, from the usual relations between one-sided run lengths:
           zero start  1/L = 1/L+ + 1/L-
           head start  L = (L+_s L-_0 + L-_s L+_0 - L+_0 L-_0) / (L+_0 + L-_0)
         (the zero-start one exact; the head-start one exact while
         s <= h/2 + k, which covers the head start h/2 written here;
         tools/cusum_two_sided_reference.py compares both with the scheme).

Method: a Markov-chain approximation, a different method from a Nystrom
solution on Gauss-Legendre panels. The statistic lives on the atom {0} and
the interval (0, h]; the atom is a state of its own and (0, h] is cut into m
cells of width w = h/m, each represented by its centre. From y the chain
moves to cell (e, e + w] with probability
    Phi(e + w - y + k - delta) - Phi(e - y + k - delta)
(formed from normal tails so that neither tail cancels) and to the atom with
Phi(k - y - delta). The first step is the same row taken at the head start s
itself, so s need not be a centre. w, the centres and the edges are taken
exactly, so that the cells' block of the matrix is Toeplitz (the probability
from cell i to cell j depends on j - i alone) and takes 2m normal integrals;
they and the atom's column are computed in 40-digit arithmetic (mpmath) and
held as pairs of doubles P1 + P2 (about 32 digits).

Quantities (from the head start unless steady):
  arl     E(RL) = 1 + row(s) . L, (I - P) L = 1
  sf N    P(RL > N) = row(s) . P^(N-1) 1
  q A     the smallest n with P(RL <= n) >= A, from the extrapolated
          survival function; its value is an integer, its error the distance
          of 1 - A from the survival at q and at q - 1 (the smaller; the
          quantile is certain where a computation's error is below it)
  ssarl   the conditional steady-state run length: u . L / sum(u), u the
          quasi-stationary distribution (the left eigenvector of the
          in-control chain, delta = 0, for its largest eigenvalue), L the run
          lengths of the states at the shift delta; the one-sided chart only.

The solves. A double LU solve of (I - P) L = 1 alone is not enough: the
system's condition number is about the run length, and the rounded P moves
the chance of leaving each state (about 1/ARL a step) by 2^-52 relative to
1, so the double solution is off by about ARL 2^-52 relative (2e-13 at a run
length of 1e3, 7.5e-10 at 3.4e6), an error the extrapolation below neither
removes nor sees. So the double factorisation of I - P1 is refined: each
residual 1 - (I - P1 - P2)(L1 + L2) is summed exactly (Dekker's products,
math.fsum) and the correction added to the pair L1 + L2, until a correction
falls below 2^-104 of L (or stalls below 2^-90); the largest remainder over
the file is 5e-21 of L. The steady
state's u starts from the double eigenvector (whose small components carry
only a normwise accuracy) and is refined the same way by Newton steps on
(u, lambda) for u P = lambda u, sum u = 1. The values 1 + row(s) . L and
u . L / sum(u) are summed exactly from the pairs, and the Richardson steps
below are taken in exact rational arithmetic on them, as are the two-sided
relations, so that one rounding, of the best value, remains.

Accuracy: the error of the chain is a series in w^2 (measured on arl, sf
and ssarl: successive differences of the levels shrink by 4.00, of the first
extrapolants by 16.0, of the second by about 64). Each quantity is computed
at m = M1, 2 M1, 4 M1, 8 M1 cells and extrapolated with three Richardson
steps (w^2, w^4, w^6). The error written beside a run length (arl, ssarl,
two) is an absolute bound: the change from the last step (the best value
minus the w^4 extrapolant of the three finest levels, itself an error of
order w^6 where the best value's is of order w^8), plus the refinement's
remainder through the extrapolation's weights (their absolute values sum to
1.95), plus 2^-52 of the value for its rounding. Beside a survival value it
is the last step's change plus 1.95 2 N 2^-52 of the value (the survival is
iterated in double precision with P1, N - 1 vector products, each rounding
it by about 2^-52). Against the 45-digit Nystrom solution of
tools/cusum_nystrom_check.py the actual error is at most 0.49 of the stated
one over the 584 run-length lines and at most 0.28 over the 1680 survival
lines; relative to the value the stated error of a run length is at most
1.2e-11 over the file and 4.1e-12 where the run length is below 1e5. The
two-sided lines apply the relation to each level's one-sided values and
extrapolate the results; against the two-dimensional chain of
tools/cusum_two_sided_reference.py they agree to 1.2e-8 or better (1e-9 for
h = 4 and 5), the accuracy of that chain. One-sided run lengths above 1e7
are left out; as the far side of a two-sided scheme they are used up to
1e13, where their share of the scheme's run length is below 1e-12.

One quantity per line, fields separated by blanks:
    side k h s delta quantity arg value err
  side: upper | lower | two; k, h, s, delta, value: 16-digit hex bit
  patterns of doubles; quantity: arl | sf | q | ssarl; arg: N for sf, A for
  q (hex), 0 otherwise; err absolute (%.1e); after '#' the decimals.
"""

import math
import os
import struct
import sys
from fractions import Fraction
from multiprocessing import Pool

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import mpmath as mp  # noqa: E402
from scipy.linalg import lu_factor, lu_solve  # noqa: E402
from scipy.special import ndtr  # noqa: E402

M1 = 100
LEVELS = (M1, 2 * M1, 4 * M1, 8 * M1)
ARL_LIMIT = 1.0e7
# the far side of a two-sided scheme: computed up to this run length, where
# it still carries a few digits and its share of the scheme is below 1e-12
FAR_SIDE_LIMIT = 1.0e13


def hexbits(x):
    return "%016X" % struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def rows(y, k, h, delta, m):
    """Transition rows from the values y: m cells of (0, h], then the atom,
    in double precision (the screening of the designs' run lengths)."""
    w = h / m
    edges = np.arange(m + 1) * w
    y = np.atleast_1d(np.asarray(y, dtype=float))
    e = edges[None, :] - y[:, None] + k - delta
    a, b = e[:, :-1], e[:, 1:]
    qa, qb = ndtr(-np.abs(a)), ndtr(-np.abs(b))
    p = np.where(a >= 0.0, qa - qb, np.where(b <= 0.0, qb - qa, 1.0 - qa - qb))
    atom = ndtr(k - y - delta)
    return np.hstack([p, atom[:, None]])


def states(h, m):
    return np.append((np.arange(m) + 0.5) * (h / m), 0.0)


def matrix(k, h, delta, m):
    return rows(states(h, m), k, h, delta, m)


def state_arl(k, h, delta, m):
    P = matrix(k, h, delta, m)
    n = P.shape[0]
    return P, np.linalg.solve(np.eye(n) - P, np.ones(n))


def survival(start, P, nmax):
    """sf[i] = P(RL > i + 1) for i < nmax."""
    sf = np.empty(nmax)
    r = start.copy()
    for i in range(nmax):
        sf[i] = r.sum()
        r = r @ P
    return sf


def split(a):
    c = 134217729.0 * a
    hi = c - (c - a)
    return hi, a - hi


def two_prod(a, b):
    """p + e = a b exactly (Dekker's product; no underflow in this range)."""
    p = a * b
    ah, al = split(a)
    bh, bl = split(b)
    return p, ((ah * bh - p) + ah * bl + al * bh) + al * bl


def dd_sums(terms):
    """Each row of terms summed exactly, as a pair hi + lo (hi the correctly
    rounded sum, lo the rounded remainder)."""
    hi, lo = [], []
    for row in terms.tolist():
        s = math.fsum(row)
        row.append(-s)
        hi.append(s)
        lo.append(math.fsum(row))
    return np.array(hi), np.array(lo)


def dd_matvec_terms(A1, A2, x1, x2):
    """The terms of (A1 + A2)(x1 + x2) row by row: A1 x1 exactly, the
    smaller parts rounded (they are below 2^-52 of it)."""
    p, e = two_prod(A1, x1[None, :])
    return np.hstack([p, e, A1 * x2[None, :], A2 * x1[None, :]])


class Chain:
    """The chain of (k, h, delta) at m cells with its transition
    probabilities to about 32 digits, held as pairs of doubles P1 + P2.
    w = h/m, y_i = (i + 1/2) w and the cell edges are taken exactly, so that
    the cells' block is a Toeplitz matrix: P_ij depends on j - i alone."""

    def __init__(self, k, h, delta, m):
        mp.mp.dps = 40
        self.k, self.h, self.delta, self.m = k, h, delta, m
        self.w = mp.mpf(h) / m
        self.c = mp.mpf(k) - mp.mpf(delta)
        half = mp.mpf(1) / 2
        # cell j - i = d: (a, b] = ((d - 1/2) w + c, (d + 1/2) w + c]
        g = [self.cell((d - half) * self.w + self.c, (d + half) * self.w + self.c) for d in range(-m, m)]
        g1, g2 = self.pair(g)
        idx = np.arange(m)[None, :] - np.arange(m)[:, None] + m
        atom = [mp.ncdf(self.c - (i + half) * self.w) for i in range(m)]
        a1, a2 = self.pair(atom)
        r01, r02 = self.start_row(0.0)
        n = m + 1
        self.P1, self.P2 = np.zeros((n, n)), np.zeros((n, n))
        self.P1[:m, :m], self.P2[:m, :m] = g1[idx], g2[idx]
        self.P1[:m, m], self.P2[:m, m] = a1, a2
        self.P1[m], self.P2[m] = r01, r02

    @staticmethod
    def cell(a, b):
        """Phi(b) - Phi(a), from the tail on the far side of 0."""
        if a >= 0:
            return mp.ncdf(-a) - mp.ncdf(-b)
        if b <= 0:
            return mp.ncdf(b) - mp.ncdf(a)
        return 1 - mp.ncdf(-b) - mp.ncdf(a)

    @staticmethod
    def pair(values):
        hi = np.array([float(v) for v in values])
        lo = np.array([float(v - mp.mpf(float(v))) for v in values])
        return hi, lo

    def start_row(self, s):
        """The first step from the head start s: the m cells, then the atom."""
        mp.mp.dps = 40
        s = mp.mpf(s)
        e = [j * self.w - s + self.c for j in range(self.m + 1)]
        row = [self.cell(e[j], e[j + 1]) for j in range(self.m)] + [mp.ncdf(self.c - s)]
        return self.pair(row)

    def run_lengths(self):
        """L = (I - P)^-1 1 as a pair L1 + L2: a double LU solve refined
        with residuals summed exactly from P1 + P2; returns the pair and
        the last correction relative to L (the refinement's remainder)."""
        n = self.m + 1
        lu = lu_factor(np.eye(n) - self.P1)
        L1 = lu_solve(lu, np.ones(n))
        L2 = np.zeros(n)
        last = 1.0
        for _ in range(40):
            t = dd_matvec_terms(self.P1, self.P2, L1, L2)
            r, _ = dd_sums(np.hstack([t, np.ones((n, 1)), -L1[:, None], -L2[:, None]]))
            d = lu_solve(lu, r)
            L1, L2 = dd_add(L1, L2, d)
            change = float(np.max(np.abs(d) / np.abs(L1)))
            if change < 2.0 ** -104 or (change >= 0.5 * last and change < 2.0 ** -90):
                last = change
                break
            last = change
        return L1, L2, last

    def value(self, row, L1, L2):
        """1 + row . L exactly summed: a pair."""
        r1, r2 = row
        p, e = two_prod(r1, L1)
        terms = np.concatenate([[1.0], p, e, r1 * L2, r2 * L1])[None, :]
        hi, lo = dd_sums(terms)
        return Fraction(float(hi[0])) + Fraction(float(lo[0]))


def dd_add(x1, x2, d):
    """(x1 + x2) + d as a renormalised pair."""
    s = x1 + d
    bb = s - x1
    err = (x1 - (s - bb)) + (d - bb)
    lo = x2 + err
    hi = s + lo
    return hi, lo - (hi - s)


def quasi_stationary_dd(chain):
    """The in-control chain's quasi-stationary distribution u (u P = lam u,
    sum u = 1) as a pair u1 + u2: the double eigenvector refined by a
    Newton iteration on (u, lam) with residuals summed exactly."""
    P1T, P2T = chain.P1.T.copy(), chain.P2.T.copy()
    n = P1T.shape[0]
    vals, vecs = np.linalg.eig(P1T)
    top = int(np.argmax(vals.real))
    u1 = np.abs(vecs[:, top].real)
    u1 = u1 / u1.sum()
    u2 = np.zeros(n)
    lam1, lam2 = float(vals[top].real), 0.0
    J = np.zeros((n + 1, n + 1))
    J[:n, :n] = P1T - lam1 * np.eye(n)
    J[:n, n] = -u1
    J[n, :n] = 1.0
    lu = lu_factor(J)
    last = 1.0
    for _ in range(60):
        t = dd_matvec_terms(P1T, P2T, u1, u2)
        p, e = two_prod(np.full(n, lam1), u1)
        f1, _ = dd_sums(np.hstack([t, -p[:, None], -e[:, None], -(lam1 * u2)[:, None], -(lam2 * u1)[:, None]]))
        f2, _ = dd_sums(np.concatenate([u1, u2, [-1.0]])[None, :])
        d = lu_solve(lu, -np.append(f1, f2))
        u1, u2 = dd_add(u1, u2, d[:n])
        l1, l2 = dd_add(np.array([lam1]), np.array([lam2]), d[n:])
        lam1, lam2 = float(l1[0]), float(l2[0])
        change = float(np.max(np.abs(d[:n]) / np.abs(u1)))
        if change < 2.0 ** -104 or (change >= 0.5 * last and change < 2.0 ** -90):
            last = change
            break
        last = change
    return u1, u2, last


def richardson(levels):
    """Values at widths w, w/2, w/4, w/8 with errors in w^2, w^4, w^6: the
    best value and the last step's change, in exact arithmetic when the
    levels are Fractions (a list of them or of arrays of floats)."""
    if isinstance(levels[0], Fraction) or (isinstance(levels[0], (list, tuple)) and isinstance(levels[0][0], Fraction)):
        v = [list(x) if isinstance(x, (list, tuple)) else [x] for x in levels]
        for f in (4, 16, 64):
            prev = v
            v = [[(f * bi - ai) / (f - 1) for ai, bi in zip(a, b)] for a, b in zip(v[:-1], v[1:])]
        best = v[0]
        change = [abs(b - p) for b, p in zip(best, prev[-1])]
        if isinstance(levels[0], Fraction):
            return best[0], change[0]
        return best, change
    v = [np.asarray(x, dtype=float) for x in levels]
    for f in (4.0, 16.0, 64.0):
        prev = v
        v = [(f * b - a) / (f - 1.0) for a, b in zip(v[:-1], v[1:])]
    best = v[0]
    # never below the rounding of the value itself
    return best, np.maximum(np.abs(best - prev[-1]), np.abs(best) * 2.0 ** -52)


# |weights| of the three Richardson steps on the four levels, summed: the
# factor by which the levels' own errors can add up in the best value
RICHARDSON_GAIN = float(sum(abs(c) for c in richardson(
    [[Fraction(int(i == j)) for j in range(4)] for i in range(4)])[0]))
# the rounding of a double, relative, as the floor of every run-length error
ROUNDING = 2.0 ** -52


def bound(best, change, remainder):
    """The error written for a run length: the last Richardson step's
    change (the finest w^4 extrapolant's error, a bound on the best value's
    while the levels follow the w^2 series), the levels' own errors (the
    refinement's remainder, relative) through the extrapolation's weights,
    and the rounding of the value to a double."""
    b = abs(float(best))
    return float(change) + RICHARDSON_GAIN * remainder * b + ROUNDING * b


def one_design(case):
    """All upper-chart lines of one (k, h, delta): arl for each start, the
    distribution and quantiles where asked, the steady state where asked.
    "levels" holds each level's run lengths from the starts as Fractions
    (the values of the refined solve, exact to about 2^-100)."""
    k, h, delta, starts, sf_ns, quantiles, steady = case
    out = {}
    levels = []
    remainder = 0.0
    for m in LEVELS:
        chain = Chain(k, h, delta, m)
        L1, L2, rem = chain.run_lengths()
        remainder = max(remainder, rem)
        start_rows = [chain.start_row(s) for s in starts]
        lv = {"arl": [chain.value(r, L1, L2) for r in start_rows], "rows": [r[0] for r in start_rows]}
        if steady:
            u1, u2, urem = quasi_stationary_dd(Chain(k, h, 0.0, m) if delta != 0.0 else chain)
            num = sum((Fraction(a) + Fraction(b)) * (Fraction(c) + Fraction(d))
                      for a, b, c, d in zip(u1.tolist(), u2.tolist(), L1.tolist(), L2.tolist()))
            den = sum(Fraction(a) + Fraction(b) for a, b in zip(u1.tolist(), u2.tolist()))
            lv["ssarl"] = num / den
            lv["ssrem"] = urem
        levels.append((chain.P1, lv))
    out["levels"] = [lv["arl"] for _, lv in levels]
    out["remainder"] = remainder
    best, change = richardson(out["levels"])
    out["arl"] = [(float(b), bound(b, c, remainder)) for b, c in zip(best, change)]
    if steady:
        best, change = richardson([lv["ssarl"] for _, lv in levels])
        rem = max(remainder, max(lv["ssrem"] for _, lv in levels))
        out["ssarl"] = (float(best), bound(best, change, rem))
    if sf_ns or quantiles:
        out["sf"], out["q"] = [], []
        for si, s in enumerate(starts):
            arl = out["arl"][si][0]
            nmax = max(max(sf_ns) if sf_ns else 1, int(math.ceil(6.0 * arl)) + 20 if quantiles else 1)
            sfs = [survival(lv["rows"][si], P, nmax) for P, lv in levels]
            sf, sf_err = richardson(sfs)
            # the levels' rounding: n - 1 products with the rounded P1, each
            # rounding every entry of the row and moving the survival by
            # about 2^-52 of it
            sf_err = sf_err + RICHARDSON_GAIN * 2.0 * np.arange(1, nmax + 1) * ROUNDING * np.abs(sf)
            out["sf"].append([(n, sf[n - 1], sf_err[n - 1]) for n in sf_ns])
            ql = []
            for a in quantiles:
                hit = np.nonzero(sf <= 1.0 - a)[0]
                q = int(hit[0]) + 1
                above = sf[q - 2] if q >= 2 else 1.0
                margin = min(abs(sf[q - 1] - (1.0 - a)), abs(above - (1.0 - a)))
                ql.append((a, q, margin))
            out["q"].append(ql)
    return case, out


KS = (0.0, 0.25, 0.5, 1.0)
HS = (1.0, 2.0, 4.0, 5.0, 8.0)
DELTAS = (-1.0, 0.0, 0.5, 1.0, 2.0, 3.0)
SF_NS = tuple(range(1, 51)) + (75, 100, 200, 500, 1000, 2000)
QUANTILES = (0.05, 0.5, 0.95)
# designs with the full distribution and the steady state
DIST_DESIGNS = {(0.5, 4.0), (0.5, 5.0), (0.25, 8.0), (1.0, 2.0), (0.0, 4.0)}
# quantiles wherever the run length is short enough to follow the distribution
QUANTILE_ARL_LIMIT = 3000.0


def sensible(k, h):
    """Designs whose in-control run length stays below ARL_LIMIT and whose
    interval is not trivially short for the reference value."""
    return not (k >= 1.0 and h >= 8.0)


def cases(arl0):
    out = []
    for k in KS:
        for h in HS:
            if not sensible(k, h):
                continue
            # the upper chart at every shift of the grid and its mirror (the
            # lower chart at delta is the upper chart at -delta)
            shifts = sorted(set(DELTAS) | {-d for d in DELTAS})
            for d in shifts:
                if not 1.0 <= arl0[(k, h, d)] <= FAR_SIDE_LIMIT:
                    continue
                dist = (k, h) in DIST_DESIGNS and d in (0.0, 1.0)
                qs = QUANTILES if arl0[(k, h, d)] <= QUANTILE_ARL_LIMIT else ()
                steady = (k, h) in DIST_DESIGNS
                out.append((k, h, d, (0.0, 0.5 * h), SF_NS if dist else (), qs, steady))
    return out


def screen(case):
    k, h, d = case
    P, L = state_arl(k, h, d, 50)
    return case, 1.0 + rows(0.0, k, h, d, 50)[0] @ L


def main():
    with Pool(4) as pool:
        shifts = sorted(set(DELTAS) | {-d for d in DELTAS})
        rough = dict(pool.map(screen, [(k, h, d) for k in KS for h in HS if sensible(k, h) for d in shifts]))
        results = dict((c[:3], out) for c, out in pool.map(one_design, cases(rough)))
    sys.stderr.write("largest refinement remainder %.2g\n" % max(out["remainder"] for out in results.values()))
    print("# CUSUM run-length references from a Markov-chain approximation (atom at 0")
    print("# plus m cells, m = 100, 200, 400, 800) with Richardson extrapolation in")
    print("# (h/m)^2 (tools/cusum_reference.py). Fields: side (upper lower two) k h s")
    print("# delta (hex), quantity (arl sf q ssarl), arg (sf: N; q: alpha hex), value")
    print("# (hex), absolute error bound; after '#' the decimals. lower = upper at")
    print("# -delta; two = the one-sided relations (zero start 1/L = 1/L+ + 1/L-, head")
    print("# start s on both sides (L+s L-0 + L-s L+0 - L+0 L-0)/(L+0 + L-0)); ssarl: the")
    print("# one-sided conditional steady state (quasi-stationary in control).")

    def line(side, k, h, s, delta, q, arg, value, err):
        argtext = "%d" % int(arg) if q == "sf" else hexbits(arg) if q == "q" else "0"
        print("%s %s %s %s %s %s %s %s %.1e # %s %r %r %r %r %s %r %.17g" % (
            side, hexbits(k), hexbits(h), hexbits(s), hexbits(delta), q, argtext, hexbits(value), err,
            side, k, h, s, delta, q, arg, value))

    for k in KS:
        for h in HS:
            if not sensible(k, h):
                continue
            for delta in DELTAS:
                for side, d in (("upper", delta), ("lower", -delta)):
                    if side == "lower" and delta == 0.0:
                        continue
                    out = results.get((k, h, d))
                    if out is None or out["arl"][0][0] > ARL_LIMIT:
                        continue
                    for si, s in enumerate((0.0, 0.5 * h)):
                        value, err = out["arl"][si]
                        line(side, k, h, s, delta, "arl", 0.0, value, err)
                        if "sf" in out and out["sf"]:
                            for n, value, err in out["sf"][si]:
                                line(side, k, h, s, delta, "sf", n, value, err)
                        if "q" in out and out["q"]:
                            for a, q, margin in out["q"][si]:
                                line(side, k, h, s, delta, "q", a, float(q), margin)
                    if "ssarl" in out:
                        value, err = out["ssarl"]
                        line(side, k, h, 0.0, delta, "ssarl", 0.0, value, err)
                # the two-sided scheme from the one-sided run lengths
                up, lo = results.get((k, h, delta)), results.get((k, h, -delta))
                if up is None or lo is None:
                    continue
                if min(up["arl"][0][0], lo["arl"][0][0]) > ARL_LIMIT:
                    continue
                for s, rel in ((0.0, zero_start), (0.5 * h, head_start)):
                    # the relation on each level's one-sided values, then
                    # extrapolated: the two sides' errors are correlated
                    # (one linear system each, both starts from it), and the
                    # far side's large run length enters only through
                    # differences and ratios that the levels carry well
                    per_level = [rel(u[0], u[1], lw[0], lw[1]) for u, lw in zip(up["levels"], lo["levels"])]
                    value, change = richardson(per_level)
                    err = bound(value, change, max(up["remainder"], lo["remainder"]))
                    line("two", k, h, s, delta, "arl", 0.0, float(value), err)


def zero_start(u0, us, l0, ls):
    return u0 * l0 / (u0 + l0)


def head_start(u0, us, l0, ls):
    return (us * l0 + ls * u0 - u0 * l0) / (u0 + l0)


if __name__ == "__main__":
    main()
