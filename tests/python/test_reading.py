"""read_listing's reading habits: binary file objects (seekable ones read as
from disk, others as a pipe), nrows, usecols and chunked reading."""

import concurrent.futures
import errno
import gzip
import io
import os
import signal
import subprocess
import threading
import time

import pandas as pd
import pytest

import msgdecode

from conftest import GOOD_BLOCK, entries, program, run_msgdecode, settles_at
from test_memory import run_child, write_standard


class ReadOnly:
    """A pipe-like object: read alone, no seek, no readinto."""

    def __init__(self, data):
        self._data = io.BytesIO(data)
        self.reads = 0

    def read(self, size=-1):
        self.reads += 1
        return self._data.read(size)


class ReadIntoOnly:
    """A raw-like object with readinto alone, giving at most 1000 bytes a
    call."""

    def __init__(self, data):
        self._data = io.BytesIO(data)

    def readinto(self, buffer):
        return self._data.readinto(memoryview(buffer)[:1000])


class Unseekable(io.BytesIO):
    """A BytesIO that says it cannot seek: it reads as a pipe."""

    def seekable(self):
        return False


def opened_file(path, data):
    return open(path, "rb")


# The ways a listing's bytes are handed over, with whether each reads as
# from disk (seekable) or as a pipe.
OBJECTS = [
    ("open-rb", opened_file, True),
    ("bytesio", lambda path, data: io.BytesIO(data), True),
    ("read-only", lambda path, data: ReadOnly(data), False),
    ("readinto-only", lambda path, data: ReadIntoOnly(data), False),
    ("unseekable-bytesio", lambda path, data: Unseekable(data), False),
]
OBJECT_IDS = [name for name, _, _ in OBJECTS]


@pytest.mark.parametrize("name,make,seekable", OBJECTS, ids=OBJECT_IDS)
@pytest.mark.parametrize("listing", ["example", "varied", "empty", "none"])
def test_file_object_reads_as_the_path(listings, listing, name, make,
                                       seekable):
    path = listings[listing]
    expected = msgdecode.read_listing(path)
    source = make(path, path.read_bytes())
    frame = msgdecode.read_listing(source)
    pd.testing.assert_frame_equal(frame, expected)
    assert "path" not in frame.attrs
    # The caller's object is left open.
    assert not getattr(source, "closed", False)
    if isinstance(source, io.IOBase):
        source.close()


@pytest.mark.parametrize("name,make,seekable", OBJECTS, ids=OBJECT_IDS)
def test_file_object_stop_is_the_paths(listings, name, make, seekable):
    path = listings["stops"]
    with pytest.raises(msgdecode.DecodeError) as by_name:
        msgdecode.read_listing(path)
    source = make(path, path.read_bytes())
    with pytest.raises(msgdecode.DecodeError) as by_object:
        msgdecode.read_listing(source)
    for attribute in ("diagnostic", "status", "code", "line"):
        assert getattr(by_object.value, attribute) == \
            getattr(by_name.value, attribute)
    pd.testing.assert_frame_equal(by_object.value.frame, by_name.value.frame)
    if isinstance(source, io.IOBase):
        source.close()


def test_object_is_read_from_where_it_stands(listings):
    data = listings["example"].read_bytes()
    source = io.BytesIO(b"01463 1\n" * 5000 + data)
    source.seek(8 * 5000)
    pd.testing.assert_frame_equal(msgdecode.read_listing(source),
                                  msgdecode.read_listing(listings["example"]))


@pytest.mark.parametrize("compress", [gzip.compress, None],
                         ids=["gzip-module", "build-time"])
@pytest.mark.parametrize("wrapper", [io.BytesIO, ReadOnly, ReadIntoOnly],
                         ids=["bytesio", "read-only", "readinto-only"])
def test_compressed_object_reads_as_its_text(listings, compress, wrapper):
    if compress is None:
        folder = os.environ.get("MSGDECODE_COMPRESSED_DIR")
        if not folder:
            pytest.skip("MSGDECODE_COMPRESSED_DIR is not set")
        text = os.path.join(folder, "wide.txt")
        data = open(text + ".gz", "rb").read()
    else:
        text = listings["varied"]
        data = compress(text.read_bytes())
    expected = msgdecode.read_listing(text)
    assert len(expected) > 10
    pd.testing.assert_frame_equal(msgdecode.read_listing(wrapper(data)),
                                  expected)
    # decompress=False reads the bytes as msgdecode does: no message.
    assert len(msgdecode.read_listing(wrapper(data), decompress=False)) == 0


