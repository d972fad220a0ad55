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


def design(x):
    """A design value (or weight) given exactly: kind 0, the unused fraction,
    then the bits."""
    return bytes([0]) + struct.pack('<I', 0) + d(x)


def arl_engine():
    out = {}

    def rule(sel, delta, lam, k, z0, panels_byte, order_byte, shape=0x11, extra=b''):
        return bytes([sel]) + design(delta) + design(lam) + design(k) + design(z0) + extra + \
            bytes([panels_byte]) + struct.pack('<H', 0) + bytes([order_byte]) + struct.pack('<H', 0) + bytes([shape])

    def nodes(delta, lam, k, z0, n, shape=0x11):
        # count_of: kind byte 4 and a u16 n - 1 give n.
        return bytes([0]) + design(delta) + design(lam) + design(k) + design(z0) + bytes([4]) + \
            struct.pack('<H', n - 1) + bytes([shape])

    def panels(delta, lam, k, z0, p, o, shape=0x11):
        return bytes([1]) + design(delta) + design(lam) + design(k) + design(z0) + bytes([4]) + \
            struct.pack('<H', p - 1) + bytes([4]) + struct.pack('<H', o - 1) + bytes([shape])

    def accurate(delta, lam, k, z0, eps, max_nodes, start_panels_byte=1, shape=0x11):
        # eps as raw bits (kind 0), max_nodes from 12 + u16 (kind 3).
        return bytes([2]) + design(delta) + design(lam) + design(k) + design(z0) + bytes([0]) + struct.pack('<H', 0) + \
            d(eps) + bytes([3]) + struct.pack('<H', max_nodes - 12) + bytes([start_panels_byte, shape])

    out['nodes_24'] = nodes(0.0, 0.1, 2.8, 0.0, 24)
    out['nodes_shifted_head_start'] = nodes(1.0, 0.25, 3.0, -1.5, 60)
    out['nodes_shewhart'] = nodes(2.0, 1.0, 3.0, 0.0, 5)
    out['nodes_small_work'] = nodes(0.0, 0.1, 2.8, 0.0, 24, shape=0x08)
    out['nodes_refused'] = bytes([0]) + design(0.0) + design(0.1) + design(2.8) + design(0.0) + bytes([0, 0x11])
    out['nodes_bad_lambda'] = nodes(0.0, 0.0, 2.8, 0.0, 24)
    out['nodes_tiny_weight'] = nodes(0.0, 2.0 ** -20, 3.0, 0.0, 160)
    out['panels_8x12'] = panels(0.5, 0.05, 2.7, 0.0, 8, 12)
    out['panels_16x24'] = panels(0.0, 0.01, 3.0, 1.0, 16, 24)
    out['panels_too_many'] = bytes([1]) + design(0.0) + design(0.1) + design(3.0) + design(0.0) + \
        bytes([2, 9, 4]) + struct.pack('<H', 23) + bytes([0x11])
    out['accurate_default'] = accurate(0.0, 0.1, 2.8, 0.0, 1e-10, 240)
    out['accurate_small_weight'] = accurate(0.5, 0.01, 2.9, 0.0, 1e-8, 240)
    out['accurate_start_panels'] = accurate(1.0, 0.2, 3.0, 2.0, 1e-12, 120, start_panels_byte=0x1A)
    out['accurate_shewhart'] = accurate(3.0, 1.0, 3.0, 0.0, 1e-10, 24)
    out['accurate_unconverged'] = accurate(0.0, 2.0 ** -20, 1024.0, 0.0, 1e-14, 12)
    out['accurate_below_floor'] = accurate(0.0, 0.1, 2.8, 0.0, 9.9e-15, 240)
    out['accurate_imprecise'] = accurate(0.0, 0.1, 4.5, 0.0, 1e-14, 240)
    out['accurate_bad_eps'] = accurate(0.0, 0.1, 2.8, 0.0, 1.0, 48)

    def solve(n, rows, rhs, seed=0x5C):
        body = b''.join(shaped(v, 0) for row in rows for v in row) + b''.join(shaped(v, 0) for v in rhs)
        return bytes([3, n - 1, seed]) + body

    out['solve_3'] = solve(3, [[4, 1, 2], [1, 5, 1], [2, 1, 6]], [1, 2, 3])
    out['solve_exchange'] = solve(3, [[0, 1, 0], [2, 0, 0], [0, 1, 4]], [1, 2, 9])
    out['solve_singular'] = solve(2, [[1, 2], [2, 4]], [1, 1])
    band = [[40 if r == c else ((r - c) % 7 - 3 if abs(r - c) < 3 else 0) for c in range(32)] for r in range(32)]
    out['solve_band_32'] = solve(32, band, list(range(32)))
    out['solve_order_0'] = bytes([3, 251, 0x5C]) + shaped(1, 0) + shaped(1, 0)
    out['solve_nan'] = bytes([3, 1, 0x5C]) + shaped(1, 0) + bytes([250, 0]) + bits(0x7FF8000000000000) + \
        shaped(0, 0) + shaped(1, 0) + shaped(1, 0) + shaped(1, 0)
    return out


