from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

__version__: str

class DegenerateError(np.linalg.LinAlgError):
    first_zero: int

class IllConditionedWarning(RuntimeWarning): ...

def solve(
    A: ArrayLike,
    b: ArrayLike,
    *,
    threads: int = ...,
    report: bool = ...,
    overwrite_a: bool = ...,
    check_finite: bool = ...,
    method: str = ...,
) -> Union[np.ndarray, Tuple[np.ndarray, Any]]: ...

class Factorization:
    order: int
    first_zero: int
    degenerate: bool
    condition_bound: float
    condition_estimate: float
    largest_diagonal: float
    smallest_diagonal: float
    reflected: int
    structured: int
    skipped: int
    multiply_adds: float
    threads: int
    sweep_seconds: float
    seconds: float
    method: str
    def __init__(self, core: Any, out_dtype: type) -> None: ...
    def solve(self, b: ArrayLike, *, threads: int = ..., check_finite: bool = ...) -> np.ndarray: ...

def factor(A: ArrayLike, *, threads: int = ..., check_finite: bool = ..., method: str = ...) -> Factorization: ...

def lstsq(
    a: ArrayLike,
    b: ArrayLike,
    *,
    method: str = ...,
    threads: int = ...,
    overwrite_a: bool = ...,
    overwrite_b: bool = ...,
    check_finite: bool = ...,
) -> Tuple[np.ndarray, np.ndarray, int, Optional[np.ndarray]]: ...

class LstsqFactorization:
    shape: Tuple[int, int]
    degenerate: bool
    first_zero: int
    condition_estimate: float
    report: Dict[str, Any]
    def __init__(self, core: Any, shape: Tuple[int, int], out_dtype: type) -> None: ...
    def solve(
        self, b: ArrayLike, *, check_finite: bool = ...
    ) -> Tuple[np.ndarray, np.ndarray, int, None]: ...

def lstsq_factor(a: ArrayLike, *, threads: int = ..., check_finite: bool = ...) -> LstsqFactorization: ...
