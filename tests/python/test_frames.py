"""read_listing, read_table and write_table against the program's tables."""

import os
import pathlib
import signal
import subprocess
import threading

import numpy as np
import pandas as pd
import pytest

import msgdecode
from msgdecode import _core
from conftest import EXAMPLE, EXAMPLE_TABLE, program, run_msgdecode

# Listings and tab widths whose frames, written back, must be the program's
# table byte for byte.
TABLE_CASES = [
    ("example", None),
    ("varied", None),
    ("varied", 4),
    ("varied", 0),
    ("standard", None),
    ("empty", None),
    ("none", None),
]


@pytest.mark.parametrize("name,tabsize", TABLE_CASES)
def test_frame_written_back_is_the_programs_table(listings, tmp_path, name,
                                                  tabsize):
    status, err, expected = run_msgdecode(listings[name], tmp_path / "p.txt",
                                          tabsize=tabsize)
    assert (status, err) == (0, b"")
    frame = msgdecode.read_listing(listings[name], tabsize=tabsize)
    assert list(frame.columns) == msgdecode.COLUMNS
    msgdecode.write_table(frame, tmp_path / "m.txt")
    assert (tmp_path / "m.txt").read_bytes() == (expected or b"")
    assert len(frame) * 188 == len(expected or b"")


def test_frame_columns_and_first_message():
    frame = msgdecode.read_listing(EXAMPLE)
    assert len(frame) == 12
    dtypes = frame.dtypes
    assert dtypes["line"] == np.int64
    assert all(dtypes[c] == np.int32 for c in msgdecode._INT_COLUMNS)
    assert all(dtypes[c] == np.float32 for c in msgdecode._VALUE_COLUMNS)
    assert dtypes["time"] == "datetime64[ns]"
    first = frame.iloc[0]
    assert first["line"] == 4 and first["header_identifier"] == 123456
    assert [first[f"date{i}"] for i in range(2, 8)] == [4, 30, 12, 34, 56, 1]
    # Values before the table's rounding: 415.3 where the table shows 415.
    assert first["value1"] == np.float32(415.3)
    assert first["value3"] == np.float32(-417.1)
    assert first["time"] == pd.Timestamp("2020-04-30 12:34:56")
    assert frame.attrs["path"] == str(EXAMPLE)


def test_threads_give_the_same_frame(listings, tmp_path):
    # Above the size from which a disk listing is decoded with threads
    # (2 MiB), with varied lines in front.
    large = tmp_path / "large.txt"
    with open(large, "wb") as file:
        file.write(pathlib.Path(listings["varied"]).read_bytes())
        file.flush()
        subprocess.run([program("MSGDECODE_WRITE_LISTING"), "standard",
                        "8000"], stdout=file, check=True)
    assert large.stat().st_size > 2 << 20
    for threads in (0, 3):
        one = msgdecode.read_listing(large, threads=1)
        threaded = msgdecode.read_listing(large, threads=threads)
        pd.testing.assert_frame_equal(one, threaded)


@pytest.mark.parametrize("date,expected", [
    ((2020, 2, 29, 23, 59, 59), "2020-02-29 23:59:59"),
    ((2000, 2, 29, 0, 0, 0), "2000-02-29"),
    ((2021, 2, 29, 0, 0, 0), None),   # not a leap year
    ((2100, 2, 29, 0, 0, 0), None),   # a century, not a leap year
    ((2020, 4, 31, 0, 0, 0), None),
    ((2020, 0, 1, 0, 0, 0), None),
    ((2020, 13, 1, 0, 0, 0), None),
    ((2020, 1, 0, 0, 0, 0), None),
    ((2020, 1, 1, 24, 0, 0), None),
    ((2020, 1, 1, 0, 60, 0), None),
    ((2020, 1, 1, 0, 0, 60), None),
    ((2020, 1, 1, -1, 0, 0), None),
    ((9999, 1, 1, 0, 0, 0), None),    # beyond datetime64[ns]
])
def test_time_reads_date_fields_as_a_time(date, expected):
    fields = [np.array([field], dtype=np.int32) for field in date]
    time = _core.times(fields).view("datetime64[ns]")[0]
    if expected is None:
        assert np.isnat(time)
    else:
        assert time == np.datetime64(pd.Timestamp(expected))


