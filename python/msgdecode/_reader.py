"""read_listing's reading habits: listings from binary file objects, nrows,
usecols and chunked reading (ChunkReader), as pandas' readers have them."""

import contextlib
import io
import os

__all__ = ["ChunkReader", "read"]


def _is_file_object(source):
    """Whether `source` is read as a binary file object: anything with
    readinto or read that is no file name."""
    if isinstance(source, (str, bytes, os.PathLike)):
        return False
    return hasattr(source, "readinto") or hasattr(source, "read")


def is_file_object(source):
    """Whether read_listing reads `source` as a file object; a TypeError
    for anything that is neither that nor a file name."""
    if _is_file_object(source):
        return True
    if not isinstance(source, (str, bytes, os.PathLike)):
        raise TypeError("path_or_buffer must be a str, bytes, os.PathLike or "
                        "binary file object, not "
                        f"{type(source).__name__}")
    return False


def _rows(value, name):
    """`value` for nrows or chunksize: None, or an int from 0 on."""
    if value is None:
        return None
    if not isinstance(value, int) or isinstance(value, bool):
        raise TypeError(f"{name} must be an int or None, not "
                        f"{type(value).__name__}")
    if value < 0:
        raise ValueError(f"{name} must be 0 or more, not {value}")
    return value


def _chunksize(value):
    value = _rows(value, "chunksize")
    if value == 0:
        raise ValueError("chunksize must be 1 or more, not 0")
    return value


def _usecols(usecols):
    """The columns `usecols` selects, in the frame's own order (as
    pandas.read_csv gives them): None for all; a list of names or of
    positions (not both), or a callable given each name."""
    from . import COLUMNS

    if usecols is None:
        return None
    if callable(usecols):
        return [name for name in COLUMNS if usecols(name)]
    if isinstance(usecols, (str, bytes)) or not hasattr(usecols, "__iter__"):
        raise ValueError("'usecols' must either be list-like of all strings, "
                         "all integers or a callable.")
    wanted = list(usecols)
    if all(isinstance(name, str) for name in wanted):
        missing = [name for name in wanted if name not in COLUMNS]
        chosen = set(wanted)
    elif all(isinstance(position, int) and not isinstance(position, bool)
             for position in wanted):
        missing = [position for position in wanted
                   if not 0 <= position < len(COLUMNS)]
        chosen = {COLUMNS[position] for position in wanted
                  if 0 <= position < len(COLUMNS)}
    else:
        raise ValueError("'usecols' must either be list-like of all strings, "
                         "all integers or a callable.")
    if missing:
        # pandas' own words for names a file does not have.
        raise ValueError("Usecols do not match columns, columns expected but "
                         f"not found: {missing}")
    return [name for name in COLUMNS if name in chosen]


class _Source:
    """The listing as the caller gave it: its name for the library and for
    errors, whether it is a file object."""

    def __init__(self, path_or_buffer):
        from . import _path

        self.given = path_or_buffer
        self.file_object = _is_file_object(path_or_buffer)
        if self.file_object:
            if isinstance(path_or_buffer, io.TextIOBase):
                raise TypeError("read_listing needs a binary file object "
                                "(open(path, 'rb')), not a text one")
            self.raw = None
            # The name an OSError gives: the object's own, when it has one.
            self.filename = getattr(path_or_buffer, "name", None)
        else:
            self.raw = _path(path_or_buffer, "path_or_buffer")
            self.filename = None

    def names(self):
        """The context in which the library's OSErrors name the caller's
        file: its name as given, or the object's name (None without one)."""
        from . import _caller_names

        if self.file_object:
            return _ObjectNames(self.filename)
        return _caller_names(self.given)

    def marked(self):
        """The context in which a listing by name is marked as being read
        (write_table and decode refuse to write over it)."""
        from . import _reading_listing

        if self.file_object:
            return contextlib.nullcontext()
        return _reading_listing(self.raw)

    def name_error(self, error):
        """`error`, a failure of the library, naming the caller's file."""
        from . import _rename

        if self.file_object:
            if isinstance(error, OSError):
                error.filename = self.filename
            return error
        return _rename(error, (self.given,))

    def open(self, tabsize, threads, decompress, nrows):
        from . import _core

        source = self.given if self.file_object else self.raw
        with self.names():
            return _core.ChunkedListing(source, tabsize, threads, decompress,
                                        -1 if nrows is None else nrows)


