#!/usr/bin/python3
"""Independent references for the CUSUM chart of a normal mean.

Writes tests/data/cusum_reference.txt. Run from the repository root with
Debian's Python (python3-numpy, python3-scipy):

    /usr/bin/python3 tools/cusum_reference.py > tests/data/cusum_reference.txt

Run time: 52 s on 4 cores. The output is deterministic (fixed
cases, fixed order, no random numbers).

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
itself, so s need not be a centre.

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

Accuracy: the error of the chain is a series in w^2 (measured on arl, sf
and ssarl: successive differences of the levels shrink by 4.00, of the first
extrapolants by 16.0, of the second by about 64 (61 measured) until rounding
takes over). Each quantity is computed at m = M1, 2 M1, 4 M1, 8 M1 cells and
extrapolated with three Richardson steps (w^2, w^4, w^6); the error written
beside a value is the change from the last step (the best value minus the
w^4 extrapolant of the three finest levels, at least 2^-52 of the value, and
for arl at least arl^2 2^-52, the chain's system having a condition number
about the run length), an absolute error; relative to the value it is at
most 8e-10 over the file and 2e-11 where the run length is below 1e5. The
two-sided lines apply the relation to each level's one-sided values and
extrapolate the results (the two starts of a side share one system, so their
errors are correlated and the far side's long run length enters through
well-determined differences); against the two-dimensional chain of
tools/cusum_two_sided_reference.py they agree to 1.2e-8 or better (1e-9 for
h = 4 and 5), the accuracy of that chain. Against a Nystrom solution on
composite Simpson rules (1600 and 3200 panels, extrapolated; the atom at 0
its own node) the arl values agree to 3e-12 relative or better for run
lengths up to 1e4 and to 8e-11 at 1e6, where the Simpson values themselves
still move by 3e-8. A Monte Carlo run of 10^5 run lengths per case agrees
within 1.5 standard errors. One-sided run lengths above 1e7 are left out (the
chain's linear system loses too many digits in double precision there); as
the far side of a two-sided scheme they are used up to 1e13, where their
share of the scheme's run length is below 1e-12.

One quantity per line, fields separated by blanks:
    side k h s delta quantity arg value err
  side: upper | lower | two; k, h, s, delta, value: 16-digit hex bit
  patterns of doubles; quantity: arl | sf | q | ssarl; arg: N for sf, A for
  q (hex), 0 otherwise; err absolute (%.1e); after '#' the decimals.
"""

import math
import os
import struct
from multiprocessing import Pool

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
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
    """Transition rows from the values y: m cells of (0, h], then the atom."""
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


def quasi_stationary(k, h, m):
    P0 = matrix(k, h, 0.0, m)
    vals, vecs = np.linalg.eig(P0.T)
    top = int(np.argmax(vals.real))
    u = np.abs(vecs[:, top].real)
    return u / u.sum()


def richardson(levels):
    """Values at widths w, w/2, w/4, w/8 with errors in w^2, w^4, w^6."""
    v = [np.asarray(x, dtype=float) for x in levels]
    for f in (4.0, 16.0, 64.0):
        prev = v
        v = [(f * b - a) / (f - 1.0) for a, b in zip(v[:-1], v[1:])]
    best = v[0]
    # never below the rounding of the value itself
    return best, np.maximum(np.abs(best - prev[-1]), np.abs(best) * 2.0 ** -52)


def one_design(case):
    """All upper-chart lines of one (k, h, delta): arl for each start, the
    distribution and quantiles where asked, the steady state where asked."""
    k, h, delta, starts, sf_ns, quantiles, steady = case
    out = {}
    levels = []
    for m in LEVELS:
        P, L = state_arl(k, h, delta, m)
        lv = {"arl": [1.0 + rows(s, k, h, delta, m)[0] @ L for s in starts]}
        if steady:
            u = quasi_stationary(k, h, m)
            lv["ssarl"] = u @ L
        levels.append((P, lv))
    out["levels"] = [lv["arl"] for _, lv in levels]
    best, err = richardson(out["levels"])
    # the chain's system has a condition number about the run length
    err = np.maximum(err, best * best * 2.0 ** -52)
    out["arl"] = list(zip(best, err))
    if steady:
        best, err = richardson([lv["ssarl"] for _, lv in levels])
        out["ssarl"] = (float(best), float(err))
    if sf_ns or quantiles:
        out["sf"], out["q"] = [], []
        for si, s in enumerate(starts):
            arl = out["arl"][si][0]
            nmax = max(max(sf_ns) if sf_ns else 1, int(math.ceil(6.0 * arl)) + 20 if quantiles else 1)
            sfs = [survival(rows(s, k, h, delta, m)[0], P, nmax) for (P, _), m in zip(levels, LEVELS)]
            sf, sf_err = richardson(sfs)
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
    print("# CUSUM run-length references from a Markov-chain approximation (atom at 0")
    print("# plus m cells, m = 100, 200, 400, 800) with Richardson extrapolation in")
    print("# (h/m)^2 (tools/cusum_reference.py). Fields: side (upper lower two) k h s")
    print("# delta (hex), quantity (arl sf q ssarl), arg (sf: N; q: alpha hex), value")
    print("# (hex), absolute error estimate; after '#' the decimals. lower = upper at")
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
                    value, err = richardson(per_level)
                    line("two", k, h, s, delta, "arl", 0.0, float(value), float(err))


def zero_start(u0, us, l0, ls):
    return 1.0 / (1.0 / u0 + 1.0 / l0)


def head_start(u0, us, l0, ls):
    return (us * l0 + ls * u0 - u0 * l0) / (u0 + l0)


if __name__ == "__main__":
    main()