def test_stop_gives_the_rows_before_it(listings, tmp_path):
    status, err, expected = run_msgdecode(listings["stops"], tmp_path / "p.txt")
    assert status == 255
    with pytest.raises(msgdecode.DecodeError) as caught:
        msgdecode.read_listing(listings["stops"])
    error = caught.value
    assert error.diagnostic.encode() == err
    assert error.status == 255 and error.code == 10016
    assert error.line == 78
    assert len(error.frame) == 12
    msgdecode.write_table(error.frame, tmp_path / "m.txt")
    assert (tmp_path / "m.txt").read_bytes() == expected


def test_read_table_gives_the_tables_values(listings):
    table = msgdecode.read_table(EXAMPLE_TABLE)
    frame = msgdecode.read_listing(EXAMPLE)
    assert list(table.columns) == msgdecode.COLUMNS
    assert table["line"].tolist() == list(range(1, 13))
    for column in msgdecode._DATE_COLUMNS + ["time"]:
        assert table[column].equals(frame[column])
    # An identifier beyond I7 is seven asterisks in the table: missing.
    assert table["header_identifier"].dtype == "Int32"
    too_wide = frame["header_identifier"] > 9999999
    assert too_wide.any()
    assert table["header_identifier"][too_wide].isna().all()
    assert (table["header_identifier"][~too_wide]
            == frame["header_identifier"][~too_wide]).all()
    # The values as the table shows them: whole numbers in fields 1 and 2,
    # three decimals in the others.
    assert table.loc[0, "value1"] == 415 and frame.loc[0, "value1"] != 415
    for number, decimals in [(1, 0), (2, 0), (3, 3), (16, 3)]:
        shown = table[f"value{number}"].to_numpy(dtype=np.float64)
        exact = frame[f"value{number}"].to_numpy(dtype=np.float64)
        assert np.all(np.abs(shown - exact) <= 0.5 * 10.0 ** -decimals + 1e-6)


@pytest.mark.parametrize("name", ["example", "varied", "stops"])
def test_read_table_written_back_is_the_same_table(listings, tmp_path, name):
    run_msgdecode(listings[name], tmp_path / "p.txt")
    table = msgdecode.read_table(tmp_path / "p.txt")
    msgdecode.write_table(table, tmp_path / "again.txt")
    assert ((tmp_path / "again.txt").read_bytes()
            == (tmp_path / "p.txt").read_bytes())


@pytest.mark.parametrize("column,value,columns", [
    ("value3", np.nan, slice(46, 56)),
    ("value3", np.inf, slice(46, 56)),
    ("value16", -np.inf, slice(176, 186)),
    ("value3", 1e7, slice(46, 56)),   # 10000000.000 is wider than F10.3
    ("value1", np.inf, slice(30, 38)),
    ("value2", -1e7, slice(38, 46)),  # -10000000. is wider than F8.0
])
def test_values_that_do_not_fit_are_asterisks_and_read_back(
        tmp_path, column, value, columns):
    frame = msgdecode.read_listing(EXAMPLE)
    frame[column] = frame[column].where(frame.index != 1, value)
    msgdecode.write_table(frame, tmp_path / "t.txt")
    written = (tmp_path / "t.txt").read_bytes()
    lines = written.split(b"\r\n")
    assert lines[1][columns] == b"*" * (columns.stop - columns.start)
    others = EXAMPLE_TABLE.read_bytes().split(b"\r\n")
    assert lines[1][:columns.start] == others[1][:columns.start]
    assert lines[1][columns.stop:] == others[1][columns.stop:]
    table = msgdecode.read_table(tmp_path / "t.txt")
    assert np.isnan(table.loc[1, column])
    msgdecode.write_table(table, tmp_path / "again.txt")
    assert (tmp_path / "again.txt").read_bytes() == written


@pytest.mark.parametrize("content,bad_line", [
    (b"short line\r\n", 1),
    (EXAMPLE_TABLE.read_bytes()[:188] + b"x" * 186 + b"\r\n", 2),
    (EXAMPLE_TABLE.read_bytes()[:188] * 2 + b" " * 187 + b"\r\n", 3),
    # The first faulty line, also when a later one has the wrong length.
    (EXAMPLE_TABLE.read_bytes()[:188] + b"x" * 186 + b"\r\nshort\r\n", 2),
])
def test_read_table_names_a_line_that_is_not_a_table_line(tmp_path, content,
                                                          bad_line):
    (tmp_path / "bad.txt").write_bytes(content)
    with pytest.raises(ValueError, match=f"line {bad_line} "):
        msgdecode.read_table(tmp_path / "bad.txt")


