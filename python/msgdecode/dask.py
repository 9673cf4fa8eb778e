"""Archives of listings decoded on a Dask cluster.

- :func:`read_listings` gives a dask DataFrame, one partition per listing,
  each decoded on a worker;
- :func:`decode_archive` writes one table per listing and returns one
  summary row per listing.

Workers decode with ``threads=1``: the cluster gives the parallelism. Every
worker must read the listings (and, for decode_archive, write the output
folder) under the same paths as the caller: shared storage. A scheduler runs
whatever a client that reaches it sends, so run one only on a trusted
network or with TLS (see the README).

Scripts that make a LocalCluster (client=None) start worker processes that
import the script again: keep the script's work under
``if __name__ == "__main__":``.
"""

import glob as _glob
import os
import threading

import numpy as np
import pandas as pd

import msgdecode
from msgdecode import _core

__all__ = ["read_listings", "decode_archive"]

_SUMMARY_COLUMNS = ["listing", "table", "messages", "header_lines_not_decoded",
                    "status", "diagnostic", "code", "line"]

# The LocalCluster of read_listings when no client is given: its partitions
# live on its workers, so it lasts as long as the process (closed at exit).
_own_client = None
_own_client_lock = threading.Lock()


def _listing_paths(paths_or_glob):
    """The listings, absolute, each once, in the order given (a glob's
    matches sorted)."""
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        pattern = os.fsdecode(os.fspath(paths_or_glob))
        paths = sorted(_glob.glob(pattern, recursive=True))
        if not paths and not _glob.has_magic(pattern):
            paths = [pattern]  # a single listing: its error says why
    else:
        try:
            paths = [os.fsdecode(os.fspath(path)) for path in paths_or_glob]
        except TypeError:
            raise TypeError("paths_or_glob must be a glob pattern or an "
                            "iterable of paths") from None
    seen = set()
    listings = []
    for path in paths:
        absolute = os.path.abspath(path)
        if absolute not in seen:
            seen.add(absolute)
            listings.append(absolute)
    return listings


def _empty_frame():
    line = np.zeros(0, dtype=np.int64)
    return msgdecode._frame(line, np.zeros((8, 0), dtype=np.int32),
                            np.zeros((16, 0), dtype=np.float32), line.copy())


def _read_one(path, tabsize):
    """On a worker: the frame of one listing (a stop raises DecodeError)."""
    return msgdecode.read_listing(path, tabsize=tabsize, threads=1)


def _decode_one(listing, table, tabsize):
    """On a worker: one listing decoded into its table, and its summary row.

    The table follows the program's rule: the listing is opened first (one
    that cannot be read leaves its table as it is and creates none); the
    table is then opened without being cut (created empty when missing),
    written from its first byte and cut to the new lines once the first are
    written, so that it is left untouched when the listing holds no message.
    A stop keeps every line before it. A failure to open or write the table
    ends the decoding and is reported in the row, with the program's
    diagnostic for it."""
    row = {"listing": listing, "table": table, "messages": 0,
           "header_lines_not_decoded": 0, "status": 0, "diagnostic": "",
           "code": 0, "line": 0}
    listing_raw = os.fsencode(listing)
    if os.path.exists(listing_raw):
        try:
            os.makedirs(os.path.dirname(table), exist_ok=True)
        except OSError:
            pass  # the table's own open says why it cannot be written
    try:
        with msgdecode._reading_listing(listing_raw):
            messages, not_decoded, failure = _core.decode_counted(
                listing_raw, os.fsencode(table), tabsize)
    except OSError as error:
        failure, messages, not_decoded = error, 0, 0
    row["messages"] = messages
    row["header_lines_not_decoded"] = not_decoded
    if failure is not None:
        row.update(status=failure.status, diagnostic=failure.diagnostic,
                   code=failure.code, line=failure.line)
    return row


def _client(client):
    """The client to use and whether it was made for the call."""
    if client is not None:
        return client, False
    from distributed import Client, LocalCluster

    cluster = LocalCluster(dashboard_address=None, threads_per_worker=1,
                           processes=True)
    return Client(cluster, set_as_default=False), True


def _shared_client():
    global _own_client
    with _own_client_lock:
        if _own_client is None:
            import atexit

            _own_client, _ = _client(None)
            atexit.register(_close, _own_client)
        return _own_client


def _close(client):
    cluster = client.cluster
    client.close()
    if cluster is not None:
        cluster.close()


