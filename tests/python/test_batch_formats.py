"""msgdecode-batch --format=csv and --format=jsonl against the module's
frame: pandas reads back read_listing's frame, value for value (dtypes
aside), for the example and seeded listings."""

import io
import subprocess

import numpy as np
import pandas as pd
import pytest

import msgdecode
from conftest import program


def batch_output(listing, form):
    result = subprocess.run([program("MSGDECODE_BATCH_BINARY"), "-f", form,
                             str(listing)], capture_output=True, check=False)
    return result.returncode, result.stdout


def read_back(form, data):
    if form == "csv":
        frame = pd.read_csv(io.BytesIO(data), float_precision="round_trip")
    else:
        frame = pd.read_json(io.BytesIO(data), lines=True, precise_float=True,
                             convert_dates=False, dtype=False)
        if frame.empty:
            frame = pd.DataFrame(columns=msgdecode.COLUMNS)
    frame["time"] = pd.to_datetime(frame["time"], format="%Y-%m-%dT%H:%M:%S")
    return frame


def assert_same(frame, expected):
    assert list(frame.columns) == msgdecode.COLUMNS
    assert len(frame) == len(expected)
    for column in msgdecode.COLUMNS:
        got, want = frame[column], expected[column]
        if column.startswith("value"):
            # Each value's text reads back as the decoded float exactly.
            np.testing.assert_array_equal(got.to_numpy(np.float64).astype(np.float32),
                                          want.to_numpy())
        elif column == "time":
            assert got.isna().tolist() == want.isna().tolist()
            assert (got[~got.isna()].to_numpy("datetime64[ns]")
                    == want[~want.isna()].to_numpy()).all()
        else:
            np.testing.assert_array_equal(got.to_numpy(np.int64),
                                          want.to_numpy(np.int64))


@pytest.mark.parametrize("form", ["csv", "jsonl"])
@pytest.mark.parametrize("name", ["example", "varied", "standard", "none"])
def test_output_reads_back_as_the_frame(listings, name, form):
    status, data = batch_output(listings[name], form)
    assert status == 0
    assert_same(read_back(form, data), msgdecode.read_listing(listings[name]))


@pytest.mark.parametrize("form", ["csv", "jsonl"])
def test_times_that_are_no_time_are_empty(tmp_path, listings, form):
    # The example with its first block's month made 13 and its day 31 of
    # April: the frame has NaT there, and so does the output read back.
    text = listings["example"].read_bytes().replace(
        b"2020-04-30 12:34:56", b"2020-13-30 12:34:56", 1).replace(
        b"2020-04-30 13:00:05", b"2020-04-31 13:00:05", 1)
    listing = tmp_path / "times.txt"
    listing.write_bytes(text)
    expected = msgdecode.read_listing(listing)
    assert expected["time"].isna().sum() >= 2
    status, data = batch_output(listing, form)
    assert status == 0
    assert_same(read_back(form, data), expected)
