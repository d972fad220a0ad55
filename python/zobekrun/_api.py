"""Run lengths, distributions, quantiles, designs and profiles of the chart
records, over numpy arrays.

Every function broadcasts the shift (and the levels, targets or shifts it
takes) with the chart's numeric parameters, hands the flat arrays to the
compiled layer, which computes each element with the interpreter's lock
released on up to ``threads`` threads (``None``: the processors this
process may run on, at most 18, whose largest work areas fit in 1 GiB), and
gives back arrays of the broadcast shape. An element that has no value (an
argument outside its domain, no agreement within the largest rule, ...) is
a NaN with its status in words; ``errors="raise"`` raises ``ValueError``
instead, naming the parameter and its range.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Dict, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _core
from ._charts import Chart, domain_errors, family_of

#: The accuracy every value is computed to by default: relative for run
#: lengths, absolute for probabilities (the tool's --accuracy).
DEFAULT_ACCURACY = 1e-10

#: The weights and reference values an optimal design searches by default
#: (the tool's --lambda-range and --reference-range).
DEFAULT_OPTIMISED_RANGE: Dict[str, Tuple[float, float]] = {"ewma": (0.01, 1.0), "cusum": (0.05, 3.0)}

_STATUS_WORDS: Dict[int, str] = {code: _core.status_word(code) for code in _core.STATUS_CODES}


def status_words(codes: npt.ArrayLike) -> np.ndarray:
    """The statuses of the compiled layer in the words of the tool's status
    column ("ok", "invalid argument", "not converged", ...)."""
    codes = np.asarray(codes)
    words = np.empty(codes.shape, dtype=object)
    for code in np.unique(codes):
        words[codes == code] = _STATUS_WORDS.get(int(code), "unknown status")
    return words.astype(str) if words.size else np.empty(codes.shape, dtype="<U2")


def _threads(threads: Optional[int]) -> int:
    """The compiled layer's count: 0 for None (the processors this process
    may run on, at most ACCURATE_DEFAULT_THREADS for the accurate engine, as
    the tool's batch chooses)."""
    if threads is None:
        return 0
    threads = int(threads)
    if not 1 <= threads <= _core.MAX_THREADS:
        raise ValueError(f"threads needs 1 <= threads <= {_core.MAX_THREADS} (or None), not {threads}")
    return threads


def _check_errors(errors: str) -> bool:
    if errors not in ("status", "raise"):
        raise ValueError(f"errors needs 'status' or 'raise', not {errors!r}")
    return errors == "raise"


def _check_accuracy(accuracy: float) -> float:
    accuracy = float(accuracy)
    if not (_core.MIN_EPS <= accuracy < 1.0):
        raise ValueError(f"accuracy needs 1e-14 <= accuracy < 1, not {accuracy:.10g}")
    return accuracy


def _as_chart(chart: Any) -> Chart:
    if not isinstance(chart, Chart) or type(chart) is Chart:
        raise TypeError(f"chart needs a zobekrun.Ewma, Cusum or Shewhart, not {type(chart).__name__}")
    return chart


def _broadcast(chart: Chart, *extra: npt.ArrayLike) -> Tuple[Tuple[int, ...], Dict[str, np.ndarray], List[np.ndarray]]:
    """The broadcast shape, the chart's parameters and the extra arrays, all
    broadcast to it."""
    params = chart.parameters()
    names = list(chart.numeric)
    arrays = np.broadcast_arrays(*[params[n] for n in names], *[np.asarray(e, dtype=np.float64) for e in extra])
    shape = arrays[0].shape if arrays else ()
    return shape, dict(zip(names, arrays[: len(names)])), list(arrays[len(names):])


def _rows(chart: Chart, params: Dict[str, np.ndarray]) -> np.ndarray:
    """The compiled layer's n x 4 parameter rows."""
    size = int(np.prod(next(iter(params.values())).shape, dtype=np.int64)) if params else 1
    rows = np.zeros((size, 4), dtype=np.float64)
    for j, name in enumerate(chart.numeric):
        rows[:, j] = params[name].ravel()
    return rows


