# The double arithmetic of the module and the kernels every model stands on,
# written once for the independent models in this folder (ewma_model.py,
# gen_kernel_refs.py, mixture_model.py, normal_model.py). Plain Python,
# standard library only, and independent of the C++ sources: each formula is
# written from the description of the routine, in the grouping it uses.
#
# Arithmetic. Python floats are IEEE doubles and every operator is one rounded
# operation without fused multiply-add. A `D` is a float whose operators
# check the result as the processor would under the module control state
# (MXCSR 0x1900): invalid operation, division by zero and overflow trap;
# underflow and precision pass silently. An operation traps with
#   EXCEPTION_FLT_INVALID_OPERATION 0xC0000090  a NaN from operands that are not NaN,
#   EXCEPTION_FLT_DIVIDE_BY_ZERO    0xC000008E  a finite nonzero number over zero,
#   EXCEPTION_FLT_OVERFLOW          0xC0000091  an infinity from finite operands;
# an ordered comparison (<, <=, >, >=) traps on a NaN operand, an equality
# test is quiet. An operation with a D operand gives a D, so a value stays
# checked from the first kernel on; add, sub, mul, div and lt, le, gt, ge are
# the same operations for operands that may both be plain floats.
#
# Faults. A trap ends the call (`Fault` with the code the host would see). A
# fault the module raises itself (num_exp above its bound, the platform
# logarithm's pole and domain errors, a routine's own raise) goes through
# `raise_fault`: it ends the call as well, unless the machine `M` is set to
# resume, when the code is recorded in M.raised and the routine carries on
# with its resumed value.
#
# The platform logarithm is the C library's (math.log). Each logarithm of a
# positive number is recorded in M.logs (argument and result, once each), so a
# table can list the logarithms its case depends on; M.log_shift moves every
# such result by one unit in the last place, for measuring that dependence.

import math
import os
import struct

# ---------------------------------------------------------------------------
# Bit patterns


def bits(x):
    """The IEEE-754 bit pattern of a double."""
    return struct.unpack("<Q", struct.pack("<d", float(x)))[0]


def from_bits(u):
    """The plain double with the bit pattern u."""
    return struct.unpack("<d", struct.pack("<Q", u))[0]


def hi(x):
    """The upper 32-bit word of a double."""
    return bits(x) >> 32


def lo(x):
    """The lower 32-bit word of a double."""
    return bits(x) & 0xFFFFFFFF


def u32(v):
    """v as an unsigned 32-bit integer (modulo 2^32)."""
    return v & 0xFFFFFFFF


def s32(v):
    """v as a signed 32-bit integer (modulo 2^32, two's complement)."""
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def crossing(pred, lo, hi):
    """Adjacent doubles (a, b), lo <= a < b <= hi, with pred(a) false and
    pred(b) true, by bisection over the bit patterns (ordered like the values
    for doubles of one sign); lo and hi positive, pred false at lo and true at
    hi."""
    assert not pred(lo) and pred(hi)
    a, b = bits(lo), bits(hi)
    assert 0 <= a < b < 0x7FF0000000000000
    while b - a > 1:
        mid = (a + b) // 2
        if pred(from_bits(mid)):
            b = mid
        else:
            a = mid
    return from_bits(a), from_bits(b)


# ---------------------------------------------------------------------------
# Faults

INVALID = 0xC0000090
DIVZERO = 0xC000008E
OVERFLOW = 0xC0000091
UNDERFLOW = 0xC0000093  # also the platform logarithm's domain error


class Fault(Exception):
    def __init__(self, code):
        Exception.__init__(self, "fault 0x%08X" % code)
        self.code = code


class Machine:
    resume = False  # raised faults are resumed
    raised = []  # codes of resumed raises
    used_log = False  # a logarithm of a positive number was taken
    logs = []  # (argument, result) of each such logarithm, in order of first use
    log_shift = 0  # move every logarithm by this many units in the last place


M = Machine()


def trap(code):
    """A processor trap: it cannot be resumed."""
    raise Fault(code)


def raise_fault(code):
    """A raise of the module's own: returns when resumed."""
    if not M.resume:
        raise Fault(code)
    M.raised.append(code)


def finite(v):
    return not (math.isinf(v) or math.isnan(v))


# ---------------------------------------------------------------------------
# The trapping double


