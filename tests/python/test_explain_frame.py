"""explain_frame: the report of msgdecode-explain --json as a DataFrame, one
row per record about a line, the rest in frame.attrs; every value the
program's own, compared with the program's JSON report."""

import json
import os
import pathlib

import numpy as np
import pandas as pd
import pytest

import msgdecode

from conftest import EXAMPLE, GOOD_BLOCK, run_explain

# The columns whose value a record may lack, as the JSON names its fields.
FIELDS = ["reason", "at_line", "first_column", "last_column", "found",
          "block", "block_line", "block_lines", "last_line",
          "header_identifier", "text"]
DATE = ["year"] + [f"date{field}" for field in range(2, 8)]

DTYPES = {
    "type": "category", "line": "int64", "reason": "category",
    "at_line": "Int64", "first_column": "Int32", "last_column": "Int32",
    "found": "string", "block": "Int64", "block_line": "Int32",
    "block_lines": "Int32", "last_line": "Int64",
    "header_identifier": "Int32", **{name: "Int32" for name in DATE},
    "text": "string",
}

REASONS = ["lead_in", "year", "end", "consumed", "identifier", "stop"]


def report_of(listing, *options, tabsize=None):
    """The program's JSON records: (records about lines, the others by
    type)."""
    status, out = run_explain(listing, "--json", *options, tabsize=tabsize)
    assert status == 0
    lines, others = [], {"stop": None, "compressed": None}
    for record in map(json.loads, out.decode().splitlines()):
        if record["type"] in ("not_decoded", "decoded"):
            lines.append(record)
        else:
            others[record["type"]] = record
    return lines, others


def record_of(row):
    """A frame's row as the JSON record it stands for: its fields that are
    not missing, the date fields as the record's list."""
    record = {"type": row["type"], "line": row["line"]}
    for name in FIELDS:
        if not pd.isna(row[name]):
            record[name] = row[name]
    if row["type"] == "decoded":
        record["date"] = [row[name] for name in DATE]
    return record


def assert_is_the_report(frame, listing, *options, tabsize=None):
    lines, others = report_of(listing, *options, tabsize=tabsize)
    assert dict(frame.dtypes.astype(str)) == DTYPES
    assert list(frame.reason.cat.categories) == REASONS
    assert list(frame.type.cat.categories) == ["not_decoded", "decoded",
                                               "stop"]
    records = [record_of(row) for row in frame.to_dict("records")]
    stop = others["stop"]
    if stop is None:
        assert records == lines
    else:
        # The stop's row: its line, columns and words; the rest in attrs.
        assert records[:-1] == lines
        assert records[-1] == {key: stop[key] for key in
                               ["type", "line", "first_column",
                                "last_column", "text"]}
    assert frame.attrs["stop"] == stop
    assert frame.attrs["summary"] == others["summary"]
    assert frame.attrs["compressed"] == others["compressed"]
    assert frame.attrs["path"] == os.fsdecode(listing)


# A block whose second line begins with a byte outside ASCII, one whose
# date line begins with a tab (a character of its own with TABSIZE=0); a
# header line with no identifier at the end of the listing (the stop meets
# the end there); one that takes its identifier from a later header line.
ODD_LISTINGS = {
    "odd bytes": (GOOD_BLOCK.replace("\n      2020", "\n\xe9     2020", 1)
                  + GOOD_BLOCK.replace("\n      2020", "\n\t     2020", 1)
                  + GOOD_BLOCK).encode("latin-1"),
    "past end": b"01463\n      \n      \n      \n",
    "identifier": b"01463\n\n\n\n" + GOOD_BLOCK.encode(),
}


@pytest.fixture(scope="module")
def odd_listings(tmp_path_factory):
    folder = tmp_path_factory.mktemp("explain-frame")
    made = {}
    for name, data in ODD_LISTINGS.items():
        made[name] = folder / f"{name.replace(' ', '-')}.txt"
        made[name].write_bytes(data)
    return made


@pytest.mark.parametrize("name,all,tabsize", [
    ("example", False, None), ("example", True, None),
    ("varied", False, None), ("varied", True, None),
    ("varied", False, 0), ("varied", True, 3),
    ("standard", True, None),
    ("stops", False, None), ("stops", True, None),
    ("empty", False, None), ("none", True, None),
    ("identifier", True, None), ("past end", False, None),
])
def test_the_frame_is_the_programs_report(listings, odd_listings, name, all,
                                          tabsize):
    listing = {**listings, **odd_listings}[name]
    options = ("--all",) if all else ()
    frame = msgdecode.explain_frame(listing, all=all, tabsize=tabsize)
    assert_is_the_report(frame, listing, *options, tabsize=tabsize)