def _prologue(chart: Any, errors: str, threads: Optional[int], accuracy: float,
              *extra: npt.ArrayLike) -> Tuple[Chart, bool, int, float, Tuple[int, ...], Dict[str, np.ndarray],
                                              List[np.ndarray]]:
    """What every chart function does first: the chart, whether to raise,
    the threads, the accuracy (checked when raising), the broadcast shape,
    the parameters and the extra arrays broadcast to it (the first of them
    the shift, checked with the parameters when raising)."""
    chart = _as_chart(chart)
    raising = _check_errors(errors)
    threads = _threads(threads)
    if raising:
        accuracy = _check_accuracy(accuracy)
    shape, params, arrays = _broadcast(chart, *extra)
    if raising:
        domain_errors(chart, params, arrays[0])
    return chart, raising, threads, float(accuracy), shape, params, arrays


def _raise_on_status(what: str, chart: Chart, params: Dict[str, np.ndarray], delta: Optional[np.ndarray],
                     codes: np.ndarray) -> None:
    bad = codes.ravel() != _core.STATUS_OK
    if not bad.any():
        return
    i = int(np.flatnonzero(bad)[0])
    where = ", ".join(f"{n} {params[n].ravel()[i]:.10g}" for n in chart.numeric)
    if delta is not None:
        where = f"delta {delta.ravel()[i]:.10g}, " + where
    raise ValueError(f"{what}: {_core.status_text(int(codes.ravel()[i]))} ({where})")


@dataclass
class ArlResult:
    """ARLs with their accuracy.

    Attributes
    ----------
    value : numpy.ndarray
        The average run length (NaN where there is none).
    error : numpy.ndarray
        Its relative error estimate.
    status : numpy.ndarray of str
        "ok", or why there is no value, in the tool's words.
    nodes : numpy.ndarray of int
        The nodes of the rule that gave it (the Shewhart chart: its chain's
        states).
    code : numpy.ndarray of int
        The status as the library's number (ARL_ENGINE_*; -1 a fault).
    """

    value: np.ndarray
    error: np.ndarray
    status: np.ndarray
    nodes: np.ndarray
    code: np.ndarray

    @property
    def ok(self) -> np.ndarray:
        """Where there is a value."""
        return self.code == _core.STATUS_OK


def arl(chart: Chart, delta: npt.ArrayLike = 0.0, *, accuracy: float = DEFAULT_ACCURACY, steady_state: bool = False,
        threads: Optional[int] = None, errors: str = "status") -> ArlResult:
    """The average run length of a chart at the shift delta, from the
    accurate engine (the tool's ``zobekrun arl``).

    Parameters
    ----------
    chart : Ewma, Cusum or Shewhart
        The chart; its numeric parameters broadcast with ``delta``.
    delta : float or array_like
        The shift of the mean in standard deviations of one observation, in
        the chart's direction (|delta| <= 1024).
    accuracy : float
        The relative accuracy asked for, 1e-14 <= accuracy < 1.
    steady_state : bool
        The conditional steady-state ARL (as the chart's own steady_state).
    threads : int or None
        Threads to compute on (None: the processors this process may run
        on, at most 18, as the tool's batch).
    errors : {"status", "raise"}
        "status": an element without a value is a NaN with its status;
        "raise": ValueError naming the parameter outside its range, or the
        status of the first element without a value.

    Returns
    -------
    ArlResult
        value, error, status, nodes and code, of the broadcast shape.

    Examples
    --------
    >>> import zobekrun as z
    >>> r = z.arl(z.Ewma(0.1, 2.701046151), [0, 1])
    >>> bool(abs(r.value[0] - 370) < 1e-6)
    True
    """
    if steady_state:
        chart = _as_chart(chart).with_parameters(steady_state=True)
    chart, raising, threads, accuracy, shape, params, (d,) = _prologue(chart, errors, threads, accuracy, delta)
    sided, rules, steady = chart._settings()
    value, error, nodes, code = _core.arl(chart.family_code, sided, rules, steady, _rows(chart, params),
                                          np.ascontiguousarray(d.ravel()), accuracy, threads)
    code = code.reshape(shape)
    if raising:
        _raise_on_status("arl", chart, params, d, code)
    return ArlResult(value.reshape(shape), error.reshape(shape), status_words(code), nodes.reshape(shape), code)


