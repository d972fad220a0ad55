#!/usr/bin/python3
"""The two-sided CUSUM scheme itself (both statistics together) against the
relations that build it from one-sided run lengths.

Writes tests/data/cusum_two_sided_reference.txt. Run from the repository
root with Debian's Python (python3-numpy, python3-scipy):

    /usr/bin/python3 tools/cusum_two_sided_reference.py > tests/data/cusum_two_sided_reference.txt

Run time: about 2 min on 4 cores (one BLAS thread). Deterministic.

The scheme: x_t ~ N(delta, 1), S_t = max(0, S_(t-1) + x_t - k),
T_t = max(0, T_(t-1) - x_t - k), a signal at the first t with S_t > h or
T_t > h; head start S_0 = T_0 = s. The relations:
  zero start  1/L = 1/L+ + 1/L-                       (exact)
  head start  L = (L+_s L-_0 + L-_s L+_0 - L+_0 L-_0) / (L+_0 + L-_0)
The head-start relation is exact while s <= h/2 + k (so always while
h <= 2k): while both statistics are positive their sum falls by 2k a step,
so it stays at most max(2s, h) - 2k <= h, and a signal on one side finds the
other at 0, from where it restarts as from the zero state. The head start
h/2 is inside that bound, 3h/4 outside it for the designs below.
with L+ the upper chart's run length, L- the lower chart's (the upper chart
at -delta), taken from tools/cusum_reference.py's extrapolated chain.

Method for the scheme: a two-dimensional Markov chain on (S, T). Each axis
is the atom {0} and m cells of (0, h] (the representative of a cell its
centre); from a state (y, z) one observation moves both statistics, so the
x-axis is cut at every value where S' or T' crosses a cell edge, and each
piece of [z - k - h, h + k - y] carries its normal probability to the cell
pair it leads to. The states number (m + 1)^2; the linear system is solved
by a sparse LU. The chain's error falls like (h/m)^2 (measured: successive
differences shrink by 3.97 and 3.99 as m doubles from 40 to 160); the values
are extrapolated from m = 40, 80, 160 with Richardson steps in (h/m)^2 and
(h/m)^4, the error estimate the change of the last step (conservative: at
most 6.3e-6 relative over the file). Where a relation is exact (zero start,
head start h/2) the extrapolated scheme and the relation built from the
one-sided chain agree to 1.2e-8 relative or better (1.4e-10 for h = 4,
1.0e-9 for h = 5), which measures the two-dimensional chain's actual
accuracy; at the head start 3h/4 the relation is off by 1e-5 to 1e-2
relative.

One design per line, fields separated by blanks:
    k h s delta exact exact_err relation rel_diff
  k, h, s, delta, exact, relation: 16-digit hex bit patterns of doubles;
  exact_err: absolute error estimate of exact (%.1e); rel_diff: (relation -
  exact) / exact (%.3e); after '#' the decimals.
"""