def test_write_table_of_a_selection_and_of_nothing(tmp_path):
    frame = msgdecode.read_listing(EXAMPLE)
    lines = EXAMPLE_TABLE.read_bytes().split(b"\r\n")
    selected = frame[frame["header_identifier"] == 31]
    msgdecode.write_table(selected, tmp_path / "t.txt")
    wanted = b"".join(lines[i] + b"\r\n" for i in selected.index)
    assert (tmp_path / "t.txt").read_bytes() == wanted
    # An existing file is truncated; an empty frame gives an empty file.
    msgdecode.write_table(frame.iloc[:0], tmp_path / "t.txt")
    assert (tmp_path / "t.txt").read_bytes() == b""


def test_write_table_refuses_a_listing_being_read(tmp_path):
    listing = tmp_path / "listing.txt"
    listing.write_bytes(EXAMPLE.read_bytes())
    frame = msgdecode.read_listing(listing)
    os.link(listing, tmp_path / "link.txt")
    with msgdecode._reading_listing(os.fsencode(listing)):
        for name in ["listing.txt", "link.txt"]:
            with pytest.raises(ValueError, match="listing being read"):
                msgdecode.write_table(frame, tmp_path / name)
            with pytest.raises(ValueError, match="listing being read"):
                msgdecode.decode(EXAMPLE, tmp_path / name)
    assert listing.read_bytes() == EXAMPLE.read_bytes()
    msgdecode.write_table(frame, listing)  # no longer being read
    assert listing.read_bytes() == EXAMPLE_TABLE.read_bytes()


def twice(name):
    """A frame change that adds a second column `name`."""
    return lambda frame: pd.concat([frame, frame[[name]]], axis=1)


@pytest.mark.parametrize("change,error,named", [
    (lambda f: f.drop(columns="value7"), ValueError, "value7"),
    (lambda f: f.drop(columns="value7"), KeyError, "value7"),  # as before
    (lambda f: f.drop(columns=["year", "date4"]), ValueError, "date4"),
    (twice("value1"), ValueError, "value1"),
    (twice("header_identifier"), ValueError, "header_identifier"),
    (lambda f: f.astype({"year": np.float64}), TypeError, "year"),
    (lambda f: f.astype({"value3": str}), TypeError, "value3"),
    (lambda f: f.assign(value16="1.5"), TypeError, "value16"),
    (lambda f: f.assign(value2=True), TypeError, "value2"),
    (lambda f: f.assign(date3=np.int64(2) ** 40), ValueError, "date3"),
])
def test_write_table_refuses_frames_it_cannot_write(tmp_path, change, error,
                                                    named):
    frame = change(msgdecode.read_listing(EXAMPLE))
    with pytest.raises(error, match=named):
        msgdecode.write_table(frame, tmp_path / "t.txt")
    assert not (tmp_path / "t.txt").exists()


def test_write_table_takes_value_columns_of_any_number_type(tmp_path):
    frame = msgdecode.read_listing(EXAMPLE)
    changed = frame.astype({"value3": "Float64", "value4": np.float64,
                            "value5": "Float32"})
    changed["value1"] = frame["value1"].round().astype(np.int64)
    msgdecode.write_table(changed, tmp_path / "t.txt")
    assert (tmp_path / "t.txt").read_bytes() == EXAMPLE_TABLE.read_bytes()


def test_ctrl_c_stops_a_long_read(tmp_path):
    # A listing that takes far longer to read than the delay; the interrupt
    # comes from another thread as a terminal's Ctrl-C would.
    big = tmp_path / "big.txt"
    with open(big, "wb") as file:
        subprocess.run([program("MSGDECODE_WRITE_LISTING"), "standard",
                        "300000"], stdout=file, check=True)
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.02, os.kill, (os.getpid(), signal.SIGINT))
    interrupted = False
    try:
        timer.start()
        try:
            msgdecode.read_listing(big)
        except KeyboardInterrupt:
            interrupted = True
        else:
            timer.join()
            try:
                threading.Event().wait(1)  # the late interrupt lands here
            except KeyboardInterrupt:
                pass
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert interrupted