@dataclass
class DistributionResult:
    """The run-length distribution, for run lengths 1 to n.

    Attributes
    ----------
    value : numpy.ndarray
        P(RL <= m) for m = 1..n, on a last axis of length n.
    survival : numpy.ndarray
        P(RL > m), the same shape.
    run_length : numpy.ndarray
        m = 1..n.
    error : numpy.ndarray
        The probabilities' absolute error estimate (the broadcast shape).
    mean : numpy.ndarray
        The distribution's mean: the chart's ARL.
    status, nodes, code : numpy.ndarray
        As in ArlResult.
    """

    value: np.ndarray
    survival: np.ndarray
    run_length: np.ndarray
    error: np.ndarray
    mean: np.ndarray
    status: np.ndarray
    nodes: np.ndarray
    code: np.ndarray

    @property
    def ok(self) -> np.ndarray:
        return self.code == _core.STATUS_OK


def rl_distribution(chart: Chart, delta: npt.ArrayLike, n: int, *, accuracy: float = DEFAULT_ACCURACY,
                    threads: Optional[int] = None, errors: str = "status") -> DistributionResult:
    """The run-length distribution P(RL <= m) and survival P(RL > m),
    m = 1..n (the tool's ``zobekrun rl-dist --upto N``).

    Parameters
    ----------
    chart : Ewma, Cusum or Shewhart
        The chart (the two-sided CUSUM chart has no distribution here).
    delta : float or array_like
        The shift, broadcast with the chart's parameters.
    n : int
        The longest run length, n >= 1.
    accuracy : float
        The absolute accuracy of the probabilities.
    threads, errors
        As in :func:`arl`.

    Returns
    -------
    DistributionResult
    """
    n = int(n)
    if n < 1:
        raise ValueError(f"n needs n >= 1, not {n}")
    chart, raising, threads, accuracy, shape, params, (d,) = _prologue(chart, errors, threads, accuracy, delta)
    sided, rules, steady = chart._settings()
    survival, distribution, error, mean, nodes, code = _core.rl_distribution(
        chart.family_code, sided, rules, steady, _rows(chart, params), np.ascontiguousarray(d.ravel()), n,
        accuracy, threads)
    code = code.reshape(shape)
    if raising:
        _raise_on_status("rl_distribution", chart, params, d, code)
    return DistributionResult(distribution.reshape(shape + (n,)), survival.reshape(shape + (n,)),
                              np.arange(1, n + 1, dtype=np.int64), error.reshape(shape), mean.reshape(shape),
                              status_words(code), nodes.reshape(shape), code)


@dataclass
class QuantileResult:
    """Quantiles of the run length.

    Attributes
    ----------
    value : numpy.ndarray
        The smallest m with P(RL <= m) >= alpha (a float; NaN without a
        value); the levels' shape after the broadcast shape.
    margin : numpy.ndarray
        The distance of alpha from the nearer of P(RL <= m - 1) and
        P(RL <= m): the quantile is certain where its level_error is below it.
    level_error : numpy.ndarray
        Each level's error estimate.
    error : numpy.ndarray
        The largest of them (the broadcast shape).
    status, nodes, code : numpy.ndarray
        As in ArlResult.
    """

    value: np.ndarray
    margin: np.ndarray
    level_error: np.ndarray
    error: np.ndarray
    status: np.ndarray
    nodes: np.ndarray
    code: np.ndarray

    @property
    def ok(self) -> np.ndarray:
        return self.code == _core.STATUS_OK


