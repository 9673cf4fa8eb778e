"""decode and explain against the programs, and every kind of bad input."""

import errno
import json
import os
import pathlib
import subprocess
import sys

import pytest

import msgdecode
from conftest import EXAMPLE, run_explain, run_msgdecode, unprivileged


@pytest.mark.parametrize("name,tabsize", [
    ("example", None), ("varied", 4), ("stops", None), ("none", None),
])
def test_decode_writes_the_programs_table_and_diagnostic(listings, tmp_path,
                                                         name, tabsize):
    status, err, expected = run_msgdecode(listings[name], tmp_path / "p.txt",
                                          tabsize=tabsize)
    try:
        msgdecode.decode(listings[name], tmp_path / "m.txt", tabsize=tabsize)
    except msgdecode.DecodeError as error:
        assert error.diagnostic.encode() == err
        assert error.status == status == 255
        assert error.frame is None
    else:
        assert status == 0 and err == b""
    assert (tmp_path / "m.txt").read_bytes() == expected


def test_decode_stop_carries_code_and_line(listings, tmp_path):
    with pytest.raises(msgdecode.DecodeError) as caught:
        msgdecode.decode(listings["stops"], tmp_path / "m.txt")
    error = caught.value
    assert (error.code, error.line) == (10016, 78)
    assert str(error) == "Illegal character in numeric input"
    assert error.diagnostic == ("? msgdecode Runtime Error:\r\n"
                                "? Illegal character in numeric input\r\n"
                                "? READ(UNIT=1,...\n")


def test_decode_into_the_listing_itself(tmp_path):
    listing = tmp_path / "l.txt"
    listing.write_bytes(EXAMPLE.read_bytes())
    status, err, _ = run_msgdecode(listing, listing)
    with pytest.raises(msgdecode.DecodeError) as caught:
        msgdecode.decode(listing, listing)
    assert caught.value.diagnostic.encode() == err and status == 255
    assert "Output file is the input file" in str(caught.value)
    assert listing.read_bytes() == EXAMPLE.read_bytes()


@pytest.mark.parametrize("name,options", [
    ("example", ()), ("example", ("--all",)), ("varied", ("--all",)),
    ("stops", ()), ("empty", ()),
])
def test_explain_equals_the_json_report(listings, name, options):
    status, report = run_explain(listings[name], "--json", *options)
    assert status == 0
    expected = [json.loads(line) for line in report.decode().splitlines()]
    assert msgdecode.explain(listings[name], all=bool(options)) == expected


def test_explain_with_a_tab_width(listings):
    _, report = run_explain(listings["varied"], "--json", tabsize=0)
    expected = [json.loads(line) for line in report.decode().splitlines()]
    assert msgdecode.explain(listings["varied"], tabsize=0) == expected


READERS = {
    "read_listing": lambda path, out: msgdecode.read_listing(path),
    "explain": lambda path, out: msgdecode.explain(path),
    "decode": lambda path, out: msgdecode.decode(path, out),
}


@pytest.mark.parametrize("reader", sorted(READERS))
def test_a_missing_listing_is_not_found_and_not_created(tmp_path, reader):
    missing = tmp_path / "missing.txt"
    with pytest.raises(FileNotFoundError) as caught:
        READERS[reader](missing, tmp_path / "out.txt")
    error = caught.value
    assert error.status == 255
    assert error.diagnostic.startswith("? System Error:\r\n")
    assert error.diagnostic.endswith("? OPEN(UNIT=1,...\n")
    assert error.filename == str(missing)
    assert sorted(os.listdir(tmp_path)) == []


# Each kind of system failure: (the call on a fresh folder, giving the path
# that fails; the OSError subclass; its errno; the program's code, sentence
# and operation in the diagnostic).
SYSTEM_FAILURES = {
    "a missing listing": (
        lambda folder: (folder / "missing.txt", msgdecode.read_listing),
        FileNotFoundError, errno.ENOENT, 3,
        "The system cannot find the path specified.", "OPEN(UNIT=1"),
    "a folder as the listing": (
        lambda folder: (folder, msgdecode.explain),
        IsADirectoryError, errno.EISDIR, 5, "Access Denied.", "OPEN(UNIT=1"),
    "a folder as the table": (
        lambda folder: (folder, lambda path: msgdecode.decode(EXAMPLE, path)),
        IsADirectoryError, errno.EISDIR, 5, "Access Denied.", "OPEN(UNIT=2"),
    "a table on a full disk": (
        lambda folder: ("/dev/full",
                        lambda path: msgdecode.decode(EXAMPLE, path)),
        OSError, errno.ENOSPC, 112, "There is not enough space on the disk.",
        "WRITE(UNIT=2"),
    # An error number the program has no sentence for: its diagnostic
    # shows the system's own text.
    "a link to itself": (
        lambda folder: (_self_link(folder), msgdecode.read_listing),
        OSError, errno.ELOOP, 20000 + errno.ELOOP,
        "Too many levels of symbolic links", "OPEN(UNIT=1"),
}


