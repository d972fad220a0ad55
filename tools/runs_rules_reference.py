#!/usr/bin/python3
"""Independent references for the Shewhart chart of individuals with
supplementary runs rules.

Writes tests/data/runs_rules_reference.txt. Run from the repository root with
Debian's Python (python3-mpmath, python3-numpy, python3-scipy):

    /usr/bin/python3 tools/runs_rules_reference.py > tests/data/runs_rules_reference.txt

Run time: 90 s on one core. Deterministic (fixed cases, no random
numbers).

The chart: x_t ~ N(delta, 1) i.i.d., limits +-c, and any non-empty set of
  rule 1: x_t beyond c;
  rule 2: two of the last three points beyond 2c/3 on the same side;
  rule 3: four of the last five points beyond c/3 on the same side;
  rule 4: the last eight points on the same side of the centre line;
"beyond a" meaning x > a or x < -a. A point beyond c counts for rules 2 and
3 (it is beyond 2c/3 and c/3) when rule 1 is not in the set. The run length
is the first t at which a rule in the set holds for the points x_1..x_t. At
the start the window of a rule holds only the points seen so far: rule 2
can signal from t = 2, rule 3 from t = 4, rule 4 from t = 8; no point
before x_1 exists, and none counts.

Method: a brute-force absorbing chain on the raw window, a different method
from a minimal chain on zone labels. A point is labelled by its side and by
how many of the limits the set uses (c/3 for rule 3, 2c/3 for rule 2, c for
rule 1) it is beyond; the state is the tuple of the labels of the last W - 1
points (fewer at the start), W the longest window of the set (8, 5, 3 or 1),
where points older than the zone rules look back (4 points for rule 3, 2 for
rule 2) keep only their side, all rule 4 reads of them.
Every state reachable from the empty window without a signal is enumerated;
from each state the chain appends each label, tests the rules by counting on
the window itself, and either signals or moves to the shifted window. Label
probabilities are normal interval probabilities in mpmath at 40 digits. The
linear system (I - Q) L = 1 is solved by a sparse LU in double precision
with iterative refinement of residuals in long double (80-bit), so the run
lengths carry about 16 correct digits (err: the size of the last correction
relative to the value, at least 2^-53). The
distribution is propagated forward from the empty window in long double,
P(RL > n) = sum of the mass left after n steps; quantiles from it.

Verified against the published in-control run lengths at c = 3: 370.40
(rule 1), 225.44 (1, 2), 166.05 (1, 3), 152.73 (1, 4), 91.75 (1-4); and
against a Monte Carlo run (report only).

One quantity per line, fields separated by blanks:
    rules c delta quantity arg value err
  rules: the set as digits (e.g. 124); c, delta, value: 16-digit hex bit
  patterns of doubles; quantity: arl | sf | q; arg: N for sf, A for q (hex),
  0 otherwise; err: relative for arl, absolute for sf, for q the distance of
  1 - A from the survival at q and q - 1 (the smaller); after '#' the
  decimals.
"""

import itertools
import struct

import mpmath
import numpy as np
import scipy.sparse as sp
import scipy.sparse.linalg as spla

mpmath.mp.dps = 40


def hexbits(x):
    return "%016X" % struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def limits(rules, c):
    """The limits the set uses, ascending, as multiples of c/3 (exact)."""
    return sorted({3: 1, 2: 2, 1: 3}[r] for r in rules if r in (1, 2, 3))


def labels(rules, c, delta):
    """(side, level) labels and their probabilities; level = how many of the
    set's limits the point is beyond."""
    cuts = [mpmath.mpf(c) * t / 3 for t in limits(rules, c)]
    edges = [mpmath.mpf(0)] + cuts + [mpmath.inf]
    d = mpmath.mpf(delta)
    out = []
    for side in (1, -1):
        for level in range(len(edges) - 1):
            a, b = edges[level], edges[level + 1]
            if side == 1:
                p = mpmath.ncdf(b - d) - mpmath.ncdf(a - d) if a - d < 0 else mpmath.ncdf(d - a) - mpmath.ncdf(d - b)
            else:
                p = mpmath.ncdf(-a - d) - mpmath.ncdf(-b - d) if -a - d > 0 else mpmath.ncdf(b + d) - mpmath.ncdf(a + d)
            out.append(((side, level), p))
    return out


def signals(window, rules, c):
    """Whether a rule of the set holds on the window (most recent point last)."""
    lim = limits(rules, c)

    def beyond(label, third):  # |x| > third * c/3
        return third in lim and label[1] > lim.index(third)

    if 1 in rules and beyond(window[-1], 3):
        return True
    for r, n, need, third in ((2, 3, 2, 2), (3, 5, 4, 1)):
        if r in rules:
            last = window[-n:]
            for side in (1, -1):
                # a point beyond c is beyond every lower limit too, so it
                # counts here when rule 1 is not in the set
                hits = sum(1 for lb in last if lb[0] == side and beyond(lb, third))
                if hits >= need:
                    return True
    if 4 in rules and len(window) >= 8:
        if all(lb[0] == window[-1][0] for lb in window[-8:]):
            return True
    return False


