# Type stub of the package msgdecode (the functions of __init__.py).
import os
from types import TracebackType
from typing import (Any, Callable, Iterable, Iterator, Optional, Protocol,
                    Sequence, Union, overload)

import pandas as pd
from matplotlib.axes import Axes

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

class _ReadInto(Protocol):
    def readinto(self, buffer: memoryview, /) -> Optional[int]: ...

class _Read(Protocol):
    def read(self, size: int, /) -> bytes: ...

# A binary file object: readinto or read (seekable(), seek and tell used
# when it has them).
_Buffer = Union[_ReadInto, _Read]
_UseCols = Union[Sequence[str], Sequence[int], Callable[[str], bool]]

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
class ChunkReader(Iterator[pd.DataFrame]):
    chunksize: int
    def __iter__(self) -> ChunkReader: ...
    def __next__(self) -> pd.DataFrame: ...
    def get_chunk(self, size: Optional[int] = ...) -> Optional[pd.DataFrame]: ...
    def close(self) -> None: ...
    def __enter__(self) -> ChunkReader: ...
    def __exit__(self, kind: Optional[type[BaseException]],
                 error: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> bool: ...

@overload
def read_listing(path_or_buffer: Union[_Path, _Buffer], *,
                 tabsize: Optional[int] = ..., threads: int = ...,
                 decompress: bool = ..., nrows: Optional[int] = ...,
                 usecols: Optional[_UseCols] = ...,
                 chunksize: None = ...) -> pd.DataFrame: ...
@overload
def read_listing(path_or_buffer: Union[_Path, _Buffer], *,
                 tabsize: Optional[int] = ..., threads: int = ...,
                 decompress: bool = ..., nrows: Optional[int] = ...,
                 usecols: Optional[_UseCols] = ...,
                 chunksize: int) -> ChunkReader: ...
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
