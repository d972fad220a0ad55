#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/).

Each seed is one input in the target's own format (see the comment at the
top of each *_fuzz.cpp): designs and matrices that reach every path the
target checks, from which the fuzzer's mutations start. Run it again after a
change of an input format; the files are committed.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def d(x):
    return struct.pack('<d', x)


def bits(u):
    return struct.pack('<Q', u)


def shaped(m, e):
    """A shaped double m * 2^e, m in -128..127, e in -16..15."""
    assert -128 <= m <= 127 and -16 <= e <= 15
    return bytes([e + 16, m & 0xFF])


SHAPED_ZERO = bytes([200, 0])


def prob(u32, kind=0):
    """A probability (u32 + 0.5) / 2^32, or its far-tail / near-one forms."""
    return bytes([kind]) + struct.pack('<I', u32)


def ewma_arl():
    tail = bytes([0x5A, 0xC3])  # flag byte, pattern seed
    designs = {
        'in_control': (0.0, 0.1, 2.81),
        'shifted': (1.0, 0.1, 2.81),
        'shewhart': (1.0, 1.0, 3.0),
        'weight_near_one': (0.5, 1.0 - 2.0 ** -53, 3.0),
        'small_weight': (0.5, 0.05, 2.7),
        'negative_shift': (-1.0, 0.5, 3.0),
        'zero_limit': (0.0, 0.5, 0.0),
        'weight_above_one': (0.0, 1.5, 3.0),
        'coarse': (0.0, 0.1, 5.0),
        'overflow': (0.0, 0.5, 1e200),
        'huge_shift': (1e200, 0.1, 3.0),
        'wide_limits': (0.0, 0.01, 20.0),
        'tiny_weight': (0.0, 1e-15, 3.0),
        'large_shift': (100.0, 0.5, 3.0),
        'small_p': (78.39, 0.01, 10.0),
    }
    out = {name: d(a) + d(b) + d(c) + tail for name, (a, b, c) in designs.items()}
    out['missing_lambda'] = d(0.0) + bits(0xFFFFD10000000000) + d(3.0) + tail
    out['nan_shift'] = bits(0x7FF8000000000001) + d(0.1) + d(3.0) + bytes([0x01, 0x11])
    return out


def lin_solve():
    out = {}

    def header(order_byte, nrhs, mode_byte, later_byte, seed=0x3C):
        # nrhs is stored as (byte % 6) - 1.
        return bytes([order_byte, (nrhs + 1) % 6, mode_byte, later_byte, seed])

    # Order 3, a well-conditioned matrix and one right-hand side, solve mode.
    a3 = [[4, 1, 2], [1, 5, 1], [2, 1, 6]]
    body = b''.join(shaped(v, 0) for row in a3 for v in row) + b''.join(shaped(v, 0) for v in (1, 2, 3))
    out['order3_solve'] = header(2, 1, 0, 0) + body + bytes([1]) + b''.join(shaped(v, -1) for v in range(6))
    out['order3_determinant'] = header(2, 1, 1, 1) + body
    # A zero row, a small pivot (a row that is a multiple of another).
    z = [[1, 2, 3], [0, 0, 0], [4, 5, 6]]
    out['zero_row'] = header(2, 1, 0, 0) + b''.join(shaped(v, 0) for row in z for v in row)
    s = [[1, 2, 3], [2, 4, 6], [1, 1, 1]]
    out['small_pivot'] = header(2, 2, 0, 0) + b''.join(shaped(v, 0) for row in s for v in row)
    # Order 1 and order 32 (a diagonally dominant band).
    out['order1'] = header(0, 1, 0, 2) + shaped(3, 0) + shaped(5, 0)
    rows = []
    for r in range(32):
        for c in range(32):
            rows.append(shaped(40 if r == c else (r - c) % 7 - 3, 0))
    out['order32'] = header(31, 2, 0, 3) + b''.join(rows)
    # Large factors for the determinant's overflow and underflow cut-offs.
    big = [bytes([225, 200])] * 4  # huge magnitudes
    out['det_overflow'] = header(1, 0, 1, 0) + big[0] + SHAPED_ZERO + SHAPED_ZERO + big[1]
    # The refused orders.
    # The refused orders, each in a factorising and a solve-only mode (the
    # seed's low bit chooses), with and without right-hand sides.
    for i in range(4):
        for solve_only in (0, 1):
            out['refused_order_%d_%s' % (i, 'solve' if solve_only else 'factor')] = \
                header(250 + i, i % 2, i, i, seed=0x3C + solve_only)
    return out