class D(float):
    """A double under the module control state."""

    __slots__ = ()

    @staticmethod
    def _done(r, a, b):
        if math.isnan(r):
            if not (math.isnan(a) or math.isnan(b)):
                trap(INVALID)
        elif math.isinf(r) and finite(a) and finite(b):
            trap(OVERFLOW)
        return D(r)

    def __add__(a, b):
        return D._done(float(a) + float(b), a, b)

    def __radd__(b, a):
        return D._done(float(a) + float(b), a, b)

    def __sub__(a, b):
        return D._done(float(a) - float(b), a, b)

    def __rsub__(b, a):
        return D._done(float(a) - float(b), a, b)

    def __mul__(a, b):
        return D._done(float(a) * float(b), a, b)

    def __rmul__(b, a):
        return D._done(float(a) * float(b), a, b)

    def __truediv__(a, b):
        return div(a, b)

    def __rtruediv__(b, a):
        return div(a, b)

    def __neg__(a):
        return D(-float(a))

    def __abs__(a):
        return D(abs(float(a)))

    def _ordered(a, b):
        if math.isnan(a) or math.isnan(b):
            trap(INVALID)

    def __lt__(a, b):
        D._ordered(a, b)
        return float(a) < float(b)

    def __le__(a, b):
        D._ordered(a, b)
        return float(a) <= float(b)

    def __gt__(a, b):
        D._ordered(a, b)
        return float(a) > float(b)

    def __ge__(a, b):
        D._ordered(a, b)
        return float(a) >= float(b)

    __eq__ = float.__eq__
    __ne__ = float.__ne__
    __hash__ = float.__hash__


def div(a, b):
    a, b = float(a), float(b)
    if b == 0.0:
        if math.isnan(a):
            return D(a)
        if a == 0.0:
            trap(INVALID)
        if math.isinf(a):
            return D(math.copysign(math.inf, a) * math.copysign(1.0, b))
        trap(DIVZERO)
    return D._done(a / b, a, b)


def add(a, b):
    return D(a) + b


def sub(a, b):
    return D(a) - b


def mul(a, b):
    return D(a) * b


def lt(a, b):
    return D(a) < b


def le(a, b):
    return D(a) <= b


def gt(a, b):
    return D(a) > b


def ge(a, b):
    return D(a) >= b


def ck(result, *operands):
    """The result of one operation on the operands (finite ones when none are
    given), checked as the processor would."""
    if math.isnan(result):
        if not any(math.isnan(o) for o in operands):
            trap(INVALID)
    elif math.isinf(result):
        if all(finite(o) for o in operands):
            trap(OVERFLOW)
    return result


def std_min(a, b):
    """std::min: the first argument on a tie (and for zeros of either sign)."""
    return b if lt(b, a) else a


def std_max(a, b):
    return b if lt(a, b) else a


def finite_product(a, b):
    """Whether a*b is finite, found without a trap (a guard that tests a
    product before taking it)."""
    return finite(float(a) * float(b))


def finite_quotient(a, b):
    """Whether a/b is finite, found without a trap."""
    return float(b) != 0.0 and finite(float(a) / float(b))


def sqrt(x):
    if x != x:
        return D(x)
    if D(x) < 0.0:
        trap(INVALID)
    return D(math.sqrt(x))


def truncate_int32(v):
    """Conversion to a 32-bit integer toward zero; out of range is an invalid operation."""
    if v != v or not (-2147483649.0 < v < 2147483648.0):
        trap(INVALID)
    return int(float(v))


def wd(u):
    """The D with the bit pattern u."""
    return D(from_bits(u))


def words(h, l):
    """The D with the upper word h and the lower word l."""
    return wd((u32(h) << 32) | u32(l))


def low_zeroed(v):
    """v with its lower word cleared."""
    return wd(bits(v) & 0xFFFFFFFF00000000)


INF = D(math.inf)
NAN = D(math.nan)
MISSING = 0xFFFFD10000000000  # the host's ordinary missing value
MISSING_VALUE = wd(MISSING)
DBL_MAX = wd(0x7FEFFFFFFFFFFFFF)

# ---------------------------------------------------------------------------
# The platform logarithm with the module's error mode: a NaN comes back
# without a fault; zero raises division by zero (resumed: -inf); a negative
# number or -inf raises EXCEPTION_FLT_UNDERFLOW (resumed: NaN).