def chain(rules, c, delta):
    """The transient states (windows) and the sub-stochastic matrix Q."""
    W = max({1: 1, 2: 3, 3: 5, 4: 8}[r] for r in rules)
    # points older than the zone rules look back keep only their side (all
    # rule 4 reads of them); the last `full` points keep their whole label
    full = 4 if 3 in rules else 2 if 2 in rules else 0
    labs = labels(rules, c, delta)

    def shifted(win):
        kept = win[-(W - 1):] if W > 1 else ()
        n = len(kept)
        return tuple(lb if n - i <= full else (lb[0], -1) for i, lb in enumerate(kept))

    index = {(): 0}
    order = [()]
    entries = []
    i = 0
    while i < len(order):
        st = order[i]
        for lab, p in labs:
            win = st + (lab,)
            if signals(win, rules, c):
                continue
            nxt = shifted(win)
            if nxt not in index:
                index[nxt] = len(order)
                order.append(nxt)
            entries.append((i, index[nxt], p))
        i += 1
    n = len(order)
    rows = np.array([e[0] for e in entries])
    cols = np.array([e[1] for e in entries])
    p64 = np.array([float(e[2]) for e in entries])
    pld = np.array([np.longdouble(mpmath.nstr(e[2], 30)) for e in entries], dtype=np.longdouble)
    return n, rows, cols, p64, pld


def solve_arl(n, rows, cols, p64, pld):
    A = (sp.identity(n, format="csc") - sp.csc_matrix((p64, (rows, cols)), shape=(n, n))).tocsc()
    lu = spla.splu(A)
    one = np.ones(n, dtype=np.longdouble)
    L = lu.solve(np.ones(n)).astype(np.longdouble)
    corr = 0.0
    Q = sp.csr_matrix((pld, (rows, cols)), shape=(n, n))
    for _ in range(4):
        r = one - (L - Q @ L)
        dL = lu.solve(r.astype(np.float64)).astype(np.longdouble)
        L = L + dL
        corr = abs(float(dL[0])) / float(L[0])
    return float(L[0]), max(corr, 2.0 ** -53)


def survival(n, rows, cols, pld, nmax):
    """sf[i] = P(RL > i + 1)."""
    QT = sp.csr_matrix((pld, (cols, rows)), shape=(n, n))
    v = np.zeros(n, dtype=np.longdouble)
    v[0] = 1
    sf = np.empty(nmax, dtype=np.longdouble)
    for i in range(nmax):
        v = QT @ v
        sf[i] = v.sum()
    return sf


SUBSETS = [s for r in range(1, 5) for s in itertools.combinations((1, 2, 3, 4), r)]
SF_NS = (1, 2, 3, 4, 5, 8, 10, 20, 50, 100, 200, 500, 1000)
QUANTILES = (0.05, 0.5, 0.95)


def cases():
    out = []
    for rules in SUBSETS:
        for delta in (0.0, 0.5, 1.0, 2.0, 3.0):
            out.append((rules, 3.0, delta))
        for c in (2.5, 3.5):
            for delta in (0.0, 1.0):
                out.append((rules, c, delta))
    return out


def main():
    print("# Run lengths of the Shewhart chart of individuals with runs rules, from an")
    print("# absorbing chain on the raw window of the last points' zone labels, solved")
    print("# in double with long-double refinement (tools/runs_rules_reference.py).")
    print("# Fields: rules (digits) c delta (hex), quantity (arl sf q), arg (sf: N; q:")
    print("# alpha hex), value (hex), error (arl relative, sf absolute, q margin);")
    print("# after '#' the decimals.")

    def line(rules, c, delta, q, arg, value, err):
        name = "".join(str(r) for r in rules)
        argtext = "%d" % int(arg) if q == "sf" else hexbits(arg) if q == "q" else "0"
        print("%s %s %s %s %s %s %.1e # %s %r %r %s %r %.17g" % (
            name, hexbits(c), hexbits(delta), q, argtext, hexbits(value), err, name, c, delta, q, arg, value))

    for rules, c, delta in cases():
        n, rows, cols, p64, pld = chain(rules, c, delta)
        arl, err = solve_arl(n, rows, cols, p64, pld)
        line(rules, c, delta, "arl", 0.0, arl, err)
        nmax = max(max(SF_NS), int(6.0 * arl) + 20)
        sf = survival(n, rows, cols, pld, nmax)
        for N in SF_NS:
            value = float(sf[N - 1])
            # rounding of the forward sums: an ulp per step in long double
            line(rules, c, delta, "sf", N, value, abs(value) * (2.0 ** -53 + N * 2.0 ** -63))
        for a in QUANTILES:
            hit = np.nonzero(sf <= 1.0 - a)[0]
            q = int(hit[0]) + 1
            above = sf[q - 2] if q >= 2 else 1.0
            margin = min(abs(float(sf[q - 1]) - (1.0 - a)), abs(float(above) - (1.0 - a)))
            line(rules, c, delta, "q", a, float(q), margin)


if __name__ == "__main__":
    main()
