"""Shared fixtures of the Python module's tests: the programs, the listings
and runs of msgdecode to compare with.

CTest sets PYTHONPATH to the built package and names the programs:
MSGDECODE_BINARY, MSGDECODE_EXPLAIN_BINARY, MSGDECODE_WRITE_LISTING (the
seeded regression listings) and MSGDECODE_COMPRESSED_DIR (listings compressed
by gzip, xz, zstd and bzip2 at build time)."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import time

import pytest

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = SOURCE_DIR / "examples" / "listing.txt"
EXAMPLE_TABLE = SOURCE_DIR / "examples" / "decoded.txt"


def entries(folder):
    return len(os.listdir(folder))


def settles_at(folder, count):
    """Whether the entries of the folder come back to `count` or fewer
    (nothing left behind): a thread just joined may stay listed for a
    moment, longer on a loaded machine, so a count taken then may be one
    too high."""
    deadline = time.monotonic() + 10
    while entries(folder) > count and time.monotonic() < deadline:
        time.sleep(0.01)
    return entries(folder) <= count


def program(name):
    path = os.environ.get(name)
    if not path:
        pytest.skip(f"{name} is not set (run the tests through CTest)")
    return path


def run_msgdecode(listing, table, *, tabsize=None, cwd=None):
    """Runs the program: (exit status, stderr bytes, table bytes or None)."""
    env = dict(os.environ)
    env.pop("TABSIZE", None)
    if tabsize is not None:
        env["TABSIZE"] = str(tabsize)
    result = subprocess.run([program("MSGDECODE_BINARY"), str(listing),
                             str(table)], env=env, cwd=cwd,
                            capture_output=True, check=False)
    table = pathlib.Path(cwd or ".") / table
    data = table.read_bytes() if table.exists() else None
    return result.returncode, result.stderr, data


def run_explain(listing, *options, tabsize=None):
    env = dict(os.environ)
    env.pop("TABSIZE", None)
    if tabsize is not None:
        env["TABSIZE"] = str(tabsize)
    result = subprocess.run([program("MSGDECODE_EXPLAIN_BINARY"), *options,
                             str(listing)], env=env, capture_output=True,
                            check=False)
    return result.returncode, result.stdout


# A block that decodes, and a header line on which msgdecode stops (its
# identifier is not a number).
GOOD_BLOCK = (
    "01463 777\n"
    "      2020-04-30 12:34:56  1      12345           40        45131         8191\n"
    "                                      0        57345        17618        30254\n"
    "                                  41210            1        65535          100\n"
    "                                   8197        16434        49155        32775\n")
STOPPING_TAIL = "01463 ABC\n" + GOOD_BLOCK[len("01463 777\n"):]


@pytest.fixture(scope="session")
def listings(tmp_path_factory):
    """The listings the tests share, by name: the example, seeded regression
    listings, one on which msgdecode stops, an empty one and one without a
    message."""
    folder = tmp_path_factory.mktemp("listings")
    writer = program("MSGDECODE_WRITE_LISTING")
    made = {"example": EXAMPLE}

    def generated(name, *arguments):
        path = folder / f"{name}.txt"
        with open(path, "wb") as file:
            subprocess.run([writer, *arguments], stdout=file, check=True)
        made[name] = path

    generated("varied", "varied", "3000", "1")
    generated("standard", "standard", "2000")
    stops = folder / "stops.txt"
    stops.write_bytes(EXAMPLE.read_bytes().rstrip(b"\n") + b"\n"
                      + STOPPING_TAIL.encode())
    made["stops"] = stops
    empty = folder / "empty.txt"
    empty.write_bytes(b"")
    made["empty"] = empty
    none = folder / "none.txt"
    none.write_bytes(b"no message here\n01463 1\n      1999\n")
    made["none"] = none
    return made


@pytest.fixture
def shared_dir():
    """A temporary folder every user may enter (for runs as another user)."""
    folder = tempfile.mkdtemp(prefix="msgdecode-python-")
    os.chmod(folder, 0o777)
    yield pathlib.Path(folder)
    shutil.rmtree(folder, ignore_errors=True)


def unprivileged(command):
    """`command` run as an ordinary user: root passes every permission check,
    so as root it runs under setpriv as nobody."""
    if os.geteuid() != 0:
        return command
    if shutil.which("setpriv") is None:
        pytest.skip("setpriv (util-linux) is needed to drop root's privileges")
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
            "--"] + command