class _ObjectNames:
    """Gives the OSErrors of a file object's reading the object's name
    (None when it has none) as their filename."""

    def __init__(self, filename):
        self.filename = filename

    def __enter__(self):
        return self

    def __exit__(self, kind, error, traceback):
        if isinstance(error, OSError) and hasattr(error, "diagnostic"):
            error.filename = self.filename
        return False


def _frame(source, columns, usecols, start):
    """The frame of the columns of a read (line, ints, values, time), its
    index from `start` on."""
    import pandas as pd

    from . import _frame as frame_of

    line, ints, values, time = columns
    frame = frame_of(line, ints, values, time, path=source.raw)
    if usecols is not None:
        attrs = frame.attrs
        frame = frame[usecols]
        frame.attrs = attrs
    if start:
        frame.index = pd.RangeIndex(start, start + len(frame))
    return frame


def read(path_or_buffer, *, tabsize, threads, decompress, nrows, usecols,
         chunksize):
    """read_listing with any of its options (see its docstring)."""
    from . import _tabsize, _threads

    source = _Source(path_or_buffer)
    tabsize, threads = _tabsize(tabsize), _threads(threads)
    nrows = _rows(nrows, "nrows")
    chunksize = _chunksize(chunksize)
    columns = _usecols(usecols)
    if chunksize is not None:
        return ChunkReader(source, columns, chunksize, tabsize, threads,
                           bool(decompress), nrows)
    with source.marked():
        listing = source.open(tabsize, threads, bool(decompress), nrows)
        with source.names():
            *arrays, failure, _ = listing.next(0)
    frame = _frame(source, arrays, columns, 0)
    if failure is not None:
        failure.frame = frame
        raise source.name_error(failure)
    return frame


class ChunkReader:
    """The frames of a listing read in chunks: what ``read_listing(...,
    chunksize=N)`` returns.

    An iterator of DataFrames of at most `chunksize` rows each (the last may
    have fewer), in listing order, their index continuing from chunk to
    chunk as pandas' chunked readers number their rows. A context manager
    too: leaving the ``with`` block closes it. Only one chunk's columns are
    held at a time, whatever the listing's size.

    Where msgdecode stops, the chunks before the stop are given, and then
    :class:`DecodeError` is raised, its ``.frame`` holding the rows of the
    chunk the stop left unfinished (numbered as that chunk would have
    been); the iteration ends there.

    Examples
    --------
    >>> with msgdecode.read_listing("examples/listing.txt",
    ...                             chunksize=5) as reader:
    ...     for chunk in reader:
    ...         print(chunk.index.start, len(chunk))
    0 5
    5 5
    10 2
    """

    def __init__(self, source, usecols, chunksize, tabsize, threads,
                 decompress, nrows):
        self._listing = None
        self._marked = contextlib.ExitStack()
        self._source = source
        self._usecols = usecols
        self.chunksize = chunksize
        self._rows = 0
        # A listing by name is marked as being read until the reader is
        # closed.
        with contextlib.ExitStack() as opening:
            opening.enter_context(source.marked())
            self._listing = source.open(tabsize, threads, decompress, nrows)
            self._marked = opening.pop_all()

    def __iter__(self):
        return self

    def __next__(self):
        chunk = self.get_chunk()
        if chunk is None:
            raise StopIteration
        return chunk

    def get_chunk(self, size=None):
        """The next chunk: at most `size` rows (default: chunksize), None
        after the last one has been given.

        Raises DecodeError at a stop (``.frame``: the rows of this chunk
        before it), and what the file object's read raised (the rows of
        this chunk before it dropped).
        """
        size = self.chunksize if size is None else _chunksize(size)
        if self._listing is None or self._listing.over:
            self.close()
            return None
        try:
            with self._source.names():
                *arrays, failure, over = self._listing.next(size)
        except BaseException:
            self.close()
            raise
        if over:
            self.close()
        rows = len(arrays[0])
        if rows == 0 and failure is None:
            return None
        frame = _frame(self._source, arrays, self._usecols, self._rows)
        self._rows += rows
        if failure is not None:
            failure.frame = frame
            raise self._source.name_error(failure)
        return frame

    def close(self):
        """Ends the reading and closes the listing (a file object given to
        read_listing is left open). Every later chunk is None."""
        listing, self._listing = self._listing, None
        if listing is not None:
            listing.close()
        self._marked.close()

    def __enter__(self):
        return self

    def __exit__(self, kind, error, traceback):
        self.close()
        return False

    def __del__(self):
        # A reader dropped half-way gives back its listing and threads.
        try:
            self.close()
        except Exception:
            pass