def _self_link(folder):
    os.symlink("loop.txt", folder / "loop.txt")
    return folder / "loop.txt"


@pytest.mark.parametrize("case", sorted(SYSTEM_FAILURES))
def test_a_system_failure_speaks_the_systems_words(tmp_path, case):
    make, kind, number, code, sentence, operation = SYSTEM_FAILURES[case]
    path, call = make(tmp_path)
    with pytest.raises(OSError) as caught:
        call(path)
    error = caught.value
    assert type(error) is kind
    assert (error.errno, error.strerror) == (number, os.strerror(number))
    assert error.filename == str(path)
    assert str(error) == f"[Errno {number}] {os.strerror(number)}: {str(path)!r}"
    assert error.diagnostic == (f"? System Error:\r\n? {sentence}\r\n"
                                f"? {operation},...\n")
    assert (error.status, error.code, error.line) == (255, code, 0)


@pytest.mark.parametrize("reader", sorted(READERS))
def test_a_folder_is_a_directory_error(tmp_path, reader):
    with pytest.raises(IsADirectoryError) as caught:
        READERS[reader](tmp_path, tmp_path / "out.txt")
    assert caught.value.status == 255 and caught.value.diagnostic


def test_table_functions_report_system_failures(tmp_path):
    frame = msgdecode.read_listing(EXAMPLE)
    with pytest.raises(FileNotFoundError):
        msgdecode.read_table(tmp_path / "missing.txt")
    with pytest.raises(IsADirectoryError):
        msgdecode.read_table(tmp_path)
    with pytest.raises(IsADirectoryError):
        msgdecode.write_table(frame, tmp_path)
    with pytest.raises(FileNotFoundError) as caught:
        msgdecode.write_table(frame, tmp_path / "no" / "t.txt")
    assert caught.value.diagnostic is None and caught.value.status is None
    # A folder as decode's table is the program's failure on unit 2.
    with pytest.raises(IsADirectoryError) as caught:
        msgdecode.decode(EXAMPLE, tmp_path)
    assert caught.value.diagnostic.endswith("(UNIT=2,...\n")


# Run as an ordinary user: a listing it may not read, a table it may not
# write, a table it may only read.
PERMISSION_SCRIPT = r"""
import sys, msgdecode
folder = sys.argv[1]
def outcome(call):
    try:
        call()
    except Exception as error:
        return [type(error).__name__, getattr(error, "status", None),
                getattr(error, "diagnostic", None),
                getattr(error, "strerror", None)]
    return ["ok", None, None, None]
frame = msgdecode.read_listing(folder + "/readable.txt")
print(repr([
    outcome(lambda: msgdecode.read_listing(folder + "/secret.txt")),
    outcome(lambda: msgdecode.explain(folder + "/secret.txt")),
    outcome(lambda: msgdecode.decode(folder + "/secret.txt", folder + "/t.txt")),
    outcome(lambda: msgdecode.read_table(folder + "/secret.txt")),
    outcome(lambda: msgdecode.write_table(frame, folder + "/locked.txt")),
    outcome(lambda: msgdecode.decode(folder + "/readable.txt", folder + "/readonly.txt")),
]))
"""


def test_refused_permissions(shared_dir):
    (shared_dir / "readable.txt").write_bytes(EXAMPLE.read_bytes())
    os.chmod(shared_dir / "readable.txt", 0o644)
    (shared_dir / "secret.txt").write_bytes(EXAMPLE.read_bytes())
    os.chmod(shared_dir / "secret.txt", 0o000)
    (shared_dir / "locked.txt").write_bytes(b"")
    os.chmod(shared_dir / "locked.txt", 0o000)
    # Readable but not writable: the program opens it for reading only and
    # stops at the first line to write.
    (shared_dir / "readonly.txt").write_bytes(b"old")
    os.chmod(shared_dir / "readonly.txt", 0o444)
    os.chmod(shared_dir, 0o755)  # no new file in the folder either
    result = subprocess.run(
        unprivileged([sys.executable, "-c", PERMISSION_SCRIPT,
                      str(shared_dir)]),
        capture_output=True, text=True, check=False)
    assert result.returncode == 0, result.stderr
    outcomes = eval(result.stdout)
    access_denied = "? System Error:\r\n? Access Denied.\r\n? OPEN(UNIT=1,...\n"
    refused = os.strerror(errno.EACCES)
    assert outcomes[0] == ["PermissionError", 255, access_denied, refused]
    assert outcomes[1] == ["PermissionError", 255, access_denied, refused]
    assert outcomes[2] == ["PermissionError", 255, access_denied, refused]
    assert outcomes[3] == ["PermissionError", None, None, refused]
    assert outcomes[4] == ["PermissionError", None, None, refused]
    assert outcomes[5][:2] == ["DecodeError", 255]
    assert "File not open for write" in outcomes[5][2]
    assert (shared_dir / "readonly.txt").read_bytes() == b"old"
    assert not (shared_dir / "t.txt").exists()