def run_length():
    out = {}
    sides = {'two': 0, 'upper': 2, 'lower': 4, 'bad': 6}

    def chart(sel, side, delta, lam, k, zr=0.0, z0=None, steady=False, eps=1e-10, max_nodes=49, start=1,
              shape=0x11, tail=b''):
        bits_ = (1 if steady else 0) | (2 if zr != 0.0 else 0)
        # The barrier is given in the upper chart's sign and mirrored for the
        # lower one; an exact head start (bit 3) as given.
        if z0 is not None:
            bits_ |= 16 | 8
        body = bytes([sel, sides[side], bits_]) + design(delta) + design(lam) + design(k) + \
            design(-abs(zr)) + design(0.0 if z0 is None else z0)
        body += bytes([0]) + struct.pack('<H', 0) + d(eps)
        body += bytes([start])
        if max_nodes == 0:
            body += bytes([0])
        else:
            body += bytes([3]) + struct.pack('<H', max_nodes - 13)
        return body + bytes([shape]) + tail

    def upto(n, limits=0):
        # limits: the work limit (bits 0-2), a monitor (bits 3-5), the
        # distribution or the levels' errors too (bit 6).
        return bytes([2]) + struct.pack('<H', n - 1) + bytes([limits])

    def alphas(*a, limits=0):
        body = bytes([len(a) - 1])
        for x in a:
            body += bytes([4]) + struct.pack('<I', int(x * 2 ** 32))
        return body + bytes([limits])

    out['arl_two_sided'] = chart(0, 'two', 0.0, 0.1, 2.8)
    out['arl_head_start'] = chart(0, 'two', 1.0, 0.1, 2.8, z0=1.4)
    out['arl_steady'] = chart(0, 'two', 1.0, 0.1, 2.8, steady=True, max_nodes=97)
    out['arl_upper'] = chart(0, 'upper', 0.5, 0.1, 2.5, zr=-1.0, max_nodes=193)
    out['arl_lower_steady'] = chart(0, 'lower', -0.5, 0.2, 2.5, zr=1.0, steady=True)
    out['arl_bad_side'] = chart(0, 'bad', 0.0, 0.1, 2.8)
    out['arl_default_rule'] = chart(0, 'two', 0.0, 0.1, 2.8, max_nodes=0)
    out['arl_below_floor'] = chart(0, 'two', 0.0, 0.1, 2.8, eps=9.9e-15)
    out['arl_imprecise'] = chart(0, 'two', 0.0, 0.1, 4.5, eps=1e-14, max_nodes=193)
    out['dist_two_sided'] = chart(1, 'two', 1.0, 0.3, 2.0, tail=upto(100))
    out['dist_upper'] = chart(1, 'upper', 1.0, 0.3, 2.0, zr=-0.5, tail=upto(300))
    out['dist_steady'] = chart(1, 'two', 1.5, 0.3, 2.0, steady=True, tail=upto(50))
    out['dist_coarse'] = chart(1, 'upper', 3.57e-265, 2.0 ** -20, 0.141, zr=-3.84, max_nodes=13, tail=upto(5))
    out['dist_shewhart'] = chart(1, 'two', 1.0, 1.0, 2.0, tail=upto(20))
    out['dist_refused_upto'] = chart(1, 'two', 1.0, 0.3, 2.0, tail=bytes([0x10]))
    out['dist_both'] = chart(1, 'upper', 0.5, 0.2, 2.5, zr=-1.0, tail=upto(400, limits=0x40))
    out['dist_work_limit'] = chart(1, 'two', 0.0, 0.05, 3.0, max_nodes=193, tail=upto(600, limits=0x01))
    out['dist_monitor_stops'] = chart(1, 'two', 0.0, 0.02, 3.0, max_nodes=193, tail=upto(600, limits=0x10))
    out['dist_monitor_proceeds'] = chart(1, 'two', 0.0, 0.02, 3.0, max_nodes=193, tail=upto(600, limits=0x08))
    out['quant_two_sided'] = chart(2, 'two', 0.5, 0.3, 2.2, tail=alphas(0.5, 0.9, 0.99))
    out['quant_lower'] = chart(2, 'lower', -1.0, 0.2, 2.2, zr=0.5, tail=alphas(0.1, 0.5))
    out['quant_far'] = chart(2, 'two', 0.0, 0.3, 2.0, max_nodes=13, tail=alphas(0.999999, 0.5))
    out['quant_steady'] = chart(2, 'upper', 1.0, 0.3, 2.0, steady=True, tail=alphas(0.25, 0.75))
    out['quant_level_errors'] = chart(2, 'two', 0.0, 0.1, 2.8, max_nodes=97, tail=alphas(0.05, 0.5, 0.95, limits=0x40))
    return out


