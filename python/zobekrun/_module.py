"""The reference host from Python: the module file loaded, bound and asked
the way a host statistical system does it (the tree's host/, the loader the
tool uses), and its EWMAARL called through the catalogue."""

from __future__ import annotations

import datetime
import os
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Dict, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _core


def shipped_module() -> Path:
    """The module file shipped inside the package."""
    return Path(__file__).resolve().parent / "module" / _core.MODULE_FILE_NAME


@dataclass
class ModuleResult:
    """What EWMAARL returned for each design.

    Attributes
    ----------
    value : numpy.ndarray
        The result double, bit for bit as the module wrote it (for a missing
        result the host's missing value, a NaN; NaN after a fault).
    rc : numpy.ndarray of int64
        The return code: 0 (ok), 120833 (the result is missing), 120836 (an
        argument outside its domain); -1 where a floating-point fault ended
        the call.
    flagged : numpy.ndarray of int32
        The argument the module flagged as invalid (1-based; 0 for none).
    fault : numpy.ndarray of uint32
        The fault's code (0xC0000091 for an overflow, ...), 0 without one.
    """

    value: np.ndarray
    rc: np.ndarray
    flagged: np.ndarray
    fault: np.ndarray


class Module:
    """The module file as a host sees it.

    Parameters
    ----------
    path : str or os.PathLike, optional
        The module file; by default the one shipped inside the package. The
        file is checked before it is loaded (a regular file, an ELF shared
        object for this machine, its segments within the file), bound with a
        reference host context, and its catalogue read and checked; any
        problem is a ValueError naming the file.

    Examples
    --------
    >>> import zobekrun as z
    >>> m = z.Module()
    >>> m.info()["catalogue"][0]["name"]
    'EWMAARL'
    """

    def __init__(self, path: Optional[Union[str, "os.PathLike[str]"]] = None) -> None:
        self._path = Path(path) if path is not None else shipped_module()
        self._host = _core.ModuleHost(os.fspath(self._path))

    @property
    def path(self) -> Path:
        """The module file."""
        return self._path

    def info(self) -> Dict[str, Any]:
        """The module's identity records and catalogue, as ``zobekrun info``
        prints them: ``path``; ``image`` (the image information: tag, magic,
        releases, build date, copyright, level); ``record`` (the module
        record); ``version`` (the version record's return code, its slots'
        texts, the build time and its UTC text); ``daxpy``; ``catalogue``
        (one dict per function: name, counts, letters, offsets of the
        descriptor and the entry). Addresses are offsets from the module's
        load address."""
        info = self._host.info()
        build = int(info["version"]["build_time"])
        stamp = datetime.datetime.fromtimestamp(build, tz=datetime.timezone.utc)
        info["version"]["build_time_utc"] = stamp.strftime("%Y-%m-%d %H:%M:%S UTC")
        return info

    def ewmaarl(self, delta: npt.ArrayLike, lam: npt.ArrayLike, k: npt.ArrayLike, *,
                threads: Optional[int] = None) -> ModuleResult:
        """EWMAARL(delta, lambda, k), the module's 24-node rule, through its
        catalogue entry: one call per design on a fresh call frame under the
        module control state, the frame checked afterwards, as ``zobekrun
        batch --exact`` calls it. Fast and bit-exact to the module, but for
        small weights and wide limits off by up to about 10 % from the true
        run length; :func:`zobekrun.arl` gives that, with its accuracy.

        Parameters
        ----------
        delta, lam, k : float or array_like
            The shift, the weight and the limits' width, broadcast.
        threads : int or None
            Threads to call on (None: the processors this process may run
            on).

        Returns
        -------
        ModuleResult
            value, rc, flagged and fault, of the broadcast shape.
        """
        if threads is not None and not 1 <= int(threads) <= _core.MAX_THREADS:
            raise ValueError(f"threads needs 1 <= threads <= {_core.MAX_THREADS} (or None), not {threads}")
        d, l, w = np.broadcast_arrays(*(np.asarray(a, dtype=np.float64) for a in (delta, lam, k)))
        shape = d.shape
        value, rc, flagged, fault = self._host.ewmaarl(np.ascontiguousarray(d.ravel()),
                                                       np.ascontiguousarray(l.ravel()),
                                                       np.ascontiguousarray(w.ravel()),
                                                       0 if threads is None else int(threads))
        return ModuleResult(value.reshape(shape), rc.reshape(shape), flagged.reshape(shape), fault.reshape(shape))

    def __repr__(self) -> str:
        return f"zobekrun.Module({os.fspath(self._path)!r})"
