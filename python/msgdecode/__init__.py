"""Decoded listings of remote measuring platforms as pandas DataFrames.

msgdecode reads a text listing, finds every five-line message block, decodes
its sixteen sensor words and writes a table of 186-column lines. This module
gives the same decoding to Python through the C++ library of msgdecode:

- :func:`read_listing` decodes a listing into a DataFrame, one row per
  message;
- :func:`read_table` reads a decoded table back into the same columns;
- :func:`write_table` writes a frame in the table's format, byte for byte
  the program's;
- :func:`decode` does what the program does: listing in, table out;
- :func:`explain` gives the report of ``msgdecode-explain --json``;
- :func:`explain_frame` gives that report as a DataFrame, one row per line
  it speaks of;
- :func:`plot` draws decoded values over time (matplotlib);
- :mod:`msgdecode.dask` decodes archives of listings on a Dask cluster.

Failures raise :class:`DecodeError` for the program's own stops (its
diagnostics) and the OSError subclass of the system's error number for
failures of the operating system (FileNotFoundError, IsADirectoryError,
PermissionError, ...), whose message is the system's own wording
(``os.strerror``); each carries ``.diagnostic``, the program's text, and
``.status``, its exit status.

Every call can be stopped, whatever it reads (a FIFO that stays idle, a
device, a file without a single message): Ctrl-C raises KeyboardInterrupt
in a call of the main thread within 100 ms, and :func:`cancel_all` stops
the calls of every thread, which raise :class:`Cancelled`.

Examples
--------
>>> import msgdecode
>>> frame = msgdecode.read_listing("examples/listing.txt")
>>> len(frame)
12
>>> frame[["header_identifier", "value1"]].head(2)
   header_identifier       value1
0             123456   415.299988
1             200417  8191.000000
"""

import collections
import contextlib
import json
import os
import threading

import numpy as np
import pandas as pd

from . import _core, _reader
from ._errors import Cancelled, DecodeError
from ._reader import ChunkReader
from ._version import __version__

__all__ = [
    "Cancelled",
    "ChunkReader",
    "DecodeError",
    "cancel_all",
    "decode",
    "explain",
    "explain_frame",
    "plot",
    "read_listing",
    "read_table",
    "write_table",
    "COLUMNS",
]

_DATE_COLUMNS = ["year"] + [f"date{field}" for field in range(2, 8)]
_INT_COLUMNS = _DATE_COLUMNS + ["header_identifier"]
_VALUE_COLUMNS = [f"value{value}" for value in range(1, 17)]

#: The columns of every decoded frame, in order.
COLUMNS = ["line"] + _INT_COLUMNS + _VALUE_COLUMNS + ["time"]

# Listings being read by this process, by file identity (st_dev, st_ino):
# write_table and decode refuse to write over one.
_reading = collections.Counter()
_reading_lock = threading.Lock()


def _path(path, name="path"):
    """The bytes of a file name given as str, bytes or os.PathLike."""
    try:
        raw = os.fsencode(os.fspath(path))
    except TypeError:
        raise TypeError(f"{name} must be a str, bytes or os.PathLike object, "
                        f"not {type(path).__name__}") from None
    # The system's calls end a name at its first NUL: refused, as Python's
    # own file functions refuse it, rather than opening another file.
    if b"\0" in raw:
        raise ValueError(f"{name} holds a NUL character")
    return raw


# The library's counts are C ints: 2**31 and more do not fit.
_INT_MAX = 2**31 - 1


def _count(value, name):
    """`value`, an int from 0 to 2**31 - 1, for the argument `name`."""
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    if value < 0:
        raise ValueError(f"{name} must be 0 or more, not {value}")
    if value > _INT_MAX:
        raise OverflowError(f"{name} must be at most {_INT_MAX}, not {value}")
    return value


def _tabsize(tabsize):
    if tabsize is None:
        return None
    if not isinstance(tabsize, int) or isinstance(tabsize, bool):
        raise TypeError(f"tabsize must be an int or None, not "
                        f"{type(tabsize).__name__}")
    return _count(tabsize, "tabsize")


def _threads(threads):
    return _count(threads, "threads")


