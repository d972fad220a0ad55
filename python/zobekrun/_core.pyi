# The compiled layer (python/src/zobekrun_python.cpp); the public API is in
# zobekrun/_api.py and zobekrun/_module.py.
from typing import Any, Dict, List, Tuple

import numpy as np

VERSION: str
BUILD_COMMIT: str
MODULE_FILE_NAME: str
STATUS_OK: int
STATUS_BAD_ARGUMENT: int
STATUS_FAULT: int
STATUS_CODES: Tuple[int, ...]
MIN_LAMBDA: float
MAX_K: float
MAX_SHIFT: float
CUSUM_MAX_K: float
CUSUM_MAX_H: float
SHEWHART_MAX_LIMIT: float
MIN_EPS: float
MAX_THREADS: int
ACCURATE_DEFAULT_THREADS: int
RC_OK: int
RC_MISSING: int
RC_INVALID_ARG: int

def status_word(status: int) -> str: ...
def status_text(status: int) -> str: ...
def arl(family: int, sided: int, rules: int, steady_state: bool, params: np.ndarray, delta: np.ndarray,
        eps: float, threads: int) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]: ...
def rl_distribution(family: int, sided: int, rules: int, steady_state: bool, params: np.ndarray,
                    delta: np.ndarray, upto: int, eps: float,
                    threads: int) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray]: ...
def rl_quantiles(family: int, sided: int, rules: int, steady_state: bool, params: np.ndarray, delta: np.ndarray,
                 alpha: np.ndarray, eps: float,
                 threads: int) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray]: ...
def design(family: int, sided: int, rules: int, steady_state: bool, params: np.ndarray, arl0: np.ndarray,
           eps: float, threads: int) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray,
                                              np.ndarray, List[str]]: ...
def optimal(family: int, sided: int, rules: int, steady_state: bool, params: np.ndarray, arl0: np.ndarray,
            shift: np.ndarray, lo: float, hi: float, eps: float,
            threads: int) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray, np.ndarray,
                                   List[str]]: ...

class ModuleHost:
    def __init__(self, path: str) -> None: ...
    def info(self) -> Dict[str, Any]: ...
    def ewmaarl(self, delta: np.ndarray, lam: np.ndarray, k: np.ndarray,
                threads: int) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]: ...
    @property
    def path(self) -> str: ...