def platform_log(x):
    if x != x:
        return D(x)
    if x == 0.0:
        raise_fault(DIVZERO)
        return -INF
    if D(x) < 0.0:
        raise_fault(UNDERFLOW)
        return NAN
    M.used_log = True
    r = math.log(float(x))
    if M.log_shift and finite(r) and r != 0.0:
        r = math.nextafter(r, math.copysign(math.inf, M.log_shift))
    if (float(x), r) not in M.logs:
        M.logs.append((float(x), r))
    return D(r)


# ---------------------------------------------------------------------------
# Exponential and power-of-two scaling

EXP_OVERFLOW_BOUND = wd(0x40862E42FEFA3A24)  # 709.78271289339
EXP_UNDERFLOW_BOUND = wd(0xC086232BDD76683C)  # -708.3964185
EXP_LOG_LARGEST = wd(0x40862E42FEFA39EF)  # 709.782712893384: the first argument whose scaling step overflows
EXP_TINY = wd(0x3BDFFFFFAA96DD5B)  # 2.710505e-20
LOG2_E = wd(0x3FF71547652B82FE)  # 1.4426950408889634
MINUS_LN2 = wd(0xBFE62E42FEFA39EF)  # -0.6931471805599453
EP = [wd(0x3FD0000000000000), wd(0x3F7C70E46FB3F6E0), wd(0x3EF152A46F58DC1C)]
EQ = [wd(0x3FE0000000000000), wd(0x3FAC718E714251B3), wd(0x3F403F996FDE3809)]


def scale_pow2(x, n):
    """x * 2^n by the exponent field: +0 below the normal range, the overflow
    trap above it."""
    u = bits(x)
    if u == 0:
        n = 0
    e = s32(((u >> 52) & 0x7FF) + n)
    if e >= 2047:
        trap(OVERFLOW)  # the largest double squared, at run time
    if e <= 0:
        return D(0.0)
    return wd((u & 0x800FFFFFFFFFFFFF) | (e << 52))


def num_exp(x):
    x = D(x)
    if x > EXP_OVERFLOW_BOUND:
        raise_fault(OVERFLOW)
        # Resumed: the result overflows in the scaling step.
        trap(OVERFLOW)
    if x < EXP_UNDERFLOW_BOUND:
        return D(0.0)
    ax = abs(x)
    if ax < EXP_TINY:
        return D(1.0)
    k = truncate_int32(ax * LOG2_E + 0.5)  # halves rounded away from zero
    if x < 0.0:
        k = -k
    g = D(k) * MINUS_LN2 + x
    z = g * g
    gp = ((EP[2] * z + EP[1]) * z + EP[0]) * g
    q = ((EQ[2] * z + EQ[1]) * z + EQ[0]) - gp
    r = 0.5 + gp / q
    return scale_pow2(r, k + 1)


# ---------------------------------------------------------------------------
# Cody's CALERF coefficients (tests/data/calerf_coefficients.txt)


def load_calerf():
    """The coefficient sets A, B, C, D, P, Q as lists of D, index 0 first.

    Each line gives a coefficient three ways: the published decimal text of
    the DATA statement, its shortest round-trip decimal and its bit pattern;
    all three must name the same double."""
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "tests", "data", "calerf_coefficients.txt")
    sets = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, index, published, shortest, pattern = line.split()
            value = from_bits(int(pattern, 16))
            if float(published.replace("D", "e")) != value or float(shortest) != value:
                raise ValueError("%s: coefficient %s%s is given as different doubles" % (path, name, index))
            sets.setdefault(name, {})[int(index)] = D(value)
    return {name: [v[i] for i in range(len(v))] for name, v in sets.items()}


CALERF = load_calerf()
CA, CB, CC, CD, CP, CQ = (CALERF[n] for n in "ABCDPQ")

# ---------------------------------------------------------------------------
# Error functions and the normal distribution function

INV_SQRT2 = wd(0x3FE6A09E667F3BCD)  # 0.7071067811865476
SMALL_BOUND = wd(0x3FDE000000000000)  # 0.46875
MIDDLE_BOUND = wd(0x4010000000000000)  # 4
LARGE_CUT = wd(0x408F5E46537AB907)  # 1003.7843389117924
SMALL_TINY = wd(0x3CBE43A1EC3CF706)  # 4.2e-16
INV_SQRT_PI = wd(0x3FE20DD750429B6D)  # 0.5641895835477563