def _filename(path):
    """The name an OSError gives for the caller's `path`: ``os.fspath`` of
    it (a str stays a str, bytes stay bytes, a Path gives its str)."""
    return os.fspath(path)


@contextlib.contextmanager
def _caller_names(*paths):
    """Gives the OSErrors raised in the block the caller's name of the file
    they concern (one of `paths`, as given) as their ``filename``."""
    try:
        yield
    except OSError as error:
        _rename(error, paths)
        raise


def _rename(error, paths):
    """Sets ``error.filename`` to the caller's name among `paths` whose text
    is the error's (the first of `paths` when the error names none)."""
    if not isinstance(error, OSError) or not paths:
        return error
    named = error.filename
    if named is None:
        error.filename = _filename(paths[0])
        return error
    if isinstance(named, bytes):
        named = os.fsdecode(named)
    for path in paths:
        if named == os.fsdecode(_filename(path)):
            error.filename = _filename(path)
            break
    return error


def _identity(stat_result):
    return (stat_result.st_dev, stat_result.st_ino)


@contextlib.contextmanager
def _reading_listing(path):
    """Marks the listing `path` (bytes) as being read while in the block."""
    try:
        key = _identity(os.stat(path))
    except OSError:
        key = None  # the library reports why it cannot be read
    if key is not None:
        with _reading_lock:
            _reading[key] += 1
    try:
        yield
    finally:
        if key is not None:
            with _reading_lock:
                _reading[key] -= 1
                if _reading[key] == 0:
                    del _reading[key]


def _refuse_listing_being_read(stat_result, path):
    with _reading_lock:
        if _identity(stat_result) in _reading:
            raise ValueError(f"{os.fsdecode(path)} is a listing being read: "
                             "it is not overwritten")


def _os_error(error, path):
    """`error`, an OSError of Python's own file calls on the caller's `path`,
    with the attributes of the library's failures: no program run is
    concerned, so both are None."""
    error.filename = _filename(path)
    error.diagnostic = None
    error.status = None
    return error


def _frame(line, ints, values, time, header=None, path=None):
    """A DataFrame over the arrays without copying them: one block for the
    integer columns, one for the values, as the arrays were made."""
    int_columns = _INT_COLUMNS if header is None else _DATE_COLUMNS
    if header is not None:
        ints = ints[: len(_DATE_COLUMNS)]
    parts = [
        pd.DataFrame({"line": line}, copy=False),
        pd.DataFrame(ints.T, columns=int_columns, copy=False),
    ]
    if header is not None:
        parts.append(pd.DataFrame({"header_identifier": header}, copy=False))
    parts += [
        pd.DataFrame(values.T, columns=_VALUE_COLUMNS, copy=False),
        pd.DataFrame({"time": time.view("datetime64[ns]")}, copy=False),
    ]
    frame = pd.concat(parts, axis=1, copy=False)
    if path is not None:
        frame.attrs["path"] = os.fsdecode(path)
    return frame