import os
import struct

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
os.environ.setdefault("OMP_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import scipy.sparse as sp  # noqa: E402
import scipy.sparse.linalg as spla  # noqa: E402
from scipy.special import ndtr  # noqa: E402

import cusum_reference as one  # noqa: E402

M_LEVELS = (40, 80, 160)


def hexbits(x):
    return "%016X" % struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def interval_prob(a, b):
    """Phi(b) - Phi(a) for a <= b, from the tail on the far side of 0."""
    qa, qb = ndtr(-np.abs(a)), ndtr(-np.abs(b))
    return np.where(a >= 0.0, qa - qb, np.where(b <= 0.0, qb - qa, 1.0 - qa - qb))


def rows2(y, z, k, h, delta, m):
    """Transitions from the points (y, z): (row, column, probability) with
    the state index a (m + 1) + b, a, b the cells of S, T (m = the atom)."""
    w = h / m
    y = np.atleast_1d(np.asarray(y, dtype=float))
    z = np.atleast_1d(np.asarray(z, dtype=float))
    edges = np.arange(m + 1) * w
    lo = (z - k - h)[:, None]
    hi = (h + k - y)[:, None]
    # where S' = y + x - k and T' = z - x - k cross an edge (the atom's edge
    # is 0), kept inside the no-signal range [lo, hi]
    cuts = np.hstack([edges[None, :] + k - y[:, None], z[:, None] - k - edges[None, :], lo, hi])
    cuts = np.sort(np.clip(cuts, lo, hi), axis=1)
    a, b = cuts[:, :-1], cuts[:, 1:]
    keep = b > a
    mid = 0.5 * (a + b)
    s_new = y[:, None] + mid - k
    t_new = z[:, None] - mid - k
    ia = np.where(s_new <= 0.0, m, np.minimum(np.floor(s_new / w), m - 1)).astype(np.int64)
    ib = np.where(t_new <= 0.0, m, np.minimum(np.floor(t_new / w), m - 1)).astype(np.int64)
    p = interval_prob(a - delta, b - delta)
    r = np.broadcast_to(np.arange(len(y))[:, None], a.shape)
    return r[keep], (ia * (m + 1) + ib)[keep], p[keep]


def exact_arls(k, h, delta, starts, m):
    rep = np.append((np.arange(m) + 0.5) * (h / m), 0.0)
    y = np.repeat(rep, m + 1)
    z = np.tile(rep, m + 1)
    n = (m + 1) ** 2
    r, c, p = rows2(y, z, k, h, delta, m)
    P = sp.csc_matrix((p, (r, c)), shape=(n, n))
    A = (sp.identity(n, format="csc") - P).tocsc()
    L = spla.splu(A).solve(np.ones(n))
    out = []
    for s in starts:
        r0, c0, p0 = rows2(s, s, k, h, delta, m)
        out.append(1.0 + p0 @ L[c0])
    return out


def extrapolate(levels):
    v = [np.asarray(x, dtype=float) for x in levels]
    for f in (4.0, 16.0)[: len(v) - 1]:
        prev = v
        v = [(f * b - a) / (f - 1.0) for a, b in zip(v[:-1], v[1:])]
    return v[0], np.abs(v[0] - prev[-1])


DESIGNS = ((0.5, 4.0), (0.5, 5.0), (0.25, 8.0))
DELTAS = (0.0, 0.5, 1.0, 2.0)


def main():
    print("# The two-sided CUSUM scheme from a two-dimensional Markov chain on (S, T)")
    print("# (m = %s cells per axis, Richardson in (h/m)^2) against the one-sided" % ", ".join(map(str, M_LEVELS)))
    print("# relations (tools/cusum_two_sided_reference.py). Fields: k h s delta (hex),")
    print("# exact arl (hex), its absolute error estimate, relation arl (hex),")
    print("# (relation - exact)/exact; after '#' the decimals.")
    for k, h in DESIGNS:
        for delta in DELTAS:
            starts = (0.0, 0.5 * h, 0.75 * h)
            exact, err = extrapolate([exact_arls(k, h, delta, starts, m) for m in M_LEVELS])
            # the relations as tools/cusum_reference.py writes them: on each
            # level's one-sided values, then extrapolated
            up = one.one_design((k, h, delta, starts, (), (), False))[1]["levels"]
            lo = one.one_design((k, h, -delta, starts, (), (), False))[1]["levels"]
            rel = [one.richardson([one.zero_start(u[0], 0.0, lw[0], 0.0) for u, lw in zip(up, lo)])[0]]
            for i in range(1, len(starts)):
                rel.append(one.richardson([one.head_start(u[0], u[i], lw[0], lw[i]) for u, lw in zip(up, lo)])[0])
            for i, s in enumerate(starts):
                d = (rel[i] - exact[i]) / exact[i]
                print("%s %s %s %s %s %.1e %s %.3e # %r %r %r %r %.17g %.17g" % (
                    hexbits(k), hexbits(h), hexbits(s), hexbits(delta), hexbits(exact[i]), err[i],
                    hexbits(rel[i]), d, k, h, s, delta, exact[i], rel[i]))


if __name__ == "__main__":
    main()