@pytest.mark.parametrize("call", [
    lambda: msgdecode.read_listing(42),
    lambda: msgdecode.read_listing(EXAMPLE, tabsize="4"),
    lambda: msgdecode.read_listing(EXAMPLE, tabsize=4.0),
    lambda: msgdecode.read_listing(EXAMPLE, threads=None),
    lambda: msgdecode.read_table(None),
    lambda: msgdecode.write_table([1, 2], "t.txt"),
    lambda: msgdecode.write_table(msgdecode.read_listing(EXAMPLE), 3.5),
    lambda: msgdecode.explain(["examples/listing.txt"]),
    lambda: msgdecode.decode(EXAMPLE, None),
    lambda: msgdecode.plot("frame"),
])
def test_a_wrong_argument_type_is_a_type_error(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("call", [
    lambda: msgdecode.read_listing(EXAMPLE, tabsize=-1),
    lambda: msgdecode.read_listing(EXAMPLE, threads=-1),
    lambda: msgdecode.read_listing(str(EXAMPLE) + "\0.txt"),
    lambda: msgdecode.decode(EXAMPLE, "table\0.txt"),
])
def test_a_wrong_argument_value_is_a_value_error(call):
    with pytest.raises(ValueError):
        call()


def test_help_and_docstrings():
    text = subprocess.run(
        [sys.executable, "-c", "import msgdecode; help(msgdecode)"],
        capture_output=True, text=True, check=True,
        env={**os.environ, "PAGER": "cat"}).stdout
    for name in ["read_listing", "read_table", "write_table", "decode",
                 "explain", "plot", "DecodeError"]:
        assert name in text
        doc = getattr(msgdecode, name).__doc__
        assert "Examples\n    --------" in doc, name
    stub = pathlib.Path(msgdecode.__file__).with_name("__init__.pyi")
    assert "def read_listing(" in stub.read_text()


@pytest.mark.parametrize("name,call", [
    ("threads", lambda value, out: msgdecode.read_listing(EXAMPLE,
                                                          threads=value)),
    ("tabsize", lambda value, out: msgdecode.read_listing(EXAMPLE,
                                                          tabsize=value)),
    ("tabsize", lambda value, out: msgdecode.decode(EXAMPLE, out,
                                                    tabsize=value)),
    ("tabsize", lambda value, out: msgdecode.explain(EXAMPLE, tabsize=value)),
])
@pytest.mark.parametrize("value", [2**31, 2**64, -2**31 - 1])
def test_a_count_beyond_int32_names_its_argument(tmp_path, name, call, value):
    with pytest.raises((OverflowError, ValueError), match=name):
        call(value, tmp_path / "t.txt")
    assert not (tmp_path / "t.txt").exists()


class BytesPath:
    """An os.PathLike whose path is bytes."""

    def __init__(self, path):
        self.path = os.fsencode(path)

    def __fspath__(self):
        return self.path


NAME_KINDS = {"str": str, "bytes": os.fsencode, "Path": pathlib.Path,
              "PathLike of bytes": BytesPath}

# Calls that fail on the file `path` names: a missing listing or table to
# read, a table in a folder that does not exist.
FAILING_ON = {
    "read_listing": ("missing.txt", lambda path: msgdecode.read_listing(path)),
    "explain": ("missing.txt", lambda path: msgdecode.explain(path)),
    "decode's listing": ("missing.txt",
                         lambda path: msgdecode.decode(path, os.devnull)),
    "decode's table": ("no/t.txt", lambda path: msgdecode.decode(EXAMPLE,
                                                                 path)),
    "read_table": ("missing.txt", lambda path: msgdecode.read_table(path)),
    "write_table": ("no/t.txt", lambda path: msgdecode.write_table(
        msgdecode.read_listing(EXAMPLE), path)),
}


@pytest.mark.parametrize("kind", sorted(NAME_KINDS))
@pytest.mark.parametrize("call", sorted(FAILING_ON))
def test_an_os_error_names_the_file_as_given(tmp_path, kind, call):
    name, failing = FAILING_ON[call]
    path = NAME_KINDS[kind](tmp_path / name)
    with pytest.raises(FileNotFoundError) as caught:
        failing(path)
    assert caught.value.filename == os.fspath(path)
    assert type(caught.value.filename) is type(os.fspath(path))