def rl_quantiles(chart: Chart, delta: npt.ArrayLike, alpha: npt.ArrayLike, *, accuracy: float = DEFAULT_ACCURACY,
                 threads: Optional[int] = None, errors: str = "status") -> QuantileResult:
    """Quantiles of the run length at the levels alpha (the tool's
    ``zobekrun rl-dist --quantile A,...``).

    Parameters
    ----------
    chart : Ewma, Cusum or Shewhart
        The chart.
    delta : float or array_like
        The shift, broadcast with the chart's parameters.
    alpha : float or array_like
        The levels, 0 < alpha < 1; their shape follows the broadcast shape
        in the result.
    accuracy, threads, errors
        As in :func:`rl_distribution`.

    Returns
    -------
    QuantileResult
    """
    levels = np.asarray(alpha, dtype=np.float64)
    if levels.size == 0:
        raise ValueError("alpha needs at least one level")
    chart, raising, threads, accuracy, shape, params, (d,) = _prologue(chart, errors, threads, accuracy, delta)
    if raising:
        with np.errstate(invalid="ignore"):
            bad = ~((levels > 0.0) & (levels < 1.0))
        if bad.any():
            raise ValueError(f"alpha needs 0 < alpha < 1, not {levels[bad].flat[0]:.10g}")
    sided, rules, steady = chart._settings()
    q, margin, level_error, error, nodes, code = _core.rl_quantiles(
        chart.family_code, sided, rules, steady, _rows(chart, params), np.ascontiguousarray(d.ravel()),
        np.ascontiguousarray(levels.ravel()), accuracy, threads)
    code = code.reshape(shape)
    if raising:
        _raise_on_status("rl_quantiles", chart, params, d, code)
    value = q.astype(np.float64)
    value[q < 0] = np.nan
    full = shape + levels.shape
    return QuantileResult(value.reshape(full), margin.reshape(full), level_error.reshape(full), error.reshape(shape),
                          status_words(code), nodes.reshape(shape), code)


@dataclass
class DesignResult:
    """Designs with a wanted in-control ARL.

    Attributes
    ----------
    value : numpy.ndarray
        The solved parameter (EWMA k, CUSUM h, Shewhart limit).
    arl0 : numpy.ndarray
        The in-control ARL of the design, from the accurate engine.
    error : numpy.ndarray
        Its relative error estimate.
    status : numpy.ndarray of str
        "ok" or "not found".
    why : numpy.ndarray of str
        Where not found: why, in words ("" where found).
    nodes : numpy.ndarray of int
        The nodes of the rule of the final evaluation.
    evaluations : numpy.ndarray of int
        The engine's evaluations the search took.
    chart : Chart
        The designs: the chart with the solved parameter set (NaN where not
        found) and its other parameters broadcast.
    """

    value: np.ndarray
    arl0: np.ndarray
    error: np.ndarray
    status: np.ndarray
    why: np.ndarray
    nodes: np.ndarray
    evaluations: np.ndarray
    chart: Chart

    @property
    def ok(self) -> np.ndarray:
        return self.status == "ok"


def _base_chart(chart_family: Any, params: Dict[str, Any]) -> Chart:
    cls = family_of(chart_family)
    if isinstance(chart_family, Chart):
        return chart_family.with_parameters(**params) if params else chart_family
    return cls(**params)