def read_listings(paths_or_glob, *, client=None, tabsize=None):
    """Decode listings on a Dask cluster into one dask DataFrame.

    Parameters
    ----------
    paths_or_glob : str, os.PathLike or iterable of paths
        A glob pattern (``"archive/**/*.txt"``, matches sorted) or the
        listings.
    client : distributed.Client, optional
        The cluster to decode on. By default a LocalCluster (no dashboard)
        made at the first call and kept for the process, since the
        partitions stay on its workers.
    tabsize : int, optional
        Tab width, as for :func:`msgdecode.read_listing`.

    Returns
    -------
    dask.dataframe.DataFrame
        One partition per listing, in order, with the columns of
        :func:`msgdecode.read_listing`. The listings are decoded on the
        workers as soon as the call returns and their frames kept there;
        computing a partition whose listing stops raises its DecodeError.

    Examples
    --------
    >>> frames = msgdecode.dask.read_listings("archive/**/*.txt", client=client)
    >>> frames.groupby("header_identifier").value1.mean().compute()
    """
    import dask.dataframe as dd

    listings = _listing_paths(paths_or_glob)
    if not listings:
        raise ValueError(f"no listing matches {paths_or_glob!r}")
    client = _shared_client() if client is None else client
    futures = client.map(_read_one, listings, [tabsize] * len(listings),
                         pure=False)
    return dd.from_delayed(futures, meta=_empty_frame(),
                           divisions=None, verify_meta=False)


def _table_paths(listings, out_dir):
    """The table of each listing: its path relative to the listings' common
    folder, with ".table", under out_dir."""
    common = os.path.commonpath([os.path.dirname(path) for path in listings])
    out_dir = os.path.abspath(os.fsdecode(os.fspath(out_dir)))
    tables = [os.path.join(out_dir, os.path.relpath(path, common) + ".table")
              for path in listings]
    listing_names = set(listings)
    listing_files = set()
    for path in listings:
        try:
            status = os.stat(path)
            listing_files.add((status.st_dev, status.st_ino))
        except OSError:
            pass
    for table in tables:
        try:
            status = os.stat(table)
            same_file = (status.st_dev, status.st_ino) in listing_files
        except OSError:
            same_file = False
        if table in listing_names or same_file:
            raise ValueError(f"the table {table} would be a listing of the "
                             "archive: choose another out_dir")
    return tables


def decode_archive(paths_or_glob, out_dir, *, client=None, tabsize=None):
    """Decode every listing of an archive into its table on a Dask cluster.

    Parameters
    ----------
    paths_or_glob : str, os.PathLike or iterable of paths
        A glob pattern (matches sorted) or the listings.
    out_dir : str or os.PathLike
        Where the tables go: ``<path relative to the listings' common
        folder>.table``, so that equal names in different folders do not
        collide. Folders are made as needed.
    client : distributed.Client, optional
        The cluster to decode on; by default a LocalCluster (no dashboard)
        made for the call and closed at its end.
    tabsize : int, optional
        Tab width, as for :func:`msgdecode.read_listing`.

    Returns
    -------
    pandas.DataFrame
        One row per listing, in order: ``listing``, ``table``, ``messages``
        (lines in its table), ``header_lines_not_decoded``, ``status`` (0,
        or 255 after a diagnostic), ``diagnostic`` (the program's text, ""
        after a normal end), ``code`` and ``line`` of a stop. Each table
        follows the program's rule: written from its first byte and cut to
        the new lines, left untouched when the listing holds no message
        (created empty when missing). A listing that stops keeps the partial
        table the program leaves (every line before the stop); a listing
        that cannot be read is reported in its row and its table is left as
        it was (none is created); a table that cannot be opened or written
        is reported in its row (``diagnostic`` the program's, with the
        system's message, ``code`` the program's failure code); every other
        listing is decoded in full.

    Raises
    ------
    ValueError
        When a table path would be one of the listings, or nothing matches.

    Examples
    --------
    >>> summary = msgdecode.dask.decode_archive("archive/**/*.txt", "tables")
    >>> summary[summary.status != 0][["listing", "line", "diagnostic"]]
    """
    listings = _listing_paths(paths_or_glob)
    if not listings:
        raise ValueError(f"no listing matches {paths_or_glob!r}")
    tables = _table_paths(listings, out_dir)
    client, own = _client(client)
    try:
        futures = client.map(_decode_one, listings, tables,
                             [tabsize] * len(listings), pure=False)
        rows = client.gather(futures)
    finally:
        if own:
            _close(client)
    return pd.DataFrame(rows, columns=_SUMMARY_COLUMNS)