def long_block_listing():
    """Three blocks, one whose header line and three lines after it come to
    more than the 64 KiB a pipe keeps (a comment after column 78 of its
    date line), then three more."""
    lines = GOOD_BLOCK.splitlines(keepends=True)
    long_block = (lines[0] + lines[1].rstrip("\n") + " " + "z" * 70000 + "\n"
                  + "".join(lines[2:]))
    return (GOOD_BLOCK * 3 + long_block + GOOD_BLOCK * 3).encode()


@pytest.mark.parametrize("name,make,seekable", OBJECTS, ids=OBJECT_IDS)
def test_long_block_seeks_back_or_stops_as_a_pipe(tmp_path, name, make,
                                                  seekable):
    data = long_block_listing()
    path = tmp_path / "long.txt"
    path.write_bytes(data)
    disk = msgdecode.read_listing(path)
    assert len(disk) == 7
    source = make(path, data)
    if seekable:
        pd.testing.assert_frame_equal(msgdecode.read_listing(source), disk)
        source.close()
        return
    # The program itself, its listing through a pipe.
    piped = subprocess.run([program("MSGDECODE_BINARY"), "/dev/stdin",
                            tmp_path / "piped.table"], input=data,
                           capture_output=True, check=False)
    assert piped.returncode == 255
    with pytest.raises(OSError) as raised:
        msgdecode.read_listing(source)
    error = raised.value
    assert error.errno == errno.ESPIPE
    assert error.diagnostic == piped.stderr.decode()
    assert error.diagnostic.endswith("? BACKSPACE(UNIT=1,...\n")
    assert error.filename is None
    table = (tmp_path / "piped.table").read_bytes()
    assert len(error.frame) * 188 == len(table) == 3 * 188
    pd.testing.assert_frame_equal(error.frame, disk.iloc[:3])


def test_error_of_a_file_object_names_it(tmp_path):
    path = tmp_path / "long.txt"
    path.write_bytes(long_block_listing())

    class NamedPipe(ReadOnly):
        name = "feed.fifo"

    with pytest.raises(OSError) as raised:
        msgdecode.read_listing(NamedPipe(path.read_bytes()))
    assert raised.value.filename == "feed.fifo"


def test_text_file_object_is_refused(listings):
    with open(listings["example"]) as text:
        with pytest.raises(TypeError, match="binary"):
            msgdecode.read_listing(text)


@pytest.mark.parametrize("source", [42, None, ["examples/listing.txt"]])
def test_neither_name_nor_file_object_is_refused(source):
    with pytest.raises(TypeError, match="path_or_buffer must be a str, "
                       "bytes, os.PathLike or binary file object"):
        msgdecode.read_listing(source)


class Failing(io.RawIOBase):
    """Gives the listing's bytes 4096 at a time, then raises `error` (from
    read, readinto or seek, as `where` says) once `after` bytes are read."""

    def __init__(self, data, error, where, after=0):
        self._data = io.BytesIO(data)
        self._error = error
        self._where = where
        self._after = after

    def readable(self):
        return True

    def seekable(self):
        return self._where == "seek"

    def seek(self, offset, whence=0):
        if self._where == "seek" and self._data.tell() > 0:
            raise self._error
        return self._data.seek(offset, whence)

    def tell(self):
        return self._data.tell()

    def readinto(self, buffer):
        if self._where == "readinto" and self._data.tell() >= self._after:
            raise self._error
        return self._data.readinto(memoryview(buffer)[:4096])


class FailingRead:
    """read alone, raising `error` once `after` bytes are read."""

    def __init__(self, data, error, after=0):
        self._data = io.BytesIO(data)
        self._error = error
        self._after = after

    def read(self, size):
        if self._data.tell() >= self._after:
            raise self._error
        return self._data.read(min(size, 4096))


# Objects whose reading raises: at the first read or after some blocks, in
# readinto, read or the seek back over a long block.
FAILURES = [
    ("readinto-at-once", lambda data, error: Failing(data, error, "readinto")),
    ("readinto-later",
     lambda data, error: Failing(data, error, "readinto", 30000)),
    ("read-at-once", lambda data, error: FailingRead(data, error)),
    ("read-later", lambda data, error: FailingRead(data, error, 30000)),
    ("seek", lambda data, error: Failing(data, error, "seek")),
]


