#!/usr/bin/python3
"""The run-length lines of tests/data/cusum_reference.txt against a Nystrom
solution of the CUSUM integral equation in 45-digit arithmetic.

    /usr/bin/python3 tools/cusum_nystrom_check.py [tests/data/cusum_reference.txt]

Prints one line for every arl and ssarl line of the file (upper, lower,
two) whose actual error exceeds half its stated error and for every sf line
whose actual error exceeds its stated error, then for each kind the largest
ratio actual / stated and the number of lines above 1. Run time: 70 s on 4
cores. Exit status 1 if a line's actual error exceeds its stated error.

The upper chart at the shift delta: the run length L(z) from S_0 = z solves
    L(z) = 1 + L(0) Phi(k - z - delta) + int_0^h L(y) phi(y - z + k - delta) dy,
the atom at 0 an unknown of its own. The kernel is entire, so Gauss-Legendre
on the whole of [0, h] converges faster than any power; the equation is
solved at N1 and N2 nodes and the two must agree to 1e-25 relative (they
agree to about 1e-35). The lower chart is the upper chart at -delta, the
two-sided lines are the relations of the file applied to these values. The
steady state: the quasi-stationary measure of the in-control kernel (an atom
u0 at 0 and a density u on (0, h]) from inverse iteration on the same
nodes, then (u0 L(0) + int u L) / (u0 + int u). The survival: S_0 = 1,
S_n(z) = Phi(k - z - delta) S_(n-1)(0) + int_0^h S_(n-1)(y) phi(y - z + k - delta) dy,
P(RL > n) = S_n(s), on the same nodes.
"""

import os
import struct
import sys
from multiprocessing import Pool

import mpmath as mp

DPS = 45
N1, N2 = 56, 72
AGREE = mp.mpf("1e-25")


def from_hex(text):
    return struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0]


def gl(n):
    x, w = [], []
    # mpmath's Gauss-Legendre nodes on [-1, 1] by Newton from the cosine guess
    for i in range(1, n + 1):
        t = mp.cos(mp.pi * (i - mp.mpf(1) / 4) / (n + mp.mpf(1) / 2))
        for _ in range(100):
            p0, p1 = mp.mpf(1), t
            for j in range(2, n + 1):
                p0, p1 = p1, ((2 * j - 1) * t * p1 - (j - 1) * p0) / j
            dp = n * (t * p1 - p0) / (t * t - 1)
            dt = p1 / dp
            t -= dt
            if abs(dt) < mp.mpf(10) ** (-DPS - 3):
                break
        p0, p1 = mp.mpf(1), t
        for j in range(2, n + 1):
            p0, p1 = p1, ((2 * j - 1) * t * p1 - (j - 1) * p0) / j
        dp = n * (t * p1 - p0) / (t * t - 1)
        x.append(t)
        w.append(2 / ((1 - t * t) * dp * dp))
    return x, w


_GL = {}


def nodes(h, n):
    if n not in _GL:
        _GL[n] = gl(n)
    x, w = _GL[n]
    h = mp.mpf(h)
    return [h * (1 + t) / 2 for t in x], [h * v / 2 for v in w]


def system(k, h, delta, n):
    """The Nystrom matrix of I - K on (atom, nodes) and the nodes."""
    y, w = nodes(h, n)
    c = mp.mpf(k) - mp.mpf(delta)
    pts = [mp.mpf(0)] + y
    A = mp.matrix(n + 1, n + 1)
    for i, z in enumerate(pts):
        A[i, 0] = -mp.ncdf(c - z)
        for j in range(n):
            A[i, j + 1] = -w[j] * mp.npdf(y[j] - z + c)
        A[i, i] += 1
    return A, y, w


def run_lengths(k, h, delta, starts, n):
    """L(s) for each start and the state run lengths (atom, nodes)."""
    A, y, w = system(k, h, delta, n)
    L = mp.lu_solve(A, mp.matrix([1] * (n + 1)))
    c = mp.mpf(k) - mp.mpf(delta)
    out = []
    for s in starts:
        s = mp.mpf(s)
        out.append(1 + L[0] * mp.ncdf(c - s) + mp.fsum(w[j] * mp.npdf(y[j] - s + c) * L[j + 1] for j in range(n)))
    return out, L, y, w


