"""Compressed listings read by read_listing, decode and explain: told by their
first bytes, whatever their name, they give the frame, table and report of
their text; damaged data is a DecodeError of its own; decompress=False reads
the bytes as msgdecode and msgdecode-explain do."""

import json
import os
import pathlib

import pandas as pd
import pytest

import msgdecode

from conftest import EXAMPLE, run_explain, run_msgdecode

KINDS = ["gz", "xz", "zst", "bz2"]


def compressed_dir():
    path = os.environ.get("MSGDECODE_COMPRESSED_DIR")
    if not path:
        pytest.skip("MSGDECODE_COMPRESSED_DIR is not set (run through CTest)")
    return pathlib.Path(path)


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("text", ["listing", "plain", "joined", "wide"])
def test_reads_as_its_text(text, kind):
    folder = compressed_dir()
    plain = EXAMPLE if text == "listing" else folder / f"{text}.txt"
    expected = msgdecode.read_listing(plain)
    assert len(expected) >= 12
    frame = msgdecode.read_listing(folder / f"{text}.txt.{kind}")
    pd.testing.assert_frame_equal(frame, expected)


@pytest.mark.parametrize("kind", KINDS)
def test_block_beyond_the_kept_mebibyte_stops(kind):
    folder = compressed_dir()
    assert len(msgdecode.read_listing(folder / "huge.txt")) == 12
    with pytest.raises(OSError) as raised:
        msgdecode.read_listing(folder / f"huge.txt.{kind}")
    assert raised.value.diagnostic.endswith("? BACKSPACE(UNIT=1,...\n")
    assert "System Error" in raised.value.diagnostic


@pytest.mark.parametrize("kind", KINDS)
def test_cut_short_is_damaged_data(kind, tmp_path):
    folder = compressed_dir()
    data = (folder / f"plain.txt.{kind}").read_bytes()
    cut = tmp_path / "cut.gz"
    cut.write_bytes(data[:len(data) // 2])
    with pytest.raises(msgdecode.DecodeError) as raised:
        msgdecode.read_listing(cut)
    error = raised.value
    assert error.code == 10077
    assert error.diagnostic == ("? msgdecode Runtime Error:\r\n"
                                "? Damaged compressed data\r\n"
                                "? READ(UNIT=1,...\n")
    expected = msgdecode.read_listing(folder / "plain.txt")
    rows = len(error.frame)
    pd.testing.assert_frame_equal(error.frame, expected.iloc[:rows])


def test_decompress_false_reads_the_bytes(tmp_path):
    folder = compressed_dir()
    assert len(msgdecode.read_listing(folder / "plain.txt.gz",
                                      decompress=False)) == 0
    text = tmp_path / "bzh.txt"
    text.write_bytes(b"BZh, exported by hand\n" + EXAMPLE.read_bytes())
    frame = msgdecode.read_listing(text)
    assert len(frame) == 12
    pd.testing.assert_frame_equal(frame,
                                  msgdecode.read_listing(text,
                                                         decompress=False))


@pytest.mark.parametrize("kind", KINDS)
def test_decode_writes_the_texts_table(kind, tmp_path):
    folder = compressed_dir()
    msgdecode.decode(folder / "plain.txt", tmp_path / "plain.table")
    msgdecode.decode(folder / f"plain.txt.{kind}", tmp_path / "decoded.table")
    assert ((tmp_path / "decoded.table").read_bytes()
            == (tmp_path / "plain.table").read_bytes())
    msgdecode.decode(folder / "plain.txt.gz", tmp_path / "raw.table",
                     decompress=False)
    status, stderr, table = run_msgdecode(folder / "plain.txt.gz",
                                          tmp_path / "program.table")
    assert (status, stderr) == (0, b"")
    assert (tmp_path / "raw.table").read_bytes() == table == b""


@pytest.mark.parametrize("kind", KINDS)
def test_explain_reports_the_text(kind):
    folder = compressed_dir()
    for text in ["joined", "stops"]:
        expected = msgdecode.explain(folder / f"{text}.txt", all=True)
        assert expected[-1]["header_lines_not_decoded"] >= 3
        assert msgdecode.explain(folder / f"{text}.txt.{kind}",
                                 all=True) == expected


def test_explain_with_decompress_false_is_the_programs_report():
    listing = compressed_dir() / "listing.txt.xz"
    report = msgdecode.explain(listing, decompress=False)
    assert report[0]["type"] == "compressed"
    assert report[0]["kind"] == "xz"
    assert report[-1]["messages_decoded"] == 0
    status, out = run_explain(listing, "--json")
    assert status == 0
    assert report == [json.loads(line) for line in out.splitlines()]