@pytest.mark.parametrize("error", [RuntimeError("lost the connection"),
                                   ConnectionResetError(104, "reset"),
                                   KeyboardInterrupt()],
                         ids=["runtime", "oserror", "interrupt"])
@pytest.mark.parametrize("name,make", FAILURES,
                         ids=[name for name, _ in FAILURES])
def test_exception_of_the_object_propagates_as_raised(listings, name, make,
                                                      error):
    data = (long_block_listing() if name == "seek"
            else listings["varied"].read_bytes())
    # The seek back is one thread's: with threads the engine's ring still
    # holds the long block's bytes, and the object is never sought.
    threads = 1 if name == "seek" else 0
    with pytest.raises(type(error)) as raised:
        msgdecode.read_listing(make(data, error), threads=threads)
    assert raised.value is error
    # Chunked, the chunks before it are given first.
    chunks = []
    with pytest.raises(type(error)) as raised:
        for chunk in msgdecode.read_listing(make(data, error), chunksize=2,
                                            threads=threads):
            chunks.append(chunk)
    assert raised.value is error
    if name.endswith("later"):
        assert chunks
    if chunks:
        whole = msgdecode.read_listing(io.BytesIO(data))
        pd.testing.assert_frame_equal(pd.concat(chunks),
                                      whole.iloc[:2 * len(chunks)])


class Watched(io.RawIOBase):
    """A seekable object over `data` that notes the thread of each
    readinto, which gives at most 5000 bytes, and raises `error` once
    `after` bytes are read (never when None)."""

    def __init__(self, data, error=None, after=None):
        self._data = io.BytesIO(data)
        self._error = error
        self._after = after
        self.threads = set()
        self.busy = False
        self.overlapped = False

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        return self._data.seek(offset, whence)

    def tell(self):
        return self._data.tell()

    def readinto(self, buffer):
        self.overlapped = self.overlapped or self.busy
        self.busy = True
        try:
            self.threads.add(threading.get_ident())
            if self._after is not None and self._data.tell() >= self._after:
                raise self._error
            time.sleep(0)  # lets another thread in, should one be reading
            return self._data.readinto(memoryview(buffer)[:5000])
        finally:
            self.busy = False


@pytest.fixture(scope="module")
def large_listing(tmp_path_factory):
    """20,000 standard blocks, 6.6 MB: past the threads' 2 MiB."""
    path = tmp_path_factory.mktemp("large") / "large.txt"
    with open(path, "wb") as file:
        write_standard(file, 20000)
    return path


# Seekable objects, which the engine reads ahead on a thread of its own.
SEEKABLE = {
    "open-rb": lambda path: open(path, "rb"),
    "bytesio": lambda path: io.BytesIO(path.read_bytes()),
    "gzip-bytesio": lambda path: io.BytesIO(gzip.compress(path.read_bytes(),
                                                          compresslevel=1)),
    "watched": lambda path: Watched(path.read_bytes()),
}


@pytest.mark.parametrize("name", list(SEEKABLE))
def test_seekable_object_reads_with_threads_as_the_path(large_listing, name):
    expected = msgdecode.read_listing(large_listing, threads=1)
    with SEEKABLE[name](large_listing) as source:
        pd.testing.assert_frame_equal(msgdecode.read_listing(source, threads=4),
                                      expected)
    with SEEKABLE[name](large_listing) as source:
        frames = list(msgdecode.read_listing(source, threads=4,
                                             chunksize=7000))
        pd.testing.assert_frame_equal(pd.concat(frames), expected)


def test_object_is_read_on_the_engines_thread_only_when_seekable(
        large_listing):
    data = large_listing.read_bytes()
    caller = threading.get_ident()
    threaded = Watched(data)
    msgdecode.read_listing(threaded, threads=4)
    assert threaded.threads - {caller}
    assert not threaded.overlapped
    one = Watched(data)
    msgdecode.read_listing(one, threads=1)
    assert one.threads == {caller}

    class UnseekableWatched(Watched):
        def seekable(self):
            return False

    unseekable = UnseekableWatched(data)
    msgdecode.read_listing(unseekable, threads=4)
    assert unseekable.threads == {caller}


