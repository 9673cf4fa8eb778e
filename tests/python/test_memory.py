"""read_listing's memory: what the frame's columns take while a listing is
read, and a read under an address-space limit.

Each case runs in a fresh interpreter (a subprocess), whose peaks in
/proc/self/status and whose limits are its own."""

import json
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

from conftest import program

pytestmark = pytest.mark.skipif(
    not pathlib.Path("/proc/self/status").exists(),
    reason="needs /proc/self/status")


def run_child(script, *args, stdin=None):
    """Runs `script` in a fresh interpreter with the tests' environment and
    gives what it printed last, read as JSON."""
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script), *map(str, args)],
        stdin=stdin, capture_output=True, check=False, env=dict(os.environ))
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return json.loads(result.stdout.decode().strip().splitlines()[-1])


def write_standard(file, blocks):
    file.flush()
    subprocess.run([program("MSGDECODE_WRITE_LISTING"), "standard",
                    str(blocks)], stdout=file, check=True)
    file.flush()


# Reads the listing argv[1] (or the standard input, through a pipe, for
# "-"), and prints the growth of address space and resident memory over
# the call (VmPeak and VmHWM against VmSize and VmRSS before it), the frame's
# size and a digest of the frame.
MEASURE = """
    import hashlib, json, sys
    import pandas as pd
    import msgdecode

    def status():
        fields = {}
        with open("/proc/self/status") as file:
            for line in file:
                name, _, value = line.partition(":")
                if value.strip().endswith("kB"):
                    fields[name] = int(value.split()[0]) * 1024
        return fields

    path = sys.argv[1] if sys.argv[1] != "-" else "/dev/stdin"
    with open("/proc/self/clear_refs", "w") as file:
        file.write("5")   # the resident peak starts again from here
    before = status()
    frame = msgdecode.read_listing(path, threads=1)
    after = status()
    digest = hashlib.sha256(
        pd.util.hash_pandas_object(frame, index=True).values.tobytes())
    print(json.dumps({
        "address_space": after["VmPeak"] - before["VmSize"],
        "resident": after["VmHWM"] - before["VmRSS"],
        "frame": int(frame.memory_usage(index=False).sum()),
        "rows": len(frame),
        "digest": digest.hexdigest(),
    }))
"""


def test_read_listing_memory_stays_near_the_frames_size(tmp_path):
    # 260,000 blocks, 86 MB of listing: a reservation of one row per 64
    # bytes of it would take 150 MB of address space for a frame of 29 MB.
    listing = tmp_path / "listing.txt"
    with open(listing, "wb") as file:
        write_standard(file, 260000)
    disk = run_child(MEASURE, listing)
    with open(listing, "rb") as source:
        piped = run_child(MEASURE, "-", stdin=source)
    mib = 1 << 20
    assert disk["rows"] == 260000
    assert disk["digest"] == piped["digest"]
    for measured in (disk, piped):
        frame = measured["frame"]
        assert measured["address_space"] <= 2 * frame + 64 * mib, measured
        assert measured["resident"] <= frame + 64 * mib, measured


# Reads the listing argv[1] with threads=1 and threads=8 under soft limits
# of address space from argv[2] MiB above the interpreter's size on, in
# steps of argv[3] MiB, argv[4] of them, and prints per step what each read
# gave: the frame's digest, or the exception's name and the digest of its
# frame.
UNDER_LIMIT = """
    import gc, hashlib, json, resource, sys
    import pandas as pd
    import msgdecode

    def vm_size():
        with open("/proc/self/status") as file:
            for line in file:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    def digest(frame):
        if frame is None:
            return None
        return hashlib.sha256(pd.util.hash_pandas_object(
            frame, index=True).values.tobytes()).hexdigest()

    def outcome(threads):
        try:
            result = ["frame", digest(msgdecode.read_listing(
                sys.argv[1], threads=threads))]
        except Exception as error:
            result = [type(error).__name__,
                      digest(getattr(error, "frame", None))]
        # A stop's exception and its frame are in a cycle with the
        # traceback: the next step needs their room.
        gc.collect()
        return result

    outcome(8)   # every import and first use before the limits
    base = vm_size()
    _, hard = resource.getrlimit(resource.RLIMIT_AS)
    steps = []
    first, step, count = (int(value) for value in sys.argv[2:5])
    for i in range(count):
        limit = base + (first + i * step << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
        one = outcome(1)
        threaded = outcome(8)
        resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
        steps.append([first + i * step, one, threaded])
    print(json.dumps(steps))
"""


def test_threads_under_an_address_space_limit_give_one_threads_frame(
        tmp_path):
    # One line of 4 MB between two parts of 10,000 blocks: threads=1 needs
    # room for the long line, the workers hold stacks and chunks meanwhile.
    listing = tmp_path / "listing.txt"
    with open(listing, "wb") as file:
        write_standard(file, 10000)
        file.write(b"x" * 4000000 + b"\n")
        write_standard(file, 10000)
    steps = run_child(UNDER_LIMIT, listing, 4, 1, 36)
    # The steps begin where one thread fails and reach where it completes.
    assert steps[0][1][0] == "MemoryError", steps
    assert steps[-1][1][0] == "frame", steps
    for limit, one, threaded in steps:
        assert threaded == one, (limit, steps)
