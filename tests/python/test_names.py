"""File names reach the library exactly as the caller gave them: blanks
around a name are part of it (only msgdecode's command line drops them)."""

import sys

import pytest

import msgdecode
from conftest import EXAMPLE, EXAMPLE_TABLE


@pytest.fixture
def folder(tmp_path, monkeypatch):
    """A working folder holding the example listing as ex.txt."""
    (tmp_path / "ex.txt").write_bytes(EXAMPLE.read_bytes())
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.mark.parametrize("read", [
    msgdecode.read_listing,
    msgdecode.explain,
    lambda name: msgdecode.decode(name, "out.txt"),
])
def test_a_leading_blank_names_another_file(folder, read):
    with pytest.raises(FileNotFoundError):
        read(" ex.txt")
    assert not (folder / "out.txt").exists()


def test_a_table_with_a_leading_blank_is_written_under_that_name(folder):
    # The guard against writing over a listing being read compares the file
    # that is opened: " ex.txt" is a new file, not the listing.
    msgdecode.decode("ex.txt", " ex.txt")
    assert (folder / " ex.txt").read_bytes() == EXAMPLE_TABLE.read_bytes()
    assert (folder / "ex.txt").read_bytes() == EXAMPLE.read_bytes()


@pytest.mark.skipif(sys.platform == "win32",
                    reason="Windows drops trailing blanks from names")
def test_a_trailing_blank_is_part_of_the_name(folder):
    (folder / "ex2.txt ").write_bytes(EXAMPLE.read_bytes())
    assert len(msgdecode.read_listing("ex2.txt ")) == 12
    assert msgdecode.explain("ex2.txt ") == msgdecode.explain("ex.txt")