@pytest.mark.parametrize("error", [RuntimeError("lost the connection"),
                                   ConnectionResetError(104, "reset"),
                                   KeyboardInterrupt()],
                         ids=["runtime", "oserror", "interrupt"])
@pytest.mark.parametrize("after", [0, 3000000])
def test_exception_of_a_threaded_read_propagates_as_raised(large_listing,
                                                           error, after):
    data = large_listing.read_bytes()
    source = Watched(data, error, after)
    with pytest.raises(type(error)) as raised:
        msgdecode.read_listing(source, threads=4)
    assert raised.value is error
    assert not source.overlapped
    chunks = []
    with pytest.raises(type(error)) as raised:
        for chunk in msgdecode.read_listing(Watched(data, error, after),
                                            threads=4, chunksize=1000):
            chunks.append(chunk)
    assert raised.value is error
    assert bool(chunks) == (after > 0)
    if chunks:
        whole = msgdecode.read_listing(large_listing)
        pd.testing.assert_frame_equal(pd.concat(chunks),
                                      whole.iloc[:1000 * len(chunks)])


def test_stop_before_a_failing_read_ahead_is_the_stop(listings, tmp_path):
    # The stop comes long before the object raises: the engine's thread
    # reads on to the exception while the caller looks at the first chunk,
    # but the caller gets the stop, as one thread gives it.
    data = listings["stops"].read_bytes()
    data += b"no message in this line\n" * 200000
    path = tmp_path / "stops-then-more.txt"
    path.write_bytes(data)
    with pytest.raises(msgdecode.DecodeError) as by_name:
        msgdecode.read_listing(path, threads=1)
    source = Watched(data, RuntimeError("never seen"), len(data) - 100)
    reader = msgdecode.read_listing(source, threads=4, chunksize=1)
    chunks = [reader.get_chunk()]
    time.sleep(0.3)
    with pytest.raises(msgdecode.DecodeError) as by_object:
        chunks.extend(reader)
    assert by_object.value.diagnostic == by_name.value.diagnostic
    pd.testing.assert_frame_equal(
        pd.concat(chunks + [by_object.value.frame]), by_name.value.frame)


def test_read_giving_text_raises_type_error(listings):
    class Text:
        def read(self, size):
            return "01463 1\n"

    with pytest.raises(TypeError, match="binary file object"):
        msgdecode.read_listing(Text())


@pytest.mark.parametrize("nrows", [0, 1, 5, 11, 12, 13, 1000])
@pytest.mark.parametrize("as_object", [False, True], ids=["path", "object"])
def test_nrows(listings, nrows, as_object):
    path = listings["example"]
    whole = msgdecode.read_listing(path)
    source = io.BytesIO(path.read_bytes()) if as_object else path
    frame = msgdecode.read_listing(source, nrows=nrows)
    pd.testing.assert_frame_equal(frame, whole.iloc[:nrows],
                                  check_index_type=False)


def test_nrows_stops_before_a_stop_and_reads_no_further(listings):
    # The example's 12 rows come before the stop: 12 rows read end there.
    assert len(msgdecode.read_listing(listings["stops"], nrows=12)) == 12
    with pytest.raises(msgdecode.DecodeError):
        msgdecode.read_listing(listings["stops"], nrows=13)
    data = listings["varied"].read_bytes()
    source = ReadOnly(data)
    assert len(msgdecode.read_listing(source, nrows=3)) == 3
    # The reads of 8192 bytes taken to find 3 messages, not the listing.
    assert source.reads * 8192 < len(data) // 4


def test_missing_listing_raises_whatever_nrows(tmp_path):
    with pytest.raises(FileNotFoundError):
        msgdecode.read_listing(tmp_path / "missing.txt", nrows=0)


USECOLS = [
    (["value3", "line"], ["line", "value3"]),
    (("time", "year", "value16"), ["year", "value16", "time"]),
    (["line", "line"], ["line"]),
    ([25, 0], ["line", "time"]),
    (lambda name: name.startswith("date"),
     [f"date{field}" for field in range(2, 8)]),
    (lambda name: False, []),
    (msgdecode.COLUMNS, msgdecode.COLUMNS),
]