def quasi_stationary(k, h, n):
    """The in-control left eigenvector on (atom, nodes): measure weights."""
    y, w = nodes(h, n)
    kk = mp.mpf(k)
    pts = [mp.mpf(0)] + y
    # the transposed kernel acting on the measure: (atom mass, density at nodes)
    # new atom = u0 Phi(k) + int u(z) Phi(k - z) dz
    # new density(x) = u0 phi(x + k) + int u(z) phi(x - z + k) dz
    M = mp.matrix(n + 1, n + 1)
    for i, x in enumerate(pts):
        for j, z in enumerate(pts):
            wt = 1 if j == 0 else w[j - 1]
            M[i, j] = wt * (mp.ncdf(kk - z) if i == 0 else mp.npdf(x - z + kk))
    # power iteration to a rough eigenvalue, then inverse iteration
    v = mp.matrix([1] * (n + 1))
    lam = mp.mpf(1)
    for _ in range(200):
        v2 = M * v
        lam = mp.fsum(v2) / mp.fsum(v)
        v = v2 / mp.fsum(v2)
    sigma = lam * (1 + mp.mpf("1e-12"))
    B = M - sigma * mp.eye(n + 1)
    for _ in range(60):
        v2 = mp.lu_solve(B, v)
        v2 = v2 / mp.fsum(v2)
        if mp.norm(v2 - v, mp.inf) < mp.mpf(10) ** (-DPS + 5):
            v = v2
            break
        v = v2
    mass = [v[0]] + [v[j + 1] * w[j] for j in range(n)]
    return mass


def steady(k, h, delta, n):
    _, L, y, w = run_lengths(k, h, delta, (), n)
    mass = quasi_stationary(k, h, n)
    return mp.fsum(mass[i] * L[i] for i in range(n + 1)) / mp.fsum(mass)


def survival(args):
    """P(RL > N) from each start at each N asked, at N1 and N2 nodes: the
    survival S_n = K S_(n-1), S_0 = 1, on (atom, nodes)."""
    k, h, d, starts, ns = args
    mp.mp.dps = DPS
    res = {}
    c = mp.mpf(k) - mp.mpf(d)
    for n in (N1, N2):
        y, w = nodes(h, n)
        pts = [mp.mpf(0)] + y

        def row(z):
            return [mp.ncdf(c - z)] + [w[j] * mp.npdf(y[j] - z + c) for j in range(n)]

        K = [row(z) for z in pts]
        R = [row(mp.mpf(s)) for s in starts]
        v = [mp.mpf(1)] * (n + 1)
        out = {}
        for step in range(1, max(ns) + 1):
            if step in ns:
                for s, r in zip(starts, R):
                    out[(s, step)] = mp.fdot(r, v)
            v = [mp.fdot(r, v) for r in K]
        res[n] = out
    for key in res[N2]:
        if abs(res[N1][key] - res[N2][key]) > AGREE:
            raise RuntimeError("Nystrom orders disagree at %r %r" % ((k, h, d), key))
    return (k, h, d), res[N2]