def design(chart_family: Any, arl0: npt.ArrayLike, *, accuracy: float = DEFAULT_ACCURACY,
           threads: Optional[int] = None, errors: str = "status", **params: Any) -> DesignResult:
    """The chart's limits for a wanted in-control ARL: EWMA k, CUSUM h or
    the Shewhart limit (the tool's ``zobekrun design --arl0 A``), by the
    tool's own search (bracket and TOMS 748 on log ARL, to 1e-12 in the
    parameter) on the accurate engine.

    Parameters
    ----------
    chart_family : {"ewma", "cusum", "shewhart"}, a chart class, or a chart
        The family; a chart gives its other parameters too (the value of the
        solved one is not used).
    arl0 : float or array_like
        The in-control ARL wanted (> 1), broadcast with the parameters.
    accuracy : float
        The relative accuracy of every ARL the search evaluates.
    threads, errors
        As in :func:`arl`; errors="raise" raises where a design is not
        found, with the search's reason.
    **params
        The chart's other parameters (EWMA lam, sided, barrier, head_start,
        steady_state; CUSUM k, ...; Shewhart rules).

    Returns
    -------
    DesignResult

    Examples
    --------
    >>> import zobekrun as z
    >>> d = z.design("ewma", arl0=370, lam=0.1)
    >>> round(float(d.value), 6)
    2.701046
    """
    base = _base_chart(chart_family, params)
    raising = _check_errors(errors)
    threads = _threads(threads)
    accuracy = _check_accuracy(accuracy) if raising else float(accuracy)
    shape, bparams, (target,) = _broadcast(base, arl0)
    if raising:
        with np.errstate(invalid="ignore"):
            bad = ~(target > 1.0)
        if bad.any():
            raise ValueError(f"arl0 needs arl0 > 1, not {target[bad].flat[0]:.10g}")
        probe = dict(bparams)
        probe[base.solved] = np.ones(shape)
        domain_errors(base, probe, np.zeros(shape))
    sided, rules, steady = base._settings()
    x, value, error, nodes, found, evaluations, why = _core.design(
        base.family_code, sided, rules, steady, _rows(base, bparams), np.ascontiguousarray(target.ravel()),
        float(accuracy), threads)
    found = found.reshape(shape).astype(bool)
    why_array = np.array(why, dtype=object).reshape(shape).astype(str) if len(why) else np.empty(shape, dtype="<U1")
    if raising and not found.all():
        i = int(np.flatnonzero(~found.ravel())[0])
        raise ValueError(f"design: no {base.solved} found for arl0 {target.ravel()[i]:.10g}: {why[i]}")
    solved = x.reshape(shape)
    chart = base.with_parameters(**{n: bparams[n] for n in base.numeric if n != base.solved}, **{base.solved: solved})
    status = np.where(found, "ok", "not found")
    return DesignResult(solved, value.reshape(shape), error.reshape(shape), status, why_array, nodes.reshape(shape),
                        evaluations.reshape(shape), chart)


@dataclass
class OptimalResult:
    """Optimal designs: the weight (EWMA) or reference value (CUSUM) whose
    design with the in-control ARL wanted signals a shift soonest.

    Attributes
    ----------
    value : numpy.ndarray
        The optimised parameter (EWMA lam, CUSUM k), to 8 significant digits.
    solved : numpy.ndarray
        Its solved parameter (EWMA k, CUSUM h).
    arl0 : numpy.ndarray
        The design's in-control ARL.
    arl : numpy.ndarray
        Its ARL at the shift.
    error : numpy.ndarray
        The relative error estimate of arl.
    status, why : numpy.ndarray of str
        "ok" or "not found", and why.
    chart : Chart
        The designs found.
    """

    value: np.ndarray
    solved: np.ndarray
    arl0: np.ndarray
    arl: np.ndarray
    error: np.ndarray
    status: np.ndarray
    why: np.ndarray
    chart: Chart

    @property
    def ok(self) -> np.ndarray:
        return self.status == "ok"


def optimal(chart_family: Any, arl0: npt.ArrayLike, shift: npt.ArrayLike, *,
            range: Optional[Tuple[float, float]] = None, accuracy: float = DEFAULT_ACCURACY,
            threads: Optional[int] = None, errors: str = "status", **params: Any) -> OptimalResult:
    """The optimal design for a shift (the tool's ``zobekrun design --arl0 A
    --optimal-for DELTA``): Brent's minimiser of the ARL at the shift over
    the optimised parameter, each point a design with ARL0 = arl0.

    Parameters
    ----------
    chart_family : {"ewma", "cusum"}, a chart class, or a chart
        The family (Shewhart charts have no parameter to optimise).
    arl0 : float or array_like
        The in-control ARL of the designs.
    shift : float or array_like
        The shift to detect soonest; broadcast with arl0 and the parameters.
    range : (float, float), optional
        The interval searched: EWMA lam (default (0.01, 1)), CUSUM k
        (default (0.05, 3)).
    accuracy, threads, errors, **params
        As in :func:`design`.

    Returns
    -------
    OptimalResult
    """
    base = _base_chart(chart_family, params)
    if not base.optimised:
        raise ValueError(f"optimal: the {base.family} chart has no parameter to optimise")
    raising = _check_errors(errors)
    threads = _threads(threads)
    accuracy = _check_accuracy(accuracy) if raising else float(accuracy)
    lo, hi = DEFAULT_OPTIMISED_RANGE[base.family] if range is None else (float(range[0]), float(range[1]))
    if not (lo < hi):
        raise ValueError(f"range needs lo < hi, not ({lo:.10g}, {hi:.10g})")
    shape, bparams, (target, delta) = _broadcast(base, arl0, shift)
    sided, rules, steady = base._settings()
    value, solved, at_zero, at_shift, error, found, why = _core.optimal(
        base.family_code, sided, rules, steady, _rows(base, bparams), np.ascontiguousarray(target.ravel()),
        np.ascontiguousarray(delta.ravel()), lo, hi, accuracy, threads)
    ok = found.reshape(shape).astype(bool)
    if raising and not ok.all():
        i = int(np.flatnonzero(~ok.ravel())[0])
        raise ValueError(f"optimal: no design found for arl0 {target.ravel()[i]:.10g}, shift "
                         f"{delta.ravel()[i]:.10g}: {why[i]}")
    value, solved = value.reshape(shape), solved.reshape(shape)
    designs = {n: bparams[n] for n in base.numeric}
    designs.update({base.optimised: value, base.solved: solved})
    why_array = np.array(why, dtype=object).reshape(shape).astype(str) if len(why) else np.empty(shape, dtype="<U1")
    return OptimalResult(value, solved, at_zero.reshape(shape), at_shift.reshape(shape), error.reshape(shape),
                         np.where(ok, "ok", "not found"), why_array, base.with_parameters(**designs))


