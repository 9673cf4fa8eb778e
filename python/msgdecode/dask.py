"""Archives of listings decoded with Dask, on this machine or a cluster.

- :func:`read_listings` gives a dask DataFrame, one partition per listing,
  each row named by its listing (column ``listing``, index ``ordinal``)
  and line;
- :func:`decode_archive` writes one table per listing and returns one
  summary row per listing, with a progress bar on a terminal.

Both compute on the caller's scheduler: the Client given as ``client=``,
otherwise the default Client when one is set, otherwise dask's local
scheduler (threads of this process). Each listing is decoded with
``threads=1``: the scheduler gives the parallelism. On a cluster every
worker must read the listings (and, for decode_archive, write the output
folder) under the same paths as the caller: shared storage. A scheduler runs
whatever a client that reaches it sends, so run one only on a trusted
network or with TLS (see the README).

A glob pattern is expanded as ``glob.glob(pattern, recursive=True)`` would
expand it, except that no folder loop is followed (a link to a folder
above it); a listing reached under several names is decoded once.
"""

import os
import sys
import uuid

import numpy as np
import pandas as pd

import msgdecode
from msgdecode import _core, _progress, _walk

__all__ = ["read_listings", "decode_archive"]

_SUMMARY_COLUMNS = ["listing", "table", "messages", "header_lines_not_decoded",
                    "status", "diagnostic", "code", "line"]


def _listing_paths(paths_or_glob):
    """The listings, absolute, in the order given (a glob's matches sorted),
    each file once: names with the same real path are one listing, kept
    under its real path when that is one of the names, otherwise under the
    first."""
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        pattern = os.fsdecode(os.fspath(paths_or_glob))
        if _walk.has_magic(pattern):
            paths = _walk.expand(pattern)
        else:
            paths = [pattern]  # a single listing: its error says why
    else:
        try:
            paths = [os.fsdecode(os.fspath(path)) for path in paths_or_glob]
        except TypeError:
            raise TypeError("paths_or_glob must be a glob pattern or an "
                            "iterable of paths") from None
    names = {}  # real path -> the names found for it, in order
    for path in paths:
        absolute = os.path.abspath(path)
        found = names.setdefault(os.path.realpath(absolute), [])
        if absolute not in found:
            found.append(absolute)
    listings = [real if real in found else found[0]
                for real, found in names.items()]
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        listings.sort()
    return listings


def _empty_frame():
    line = np.zeros(0, dtype=np.int64)
    return msgdecode._frame(line, np.zeros((8, 0), dtype=np.int32),
                            np.zeros((16, 0), dtype=np.float32), line.copy())


_ERRORS = ("raise", "skip")


def _addressed(frame, ordinal, listing_dtype):
    """`frame` with the column ``listing`` first (every row the category of
    number `ordinal` of `listing_dtype`) and the index ``ordinal``: a new
    frame over the same columns."""
    frame = frame.copy(deep=False)
    codes = np.full(len(frame), ordinal, dtype=np.int64)
    frame.insert(0, "listing",
                 pd.Categorical.from_codes(codes, dtype=listing_dtype))
    frame.index = pd.Index(codes, name="ordinal")
    return frame


def _read_one(path, tabsize, errors):
    """On a worker: the frame of one listing. With errors="raise" a stop
    raises its DecodeError and a listing that cannot be read its OSError;
    with "skip" a stop gives the rows before it and a listing that cannot
    be read no row."""
    try:
        return msgdecode.read_listing(path, tabsize=tabsize, threads=1)
    except msgdecode.DecodeError as error:
        if errors == "raise":
            raise
        return error.frame
    except OSError:
        if errors == "raise":
            raise
        return _empty_frame()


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


def _listing_dtype(names):
    """The dtype of the column ``listing``: one category per listing, in
    order (made once on each worker, shared by its partitions)."""
    return pd.CategoricalDtype(pd.Index(names, dtype=object))