def erf_small(v):
    """erf(v) for |v| <= 0.46875."""
    a = abs(v)
    s = a * a if a > SMALL_TINY else D(0.0)
    num = (((CA[4] * s + CA[0]) * s + CA[1]) * s + CA[2]) * s + CA[3]
    den = (((s + CB[0]) * s + CB[1]) * s + CB[2]) * s + CB[3]
    return (v * num) / den


def erfc_middle(a):
    """erfc(a) for 0.46875 < a <= 4."""
    e = num_exp(-(a * a))
    num = (((((((CC[8] * a + CC[0]) * a + CC[1]) * a + CC[2]) * a + CC[3]) * a + CC[4]) * a
            + CC[5]) * a + CC[6]) * a + CC[7]
    den = (((((((a + CD[0]) * a + CD[1]) * a + CD[2]) * a + CD[3]) * a + CD[4]) * a
            + CD[5]) * a + CD[6]) * a + CD[7]
    return (num * e) / den


def erfc_large(a):
    """erfc(a) for 4 < a <= 1003.78...: +0 where -a^2 is below the exponential's
    underflow bound."""
    d = 1.0 / (a * a)
    if -(a * a) < EXP_UNDERFLOW_BOUND:
        return D(0.0)
    e = num_exp(-(a * a))
    num = (((((CP[5] * d + CP[0]) * d + CP[1]) * d + CP[2]) * d + CP[3]) * d + CP[4]) * d
    den = ((((d + CQ[0]) * d + CQ[1]) * d + CQ[2]) * d + CQ[3]) * d + CQ[4]
    return (e / a) * (INV_SQRT_PI - num / den)


def erfc_range(a):
    """erfc(a) for a above the small range (+0 beyond the cut); None in the
    small range."""
    if a > LARGE_CUT:
        return D(0.0)
    if a > MIDDLE_BOUND:
        return erfc_large(a)
    if a > SMALL_BOUND:
        return erfc_middle(a)
    return None


def num_erf(x):
    x = D(x)
    t = erfc_range(abs(x))
    if t is None:
        return erf_small(x)
    return -(1.0 - t) if x < 0.0 else 1.0 - t


def num_erfc(x):
    x = D(x)
    t = erfc_range(abs(x))
    if t is None:
        return 1.0 - erf_small(x)
    return 2.0 - t if x < 0.0 else t


def normal_cdf(x):
    x = D(x)
    y = INV_SQRT2 * x
    if x > 0.0:
        t = erfc_range(y)
        if t is None:
            return scale_pow2(erf_small(y) + 1.0, -1)
        return scale_pow2((1.0 - t) + 1.0, -1)
    w = -y
    t = erfc_range(w)
    if t is None:
        return scale_pow2(1.0 - erf_small(w), -1)
    return scale_pow2(t, -1)


# ---------------------------------------------------------------------------
# Normal tails: the Mills ratio, log1p and the logarithmic tails

LN_SQRT_2PI = wd(0x3FED67F1C864BEB5)  # 0.9189385332046728
MILLS_TOL = wd(0x3CC4000000000002)
L1P_C1 = wd(0x3FB5555555555599)
L1P_C2 = wd(0xBF6381EC323585F1)
L1P_D1 = wd(0xBFC6DB8F7C275AA3)


def mills_ratio(x):
    """(status, R)."""
    x = D(x)
    if x >= 5.0:
        u = 1.0 / x
        v = u * u
        a2, a1 = D(0.0), u  # A(k-2), A(k-1)
        b2, b1 = D(1.0), D(1.0)
        m_prev = u
        c = v
        for k in range(1, 102):
            a = a1 + c * a2
            b = b1 + c * b2
            m = a / b
            if abs(m - m_prev) <= MILLS_TOL * m:
                return (0 if k <= 100 else 1), m
            a2, a1 = a1, a
            b2, b1 = b1, b
            m_prev = m
            c = c + v
        return 1, m_prev
    r = num_exp((0.5 * x) * x + LN_SQRT_2PI)
    if x >= -10.0:
        r = r * normal_cdf(-x)
    return 0, r


