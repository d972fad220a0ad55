"""zobekrun: run lengths of control charts with certified accuracy.

The EWMA, CUSUM and Shewhart charts (with runs rules) of the zobekrun
library, for normally distributed observations: the average run length with
its accuracy (:func:`arl`), the run-length distribution and its quantiles
(:func:`rl_distribution`, :func:`rl_quantiles`), the limits for a wanted
in-control ARL (:func:`design`), the best weight for a shift
(:func:`optimal`) and ARL profiles (:func:`profile`), each over numpy arrays
and computed on several threads; and the reference host (:class:`Module`),
which calls the module's 24-node EWMAARL bit for bit.

Every value comes from the accurate engine: the integral equation of the
chart solved with an n-node rule grown until its error estimate meets the
accuracy asked (1e-10 relative by default).

Examples
--------
>>> import zobekrun as z
>>> r = z.arl(z.Ewma(0.1, 2.701046151), [0, 1])
>>> [round(float(v), 6) for v in r.value]
[370.0, 9.735381]
"""

from . import _core
from ._api import (
    DEFAULT_ACCURACY,
    ArlResult,
    DesignResult,
    DistributionResult,
    OptimalResult,
    Profile,
    QuantileResult,
    arl,
    default_shifts,
    design,
    optimal,
    profile,
    rl_distribution,
    rl_quantiles,
    status_words,
)
from ._charts import SIDES, Chart, Cusum, Ewma, Shewhart
from ._module import Module, ModuleResult, shipped_module

#: The release, the same as ``zobekrun --version`` (from the build).
__version__: str = _core.VERSION

__all__ = [
    "__version__",
    "DEFAULT_ACCURACY",
    "SIDES",
    "ArlResult",
    "Chart",
    "Cusum",
    "DesignResult",
    "DistributionResult",
    "Ewma",
    "Module",
    "ModuleResult",
    "OptimalResult",
    "Profile",
    "QuantileResult",
    "Shewhart",
    "arl",
    "default_shifts",
    "design",
    "optimal",
    "profile",
    "rl_distribution",
    "rl_quantiles",
    "shipped_module",
    "status_words",
]
