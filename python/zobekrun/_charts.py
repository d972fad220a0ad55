"""The chart records: EWMA, CUSUM and Shewhart charts, as in charts/ewma.h,
charts/cusum.h and charts/shewhart.h and the tool's options.

A chart's numeric parameters may be numbers or arrays; every function of the
package broadcasts them with the shifts (numpy's rules). Its other settings
(the sides, the runs rules, the steady state) are one value for the chart.
"""

from __future__ import annotations

from dataclasses import dataclass, replace
from typing import Any, ClassVar, Dict, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _core

ArrayLike = Union[float, int, "npt.ArrayLike"]

#: The sides as the tool's --sided takes them, and their numbers in the C++
#: records (CHART_TWO_SIDED, CHART_UPPER, CHART_LOWER).
SIDES: Dict[str, int] = {"two": 0, "upper": 1, "lower": 2}


def _sided_code(sided: str) -> int:
    if sided not in SIDES:
        raise ValueError(f"sided needs two, upper or lower, not {sided!r}")
    return SIDES[sided]


def _rules_bits(rules: Union[str, int]) -> int:
    text = str(rules)
    if not text or any(ch not in "1234" for ch in text) or len(set(text)) != len(text):
        raise ValueError(f"rules needs a non-empty set of the digits 1 to 4 (as 1234), not {rules!r}")
    bits = 0
    for ch in text:
        bits |= 1 << (int(ch) - 1)
    return bits


@dataclass(frozen=True)
class Chart:
    """What every chart family shares; use :class:`Ewma`, :class:`Cusum` or
    :class:`Shewhart`."""

    #: The family's word, as the tool's --chart takes it.
    family: ClassVar[str] = ""
    #: Its number in the compiled layer (0 EWMA, 1 CUSUM, 2 Shewhart).
    family_code: ClassVar[int] = -1
    #: The numeric parameters, in the order of the compiled layer's rows.
    numeric: ClassVar[Tuple[str, ...]] = ()
    #: The parameter a design solves for an in-control ARL, and the one an
    #: optimal design chooses for a shift ("" for none).
    solved: ClassVar[str] = ""
    optimised: ClassVar[str] = ""

    def parameters(self) -> Dict[str, np.ndarray]:
        """The numeric parameters as float64 arrays (not broadcast)."""
        return {name: np.asarray(getattr(self, name), dtype=np.float64) for name in self.numeric}

    def shape(self) -> Tuple[int, ...]:
        """The broadcast shape of the numeric parameters."""
        return np.broadcast_shapes(*(a.shape for a in self.parameters().values()))

    def with_parameters(self, **values: Any) -> "Chart":
        """The same chart with some parameters replaced."""
        return replace(self, **values)

    # The compiled layer's settings: sides, rules bits, steady state.
    def _settings(self) -> Tuple[int, int, bool]:
        raise NotImplementedError


@dataclass(frozen=True)
class Ewma(Chart):
    """The EWMA chart (charts/ewma.h).

    Z_t = (1 - lam) Z_(t-1) + lam X_t with X_t ~ N(delta, 1); the limits lie
    at +-k s, s = sqrt(lam / (2 - lam)) the statistic's asymptotic standard
    deviation.

    Parameters
    ----------
    lam : float or array_like
        The weight, 2^-20 <= lam <= 1 (the tool's --lambda).
    k : float or array_like
        The limits' width in asymptotic standard deviations, 0 < k <= 1024
        (--k).
    sided : {"two", "upper", "lower"}
        A two-sided chart, or one-sided with a reflecting barrier (--sided).
    barrier : float or array_like
        zr, the barrier of a one-sided chart in units of s: upper zr <= 0,
        lower zr >= 0 (--barrier).
    head_start : float or array_like
        z0 in units of s: two-sided |z0| <= k; upper zr <= z0 <= k; lower
        -k <= z0 <= zr (--head-start).
    steady_state : bool
        Start from the conditional stationary distribution (no head start).

    Examples
    --------
    >>> import zobekrun as z
    >>> z.Ewma(0.1, 2.701046151).shape()
    ()
    """

    lam: ArrayLike = 0.1
    k: ArrayLike = 3.0
    sided: str = "two"
    barrier: ArrayLike = 0.0
    head_start: ArrayLike = 0.0
    steady_state: bool = False

    family: ClassVar[str] = "ewma"
    family_code: ClassVar[int] = 0
    numeric: ClassVar[Tuple[str, ...]] = ("lam", "k", "barrier", "head_start")
    solved: ClassVar[str] = "k"
    optimised: ClassVar[str] = "lam"

    def __post_init__(self) -> None:
        _sided_code(self.sided)

    def _settings(self) -> Tuple[int, int, bool]:
        return _sided_code(self.sided), 1, bool(self.steady_state)


@dataclass(frozen=True)
class Cusum(Chart):
    """The CUSUM chart for a normal mean (charts/cusum.h).

    Upper: S_t = max(0, S_(t-1) + x_t - k), a signal at the first S_t > h;
    lower: the mirror image; two-sided: both with the same k, h and head
    start.

    Parameters
    ----------
    k : float or array_like
        The reference value, 0 <= k <= 1024 (the tool's --reference).
    h : float or array_like
        The decision interval, 0 < h <= 1024 (--interval).
    sided : {"upper", "lower", "two"}
        Upper by default, as the tool's --sided.
    head_start : float or array_like
        s, 0 <= s < h (--head-start).
    steady_state : bool
        One-sided charts: start from the conditional stationary
        distribution.
    """

    k: ArrayLike = 0.5
    h: ArrayLike = 4.0
    sided: str = "upper"
    head_start: ArrayLike = 0.0
    steady_state: bool = False

    family: ClassVar[str] = "cusum"
    family_code: ClassVar[int] = 1
    numeric: ClassVar[Tuple[str, ...]] = ("k", "h", "head_start")
    solved: ClassVar[str] = "h"
    optimised: ClassVar[str] = "k"

    def __post_init__(self) -> None:
        _sided_code(self.sided)

    def _settings(self) -> Tuple[int, int, bool]:
        return _sided_code(self.sided), 1, bool(self.steady_state)