def chart():
    out = {}
    sides = {'two': 0, 'upper': 2, 'lower': 4, 'bad': 6}

    def accuracy(eps, max_nodes, start=1):
        body = bytes([0]) + struct.pack('<H', 0) + d(eps) + bytes([start])
        if max_nodes == 0:
            return body + bytes([0])
        return body + bytes([3]) + struct.pack('<H', max_nodes - 13)

    def cusum(sel, side, delta, k, h, s=None, steady=False, eps=1e-10, max_nodes=97, shape=0x11, tail=b''):
        # sel: 0 arl, 1 the distribution, 2 the quantiles (bit 2 clear: CUSUM);
        # an exact head start (bits 1 and 2).
        bits_ = (1 if steady else 0) | (6 if s is not None else 0)
        body = bytes([sel, sides[side], bits_]) + design(delta) + design(k) + design(h) + \
            design(0.0 if s is None else s)
        return body + accuracy(eps, max_nodes) + bytes([shape]) + tail

    def shewhart(sel, rules, delta, c, steady=False, eps=1e-10, shape=0x11, tail=b''):
        bits_ = (1 if steady else 0) | (4 if c > 6.0 else 0)
        body = bytes([sel | 4, rules, bits_]) + design(delta) + design(c)
        return body + accuracy(eps, 49) + bytes([shape]) + tail

    def compare(subset=0, step16=0):
        # bit 0: compare; the Shewhart subset or the CUSUM shift step above it.
        return bytes([1 | ((subset or step16) << 1)])

    def upto(n, limits=0):
        return bytes([2]) + struct.pack('<H', n - 1) + bytes([limits])

    def alphas(*a, limits=0):
        body = bytes([len(a) - 1])
        for x in a:
            body += bytes([4]) + struct.pack('<I', int(x * 2 ** 32))
        return body + bytes([limits])

    out['cusum_upper'] = cusum(0, 'upper', 0.0, 0.5, 4.0, tail=compare(step16=8))
    out['cusum_lower_shift'] = cusum(0, 'lower', -1.0, 0.5, 4.0, tail=compare(step16=4))
    out['cusum_two_sided'] = cusum(0, 'two', 0.5, 0.5, 4.0, tail=compare())
    out['cusum_two_head_start'] = cusum(0, 'two', 1.0, 0.5, 4.0, s=2.0, max_nodes=193, tail=compare())
    out['cusum_two_wide'] = cusum(0, 'two', 0.25, 0.25, 8.0, s=3.0, max_nodes=193, tail=compare())
    out['cusum_steady'] = cusum(0, 'upper', 1.0, 0.5, 5.0, steady=True, tail=compare(step16=16))
    out['cusum_two_steady'] = cusum(0, 'two', 0.0, 0.5, 4.0, steady=True)
    out['cusum_zero_k'] = cusum(0, 'upper', 0.5, 0.0, 2.0, tail=compare(step16=2))
    out['cusum_head_start_at_h'] = cusum(0, 'upper', 0.0, 0.5, 4.0, s=4.0)
    out['cusum_bad_side'] = cusum(0, 'bad', 0.0, 0.5, 4.0)
    out['cusum_below_floor'] = cusum(0, 'upper', 0.0, 0.5, 4.0, eps=9.9e-15)
    out['cusum_default_rule'] = cusum(0, 'upper', 0.0, 0.5, 4.0, max_nodes=0)
    out['cusum_dist'] = cusum(1, 'upper', 1.0, 0.5, 4.0, tail=upto(300, limits=0x40))
    out['cusum_dist_long'] = cusum(1, 'upper', 0.0, 0.5, 5.0, max_nodes=193, tail=upto(600, limits=0x40))
    out['cusum_dist_two_sided'] = cusum(1, 'two', 1.0, 0.5, 4.0, tail=upto(30))
    out['cusum_dist_monitor'] = cusum(1, 'lower', 0.0, 0.25, 6.0, max_nodes=193, tail=upto(600, limits=0x10))
    out['cusum_dist_work_limit'] = cusum(1, 'upper', 0.0, 0.25, 6.0, max_nodes=193, tail=upto(600, limits=0x01))
    out['cusum_quant'] = cusum(2, 'upper', 0.5, 0.5, 4.0, tail=alphas(0.1, 0.5, 0.9, limits=0x40))
    out['cusum_quant_steady'] = cusum(2, 'lower', -0.5, 0.5, 4.0, steady=True, tail=alphas(0.25, 0.75))
    out['cusum_quant_far'] = cusum(2, 'upper', 0.0, 0.5, 3.0, max_nodes=25, tail=alphas(0.999999, 0.5))
    out['shewhart_rule_1'] = shewhart(0, 1, 0.0, 3.0)
    out['shewhart_all'] = shewhart(0, 15, 1.0, 3.0, tail=compare(subset=1))
    out['shewhart_all_134'] = shewhart(0, 15, 0.5, 3.0, tail=compare(subset=13))
    out['shewhart_24'] = shewhart(0, 10, 0.25, 3.0, tail=compare(subset=8))
    out['shewhart_steady'] = shewhart(0, 7, 1.0, 3.0, steady=True)
    out['shewhart_widest'] = shewhart(0, 15, 0.0, 37.5, tail=compare(subset=1))
    out['shewhart_no_rules'] = shewhart(0, 0, 0.0, 3.0)
    out['shewhart_rule_bits'] = shewhart(0, 0xF1, 0.0, 3.0)
    out['shewhart_below_floor'] = shewhart(0, 3, 0.0, 3.0, eps=9.9e-15)
    out['shewhart_dist'] = shewhart(1, 15, 0.5, 3.0, tail=upto(400, limits=0x40))
    out['shewhart_dist_steady'] = shewhart(1, 5, 1.0, 3.0, steady=True, tail=upto(100, limits=0x40))
    out['shewhart_dist_monitor'] = shewhart(1, 15, 0.0, 3.0, tail=upto(600, limits=0x10))
    out['shewhart_dist_work_limit'] = shewhart(1, 15, 0.0, 3.0, tail=upto(600, limits=0x01))
    out['shewhart_quant'] = shewhart(2, 15, 0.0, 3.0, tail=alphas(0.05, 0.5, 0.95, limits=0x40))
    out['shewhart_quant_far'] = shewhart(2, 9, 0.0, 3.5, tail=alphas(0.999999, 0.1))
    # Found by the target (the library unchanged): the Shewhart argument
    # checks fault on an infinite or signalling-NaN limit under the module
    # control state, and a chain that signals at once gives rho_lo below 0.
    out['found_shewhart_infinite_limit'] = shewhart(0, 1, 0.0, float('inf'))
    out['found_shewhart_infinite_shift'] = shewhart(0, 1, float('inf'), 3.0)
    out['found_shewhart_snan_limit'] = bytes.fromhex(
        '06090000000000d9df7cdb3d0103240011010430efffff049999991900')
    out['found_shewhart_arl_below_1'] = shewhart(0, 7, float.fromhex('-0x1.626f7afdp+1'),
                                                 float.fromhex('0x1.cdfd7d701cap-328'))
    # and the two-sided CUSUM chart divides by zero once |delta| + k is
    # beyond the normal tail's range (its far side's bound 1/Phi(-|delta| - k)).
    out['found_cusum_two_sided_far_shift'] = cusum(0, 'two', 40.0, 0.5, 4.0)
    out['found_cusum_two_sided_far_shift_below'] = cusum(0, 'two', -512.0, 0.42, 1e-300)
    # The two-sided CUSUM chart's second pass (finer sides) ending IMPRECISE
    # keeps the first pass's ARL beside the status.
    out['found_cusum_two_sided_imprecise_keeps_arl'] = bytes.fromhex(
        '00018c8c8ecc767373dc8c8c8c8cbebebeffffffff698cff8c8c2c8cbdff038b6d6d6d')
    out['found_cusum_two_sided_imprecise_head_start'] = bytes.fromhex(
        '0000da01050f014000000986a9a9e0a9a9a9a9a9a900ffff30ff00bbbdd7dadf7cffff5fdadf078c8c000202000000007c')
    out['found_shewhart_rho_nan'] = shewhart(1, 10, -616.0, 6.0, steady=True, tail=upto(10))
    out['found_shewhart_rho_bracket'] = shewhart(1, 5, 1.0, 1e-300, tail=upto(10))
    out['found_shewhart_rho_bracket_steady'] = bytes.fromhex(
        '0505010000000000000000000000f03f00000000000000000840000000bbbdd7d985df7cdb3d010324001102630040')
    return out


def main():
    root = os.path.join(HERE, 'corpus')
    for target, seeds in (('ewma_arl', ewma_arl()), ('lin_solve', lin_solve()), ('mixture', mixture()),
                          ('scalar', scalar()), ('arl_engine', arl_engine()), ('run_length', run_length()),
                          ('chart', chart())):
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