@dataclass
class Profile:
    """ARLs against the shift (the tool's ``zobekrun profile``).

    Attributes
    ----------
    delta : numpy.ndarray
        The shifts.
    value, error, status, nodes, code : numpy.ndarray
        As in ArlResult, of the shape chart.shape() + delta.shape.
    chart : Chart
        The chart profiled (with arl0: the designs found).
    design : DesignResult or None
        With arl0: the designs.
    """

    delta: np.ndarray
    value: np.ndarray
    error: np.ndarray
    status: np.ndarray
    nodes: np.ndarray
    code: np.ndarray
    chart: Chart
    design: Optional[DesignResult] = None

    @property
    def ok(self) -> np.ndarray:
        return self.code == _core.STATUS_OK


def default_shifts() -> np.ndarray:
    """The shifts a profile takes by default: 0, 0.25, ..., 3."""
    return np.arange(13, dtype=np.float64) * 0.25


def profile(chart: Chart, shifts: Optional[npt.ArrayLike] = None, *, arl0: Optional[npt.ArrayLike] = None,
            accuracy: float = DEFAULT_ACCURACY, threads: Optional[int] = None, errors: str = "status") -> Profile:
    """How fast a chart detects a shift: its ARL at each shift, each with its
    accuracy. With arl0, the chart's limits are designed first (as
    :func:`design`; the chart's value of the solved parameter is not used).

    Parameters
    ----------
    chart : Ewma, Cusum or Shewhart
        The chart; with array parameters, one profile per design.
    shifts : array_like, optional
        The shifts (default 0, 0.25, ..., 3); their axes follow the chart's.
    arl0 : float or array_like, optional
        Design the limits for this in-control ARL first.
    accuracy, threads, errors
        As in :func:`arl`.

    Returns
    -------
    Profile

    Examples
    --------
    >>> import zobekrun as z
    >>> p = z.profile(z.Ewma(lam=[0.05, 0.1]), [0, 0.5, 1], arl0=370)
    >>> p.value.shape
    (2, 3)
    """
    chart = _as_chart(chart)
    found: Optional[DesignResult] = None
    if arl0 is not None:
        found = design(chart, arl0, accuracy=accuracy, threads=threads, errors=errors)
        chart = found.chart
    delta = default_shifts() if shifts is None else np.asarray(shifts, dtype=np.float64)
    cshape = chart.shape()
    extra = (1,) * delta.ndim
    params = {n: np.broadcast_to(a, cshape).reshape(cshape + extra) for n, a in chart.parameters().items()}
    grid = chart.with_parameters(**params)
    r = arl(grid, delta, accuracy=accuracy, threads=threads, errors=errors)
    return Profile(delta, r.value, r.error, r.status, r.nodes, r.code, chart, found)

# monitor(...): the chart's statistic and signals over a series of
# observations comes here, on the library's monitor once it has one; it is
# not bound yet.