@dataclass(frozen=True)
class Shewhart(Chart):
    """The Shewhart chart of individuals with runs rules (charts/shewhart.h).

    Limits at +-limit around the centre line; rule 1 one point beyond the
    limit, rule 2 two of three beyond 2/3 of it on one side, rule 3 four of
    five beyond 1/3 of it, rule 4 eight in a row on one side.

    Parameters
    ----------
    rules : str
        The runs rules as digits, a non-empty set of 1 to 4 (the tool's
        --rules; its default there is "1", rule 1 alone).
    limit : float or array_like
        c, 0 < c <= 37.5 (--limit).
    steady_state : bool
        Start from the in-control chain's conditional stationary
        distribution.
    """

    rules: str = "1234"
    limit: ArrayLike = 3.0
    steady_state: bool = False

    family: ClassVar[str] = "shewhart"
    family_code: ClassVar[int] = 2
    numeric: ClassVar[Tuple[str, ...]] = ("limit",)
    solved: ClassVar[str] = "limit"
    optimised: ClassVar[str] = ""

    def __post_init__(self) -> None:
        _rules_bits(self.rules)

    def _settings(self) -> Tuple[int, int, bool]:
        return 0, _rules_bits(self.rules), bool(self.steady_state)


FAMILIES: Dict[str, type] = {"ewma": Ewma, "cusum": Cusum, "shewhart": Shewhart}


def family_of(chart_family: Union[str, type, Chart]) -> type:
    """The chart class of a family word ("ewma", "cusum", "shewhart"), a
    class or a chart."""
    if isinstance(chart_family, Chart):
        return type(chart_family)
    if isinstance(chart_family, type) and issubclass(chart_family, Chart) and chart_family is not Chart:
        return chart_family
    if isinstance(chart_family, str) and chart_family.lower() in FAMILIES:
        return FAMILIES[chart_family.lower()]
    raise ValueError(f"chart_family needs ewma, cusum or shewhart, not {chart_family!r}")


# The domains as the compiled layer gives them, for the messages of
# errors="raise" (the same words as the tool's).
_MIN_LAMBDA = _core.MIN_LAMBDA
_MAX_SHIFT = _core.MAX_SHIFT


def _first_bad(mask: np.ndarray, values: np.ndarray) -> Any:
    return values[mask].flat[0]


def _num(x: float) -> str:
    return f"{float(x):.10g}"


def domain_errors(chart: Chart, params: Dict[str, np.ndarray], delta: np.ndarray) -> None:
    """Raises ValueError naming the first parameter (after broadcasting)
    outside its domain and its range, in the tool's words."""

    def check(name: str, values: np.ndarray, ok: np.ndarray, needs: str) -> None:
        bad = ~ok
        if bad.any():
            raise ValueError(f"{name} needs {needs}, not {_num(_first_bad(bad, values))}")

    with np.errstate(invalid="ignore"):
        if isinstance(chart, Ewma):
            lam, k, zr, z0 = params["lam"], params["k"], params["barrier"], params["head_start"]
            check("lam", lam, (lam >= _MIN_LAMBDA) & (lam <= 1.0),
                  "2^-20 <= lam <= 1 (2^-20 is about 9.5e-7)")
            check("k", k, (k > 0.0) & (k <= _core.MAX_K), "0 < k <= 1024")
            sided = chart.sided
            if sided == "two":
                check("barrier", zr, zr == 0.0, "0 for a two-sided chart")
                check("head_start", z0, np.abs(z0) <= k, "-k <= z0 <= k")
            elif sided == "upper":
                check("barrier", zr, zr <= 0.0, "zr <= 0 for an upper chart")
                check("head_start", z0, (z0 >= zr) & (z0 <= k), "zr <= z0 <= k for an upper chart")
            else:
                check("barrier", zr, zr >= 0.0, "zr >= 0 for a lower chart")
                check("head_start", z0, (z0 >= -k) & (z0 <= zr), "-k <= z0 <= zr for a lower chart")
            if chart.steady_state:
                check("head_start", z0, z0 == 0.0, "0 with the steady state")
        elif isinstance(chart, Cusum):
            k, h, s = params["k"], params["h"], params["head_start"]
            check("k", k, (k >= 0.0) & (k <= _core.CUSUM_MAX_K), "0 <= k <= 1024 (the reference value)")
            check("h", h, (h > 0.0) & (h <= _core.CUSUM_MAX_H), "0 < h <= 1024 (the decision interval)")
            check("head_start", s, (s >= 0.0) & (s < h), "0 <= s < h")
            if chart.steady_state:
                check("head_start", s, s == 0.0, "0 with the steady state")
        elif isinstance(chart, Shewhart):
            c = params["limit"]
            check("limit", c, (c > 0.0) & (c <= _core.SHEWHART_MAX_LIMIT), "0 < c <= 37.5")
        check("delta", delta, np.abs(delta) <= _MAX_SHIFT, "-1024 <= delta <= 1024")