def read_listing(path_or_buffer, *, tabsize=None, threads=0, decompress=True,
                 nrows=None, usecols=None, chunksize=None):
    """Decode a listing into a DataFrame, one row per decoded message.

    The rows are the lines of the table msgdecode would write for the
    listing, in listing order, with the values before the table's rounding.
    The listing is only read: a missing one is an error, never created.

    Parameters
    ----------
    path_or_buffer : str, bytes, os.PathLike or binary file object
        The listing: a file name, or an object with ``readinto`` or
        ``read`` giving its bytes (``open(path, "rb")``, ``io.BytesIO``, an
        HTTP response, a pipe), read from where it stands and left open.
        One whose ``seekable()`` is true reads as the file would from disk,
        with threads: read ahead on the engine's own thread (one call at a
        time, each taking the GIL), so leave it alone until the reading is
        over. Any other is read on the calling thread, as msgdecode reads a
        pipe: a block whose header line and three lines after it come to
        more than 64 KiB raises OSError, ``Illegal seek``, after the rows
        before it.
    tabsize : int, optional
        Tab width of the listing's lines (0 keeps tabs as characters). By
        default the program's rule: ``TABSIZE`` from the environment when it
        is a non-empty string of digits, otherwise 8.
    threads : int, default 0
        Threads decoding a listing of 2 MiB or more (by name, or a
        seekable file object): 0 the library's
        default (``MSGDECODE_THREADS``, otherwise the usable processors, at
        most 8), 1 one thread, n that many. The frame is the same for every
        value.
    decompress : bool, default True
        A listing whose first bytes are the magic of gzip, xz, zstd or bzip2
        (whatever its name) gives the rows of the text it decompresses to:
        every block whose four lines come to at most
        1 MiB exactly as that text reads from disk. False reads its bytes, as
        msgdecode does (a compressed listing then gives no row). A file
        object is told by its first bytes too.
    nrows : int, optional
        At most this many rows: the reading stops after them, the rest of
        the listing is not decoded (a stop further on is not met).
    usecols : list of str or int, or callable, optional
        The columns to keep, as pandas.read_csv takes them: names of
        :data:`COLUMNS`, or their positions, or a callable given each name
        that returns True for those to keep. The frame holds them in its own
        column order, whatever the order given. A name that is no column
        raises ValueError.
    chunksize : int, optional
        Read in chunks of this many rows: returns a :class:`ChunkReader`,
        an iterator of frames of at most `chunksize` rows each (their index
        continuing from chunk to chunk) and a context manager, which holds
        one chunk's columns at a time whatever the listing's size.

    Returns
    -------
    pandas.DataFrame or ChunkReader
        Columns ``line`` (int64, the block's header line, counted from 1),
        ``year`` and ``date2`` to ``date7`` (int32, the seven date fields),
        ``header_identifier`` (int32, 0 before any header line gave one, as
        the program writes it), ``value1`` to ``value16`` (float32, the
        decoded values) and ``time`` (datetime64[ns]). ``time`` is a reading
        of date fields 1 to 6 as year, month, day, hour, minute and second,
        NaT where they make no valid time: the program itself gives the date
        fields no meaning.

    Raises
    ------
    DecodeError
        When msgdecode stops on the listing (a diagnostic); its ``.frame``
        holds the rows decoded before the stop (with `chunksize`, the chunks
        before it are given first, and ``.frame`` holds the rows of the
        chunk it left unfinished). A compressed listing whose data is
        damaged or cut short stops so too, with code 10077 (``Damaged
        compressed data``).
    FileNotFoundError, IsADirectoryError, PermissionError, OSError
        When the listing cannot be read; ``filename`` is
        ``os.fspath(path_or_buffer)`` (a str stays a str, bytes stay bytes),
        for a file object its ``name`` attribute, None without one.
    Exception
        What a file object's ``read``, ``readinto`` or ``seek`` raised,
        as it raised it (no rows: with `chunksize`, the chunks before it
        are given first). A text file object raises TypeError.
    ValueError, OverflowError
        When `tabsize` or `threads` is negative (ValueError) or 2**31 or
        more (OverflowError), `nrows` is negative or `chunksize` below 1;
        the message names the argument. When `usecols` names a column the
        frame does not have, in pandas' words.
    KeyboardInterrupt
        On Ctrl-C, which stops the read within a few milliseconds (while a
        file object's read waits, as that read stops on Ctrl-C).

    Examples
    --------
    >>> frame = msgdecode.read_listing("examples/listing.txt")
    >>> frame.loc[0, ["line", "year", "header_identifier", "value3"]].tolist()
    [4, 2020, 123456, -417.1]
    >>> frame.groupby("header_identifier").size().loc[31]
    1
    >>> msgdecode.read_listing(b"missing.txt")
    Traceback (most recent call last):
    FileNotFoundError: [Errno 2] No such file or directory: b'missing.txt'
    >>> with open("examples/listing.txt", "rb") as file:
    ...     msgdecode.read_listing(file, nrows=2, usecols=["value1", "line"])
       line       value1
    0     4   415.299988
    1     9  8191.000000
    >>> sum(len(chunk) for chunk in msgdecode.read_listing(
    ...     "examples/listing.txt", chunksize=5))
    12
    """
    if (nrows is not None or usecols is not None or chunksize is not None
            or _reader.is_file_object(path_or_buffer)):
        return _reader.read(path_or_buffer, tabsize=tabsize, threads=threads,
                            decompress=decompress, nrows=nrows,
                            usecols=usecols, chunksize=chunksize)
    path = path_or_buffer
    raw = _path(path)
    tabsize, threads = _tabsize(tabsize), _threads(threads)
    with _reading_listing(raw), _caller_names(path):
        line, ints, values, time, failure, _ = _core.read_listing(
            raw, tabsize, threads, False, bool(decompress))
    frame = _frame(line, ints, values, time, path=raw)
    if failure is not None:
        failure.frame = frame
        raise _rename(failure, (path,))
    return frame