@pytest.mark.parametrize("name,tabsize,found,text", [
    ("odd bytes", None, ["\xe9"],
     ['line 2 does not begin with six blanks (column 1 holds "\\xE9")']),
    # TABSIZE=0 keeps the tab, which the lead-in check meets in column 1.
    ("odd bytes", 0, ["\xe9", "\t"],
     ['line 2 does not begin with six blanks (column 1 holds "\\xE9")',
      'line 7 does not begin with six blanks (column 1 holds "\\x09")']),
])
def test_listing_bytes_are_characters_and_escaped_in_the_words(
        odd_listings, name, tabsize, found, text):
    frame = msgdecode.explain_frame(odd_listings[name], tabsize=tabsize)
    assert_is_the_report(frame, odd_listings[name], tabsize=tabsize)
    lead_in = frame[frame.reason == "lead_in"]
    assert lead_in.found.tolist() == found
    assert lead_in.text.tolist() == text


def test_a_stop_at_the_end_of_the_listing(odd_listings):
    frame = msgdecode.explain_frame(odd_listings["past end"])
    stop = frame.attrs["stop"]
    assert stop["end_of_listing"] is True
    assert stop["message"] == "Attempt to read past end of file"
    assert frame.type.tolist()[-2:] == ["not_decoded", "stop"]
    assert frame.attrs["summary"]["exit_status"] == 255


def compressed_dir():
    path = os.environ.get("MSGDECODE_COMPRESSED_DIR")
    if not path:
        pytest.skip("MSGDECODE_COMPRESSED_DIR is not set (run through CTest)")
    return pathlib.Path(path)


@pytest.mark.parametrize("text", ["listing", "stops"])
@pytest.mark.parametrize("kind", ["gz", "xz", "zst", "bz2"])
def test_a_compressed_listing_is_explained_as_its_text(text, kind):
    folder = compressed_dir()
    plain = EXAMPLE if text == "listing" else folder / f"{text}.txt"
    frame = msgdecode.explain_frame(folder / f"{text}.txt.{kind}", all=True)
    expected = msgdecode.explain_frame(plain, all=True)
    assert expected.attrs["summary"]["header_lines_not_decoded"] >= 3
    pd.testing.assert_frame_equal(frame, expected)
    for key in ["summary", "stop", "compressed"]:
        assert frame.attrs[key] == expected.attrs[key]


def test_decompress_false_explains_the_bytes():
    listing = compressed_dir() / "listing.txt.xz"
    frame = msgdecode.explain_frame(listing, all=True, decompress=False)
    assert_is_the_report(frame, listing, "--all")
    assert frame.attrs["compressed"]["kind"] == "xz"


def test_filtering_by_reason_keeps_the_values_and_the_report(listings):
    frame = msgdecode.explain_frame(listings["varied"], all=True)
    missing = frame[frame.reason.isin(["year", "lead_in"])]
    assert len(missing) == sum(frame.attrs["summary"]["reasons"][reason]
                               for reason in ["year", "lead_in"])
    assert missing.found.notna().all() and missing.block.isna().all()
    assert missing.attrs["summary"] == frame.attrs["summary"]
    decoded = frame[frame.type == "decoded"]
    table = msgdecode.read_listing(listings["varied"])
    assert decoded.line.tolist() == table.line.tolist()
    assert decoded.header_identifier.tolist() == (
        table.header_identifier.tolist())
    assert np.array_equal(decoded[DATE].to_numpy(dtype=np.int32),
                          table[DATE].to_numpy())


def test_a_date_column_written_leaves_the_others_missing(listings):
    frame = msgdecode.explain_frame(listings["example"])
    frame.loc[0, "year"] = 2020
    assert frame.loc[0, "year"] == 2020
    assert frame.loc[[0], DATE[1:] + ["header_identifier"]].isna().all(
        axis=None)
    assert frame.loc[1:, "year"].isna().all()


@pytest.mark.parametrize("call,error", [
    (lambda folder: msgdecode.explain_frame(folder / "missing.txt"),
     FileNotFoundError),
    (lambda folder: msgdecode.explain_frame(folder), IsADirectoryError),
    (lambda folder: msgdecode.explain_frame(EXAMPLE, tabsize=-1), ValueError),
    (lambda folder: msgdecode.explain_frame(EXAMPLE, tabsize=2**31),
     OverflowError),
    (lambda folder: msgdecode.explain_frame(EXAMPLE, tabsize="4"), TypeError),
    (lambda folder: msgdecode.explain_frame(42), TypeError),
])
def test_failures_are_explains(tmp_path, call, error):
    with pytest.raises(error):
        call(tmp_path)
    assert not (tmp_path / "missing.txt").exists()


def test_a_missing_listing_is_named_as_given(tmp_path):
    path = os.fsencode(tmp_path / "missing.txt")
    with pytest.raises(FileNotFoundError) as caught:
        msgdecode.explain_frame(path)
    assert caught.value.filename == path
