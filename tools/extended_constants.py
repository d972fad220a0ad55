#!/usr/bin/python3
"""Prints the long double constants of charts/extended.cpp from mpmath.

    /usr/bin/python3 tools/extended_constants.py

Each constant is the value rounded to the nearest long double (64-bit
significand), written as a hex float in the form 0xH.HHHHHHHHHHHHHHHpE with
its decimal beside: 1/sqrt(2 pi), 32/ln2, ln2/32 split into a 40-bit high
part and the rest, 2^(j/32) for j = 0..31, 1/i! for i = 2..8, the nodes
(positive, descending) and weights of the 12-point Gauss-Legendre rule (the
nodes found by Newton's method on the Legendre recurrence at 60 digits), and
the Mills ratio Phi(-t)/phi(t) at t = 0, 1/4, ..., 8; then the double
constants of charts/kernel_exp.h (1/ln2, ln2 split into a 32-bit high part
and the rest, 1/i! for i = 2..13, each the nearest double, as C++ hex
floats).
"""

import mpmath

mpmath.mp.dps = 60


def ld(v, bits=64):
    v = mpmath.mpf(v)
    e = int(mpmath.floor(mpmath.log(v, 2)))
    m = int(mpmath.nint(v * mpmath.mpf(2) ** (bits - 1 - e)))
    if m >= 2 ** bits:
        m //= 2
        e += 1
    m <<= 64 - bits
    h = "%016x" % m
    return "0x%s.%sp%+dL" % (h[0], h[1:], e - 3)


def gauss_legendre(n):
    xs, ws = [], []
    for i in range(1, n + 1):
        x = mpmath.cos(mpmath.pi * (4 * i - 1) / (4 * n + 2))
        for _ in range(100):
            p0, p1 = mpmath.mpf(1), x
            for k in range(1, n):
                p0, p1 = p1, ((2 * k + 1) * x * p1 - k * p0) / (k + 1)
            dp = n * (x * p1 - p0) / (x * x - 1)
            x -= p1 / dp
        p0, p1 = mpmath.mpf(1), x
        for k in range(1, n):
            p0, p1 = p1, ((2 * k + 1) * x * p1 - k * p0) / (k + 1)
        dp = n * (x * p1 - p0) / (x * x - 1)
        xs.append(x)
        ws.append(2 / ((1 - x * x) * dp * dp))
    return xs, ws


def main():
    ln2 = mpmath.log(2)
    print("INV_SQRT_2PI", ld(1 / mpmath.sqrt(2 * mpmath.pi)), mpmath.nstr(1 / mpmath.sqrt(2 * mpmath.pi), 21))
    print("THIRTYTWO_BY_LN2", ld(32 / ln2), mpmath.nstr(32 / ln2, 21))
    v = ln2 / 32
    e = int(mpmath.floor(mpmath.log(v, 2)))
    hi = mpmath.floor(v * mpmath.mpf(2) ** (39 - e)) * mpmath.mpf(2) ** (e - 39)
    print("LN2_32_HI", ld(hi), mpmath.nstr(hi, 21))
    print("LN2_32_LO", ld(v - hi), mpmath.nstr(v - hi, 21))
    for j in range(32):
        t = mpmath.mpf(2) ** (mpmath.mpf(j) / 32)
        print("  %s,  // %s" % (ld(t), mpmath.nstr(t, 21)))
    for i in range(2, 9):
        print("INV_FACT%d" % i, ld(1 / mpmath.factorial(i)), mpmath.nstr(1 / mpmath.factorial(i), 21))
    x, w = gauss_legendre(12)
    for i in range(6):
        print("    {%s, %s},  // %s %s" % (ld(x[i]), ld(w[i]), mpmath.nstr(x[i], 21), mpmath.nstr(w[i], 21)))


def mills_table():
    """The Mills ratio M(t) = Phi(-t)/phi(t) at t = k/4, k = 0..32."""
    for k in range(33):
        t = mpmath.mpf(k) / 4
        m = mpmath.exp(t * t / 2) * mpmath.sqrt(mpmath.pi / 2) * mpmath.erfc(t / mpmath.sqrt(2))
        print("    %s,  // M(%s) = %s" % (ld(m), mpmath.nstr(t, 5), mpmath.nstr(m, 21)))


def kernel_exp_constants():
    """The double constants of the engine's kernel exponential."""
    ln2 = mpmath.log(2)
    e = int(mpmath.floor(mpmath.log(ln2, 2)))
    hi = mpmath.floor(ln2 * mpmath.mpf(2) ** (31 - e)) * mpmath.mpf(2) ** (e - 31)
    print("LOG2E", float(1 / ln2).hex())
    print("LN2_HI", float(hi).hex(), "LN2_LO", float(ln2 - hi).hex())
    for i in range(2, 14):
        print("F%d" % i, float(1 / mpmath.factorial(i)).hex())


if __name__ == "__main__":
    main()
    mills_table()
    kernel_exp_constants()