def _read_with_not_decoded(path, *, tabsize=None):
    """read_listing on one thread, with the header lines not decoded:
    (frame, not_decoded frame of line, reason and messages before it), and
    the DecodeError of a stop or None."""
    raw = _path(path)
    tabsize = _tabsize(tabsize)
    with _reading_listing(raw), _caller_names(path):
        line, ints, values, time, failure, skipped = _core.read_listing(
            raw, tabsize, 1, True, True)
    frame = _frame(line, ints, values, time, path=raw)
    not_decoded = pd.DataFrame({
        "line": skipped[0].astype(np.int64),
        "reason": pd.Categorical(skipped[1]),
        "messages_before": skipped[2].astype(np.int64),
    })
    if failure is not None:
        failure.frame = frame
        _rename(failure, (path,))
    return frame, not_decoded, failure


def read_table(path):
    """Read a decoded table back into a DataFrame.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        A table as msgdecode writes it: lines of 186 characters, each ended
        by CR LF (or LF alone).

    Returns
    -------
    pandas.DataFrame
        The columns of :func:`read_listing`, with the values the table
        shows: ``line`` is the table's line number, ``value1`` and
        ``value2`` are whole numbers, the other values have three decimals.
        ``header_identifier`` is a nullable Int32: a field of seven
        asterisks (an identifier that did not fit) reads as missing
        (``pd.NA``); a value field of asterisks (a NaN, an infinity or a
        number too wide for it) reads as NaN.

    Raises
    ------
    ValueError
        When a line is not a table line; the message names it.
    FileNotFoundError, IsADirectoryError, PermissionError, OSError
        When the file cannot be read (``.diagnostic`` and ``.status`` are
        None: no run of the program is concerned; ``filename`` is
        ``os.fspath(path)``).

    Examples
    --------
    >>> table = msgdecode.read_table("examples/decoded.txt")
    >>> table.loc[0, ["year", "header_identifier", "value1", "value3"]].tolist()
    [2020, 123456, 415.0, -417.1]
    """
    raw = _path(path)
    try:
        line, ints, values, time, missing, bad_line = _core.read_table(raw)
    except OSError as error:
        raise _os_error(error, path) from None
    if bad_line:
        raise ValueError(f"{os.fsdecode(raw)}: line {bad_line} is not a line "
                         "of a decoded table (186 characters of its fields)")
    header = pd.arrays.IntegerArray(ints[len(_DATE_COLUMNS)], missing)
    return _frame(line, ints, values, time, header=header, path=raw)


class _ColumnError(ValueError, KeyError):
    """A column write_table needs is missing: a ValueError, and a KeyError
    as it was first raised."""

    __str__ = ValueError.__str__


def _check_columns(frame):
    """Refuses a frame that lacks a column write_table needs or holds one
    of them more than once (pandas then gives a frame for the name)."""
    needed = _INT_COLUMNS + _VALUE_COLUMNS
    counts = collections.Counter(name for name in frame.columns
                                 if name in needed)
    missing = [name for name in needed if counts[name] == 0]
    if missing:
        raise _ColumnError(f"the frame lacks the columns {missing}")
    repeated = [name for name in needed if counts[name] > 1]
    if repeated:
        raise ValueError(f"the frame holds the columns {repeated} more than "
                         "once")