def num_log1p(x):
    x = D(x)
    if abs(x) > 0.03125:
        return platform_log(1.0 + x)
    u = x / (0.5 * x + 1.0)
    w = u * u
    num = L1P_C2 * w + L1P_C1
    den = 1.0 + L1P_D1 * w
    return u + (num / den) * (w * u)


def normal_log_tails(x):
    """(status, log_lower, log_upper, log_density); None for an untouched output."""
    x = D(x)
    dens = (-0.5 * x) * x - LN_SQRT_2PI
    a = abs(x)
    if a >= 5.0:
        code, r = mills_ratio(a)
        if code != 0:
            return 1, None, None, dens
        t = platform_log(r) + dens
    else:
        z = INV_SQRT2 * a
        e = num_erfc(z)
        t = platform_log(0.5 * e)
    other = num_log1p(-num_exp(t))
    if x > 0.0:
        return 0, other, t, dens
    return 0, t, other, dens


# ---------------------------------------------------------------------------
# Normal quantile

Q_AT_ZERO = wd(0xC042D1F5A274FA04)
Q_AT_ONE = wd(0x401FC3F007789669)
Q_FAILED = wd(0xC042C24609F1990E)
Q_TAIL = wd(0x3C9CD2B297D889BC)  # 1e-16
Q_SQRT_2LN2 = wd(0x3FF2D6ABE44AFC43)
Q_CENTRAL = wd(0x3F847AE147AE147B)  # 0.01
Q_TOL = wd(0x3D719799812DEA11)  # 1e-12
Q_START = wd(0x5FF0000000000087)
QA = [wd(u) for u in (0x3FF79C5282F43940, 0x400E9F4F44D9B701, 0x400F69871A84236C, 0x40006B60004DC915,
                      0x3FE2E656BE889B2C, 0x3FB8260AB012A4C8, 0x3F7FBC61D063F4AB, 0x3F2F43107E9B6B70)]
QB = [D(1.0)] + [wd(u) for u in (0x4006105AD48332B7, 0x400827892FE6D9A4, 0x3FFAF7582DDD6A5C,
                                 0x3FE07F62476EE14F, 0x3FB6355329960528, 0x3F7E9B0DED1CA236,
                                 0x3F2F419D8B27CE47)]
QC = [wd(u) for u in (0x3EED24BE68DBC5F8, 0x3F50463E026A6BAE, 0x3F95D57F398BE321, 0x3FC93B2DBA9506C3,
                      0x3FED7762F5F669F1, 0x40026B7E3EA65323, 0x40077AB3DE44F3D4, 0x3FF79C50E043DB7A,
                      0x3E8E0509F30BD440)]
QD = [wd(u) for u in (0x3EED24939269BECD, 0x3F50020DD5B2BFB9, 0x3F94BDEA5A05BCFE, 0x3FC6BA26C832989B,
                      0x3FE8EA0FAB0C3F3B, 0x3FFD1CB2F0C444A2, 0x4001392C0E23436E)]


def nested(coef, t):
    """c0 + t*(c1 + t*(... + t*cn)), from the highest coefficient down."""
    acc = coef[-1]
    for c in reversed(coef[:-1]):
        acc = c + t * acc
    return acc


def normal_quantile(p):
    p = D(p)
    if p == 0.0:
        return Q_AT_ZERO
    if p == 1.0:
        return Q_AT_ONE
    if p < Q_TAIL:
        L = platform_log(p)
        z = -sqrt(-2.0 * L)
        tol = Q_TOL * abs(L)
        last = Q_START
        if not (abs(last - L) >= tol):
            raise AssertionError("the start value meets the tolerance")
        k = 0
        while True:
            k += 1
            code, lower, _upper, dens = normal_log_tails(z)
            if code != 0:
                return Q_FAILED
            r = lower - L
            z = z - r * num_exp(lower - dens)
            if not (abs(r) >= tol):
                return z if k < 30 else Q_FAILED
            if k >= 30:
                return Q_FAILED
    q = 1.0 - p if p > 0.5 else p
    t = sqrt(-2.0 * platform_log(q)) - Q_SQRT_2LN2
    if q > Q_CENTRAL:
        z = t * (nested(QA, t) / nested(QB, t))
    else:
        u = 1.0 / t
        den = QD[6] + u  # the leading coefficient 1
        for c in reversed(QD[:6]):
            den = c + u * den
        z = (t * nested(QC, u)) / den
    return z if p > 0.5 else -z