def read_listings(paths_or_glob, *, errors="raise", tabsize=None,
                  client=None):
    """Decode listings with Dask into one dask DataFrame.

    The frame is lazy: each listing is decoded when its partition is
    computed, on the scheduler that computes it. ``frame.compute()`` (and
    ``len(frame)``, ``frame.head()``, ...) use the default Client when one
    is set, otherwise dask's local scheduler; ``client.compute(frame)``
    computes on a Client that is not the default one.

    Parameters
    ----------
    paths_or_glob : str, os.PathLike or iterable of paths
        A glob pattern (``"archive/**/*.txt"``, matches sorted, no folder
        loop followed) or the listings. A file reached under several names
        is one listing, named by its real path when that is one of them.
    errors : {"raise", "skip"}, default "raise"
        "raise": computing a partition whose listing stops raises its
        DecodeError, one whose listing cannot be read its OSError
        (``filename`` the listing's path). "skip": a listing that stops
        gives the rows before the stop (its ``DecodeError.frame``), one that
        cannot be read (missing, a folder, refused) gives no row, and the
        other listings are read in full; :func:`decode_archive`'s summary
        says which listings failed and why (``status``, ``diagnostic``,
        ``code``, ``line``).
    tabsize : int, optional
        Tab width, as for :func:`msgdecode.read_listing`.
    client : distributed.Client, optional
        A cluster to decode on at once: the frame is persisted on it
        (``client.persist``), every listing decoded on its workers as soon
        as the call returns and the frames kept there. Compute it through
        that client (``client.compute(frame)``, or ``frame.compute()`` when
        it is the default Client). By default nothing is decoded before the
        frame is computed.

    Returns
    -------
    dask.dataframe.DataFrame
        One partition per listing, in order: the column ``listing`` (the
        listing's path relative to the listings' common folder, the name
        :func:`decode_archive` gives its table; categorical, with every
        listing's name as categories in each partition, known without
        computing), then the columns of :func:`msgdecode.read_listing`
        (``line`` the block's line in its listing). The index ``ordinal``
        (int64) is the listing's number, from 0, in the same order: the
        divisions are known (``(0, 1, ..., n - 1, n - 1)``), so that
        ``frame.loc[i]`` is listing i's rows, read from its partition alone,
        ``frame.loc[i:j]`` listings i to j, and (``ordinal``, ``line``)
        names a row.

    Raises
    ------
    ValueError
        When nothing matches the pattern, `errors` is neither "raise" nor
        "skip", or `tabsize` is negative.
    OverflowError
        When `tabsize` is 2**31 or more.

    Examples
    --------
    >>> frames = msgdecode.dask.read_listings("archive/**/*.txt")
    >>> frames.npartitions
    3
    >>> list(frames.listing.cat.categories)
    ['a/x.txt', 'b/x.txt', 'b/y.txt']
    >>> frames.groupby("listing").value1.mean().compute()
    >>> frames.loc[1].compute()         # the rows of b/x.txt

    Every listing that can be read, and each one's rows up to a stop:

    >>> msgdecode.dask.read_listings("archive/**/*.txt", errors="skip")

    On a Client that is not the default one:

    >>> client = distributed.Client(cluster, set_as_default=False)
    >>> client.compute(msgdecode.dask.read_listings("archive/**/*.txt")).result()
    """
    import dask.dataframe as dd

    if not isinstance(errors, str) or errors not in _ERRORS:
        raise ValueError(f"errors must be 'raise' or 'skip', not {errors!r}")
    tabsize = msgdecode._tabsize(tabsize)
    listings = _listing_paths(paths_or_glob)
    if not listings:
        raise ValueError(f"no listing matches {paths_or_glob!r}")
    names = _relative_names(listings)
    # A token of its own for every call: a listing may have changed since
    # an earlier frame over the same paths.
    token = uuid.uuid4().hex
    graph, name = _listings_graph(listings, names, tabsize, errors, token)
    meta = _addressed(_empty_frame(), 0, _listing_dtype(names))
    divisions = tuple(range(len(listings))) + (len(listings) - 1,)
    frame = dd.core.new_dd_object(graph, name, meta, divisions)
    if client is not None:
        frame = client.persist(frame)
    return frame


# The listings' names go with every listing's task up to this many
# characters in all; longer, they are one task of the graph, which travels
# once to each worker instead of once with each of the N tasks.
_NAMES_IN_EACH_TASK = 8192


def _read_addressed(path, ordinal, names, tabsize, errors):
    """On a worker: the frame of listing number `ordinal`, with its listing
    and ordinal."""
    return _addressed(_read_one(path, tabsize, errors), ordinal,
                      _listing_dtype(names))


def _listings_graph(listings, names, tabsize, errors, token):
    """The graph of read_listings' partitions, and their name.

    A task per listing, the names in each; past _NAMES_IN_EACH_TASK, three
    layers: the listings' frames (tasks of no input, which the scheduler
    spreads over the workers, where tasks that took the names' task as
    input would all be sent where it ran), the names' task and the frames
    with their listing and ordinal, each made where its listing's frame
    is."""
    from dask.highlevelgraph import HighLevelGraph

    names_array = np.array(names, dtype=object)  # a value, not keys, for dask
    read = f"read_listing-{token}"
    if sum(map(len, names)) <= _NAMES_IN_EACH_TASK:
        layer = {(read, ordinal): (_read_addressed, path, ordinal,
                                   names_array, tabsize, errors)
                 for ordinal, path in enumerate(listings)}
        return HighLevelGraph({read: layer}, {read: set()}), read
    dtype_key, name = f"listing-categories-{token}", f"listings-{token}"
    layers = {
        read: {(read, ordinal): (_read_one, path, tabsize, errors)
               for ordinal, path in enumerate(listings)},
        dtype_key: {dtype_key: (_listing_dtype, names_array)},
        name: {(name, ordinal): (_addressed, (read, ordinal), ordinal,
                                 dtype_key)
               for ordinal in range(len(listings))},
    }
    return HighLevelGraph(layers, {read: set(), dtype_key: set(),
                                   name: {read, dtype_key}}), name