def _float32_column(frame, name):
    """Value column `name` as float32 values: a column of numbers, a missing
    value of a nullable one as NaN."""
    column = frame[name]
    dtype = column.dtype
    if isinstance(dtype, pd.api.extensions.ExtensionDtype):
        numbers = (pd.api.types.is_integer_dtype(dtype)
                   or pd.api.types.is_float_dtype(dtype))
    else:
        numbers = dtype.kind in "iuf"
    if not numbers:
        raise TypeError(f"column {name} must hold numbers, not {dtype}")
    return np.ascontiguousarray(
        column.to_numpy(dtype=np.float32, na_value=np.nan))


def _int32_column(frame, name):
    """Column `name` as int32 values and a missing mask (or None)."""
    column = frame[name]
    mask = None
    if isinstance(column.dtype, pd.api.extensions.ExtensionDtype):
        if not pd.api.types.is_integer_dtype(column.dtype):
            raise TypeError(f"column {name} must hold integers, not "
                            f"{column.dtype}")
        mask = column.isna().to_numpy()
        values = column.to_numpy(dtype=np.int64, na_value=0)
    else:
        values = column.to_numpy()
        if not np.issubdtype(values.dtype, np.integer):
            raise TypeError(f"column {name} must hold integers, not "
                            f"{values.dtype}")
    if values.dtype != np.int32 and len(values) > 0:
        info = np.iinfo(np.int32)
        if values.min() < info.min or values.max() > info.max:
            raise ValueError(f"column {name} holds a number outside int32")
    if mask is not None and name != "header_identifier" and mask.any():
        raise ValueError(f"column {name} holds a missing value")
    return np.ascontiguousarray(values, dtype=np.int32), mask


def cancel_all():
    """Stop every call of msgdecode running now, in any thread.

    Each call that is reading a listing or a table or writing a table when
    this is called (``read_listing``, ``read_table``, ``decode``,
    ``explain``, ``explain_frame``, ``write_table``,
    ``msgdecode.dask``'s work in this process) stops within 100 ms, also
    while it waits for an idle pipe, a FIFO's other end or a device, and
    raises :class:`Cancelled` (KeyboardInterrupt instead when Ctrl-C came
    too), its threads stopped and its files closed. Calls started after
    it are not affected. A signal reaches only the main thread: this is how
    a call running on a thread pool is stopped, from a signal handler of
    the program's own or from any other thread.

    Examples
    --------
    >>> import concurrent.futures, signal
    >>> pool = concurrent.futures.ThreadPoolExecutor()
    >>> future = pool.submit(msgdecode.read_listing, "feed.fifo")
    >>> msgdecode.cancel_all()
    >>> future.exception()
    Cancelled('msgdecode: cancelled')
    """
    _core.cancel_all()


def write_table(frame, path):
    """Write a frame as msgdecode writes its decoded table.

    Every row becomes the program's 186-column line and CR LF, made by the
    library's own table formatter, so that
    ``write_table(read_listing(L), T)`` writes exactly the table msgdecode
    writes for L. The file is created or truncated (an empty frame gives an
    empty file).

    Parameters
    ----------
    frame : pandas.DataFrame
        Columns ``year``, ``date2`` to ``date7``, ``header_identifier``
        (integers; a missing identifier is written as seven asterisks) and
        ``value1`` to ``value16`` (numbers, written from single precision;
        NaN, an infinity or a number too wide for its field is written as
        the field's asterisks, which :func:`read_table` reads as NaN, so
        that ``write_table(read_table(T))`` writes T again); other columns
        are not looked at.
    path : str, bytes or os.PathLike
        The table to write. It may not be a listing this process is
        reading.

    Raises
    ------
    ValueError
        When `path` is a listing being read, a column is missing (the error
        is also a KeyError) or comes more than once (the message names
        them), or a column holds a number outside int32.
    TypeError
        When `frame` is not a DataFrame, an integer column holds other
        numbers, or a value column holds anything but numbers (strings such
        as ``"1.5"`` included).
    FileNotFoundError, IsADirectoryError, PermissionError, OSError
        When the file cannot be written (``.diagnostic`` and ``.status`` are
        None, ``filename`` is ``os.fspath(path)``).

    Examples
    --------
    >>> frame = msgdecode.read_listing("examples/listing.txt")
    >>> msgdecode.write_table(frame[frame.header_identifier == 31], "31.txt")
    >>> open("31.txt", "rb").read()[:30]
    b'2020  4 30 13 40  0  3      31'
    >>> msgdecode.write_table(pd.concat([frame, frame[["value1"]]], axis=1),
    ...                       "t.txt")
    Traceback (most recent call last):
    ValueError: the frame holds the columns ['value1'] more than once
    """
    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"frame must be a pandas.DataFrame, not "
                        f"{type(frame).__name__}")
    raw = _path(path)
    _check_columns(frame)
    ints = []
    header_missing = None
    for name in _INT_COLUMNS:
        values, mask = _int32_column(frame, name)
        ints.append(values)
        if name == "header_identifier" and mask is not None:
            header_missing = np.ascontiguousarray(mask, dtype=np.bool_)
    values = [_float32_column(frame, name) for name in _VALUE_COLUMNS]
    # A listing being read is left as it is: the file the name leads to
    # (links followed, as the open follows them) is compared before the
    # library opens it.
    try:
        _refuse_listing_being_read(os.stat(raw), raw)
    except OSError:
        pass  # no such file yet, or the library says why it cannot be written
    # A device or a pipe is written as it is; a file is cut first.
    try:
        _core.write_table(raw, ints, values, header_missing)
    except OSError as error:
        raise _os_error(error, path) from None


