# Type stub of the package msgdecode (the functions of __init__.py).
import os
from typing import Any, Iterable, Optional, Union

import pandas as pd
from matplotlib.axes import Axes

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

__version__: str
COLUMNS: list[str]

class DecodeError(Exception):
    diagnostic: str
    status: int
    code: int
    line: int
    frame: Optional[pd.DataFrame]
    def __init__(self, message: str, *, diagnostic: str, status: int,
                 code: int, line: int,
                 frame: Optional[pd.DataFrame] = ...) -> None: ...

class Cancelled(Exception): ...

def cancel_all() -> None: ...
def read_listing(path: _Path, *, tabsize: Optional[int] = ...,
                 threads: int = ..., decompress: bool = ...) -> pd.DataFrame: ...
def read_table(path: _Path) -> pd.DataFrame: ...
def write_table(frame: pd.DataFrame, path: _Path) -> None: ...
def decode(listing: _Path, table: _Path, *, tabsize: Optional[int] = ...,
           decompress: bool = ...) -> None: ...
def explain(path: _Path, *, all: bool = ..., tabsize: Optional[int] = ...,
            decompress: bool = ...) -> list[dict[str, Any]]: ...
def explain_frame(path: _Path, *, all: bool = ...,
                  tabsize: Optional[int] = ...,
                  decompress: bool = ...) -> pd.DataFrame: ...
def plot(frame: pd.DataFrame, *, identifiers: Optional[Iterable[int]] = ...,
         values: Optional[Iterable[int]] = ...,
         ax: Optional[Axes] = ...) -> Axes: ...