def _relative_names(listings):
    """Each listing's path relative to the listings' common folder."""
    common = os.path.commonpath([os.path.dirname(path) for path in listings])
    return [os.path.relpath(path, common) for path in listings]


def _table_paths(listings, out_dir):
    """The table of each listing: its path relative to the listings' common
    folder, with ".table", under out_dir."""
    out_dir = os.path.abspath(os.fsdecode(os.fspath(out_dir)))
    tables = [os.path.join(out_dir, name + ".table")
              for name in _relative_names(listings)]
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


def decode_archive(paths_or_glob, out_dir, *, client=None, tabsize=None,
                   progress=None):
    """Decode every listing of an archive into its table with Dask.

    Computes on the caller's scheduler: `client` when given, otherwise the
    default Client when one is set, otherwise dask's local scheduler.
    Ctrl-C raises KeyboardInterrupt: on a Client the listings not started
    are cancelled (those running end with their listing:
    ``client.run(msgdecode.cancel_all)`` stops them); on the local
    scheduler the listings being decoded in this process's threads are
    stopped as :func:`msgdecode.cancel_all` stops them.

    Parameters
    ----------
    paths_or_glob : str, os.PathLike or iterable of paths
        A glob pattern (matches sorted, no folder loop followed) or the
        listings; a file reached under several names is one listing, named
        by its real path when that is one of them.
    out_dir : str or os.PathLike
        Where the tables go: ``<path relative to the listings' common
        folder>.table``, so that equal names in different folders do not
        collide. Folders are made as needed.
    client : distributed.Client, optional
        The cluster to decode on, the default Client or not.
    tabsize : int, optional
        Tab width, as for :func:`msgdecode.read_listing`.
    progress : bool, optional
        A bar on the standard error stream counting the listings done while
        the scheduler works (tqdm's when it is installed, otherwise a line
        of the module's own). By default shown when the standard error
        stream is a terminal; True shows it on any stream, False never.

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
        When a table path would be one of the listings, nothing matches, or
        `tabsize` is negative.
    OverflowError
        When `tabsize` is 2**31 or more.
    TypeError
        When `progress` is not True, False or None.

    Examples
    --------
    >>> summary = msgdecode.dask.decode_archive("archive/**/*.txt", "tables")
    >>> summary[summary.status != 0][["listing", "line", "diagnostic"]]
    >>> msgdecode.dask.decode_archive("archive/**/*.txt", "tables",
    ...                               client=client, progress=True)
    decode_archive: 100%|██████████| 3/3 [00:01<00:00,  2.9listing/s]
    """
    tabsize = msgdecode._tabsize(tabsize)
    _progress.wanted(progress, sys.stderr)  # refused before any work
    listings = _listing_paths(paths_or_glob)
    if not listings:
        raise ValueError(f"no listing matches {paths_or_glob!r}")
    tables = _table_paths(listings, out_dir)
    if client is None:
        client = _default_client()
    bar = _progress.open_bar(progress, total=len(listings),
                             description="decode_archive")
    try:
        if client is not None:
            rows = _decode_on_client(client, listings, tables, tabsize, bar)
        else:
            rows = _decode_locally(listings, tables, tabsize, bar)
    finally:
        bar.close()
    return pd.DataFrame(list(rows), columns=_SUMMARY_COLUMNS)


def _default_client():
    """The distributed Client that dask.compute uses now (the default one,
    unless dask's configuration names a local scheduler), or None."""
    import dask.base

    scheduler = dask.base.get_scheduler()
    owner = getattr(scheduler, "__self__", None)
    try:
        from distributed import Client
    except ImportError:
        return None
    return owner if isinstance(owner, Client) else None


def _decode_on_client(client, listings, tables, tabsize, bar):
    """The summary rows of the listings decoded on a Client's workers, the
    bar moved as each one is done."""
    from distributed import as_completed

    futures = client.map(_decode_one, listings, tables,
                         [tabsize] * len(listings), pure=False)
    try:
        for _ in as_completed(futures, loop=client.loop):
            bar.update()
        return client.gather(futures)
    except BaseException:
        # Ctrl-C or a failure: no listing is started after the call.
        client.cancel(futures)
        raise


def _decode_locally(listings, tables, tabsize, bar):
    """The summary rows of the listings decoded on dask's local scheduler,
    the bar moved as each one is done (the scheduler's callbacks run on
    the calling thread)."""
    import dask
    from dask.callbacks import Callback

    tasks = [dask.delayed(_decode_one, pure=False)(listing, table, tabsize)
             for listing, table in zip(listings, tables)]
    keys = {task.key for task in tasks}

    def done(key, result, dsk, state, worker):
        if key in keys:
            bar.update()

    try:
        with Callback(posttask=done):
            return dask.compute(*tasks)
    except KeyboardInterrupt:
        # The scheduler's threads would go on decoding (and the interpreter
        # wait for them at its exit): they stop within 100 ms.
        _core.cancel_all()
        raise
