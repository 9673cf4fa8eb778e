# Type stub of msgdecode.dask.
import os
from typing import Iterable, Literal, Optional, Union

import dask.dataframe
import pandas as pd
from distributed import Client

_Paths = Union[str, os.PathLike[str], Iterable[Union[str, os.PathLike[str]]]]

def read_listings(paths_or_glob: _Paths, *,
                  errors: Literal["raise", "skip"] = ...,
                  tabsize: Optional[int] = ...,
                  client: Optional[Client] = ...) -> dask.dataframe.DataFrame: ...
def decode_archive(paths_or_glob: _Paths, out_dir: Union[str, os.PathLike[str]],
                   *, client: Optional[Client] = ...,
                   tabsize: Optional[int] = ...,
                   progress: Optional[bool] = ...) -> pd.DataFrame: ...
