# Type stub of msgdecode.dask.
import os
from typing import Iterable, Optional, Union

import dask.dataframe
import pandas as pd
from distributed import Client

_Paths = Union[str, os.PathLike[str], Iterable[Union[str, os.PathLike[str]]]]

def read_listings(paths_or_glob: _Paths, *, client: Optional[Client] = ...,
                  tabsize: Optional[int] = ...) -> dask.dataframe.DataFrame: ...
def decode_archive(paths_or_glob: _Paths, out_dir: Union[str, os.PathLike[str]],
                   *, client: Optional[Client] = ...,
                   tabsize: Optional[int] = ...) -> pd.DataFrame: ...
