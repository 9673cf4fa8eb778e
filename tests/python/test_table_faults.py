"""Failures of the system met by read_table, write_table and the table of
msgdecode.dask's decoding: each open, read, write, cut and close of a table
made to fail in turn through the library's platform fault hook (the hidden
functions of the tests' copy of the extension), with the exception each
raises and what the file holds after it."""

import errno
import os

import pandas as pd
import pytest

import msgdecode
from msgdecode import _core
from conftest import EXAMPLE, EXAMPLE_TABLE

pytestmark = pytest.mark.skipif(
    not hasattr(_core, "_fail_call"),
    reason="needs the tests' copy of msgdecode._core")

LINE = 188  # bytes of a table line with its CR LF
BLOCK = 349  # lines of one write

# System codes the hook fails a call with, and the errno each stands for.
DISK_FULL = (112, errno.ENOSPC)
ACCESS_DENIED = (5, errno.EACCES)
PATH_NOT_FOUND = (3, errno.ENOENT)
IO_ERROR = (20000 + errno.EIO, errno.EIO)


@pytest.fixture(autouse=True)
def no_fault_left():
    yield
    _core._clear_faults()


def calls_made(call, action):
    """How many calls of the kind `call` `action` makes."""
    _core._fail_call(call, 0, 0)
    action()
    seen = _core._calls_seen()
    _core._clear_faults()
    return seen


def expect_os_error(action, path, number, kind=OSError):
    with pytest.raises(kind) as raised:
        action()
    error = raised.value
    assert error.errno == number
    assert error.strerror == os.strerror(number)
    assert error.filename == path
    # read_table and write_table concern no run of the program.
    assert error.diagnostic is None and error.status is None
    return error


@pytest.fixture
def frame():
    """1,008 rows: two whole blocks of lines and one of 310."""
    example = msgdecode.read_listing(EXAMPLE)
    return pd.concat([example] * 84, ignore_index=True)


def good_table(frame, folder):
    path = folder / "good.txt"
    msgdecode.write_table(frame, path)
    return path.read_bytes()


def test_each_write_of_a_table_fails_in_turn_leaving_whole_blocks(
        frame, tmp_path):
    good = good_table(frame, tmp_path)
    assert len(good) == 1008 * LINE
    path = str(tmp_path / "table.txt")
    writes = calls_made("write", lambda: msgdecode.write_table(frame, path))
    assert writes == 3
    for failing in range(1, writes + 1):
        with open(path, "wb") as file:
            file.write(b"old content\r\n" * 20000)
        code, number = DISK_FULL
        _core._fail_call("write", failing, code)
        expect_os_error(lambda: msgdecode.write_table(frame, path), path,
                        number)
        # The blocks before the failing one, whole lines only; the old
        # content was cut when the file was opened.
        assert open(path, "rb").read() == good[:(failing - 1) * BLOCK * LINE]


@pytest.mark.parametrize("call, fault, kind, holds", [
    # Nothing is created when the file cannot be.
    ("create", ACCESS_DENIED, PermissionError, None),
    ("create", PATH_NOT_FOUND, FileNotFoundError, None),
    # The cut of an old table fails before a line is written: the old
    # content stays as it was.
    ("set_end", DISK_FULL, OSError, "old"),
    # A close that fails after every line was written.
    ("close", IO_ERROR, OSError, "all"),
])
def test_write_table_open_cut_and_close_failures(call, fault, kind, holds,
                                                 frame, tmp_path):
    good = good_table(frame, tmp_path)
    path = str(tmp_path / "table.txt")
    old = b"old content\r\n" * 10
    if holds is not None:
        with open(path, "wb") as file:
            file.write(old)
    code, number = fault
    _core._fail_call(call, 1, code)
    expect_os_error(lambda: msgdecode.write_table(frame, path), path, number,
                    kind)
    if holds is None:
        assert not os.path.exists(path)
    else:
        assert open(path, "rb").read() == (old if holds == "old" else good)


def test_each_read_of_a_table_fails_in_turn(frame, tmp_path):
    path = str(tmp_path / "table.txt")
    msgdecode.write_table(frame, path)
    # A FIFO's table is read as it arrives: one read per write at least.
    reads = calls_made("read", lambda: msgdecode.read_table(path))
    assert reads >= 1
    for failing in range(1, reads + 1):
        code, number = IO_ERROR
        _core._fail_call("read", failing, code)
        expect_os_error(lambda: msgdecode.read_table(path), path, number)
    # Nothing is left failing: the table reads whole again.
    assert len(msgdecode.read_table(path)) == 1008


@pytest.mark.parametrize("call, fault, kind", [
    ("open", PATH_NOT_FOUND, FileNotFoundError),
    ("open", ACCESS_DENIED, PermissionError),
    ("size", IO_ERROR, OSError),
])
def test_read_table_open_and_size_failures(call, fault, kind):
    code, number = fault
    _core._fail_call(call, 1, code)
    path = os.fspath(EXAMPLE_TABLE)
    expect_os_error(lambda: msgdecode.read_table(path), path, number, kind)


def test_each_write_of_a_decoded_table_fails_with_the_program_s_diagnostic(
        listings, tmp_path):
    listing = str(listings["standard"])
    table = str(tmp_path / "table.txt")
    messages, _, failure = _core.decode_counted(listing, table, None)
    assert failure is None and messages > 2 * BLOCK
    good = open(table, "rb").read()
    writes = calls_made("write",
                        lambda: _core.decode_counted(listing, table, None))
    assert writes == -(-messages // BLOCK)
    for failing in range(1, writes + 1):
        code, number = DISK_FULL
        _core._fail_call("write", failing, code)
        written, _, failure = _core.decode_counted(listing, table, None)
        _core._clear_faults()
        assert written == (failing - 1) * BLOCK
        assert isinstance(failure, OSError) and failure.errno == number
        assert failure.diagnostic == (
            "? System Error:\r\n? There is not enough space on the disk.\r\n"
            "? WRITE(UNIT=2,...\n")
        assert failure.filename == table
        # The table from before is written over from its first byte, whole
        # blocks only, and cut only once a block was written.
        data = open(table, "rb").read()
        assert data[:written * LINE] == good[:written * LINE]
        assert len(data) == (written * LINE if written else len(good))