def decode(listing, table, *, tabsize=None, decompress=True):
    """Decode a listing into a table: what the program msgdecode does.

    The only function of the module that creates a file: the table, with
    exactly the program's bytes. Unlike the program, a missing listing is
    an error and is not created.

    Parameters
    ----------
    listing : str, bytes or os.PathLike
        The listing to read.
    table : str, bytes or os.PathLike
        The table to write, by the program's rules: overwritten from its
        first byte and cut at the first block written, left untouched when
        the listing holds no message.
    tabsize : int, optional
        Tab width, as for :func:`read_listing`.
    decompress : bool, default True
        As for :func:`read_listing`: a gzip, xz, zstd or bzip2 listing gives
        the table of its text (damaged data a DecodeError, code 10077, after
        the lines before it); False reads its bytes, as msgdecode does.

    Raises
    ------
    DecodeError
        When msgdecode stops: ``.diagnostic`` is exactly what it writes to
        the standard error stream, ``.status`` 255, ``.code`` and ``.line``
        tell which stop and where; the table holds what the program leaves
        (every line decoded before the stop).
    FileNotFoundError, IsADirectoryError, PermissionError, OSError
        When a file cannot be opened, read or written (with
        ``.diagnostic`` and ``.status``); ``filename`` is ``os.fspath`` of
        the `listing` or `table` argument that names the failing file.
    ValueError
        When `table` is a listing this process is reading, or `tabsize` is
        negative.
    OverflowError
        When `tabsize` is 2**31 or more.

    Examples
    --------
    >>> msgdecode.decode("examples/listing.txt", "decoded.txt")
    >>> open("decoded.txt", "rb").read() == open("examples/decoded.txt", "rb").read()
    True
    """
    listing_raw = _path(listing, "listing")
    table_raw = _path(table, "table")
    tabsize = _tabsize(tabsize)
    try:
        _refuse_listing_being_read(os.stat(table_raw), table_raw)
    except OSError:
        pass  # no such file yet, or the library says why it cannot be written
    with _reading_listing(listing_raw), _caller_names(listing, table):
        _core.decode(listing_raw, table_raw, tabsize, 0, bool(decompress))


