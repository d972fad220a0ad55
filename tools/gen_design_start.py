#!/usr/bin/python3
"""Writes host/cli/design_start_table.inc: the limit width k of the
two-sided zero-state EWMA chart whose in-control ARL is A, on a grid of
weights and run lengths, from the tool's own designs (zobekrun design, the
accurate engine at its default accuracy). The design search starts from
this table's interpolation for weights below 0.05, where the 24-node rule's
root is far from the accurate one (host/cli/design_start.h).

The grid: lambda = 2^(-10 + i/4), i = 0 .. 24 (2^-10 to 2^-4), and
A = 2^(4 + j/2), j = 0 .. 36 (16 to 2^22); k^2 is written, which the
search's interpolation takes (log ARL is nearly linear in k^2). A design the
tool does not find is written as 0 (no start is taken around it).

    tools/gen_design_start.py [ZOBEKRUN] > host/cli/design_start_table.inc

With --check, prints instead the largest error of the interpolation (the
4-point Lagrange rule in log lambda and log A of design_start.cpp, done here
the same way) at the midpoints of the grid against the tool's designs
there."""
import argparse
import csv
import io
import math
import subprocess

LAMBDA_LOG2_FIRST = -10.0
LAMBDA_STEPS_PER_OCTAVE = 4
LAMBDA_POINTS = 25
ARL_LOG2_FIRST = 4.0
ARL_STEPS_PER_OCTAVE = 2
ARL_POINTS = 37


def lambdas():
    return [2.0 ** (LAMBDA_LOG2_FIRST + i / LAMBDA_STEPS_PER_OCTAVE) for i in range(LAMBDA_POINTS)]


def arls():
    return [2.0 ** (ARL_LOG2_FIRST + j / ARL_STEPS_PER_OCTAVE) for j in range(ARL_POINTS)]


def designs(tool, arl0, weights):
    """k for each weight at ARL(0) = arl0 (None where none was found)."""
    done = subprocess.run([tool, "design", "--arl0", repr(arl0), "--lambda", ",".join(repr(w) for w in weights),
                           "--format", "csv"], capture_output=True, text=True)
    found = {}
    for row in csv.DictReader(io.StringIO(done.stdout)):
        if row.get("status") == "ok" and row.get("k"):
            found[float(row["lambda"])] = float(row["k"])
    return [found.get(w) for w in weights]


def table(tool):
    weights = lambdas()
    rows = []
    for a in arls():
        rows.append([0.0 if k is None else k * k for k in designs(tool, a, weights)])
    return rows  # rows[j][i]: A_j, lambda_i


def lagrange(t, values):
    """The cubic through values at -1, 0, 1, 2, at t."""
    w = [-t * (t - 1) * (t - 2) / 6, (t + 1) * (t - 1) * (t - 2) / 2, -(t + 1) * t * (t - 2) / 2,
         (t + 1) * t * (t - 1) / 6]
    return sum(wi * vi for wi, vi in zip(w, values))


def interpolate(rows, weight, arl0):
    x = (math.log2(weight) - LAMBDA_LOG2_FIRST) * LAMBDA_STEPS_PER_OCTAVE
    y = (math.log2(arl0) - ARL_LOG2_FIRST) * ARL_STEPS_PER_OCTAVE
    i = min(max(int(math.floor(x)), 1), LAMBDA_POINTS - 3)
    j = min(max(int(math.floor(y)), 1), ARL_POINTS - 3)
    columns = []
    for jj in range(j - 1, j + 3):
        values = rows[jj][i - 1:i + 3]
        if min(values) <= 0.0:
            return None
        columns.append(lagrange(x - i, values))
    return lagrange(y - j, columns)


def check(tool, rows):
    worst = 0.0
    worst_at = None
    weights = [2.0 ** (LAMBDA_LOG2_FIRST + (i + 0.5) / LAMBDA_STEPS_PER_OCTAVE) for i in range(LAMBDA_POINTS - 1)]
    for j in range(ARL_POINTS - 1):
        a = 2.0 ** (ARL_LOG2_FIRST + (j + 0.5) / ARL_STEPS_PER_OCTAVE)
        for w, k in zip(weights, designs(tool, a, weights)):
            u = interpolate(rows, w, a)
            if k is None or u is None:
                continue
            error = abs(math.sqrt(u) - k)
            if error > worst:
                worst, worst_at = error, (w, a)
    print("largest error of k at the grid's midpoints: %.3g (lambda %.6g, A %.6g)" % (worst, *worst_at))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("zobekrun", nargs="?", default="build/default/zobekrun")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    rows = table(args.zobekrun)
    if args.check:
        check(args.zobekrun, rows)
        return
    print("// k^2 of the two-sided zero-state EWMA chart with ARL(0) = A: row j for")
    print("// A = 2^(%g + j/%d), column i for lambda = 2^(%g + i/%d); 0: no design." %
          (ARL_LOG2_FIRST, ARL_STEPS_PER_OCTAVE, LAMBDA_LOG2_FIRST, LAMBDA_STEPS_PER_OCTAVE))
    print("// Written by tools/gen_design_start.py from the tool's designs; do not edit.")
    for row in rows:
        print("    " + ", ".join("%.17g" % v for v in row) + ",")


if __name__ == "__main__":
    main()
