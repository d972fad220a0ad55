#!/usr/bin/python3
"""The reference of the monitoring tests: each chart run on the committed
data sets by a direct computation, written from the definitions (the
formulas of charts/monitor.h), not from the C++ code.

    python3 tools/gen_monitor_reference.py tests/data/monitor_reference.txt

Plain Python. The EWMA limits take (1 - lambda)^(2t) by pow, the runs rules
look at windows of the standardised points, the Phase I estimates use
math.lgamma for c4 and the moving ranges' moments from the bivariate
normal: an independent route to the same numbers.

The file: comment lines (#); per case a line
  case NAME FAMILY SIDED P1 P2 HEAD BARRIER ASYM RULES DATA PHASE1 MEAN SD MEAN_SE SD_SE FIRST N
(FAMILY ewma|cusum|shewhart; SIDED 0 two-sided, 1 upper, 2 lower; P1 P2
lambda k, reference h, or 0 c; DATA individuals or subgroups5, read from
monitor_shift.csv or monitor_subgroups.csv; PHASE1 0 for a mean and sd
given, otherwise the observations (individuals) or subgroups they are
estimated from, with their standard errors; MEAN and SD those of one
observation; FIRST the first signal, counted from 1, 0 for none; N points)
and then N lines
  T STATISTIC A B SIGNAL
with A B the lower and upper limits (EWMA, Shewhart), or S- and h sigma
(CUSUM, STATISTIC S+); nan where a chart has none. SIGNAL is the code of
charts/monitor.h: 1 upper, 2 lower, plus 16, 32, 64, 128 for rules 1 to 4.
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "tests", "data")
NAN = float("nan")


def read_column(name):
    with open(os.path.join(DATA, name), encoding="ascii") as f:
        lines = f.read().split("\n")[1:]
    rows = [line.split(",") for line in lines if line]
    return [(int(r[0]), float(r[1])) for r in rows]


def individuals():
    return [v for _, v in read_column("monitor_shift.csv")]


def subgroups():
    groups = {}
    for g, v in read_column("monitor_subgroups.csv"):
        groups.setdefault(g, []).append(v)
    return [groups[g] for g in sorted(groups)]


def estimate_individuals(x):
    n = len(x)
    mr = sum(abs(x[i] - x[i - 1]) for i in range(1, n)) / (n - 1)
    d2 = 2 / math.sqrt(math.pi)
    sd = mr / d2
    # Moving ranges of two: |X1 - X2| with X1 - X2 ~ N(0, 2 sigma^2); the
    # neighbours' differences are correlated -1/2, and for a bivariate
    # normal pair of correlation r, Cov(|U|, |V|) = (2/pi)(r asin r +
    # sqrt(1 - r^2) - 1) sd(U) sd(V).
    var_mr = 2 * (1 - 2 / math.pi)
    r = -0.5
    cov_mr = 2 / math.pi * (r * math.asin(r) + math.sqrt(1 - r * r) - 1) * 2
    var_mean_mr = ((n - 1) * var_mr + 2 * (n - 2) * cov_mr) / (n - 1) ** 2
    return sum(x) / n, sd, sd / math.sqrt(n), sd * math.sqrt(var_mean_mr) / d2


def c4(d):
    return math.sqrt(2 / (d - 1)) * math.exp(math.lgamma(d / 2) - math.lgamma((d - 1) / 2))


def estimate_subgroups(groups):
    m, n = len(groups), len(groups[0])
    ss = 0.0
    for g in groups:
        mu = sum(g) / n
        ss += sum((v - mu) ** 2 for v in g)
    nu = m * (n - 1)
    c = c4(nu + 1)
    sd = math.sqrt(ss / nu) / c
    return sum(sum(g) for g in groups) / (m * n), sd, sd / math.sqrt(m * n), sd * math.sqrt(1 - c * c) / c


def ewma(x, mu, sigma, sided, lam, k, head, barrier, asym):
    s = math.sqrt(lam / (2 - lam))
    z = mu + head * s * sigma
    out = []
    for t, v in enumerate(x, 1):
        z = (1 - lam) * z + lam * v
        if sided == 1:
            z = max(z, mu + barrier * s * sigma)
        if sided == 2:
            z = min(z, mu + barrier * s * sigma)
        w = k * s * sigma * (1.0 if asym else math.sqrt(1 - math.pow(1 - lam, 2 * t)))
        lo = NAN if sided == 1 else mu - w
        hi = NAN if sided == 2 else mu + w
        sig = (1 if sided != 2 and z > hi else 0) | (2 if sided != 1 and z < lo else 0)
        out.append((z, lo, hi, sig))
    return out


def cusum(x, mu, sigma, sided, k, h, head):
    up = down = head * sigma
    out = []
    for v in x:
        up = max(0.0, up + (v - mu) - k * sigma)
        down = max(0.0, down - (v - mu) - k * sigma)
        sig = (1 if sided != 2 and up > h * sigma else 0) | (2 if sided != 1 and down > h * sigma else 0)
        out.append((NAN if sided == 2 else up, NAN if sided == 1 else down, h * sigma, sig))
    return out


def shewhart(x, mu, sigma, rules, c):
    u = [(v - mu) / sigma for v in x]
    out = []
    for t in range(len(u)):
        fired, side = 0, 0
        for sgn, bit in ((1, 1), (-1, 2)):
            w = [sgn * v for v in u[: t + 1]]
            cur = w[-1]
            hits = []
            if "1" in rules and cur > c:
                hits.append(1)
            if "2" in rules and cur > 2 * c / 3 and sum(1 for v in w[-3:] if v > 2 * c / 3) >= 2:
                hits.append(2)
            if "3" in rules and cur > c / 3 and sum(1 for v in w[-5:] if v > c / 3) >= 4:
                hits.append(3)
            if "4" in rules and len(w) >= 8 and all(v > 0 for v in w[-8:]):
                hits.append(4)
            for r in hits:
                fired |= 1 << (r - 1)
                side |= bit
        sig = side | (fired << 4) if fired else 0
        out.append((x[t], mu - c * sigma, mu + c * sigma, sig))
    return out


CASES = [
    # name, family, sided, p1, p2, head, barrier, asym, rules, data, phase1 (0: mean 10, sd 2 given)
    ("ewma_exact", "ewma", 0, 0.1, 2.7, 0.0, 0.0, 0, "-", "individuals", 0),
    ("ewma_asymptotic", "ewma", 0, 0.2, 2.86, 0.0, 0.0, 1, "-", "individuals", 0),
    ("ewma_upper", "ewma", 1, 0.1, 2.5, 0.5, -0.5, 0, "-", "individuals", 0),
    ("ewma_phase1", "ewma", 0, 0.1, 2.7, 0.0, 0.0, 0, "-", "individuals", 100),
    ("cusum_two", "cusum", 0, 0.5, 4.0, 0.0, 0.0, 0, "-", "individuals", 0),
    ("cusum_upper_fir", "cusum", 1, 0.5, 5.0, 2.5, 0.0, 0, "-", "individuals", 0),
    ("cusum_lower", "cusum", 2, 0.5, 4.0, 0.0, 0.0, 0, "-", "individuals", 0),
    ("shewhart_1", "shewhart", 0, 0.0, 3.0, 0.0, 0.0, 0, "1", "individuals", 0),
    ("shewhart_1234", "shewhart", 0, 0.0, 3.0, 0.0, 0.0, 0, "1234", "individuals", 0),
    ("shewhart_subgroups", "shewhart", 0, 0.0, 3.0, 0.0, 0.0, 0, "1234", "subgroups5", 30),
    ("ewma_subgroups", "ewma", 0, 0.2, 2.86, 0.0, 0.0, 0, "-", "subgroups5", 30),
    ("cusum_subgroups", "cusum", 0, 0.5, 4.0, 0.0, 0.0, 0, "-", "subgroups5", 30),
]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(DATA, "monitor_reference.txt")
    lines = ["# Charts run on tests/data/monitor_shift.csv and monitor_subgroups.csv:",
             "# tools/gen_monitor_reference.py (see there for the format)."]
    for name, fam, sided, p1, p2, head, barrier, asym, rules, data, phase1 in CASES:
        if data == "individuals":
            x = individuals()
            est = estimate_individuals(x[:phase1]) if phase1 else (10.0, 2.0, 0.0, 0.0)
            size = 1
        else:
            groups = subgroups()
            x = [sum(g) / len(g) for g in groups]
            est = estimate_subgroups(groups[:phase1]) if phase1 else (10.0, 2.0, 0.0, 0.0)
            size = len(groups[0])
        mu, sd = est[0], est[1]
        sigma = sd / math.sqrt(size)
        if fam == "ewma":
            pts = ewma(x, mu, sigma, sided, p1, p2, head, barrier, asym)
        elif fam == "cusum":
            pts = cusum(x, mu, sigma, sided, p1, p2, head)
        else:
            pts = shewhart(x, mu, sigma, rules, p2)
        first = next((t for t, p in enumerate(pts, 1) if p[3]), 0)
        lines.append(f"case {name} {fam} {sided} {p1!r} {p2!r} {head!r} {barrier!r} {asym} {rules} {data} {phase1} "
                     f"{est[0]!r} {est[1]!r} {est[2]!r} {est[3]!r} {first} {len(pts)}")
        for t, p in enumerate(pts, 1):
            lines.append(f"{t} {p[0]!r} {p[1]!r} {p[2]!r} {p[3]}")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