@pytest.mark.parametrize("usecols,columns", USECOLS)
def test_usecols_keeps_the_frames_order(listings, usecols, columns):
    whole = msgdecode.read_listing(listings["example"])
    frame = msgdecode.read_listing(listings["example"], usecols=usecols)
    assert list(frame.columns) == columns
    pd.testing.assert_frame_equal(frame, whole[columns])
    assert frame.attrs["path"] == whole.attrs["path"]


@pytest.mark.parametrize("usecols,message", [
    (["value1", "value17", "lines"],
     "Usecols do not match columns, columns expected but not found: "
     "['value17', 'lines']"),
    ([0, 26], "Usecols do not match columns, columns expected but not found: "
     "[26]"),
    (["line", 1], "'usecols' must either be list-like of all strings"),
    ("line", "'usecols' must either be list-like of all strings"),
])
def test_usecols_refused_as_pandas_refuses(listings, usecols, message):
    with pytest.raises(ValueError) as raised:
        msgdecode.read_listing(listings["example"], usecols=usecols)
    assert str(raised.value).startswith(message)


@pytest.mark.parametrize("option,value,error", [
    ("nrows", -1, ValueError),
    ("nrows", 1.5, TypeError),
    ("nrows", True, TypeError),
    ("chunksize", 0, ValueError),
    ("chunksize", -3, ValueError),
    ("chunksize", "10", TypeError),
])
def test_row_counts_are_checked(listings, option, value, error):
    with pytest.raises(error, match=option):
        msgdecode.read_listing(listings["example"], **{option: value})


@pytest.mark.parametrize("chunksize,nrows,sizes", [
    (5, None, [5, 5, 2]),
    (12, None, [12]),
    (1, None, [1] * 12),
    (100, None, [12]),
    (5, 7, [5, 2]),
    (5, 10, [5, 5]),
    (5, 0, []),
])
@pytest.mark.parametrize("as_object", [False, True], ids=["path", "object"])
def test_chunks_concatenate_to_the_frame(listings, chunksize, nrows, sizes,
                                         as_object):
    path = listings["example"]
    whole = msgdecode.read_listing(path, nrows=nrows)
    source = ReadOnly(path.read_bytes()) if as_object else path
    with msgdecode.read_listing(source, chunksize=chunksize,
                                nrows=nrows) as reader:
        assert isinstance(reader, msgdecode.ChunkReader)
        chunks = list(reader)
    assert [len(chunk) for chunk in chunks] == sizes
    if chunks:
        # The index goes on from chunk to chunk, as pandas numbers them.
        pd.testing.assert_frame_equal(pd.concat(chunks), whole)
        assert all(isinstance(chunk.index, pd.RangeIndex) for chunk in chunks)
    assert reader.get_chunk() is None


def test_chunks_of_a_large_listing_with_usecols(listings):
    whole = msgdecode.read_listing(listings["standard"])
    chunks = list(msgdecode.read_listing(listings["standard"], chunksize=300,
                                         usecols=["value2", "line"]))
    assert [len(chunk) for chunk in chunks] == [300] * 6 + [200]
    pd.testing.assert_frame_equal(pd.concat(chunks),
                                  whole[["line", "value2"]])


def test_get_chunk_and_close(listings):
    reader = msgdecode.read_listing(listings["example"], chunksize=5)
    first = reader.get_chunk(3)
    assert list(first.index) == [0, 1, 2]
    assert list(next(reader).index) == [3, 4, 5, 6, 7]
    reader.close()
    assert list(reader) == []
    assert reader.get_chunk() is None


def test_chunked_stop_gives_the_chunks_then_the_unfinished_one(listings):
    reader = msgdecode.read_listing(listings["stops"], chunksize=5)
    with pytest.raises(msgdecode.DecodeError) as by_name:
        msgdecode.read_listing(listings["stops"])
    chunks = []
    with pytest.raises(msgdecode.DecodeError) as raised:
        for chunk in reader:
            chunks.append(chunk)
    assert [len(chunk) for chunk in chunks] == [5, 5]
    unfinished = raised.value.frame
    assert list(unfinished.index) == [10, 11]
    pd.testing.assert_frame_equal(pd.concat(chunks + [unfinished]),
                                  by_name.value.frame)
    assert raised.value.diagnostic == by_name.value.diagnostic
    assert list(reader) == []