def mixture():
    out = {}

    def record(count, mode_byte, state, comps, x=shaped(1, 0), p=prob(0x80000000), q=prob(0x40000000),
               second=b''):
        # count is stored as (byte % 19) - 2.
        body = bytes([count + 2, mode_byte, state, 0x77]) + x + shaped(0, 0) + p + q
        for (w, mu, sd) in comps:
            body += bytes([0]) + shaped(*w) + shaped(*mu) + shaped(*sd)
        return body + second

    two = [((1, 0), (0, 0), (1, 0)), ((3, 0), (4, 0), (1, -1))]
    three = [((1, 0), (-5, 0), (1, 0)), ((1, 0), (0, 0), (1, -3)), ((2, 0), (7, 0), (3, 0))]
    again = bytes([1, 1]) + shaped(3, -2) + prob(0x10000000) + prob(0x20000000)
    out['evaluate_two'] = record(2, 0, 0, two, second=again)
    out['lower_quantile_two'] = record(2, 1, 1, two, second=bytes([2, 2]) + shaped(0, 0) + prob(7) + prob(9))
    out['upper_quantile_three'] = record(3, 2, 2, three)
    out['far_lower_tail'] = record(3, 1, 3, three, p=prob(0x1000, kind=1 + 4 * 40))
    out['near_one'] = record(2, 1, 2, two, p=prob(0x1000, kind=2))
    out['both_bits'] = record(2, 3, 1, two)
    out['no_stage'] = record(3, 1, 0, three)
    out['one_component'] = record(1, 1, 1, [((1, 0), (2, 0), (1, 0))])
    out['no_components'] = record(0, 1, 1, [])
    out['negative_count'] = record(-2, 0, 0, [])
    out['negative_weight'] = bytes([4, 0, 0, 0]) + shaped(1, 0) + shaped(0, 0) + prob(5) + prob(5) + \
        bytes([1]) + shaped(-1, 0) + shaped(0, 0) + shaped(1, 0) + bytes([0]) + shaped(1, 0) + shaped(1, 0) + shaped(1, 0)
    sixteen = [((1 + i % 3, 0), (i - 8, 0), (1 + i % 4, -1)) for i in range(16)]
    out['sixteen'] = record(16, 1, 2, sixteen)
    return out


def scalar():
    out = {}
    routines = ['normal_cdf', 'num_erf', 'num_erfc', 'num_exp', 'normal_quantile', 'inverse_gaussian_cdf',
                'num_pow', 'mills_ratio', 'num_log1p', 'normal_log_tails', 'normal_cdf_difference', 'platform_log']
    args = {
        'normal_cdf': [(-1.5,), (40.0,), (-38.5,)],
        'num_erf': [(0.3,), (2.0,), (-5.0,)],
        'num_erfc': [(0.3,), (27.0,), (-0.5,)],
        'num_exp': [(1.0,), (709.0,), (709.8,), (-745.0,)],
        'normal_quantile': [(0.025,), (1e-20,), (0.999,), (0.0,)],
        'inverse_gaussian_cdf': [(1.0000000000011204, 1.1674441559212884e18), (1.000000000000063, 7.584219439199218e16),
                                 (0.99999999, 1e22), (8.070266603265575e176, 6.504385196077001e-178), (2.0, 3.0)],
        'num_pow': [(2.0, 0.5), (-2.0, 3.0), (-2.0, 0.5), (10.0, 400.0), (3.0, 3e9)],
        'mills_ratio': [(6.0,), (1.0,), (-12.0,)],
        'num_log1p': [(0.01,), (-0.5,), (-1.0,)],
        'normal_log_tails': [(0.0,), (8.0,), (-40.0,)],
        'normal_cdf_difference': [(1.0, -1.0, 2.0), (3.0, 2.99999, 0.00001), (5.0, 6.0, -1.0)],
        'platform_log': [(2.0,), (0.0,), (-1.0,)],
    }
    for i, name in enumerate(routines):
        for j, a in enumerate(args[name]):
            vals = list(a) + [0.0] * (3 - len(a))
            # normal_quantile takes its step count from the second argument's bits.
            if name == 'normal_quantile':
                vals[1] = struct.unpack('<d', struct.pack('<Q', 20 + 7 * j))[0]
            out['%s_%d' % (name, j)] = bytes([i, j % 2]) + b''.join(d(v) for v in vals)
    out['inverse_gaussian_cdf_bits'] = bytes([5, 0]) + bits(0x3FF0000000008D02) + bits(0x6AC26AC2F8F359FC) + d(0.0)
    out['platform_log_signalling_nan'] = bytes([11, 1]) + bits(0x7FF0000000040000) + d(0.0) + d(0.0)
    return out


def main():
    root = os.path.join(HERE, 'corpus')
    for target, seeds in (('ewma_arl', ewma_arl()), ('lin_solve', lin_solve()), ('mixture', mixture()),
                          ('scalar', scalar())):
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for old in os.listdir(folder):
            os.remove(os.path.join(folder, old))
        for name, data in seeds.items():
            with open(os.path.join(folder, name), 'wb') as f:
                f.write(data)
        print('%s: %d seeds' % (target, len(seeds)), file=sys.stderr)


if __name__ == '__main__':
    main()