def one_side(args):
    """(k, h, d) -> {start: L} and the steady state if asked, at N1 and N2."""
    k, h, d, starts, want_ss = args
    mp.mp.dps = DPS
    res = {}
    for n in (N1, N2):
        vals, _, _, _ = run_lengths(k, h, d, starts, n)
        res[n] = dict(zip(starts, vals))
        if want_ss:
            res[n]["ss"] = steady(k, h, d, n)
    out = {}
    for key in res[N2]:
        a, b = res[N1][key], res[N2][key]
        if abs(a - b) > AGREE * abs(b):
            raise RuntimeError("Nystrom orders disagree at %r %r: %s %s" % ((k, h, d), key, a, b))
        out[key] = b
    return (k, h, d), out


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "tests/data/cusum_reference.txt"
    lines = []
    with open(path) as f:
        for text in f:
            if text.startswith("#"):
                continue
            p = text.split()
            if p[5] not in ("arl", "ssarl", "sf"):
                continue
            side = p[0]
            k, h, s, delta = (from_hex(t) for t in p[1:5])
            lines.append((side, k, h, s, delta, p[5], from_hex(p[7]), float(p[8]), int(p[6]) if p[5] == "sf" else 0))
    sf_need = {}
    for side, k, h, s, delta, q, value, err, n in lines:
        if q == "sf":
            st, ns = sf_need.setdefault((k, h, delta if side == "upper" else -delta), (set(), set()))
            st.add(s)
            ns.add(n)
    sf_jobs = [(k, h, d, tuple(sorted(st)), frozenset(ns)) for (k, h, d), (st, ns) in sorted(sf_need.items())]
    lines_sf = [x for x in lines if x[5] == "sf"]
    lines = [x[:8] for x in lines if x[5] != "sf"]
    need = {}
    for side, k, h, s, delta, q, value, err in lines:
        ds = {"upper": (delta,), "lower": (-delta,), "two": (delta, -delta)}[side]
        for d in ds:
            st, ss = need.setdefault((k, h, d), (set(), False))
            st.update((0.0, s))
            need[(k, h, d)] = (st, ss or q == "ssarl")
    jobs = [(k, h, d, tuple(sorted(st)), ss) for (k, h, d), (st, ss) in sorted(need.items())]
    with Pool(int(os.environ.get("JOBS", "4"))) as pool:
        sol = dict(pool.map(one_side, jobs, chunksize=1))
        sf_sol = dict(pool.map(survival, sf_jobs, chunksize=1))
    mp.mp.dps = DPS
    worst, worst_line, above = 0.0, "", 0
    for side, k, h, s, delta, q, value, err in lines:
        if side == "two":
            up, lo = sol[(k, h, delta)], sol[(k, h, -delta)]
            u0, us, l0, ls = up[0.0], up[s], lo[0.0], lo[s]
            exact = u0 * l0 / (u0 + l0) if s == 0.0 else (us * l0 + ls * u0 - u0 * l0) / (u0 + l0)
        else:
            d = delta if side == "upper" else -delta
            exact = sol[(k, h, d)]["ss" if q == "ssarl" else s]
        actual = float(abs(mp.mpf(value) - exact))
        ratio = actual / err if err > 0 else float("inf")
        if ratio > worst:
            worst, worst_line = ratio, "%s k %g h %g s %g delta %g %s" % (side, k, h, s, delta, q)
        if ratio > 1.0:
            above += 1
        if ratio > 0.5:
            print("%-5s k %-4g h %-3g s %-3g delta %-4g %-5s value %.17g stated %.1e actual %.2e ratio %.2f" % (
                side, k, h, s, delta, q, value, err, actual, ratio))
    print("%d run-length lines; largest actual/stated %.3g (%s); %d above 1" % (len(lines), worst, worst_line, above))
    sf_worst, sf_line, sf_above = 0.0, "", 0
    for side, k, h, s, delta, q, value, err, n in lines_sf:
        exact = sf_sol[(k, h, delta if side == "upper" else -delta)][(s, n)]
        actual = float(abs(mp.mpf(value) - exact))
        ratio = actual / err if err > 0 else (0.0 if actual == 0 else float("inf"))
        if ratio > sf_worst:
            sf_worst, sf_line = ratio, "%s k %g h %g s %g delta %g sf %d" % (side, k, h, s, delta, n)
        if ratio > 1.0:
            sf_above += 1
            print("%-5s k %-4g h %-3g s %-3g delta %-4g sf %4d value %.17g stated %.1e actual %.2e ratio %.2f" % (
                side, k, h, s, delta, n, value, err, actual, ratio))
    print("%d survival lines; largest actual/stated %.3g (%s); %d above 1" % (len(lines_sf), sf_worst, sf_line,
                                                                            sf_above))
    return 1 if above or sf_above else 0


if __name__ == "__main__":
    sys.exit(main())