def test_listing_being_read_in_chunks_is_not_overwritten(listings, tmp_path):
    path = tmp_path / "listing.txt"
    path.write_bytes(listings["example"].read_bytes())
    frame = msgdecode.read_listing(path)
    with msgdecode.read_listing(path, chunksize=5) as reader:
        next(reader)
        with pytest.raises(ValueError, match="listing being read"):
            msgdecode.write_table(frame, path)
    msgdecode.write_table(frame, tmp_path / "table.txt")
    status, _, table = run_msgdecode(listings["example"],
                                     tmp_path / "program.txt")
    assert (tmp_path / "table.txt").read_bytes() == table
    msgdecode.write_table(frame, path)  # closed: no longer being read


# Reads the listing argv[1] in chunks of argv[2] rows with threads=1 (from
# the file object argv[3] == "object" gives), keeping only the last chunk,
# and prints the growth of resident memory and address space over the read,
# the rows and the largest chunk's memory_usage.
MEASURE_CHUNKS = """
    import json, sys
    import msgdecode

    def status():
        fields = {}
        with open("/proc/self/status") as file:
            for line in file:
                name, _, value = line.partition(":")
                if value.strip().endswith("kB"):
                    fields[name] = int(value.split()[0]) * 1024
        return fields

    source = sys.argv[1]
    if sys.argv[3] == "object":
        source = open(source, "rb")
    with open("/proc/self/clear_refs", "w") as file:
        file.write("5")
    before = status()
    rows = chunk_bytes = 0
    for chunk in msgdecode.read_listing(source, chunksize=int(sys.argv[2]),
                                        threads=1):
        rows += len(chunk)
        chunk_bytes = max(chunk_bytes, int(chunk.memory_usage().sum()))
    after = status()
    print(json.dumps({
        "resident": after["VmHWM"] - before["VmRSS"],
        "address_space": after["VmPeak"] - before["VmSize"],
        "rows": rows,
        "chunk": chunk_bytes,
    }))
"""


@pytest.mark.skipif(not os.path.exists("/proc/self/status"),
                    reason="needs /proc/self/status")
@pytest.mark.parametrize("kind", ["path", "object"])
def test_chunked_reading_holds_one_chunk(tmp_path, kind):
    # 400,000 blocks: a whole frame of 45 MB, read in chunks of 10,000 rows
    # (1.1 MB each). Holding the chunks, or columns sized for the listing,
    # would take tens of MB more than the reading itself.
    listing = tmp_path / "listing.txt"
    with open(listing, "wb") as file:
        write_standard(file, 400000)
    measured = run_child(MEASURE_CHUNKS, listing, 10000, kind)
    mib = 1 << 20
    assert measured["rows"] == 400000
    assert measured["resident"] <= 3 * measured["chunk"] + 16 * mib, measured
    assert measured["address_space"] <= 3 * measured["chunk"] + 32 * mib, \
        measured


class Endless:
    """A file object whose listing never ends: remark lines, a little at a
    time, as a slow feed gives them."""

    def __init__(self):
        self.reads = 0

    def read(self, size):
        self.reads += 1
        if self.reads % 64 == 0:
            time.sleep(0.001)
        return (b"no message in this line\n" * (size // 24 + 1))[:size]


# A file object's read, whole and in chunks, never ending by itself.
ENDLESS_CALLS = {
    "whole": lambda: msgdecode.read_listing(Endless()),
    "chunks": lambda: list(msgdecode.read_listing(Endless(), chunksize=10)),
    "seekable": lambda: msgdecode.read_listing(
        io.BufferedReader(io.FileIO("/dev/zero"))),
}


@pytest.mark.parametrize("name", list(ENDLESS_CALLS))
def test_ctrl_c_stops_the_reading_of_a_file_object(name):
    threads = entries("/proc/self/task")

    def send():
        time.sleep(0.23)
        os.kill(os.getpid(), signal.SIGINT)
    sender = threading.Thread(target=send)
    sender.start()
    with pytest.raises(KeyboardInterrupt):
        ENDLESS_CALLS[name]()
    sender.join()
    assert settles_at("/proc/self/task", threads)
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


@pytest.mark.parametrize("name", list(ENDLESS_CALLS))
def test_cancel_all_stops_the_reading_of_a_file_object(name):
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=1)
    try:
        future = pool.submit(ENDLESS_CALLS[name])
        time.sleep(0.23)
        msgdecode.cancel_all()
        assert isinstance(future.exception(timeout=10), msgdecode.Cancelled)
    finally:
        pool.shutdown()
