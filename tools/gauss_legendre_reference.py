#!/usr/bin/python3
"""Gauss-Legendre nodes and weights at 50 significant digits.

Writes tests/data/gauss_legendre_reference.txt. Run from the repository root
with Debian's Python (python3-mpmath):

    /usr/bin/python3 tools/gauss_legendre_reference.py > tests/data/gauss_legendre_reference.txt

Each root of P_n in (0, 1] is found by Newton's method in mpmath at 60 digits
on mpmath's own Legendre function (a hypergeometric series, not the
three-term recurrence), started from a Chebyshev-like guess; the weight is
2 / ((1 - x^2) P_n'(x)^2) with P_n' = n (x P_n - P_(n-1)) / (x^2 - 1). The
roots of each order are checked to be distinct, descending and n/2 in number
before they are written, and the weights of each order to sum to 1 over the
half interval.

One node per line: n j node weight, with node j the j-th largest (the
positive half and, for odd n, the middle node), node and weight as the hex
bit patterns of the doubles nearest the exact values, then '#' and the
decimals.
"""

import struct
import sys

import mpmath

ORDERS = [2, 3, 7, 24, 64, 101, 256, 1000]


def hexbits(x):
    return "%016X" % struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def derivative(n, x):
    return n * (x * mpmath.legendre(n, x) - mpmath.legendre(n - 1, x)) / (x * x - 1)


def root(n, i):
    """The (i+1)-th largest root of P_n."""
    x = mpmath.cos(mpmath.pi * (4 * i + 3) / (4 * n + 2))
    for _ in range(100):
        step = mpmath.legendre(n, x) / derivative(n, x)
        x -= step
        if abs(step) < mpmath.mpf(10) ** -55:
            break
    else:
        raise SystemExit("no convergence for n=%d, i=%d" % (n, i))
    return x


def rule(n):
    out = []
    for i in range(n // 2):
        x = root(n, i)
        w = 2 / ((1 - x * x) * derivative(n, x) ** 2)
        out.append((x, w))
    if n % 2 == 1:
        x = mpmath.mpf(0)
        out.append((x, 2 / derivative(n, x) ** 2))
    xs = [x for x, _ in out]
    if any(not (xs[j] > xs[j + 1]) for j in range(len(xs) - 1)) or not (xs[0] < 1):
        raise SystemExit("roots of P_%d not distinct and descending" % n)
    half = sum(w for _, w in out[: n // 2]) + (out[-1][1] / 2 if n % 2 == 1 else 0)
    if abs(half - 1) > mpmath.mpf(10) ** -45:
        raise SystemExit("weights of order %d sum to %s over the half interval" % (n, half))
    return out


def main():
    mpmath.mp.dps = 60
    w = sys.stdout.write
    w("# Gauss-Legendre rules on [-1, 1] from mpmath at 60 digits (tools/gauss_legendre_reference.py).\n")
    w("# n j node weight: node j the j-th largest, the doubles nearest the exact values as bit patterns.\n")
    for n in ORDERS:
        for j, (x, wt) in enumerate(rule(n)):
            w("%d %d %s %s # %s %s\n" % (n, j, hexbits(x), hexbits(wt), mpmath.nstr(x, 20), mpmath.nstr(wt, 20)))


if __name__ == "__main__":
    main()