def explain(path, *, all=False, tabsize=None, decompress=True):
    """The report of ``msgdecode-explain --json`` for a listing.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The listing. It is only read.
    all : bool, default False
        Also give every decoded message, as ``--all`` does.
    tabsize : int, optional
        Tab width, as for :func:`read_listing`.
    decompress : bool, default True
        As for :func:`read_listing`: a gzip, xz, zstd or bzip2 listing is
        explained as its text. False explains its bytes, exactly as
        ``msgdecode-explain --json`` does, with its ``"compressed"`` record
        (``{"type": "compressed", "kind": "gzip", ...}``) first.

    Returns
    -------
    list of dict
        One dict per JSON line of the report, with the same keys and values:
        ``{"type": "not_decoded", "line": 20, "reason": "year", ...}``, a
        ``"stop"`` object where msgdecode would stop, and the ``"summary"``
        last.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError
        When the listing cannot be read; ``filename`` is ``os.fspath(path)``.
    ValueError, OverflowError
        When `tabsize` is negative (ValueError) or 2**31 or more
        (OverflowError).

    Examples
    --------
    >>> report = msgdecode.explain("examples/listing.txt")
    >>> [entry["reason"] for entry in report if entry["type"] == "not_decoded"]
    ['year', 'lead_in', 'consumed']
    >>> report[-1]["messages_decoded"]
    12
    """
    raw = _path(path)
    tabsize = _tabsize(tabsize)
    with _reading_listing(raw), _caller_names(path):
        text = _core.explain_json(raw, bool(all), tabsize, bool(decompress))
    return [json.loads(line) for line in text.splitlines()]


#: The columns of :func:`explain_frame`, in order.
_EXPLAIN_COLUMNS = (["type", "line", "reason", "at_line", "first_column",
                     "last_column", "found", "block", "block_line",
                     "block_lines", "last_line", "header_identifier"]
                    + _DATE_COLUMNS + ["text"])


def explain_frame(path, *, all=False, tabsize=None, decompress=True):
    """The report of ``msgdecode-explain --json`` as a DataFrame.

    One row per record of the report that is about a line, in the report's
    order: each header line not decoded, with ``all`` each decoded
    message, and last, where msgdecode would stop, the line where it
    stops. Every value is the report's own, from the same account as
    :func:`explain`, the columns filled in C++ with no dict per record; the
    rest of the report is in ``frame.attrs``.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The listing. It is only read.
    all : bool, default False
        Also give a row for every decoded message, as ``--all`` does.
    tabsize : int, optional
        Tab width, as for :func:`read_listing`.
    decompress : bool, default True
        As for :func:`explain`: a gzip, xz, zstd or bzip2 listing is
        explained as its text; False explains its bytes, the report's
        ``"compressed"`` record then in ``frame.attrs["compressed"]``.

    Returns
    -------
    pandas.DataFrame
        The JSON records' fields as columns, ``<NA>`` where a row's record
        has no such field:

        ``type`` (category: ``not_decoded``, ``decoded``, ``stop``),
        ``line`` (int64: the header line; the stop's line, 0 when no line
        is concerned), ``reason`` (category of the six reasons,
        ``lead_in``, ``year``, ``end``, ``consumed``, ``identifier``,
        ``stop``; NaN for the other rows), ``at_line`` (Int64: the line that
        failed for ``lead_in`` and ``year``, the listing's last line for
        ``end``, the line where msgdecode stops for ``stop``),
        ``first_column`` and ``last_column`` (Int32: the columns that
        decided ``lead_in`` and ``year``, those of the stop's field, 0 when
        none), ``found`` (string: what those columns of a ``lead_in`` or
        ``year`` line hold, each byte one character), ``block`` (Int64: the
        header line of the block that took a ``consumed`` or
        ``identifier`` line), ``block_line`` (Int32: which line of that
        block a ``consumed`` line became, 2 to 5), ``block_lines`` (Int32:
        how many of the block's five lines the listing holds, ``end``),
        ``last_line`` (Int64), ``header_identifier``, ``year`` and
        ``date2`` to ``date7`` (Int32) of a decoded message, and ``text``
        (string: the report's words for the row; none for a decoded
        message).

        ``frame.attrs`` holds the report's other records as :func:`explain`
        gives them: ``"summary"`` (lines read, messages decoded, the counts
        by reason, exit status), ``"stop"`` (line, columns,
        ``end_of_listing``, message, diagnostic and text; None when
        msgdecode would not stop), ``"compressed"`` (None but for a
        compressed listing read with ``decompress=False``), and ``"path"``.

    Raises
    ------
    FileNotFoundError, IsADirectoryError, PermissionError, OSError
        When the listing cannot be read; ``filename`` is ``os.fspath(path)``.
    ValueError, OverflowError
        When `tabsize` is negative (ValueError) or 2**31 or more
        (OverflowError).

    Examples
    --------
    >>> frame = msgdecode.explain_frame("examples/listing.txt")
    >>> frame[["line", "reason", "at_line", "block"]]
       line    reason  at_line  block
    0    20      year       21   <NA>
    1    30   lead_in       31   <NA>
    2    31  consumed     <NA>     30
    >>> frame.loc[frame.reason == "year", "text"].tolist()
    ['the year in line 21 does not begin with 20 (columns 7-8 hold "19")']
    >>> frame.attrs["summary"]["reasons"]["consumed"]
    1
    """
    raw = _path(path)
    tabsize = _tabsize(tabsize)
    with _reading_listing(raw), _caller_names(path):
        columns, masks, types, reasons, summary, stop, compressed = (
            _core.explain_frame(raw, bool(all), tabsize, bool(decompress)))
    data = {
        "type": pd.Categorical.from_codes(columns["type"], categories=types),
        "line": columns["line"],
        "reason": pd.Categorical.from_codes(columns["reason"],
                                            categories=reasons),
    }
    for name in _EXPLAIN_COLUMNS[3:]:
        if name in ("found", "text"):
            data[name] = pd.arrays.StringArray(columns[name])
        elif name in masks:
            data[name] = pd.arrays.IntegerArray(columns[name], masks[name])
    # The date fields lack where the header identifier does; each column
    # its own mask, as a write into one changes its mask in place.
    decoded_missing = masks["header_identifier"]
    for name, values in zip(_DATE_COLUMNS, columns["date"]):
        data[name] = pd.arrays.IntegerArray(values, decoded_missing.copy())
    frame = pd.DataFrame({name: data[name] for name in _EXPLAIN_COLUMNS},
                         copy=False)
    lines_read, messages_decoded, counts, exit_status = summary
    frame.attrs["summary"] = {
        "type": "summary", "lines_read": lines_read,
        "messages_decoded": messages_decoded,
        "header_lines_not_decoded": sum(counts),
        "reasons": dict(zip(reasons, counts)), "exit_status": exit_status,
    }
    frame.attrs["stop"] = None
    if stop is not None:
        line, first, last, end_of_listing, message, diagnostic, text = stop
        frame.attrs["stop"] = {
            "type": "stop", "line": line, "first_column": first,
            "last_column": last, "end_of_listing": end_of_listing,
            "message": message.decode("latin-1"),
            "diagnostic": diagnostic.decode("latin-1"), "text": text,
        }
    frame.attrs["compressed"] = None
    if compressed is not None:
        frame.attrs["compressed"] = {"type": "compressed",
                                     "kind": compressed[0],
                                     "text": compressed[1]}
    frame.attrs["path"] = os.fsdecode(raw)
    return frame


def plot(frame, *, identifiers=None, values=None, ax=None):
    """Draw decoded values over time, one line per header identifier.

    Parameters
    ----------
    frame : pandas.DataFrame
        A frame of :func:`read_listing` or :func:`read_table`. Rows whose
        ``time`` is NaT are left out.
    identifiers : list of int, optional
        The header identifiers to draw; by default the ten that have the
        most messages (a listing may hold thousands).
    values : list of int, optional
        The decoded values to draw, numbered 1 to 16; by default value 1.
    ax : matplotlib.axes.Axes, optional
        Where to draw; by default a new figure of 12 by 8 inches, laid out
        to hold the legend.

    Returns
    -------
    matplotlib.axes.Axes

    Notes
    -----
    One line per identifier and value, each with its own colour, line style
    and marker: the colour changes from line to line (ten colours), the
    style and marker every ten lines, so that the first 40 lines differ in
    colour or line style and the first 200 in colour, style or marker. The
    legend stands outside the axes, on their right: one column up to 25
    lines, two up to 50; beyond, the first 49 and a last entry that says
    how many more lines are drawn. On axes of your own, give the figure
    room on the right or save it with ``bbox_inches="tight"``.

    Examples
    --------
    >>> frame = msgdecode.read_listing("examples/listing.txt")
    >>> ax = msgdecode.plot(frame, values=[1, 3])
    >>> ax.figure.savefig("values.png")
    """
    from . import _plot

    return _plot.plot(frame, identifiers=identifiers, values=values, ax=ax)
