"""Speed and memory of the Python module.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/python_bench.py [BUILD_DIR] [--read-only] [--chunk-blocks N] [explain]

With ``explain``, only the figures of explain_frame (3).

1. read_listing of bench's 1,000,000-block listing (make_listing 1000000)
   in one run with the default threads and one with threads=1, against the
   median of 3 runs of the program on the same file (default threads); the
   peak resident memory of each read against the frame's
   memory_usage(deep=True).
2. read_listing(..., chunksize=100000) over the same file (default threads
   and threads=1), each chunk dropped once counted: the time against the
   whole read's, and the peak resident memory against the target of 64 MiB
   and one chunk above the memory before the call. --chunk-blocks N reads a
   listing of N blocks in chunks instead (10000000 for the constant-memory
   figure: 3.3 GB of listing).
3. explain_frame, without and with all=True, of that listing and of a
   varied one of 1,000,000 blocks full of header lines not decoded
   (msgdecode_python_write_listing varied 1000000 1), against
   msgdecode-explain --json (--all) on the same file (median of 3 each),
   and explain() of each once.
4. decode_archive over 16 listings of 250,000 blocks (make_listing 250000
   SEED, seeds 1 to 16) on LocalClusters of 1, 2, 4 and 8 worker processes
   (one thread each), each cluster started, and the module imported on its
   workers, before the timed calls (median of 3). --read-only leaves it out.

Prints one line per figure. Needs some 2 GB in the temporary folder.
"""

import importlib
import logging
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time


READ_SCRIPT = r"""
import resource, sys, time
import msgdecode
def rss():
    for line in open("/proc/self/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
before = rss()
start = time.perf_counter()
frame = msgdecode.read_listing(sys.argv[1], threads=int(sys.argv[2]))
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(seconds, before, peak, int(frame.memory_usage(deep=True).sum()), len(frame))
"""


# Reads argv[1] in chunks of argv[3] rows with threads=argv[2], dropping
# each chunk; prints the seconds, VmRSS before the call, the peak, the
# largest chunk's memory_usage(deep=True) and the rows (KiB and bytes).
CHUNK_SCRIPT = r"""
import resource, sys, time
import msgdecode
def rss():
    for line in open("/proc/self/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
before = rss()
start = time.perf_counter()
rows = chunk_bytes = 0
for chunk in msgdecode.read_listing(sys.argv[1], threads=int(sys.argv[2]),
                                    chunksize=int(sys.argv[3])):
    rows += len(chunk)
    chunk_bytes = max(chunk_bytes, int(chunk.memory_usage(deep=True).sum()))
    del chunk
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(seconds, before, peak, chunk_bytes, rows)
"""

CHUNK_ROWS = 100000


def chunked_reads(listing, blocks, whole_seconds, env):
    """Prints the figures of reading `listing` in chunks (section 2)."""
    for threads in (0, 1):
        result = subprocess.run(
            [sys.executable, "-c", CHUNK_SCRIPT, listing, str(threads),
             str(CHUNK_ROWS)],
            capture_output=True, text=True, check=True, env=env)
        seconds, before, peak, chunk_bytes, rows = result.stdout.split()
        seconds, before, peak = float(seconds), int(before), int(peak)
        chunk_mib = int(chunk_bytes) / 2**20
        name = "default threads" if threads == 0 else "threads=1"
        against = ""
        if whole_seconds.get(threads):
            against = (f", {seconds / whole_seconds[threads]:.2f} x the "
                       "whole read")
        print(f"read_listing chunksize={CHUNK_ROWS:,}, {blocks:,} blocks, "
              f"{name}: {seconds:.3f} s{against}, {rows} rows")
        print(f"read_listing chunksize={CHUNK_ROWS:,}, {name}, peak RSS: "
              f"{peak / 1024:.1f} MiB, {before / 1024:.1f} MiB before the "
              f"call; growth {(peak - before) / 1024:.1f} MiB against the "
              f"target 64 MiB + one chunk ({chunk_mib:.1f} MiB) = "
              f"{64 + chunk_mib:.1f} MiB")


EXPLAIN_SCRIPT = r"""
import statistics, sys, time
import msgdecode
runs = []
for _ in range(3):
    start = time.perf_counter()
    frame = msgdecode.explain_frame(sys.argv[1], all=sys.argv[2] == "all")
    runs.append(time.perf_counter() - start)
start = time.perf_counter()
report = msgdecode.explain(sys.argv[1], all=sys.argv[2] == "all")
print(statistics.median(runs), time.perf_counter() - start, len(frame))
"""


def explain_figures(build, work, env, big):
    """explain_frame and explain of `big` and of a varied listing against
    msgdecode-explain --json on the same file."""
    varied = work / "varied.txt"
    with open(varied, "wb") as file:
        subprocess.run([build / "python" / "msgdecode_python_write_listing",
                        "varied", "1000000", "1"], stdout=file, check=True)
    for listing, name in [(big, "1,000,000 blocks"),
                          (varied, "varied, 1,000,000 blocks")]:
        for all in (False, True):
            options = ["--json", "--all"] if all else ["--json"]
            runs = []
            for _ in range(3):
                start = time.perf_counter()
                subprocess.run([build / "msgdecode-explain", *options,
                                listing], stdout=subprocess.DEVNULL,
                               check=True, env=env)
                runs.append(time.perf_counter() - start)
            program_time = statistics.median(runs)
            result = subprocess.run(
                [sys.executable, "-c", EXPLAIN_SCRIPT, listing,
                 "all" if all else "lines"],
                capture_output=True, text=True, check=True, env=env)
            seconds, dicts, rows = result.stdout.split()
            seconds, dicts = float(seconds), float(dicts)
            flag = " --all" if all else ""
            print(f"explain_frame{', all=True' if all else ''}, {name} "
                  f"(median of 3): {seconds:.3f} s, {rows} rows; "
                  f"msgdecode-explain --json{flag} {program_time:.3f} s: "
                  f"{seconds / program_time:.2f} x (target <= 1.5); "
                  f"explain() {dicts:.2f} s")
    varied.unlink()


def main():
    arguments = sys.argv[1:]
    read_only = "--read-only" in arguments
    chunk_blocks = None
    if "--chunk-blocks" in arguments:
        at = arguments.index("--chunk-blocks")
        chunk_blocks = int(arguments[at + 1])
        del arguments[at:at + 2]
    explain_only = "explain" in arguments
    arguments = [argument for argument in arguments
                 if argument not in ("--read-only", "explain")]
    build = pathlib.Path(arguments[0] if arguments else "build/release")
    program = build / "msgdecode"
    make_listing = build / "bench" / "make_listing"
    work = pathlib.Path(tempfile.mkdtemp(prefix="msgdecode-python-bench-"))
    env = {k: v for k, v in os.environ.items() if k != "TABSIZE"}
    print(f"cores (nproc): {os.cpu_count()}")

    big = work / "big.txt"
    with open(big, "wb") as file:
        subprocess.run([make_listing, "1000000"], stdout=file, check=True)
    if explain_only:
        explain_figures(build, work, env, big)
        subprocess.run(["rm", "-rf", work], check=True)
        return
    runs = []
    for _ in range(3):
        start = time.perf_counter()
        subprocess.run([program, big, work / "big.table"], check=True, env=env)
        runs.append(time.perf_counter() - start)
    program_time = statistics.median(runs)
    (work / "big.table").unlink()
    print(f"msgdecode, 1,000,000 blocks (median of 3): {program_time:.3f} s")
    whole_seconds = {}
    for threads in (0, 1):
        result = subprocess.run(
            [sys.executable, "-c", READ_SCRIPT, big, str(threads)],
            capture_output=True, text=True, check=True, env=env)
        seconds, before, peak, frame_bytes, rows = result.stdout.split()
        seconds, before, peak = float(seconds), int(before), int(peak)
        frame_mib = int(frame_bytes) / 2**20
        name = "default threads" if threads == 0 else "threads=1"
        print(f"read_listing, {name}, same file (one run): {seconds:.3f} s, "
              f"{seconds / program_time:.2f} x the program (target <= 1.5), "
              f"{rows} rows")
        print(f"read_listing, {name}, peak RSS: {peak / 1024:.1f} MiB, "
              f"{before / 1024:.1f} MiB before the call; frame "
              f"memory_usage(deep=True) {frame_mib:.1f} MiB; growth "
              f"{(peak - before) / 1024:.1f} MiB against the target "
              f"frame + 64 MiB = {frame_mib + 64:.1f} MiB")
        whole_seconds[threads] = seconds
    if chunk_blocks is None:
        chunked_reads(big, 1000000, whole_seconds, env)
    explain_figures(build, work, env, big)
    big.unlink()
    if chunk_blocks is not None:
        chunked = work / "chunked.txt"
        with open(chunked, "wb") as file:
            subprocess.run([make_listing, str(chunk_blocks)], stdout=file,
                           check=True)
        chunked_reads(chunked, chunk_blocks, {}, env)
        chunked.unlink()
    if read_only:
        subprocess.run(["rm", "-rf", work], check=True)
        return

    from distributed import Client, LocalCluster

    import msgdecode.dask

    archive = work / "archive"
    archive.mkdir()
    for seed in range(1, 17):
        with open(archive / f"listing{seed:02d}.txt", "wb") as file:
            subprocess.run([make_listing, "250000", str(seed)], stdout=file,
                           check=True)
    times = {}
    for workers in (1, 2, 4, 8):
        with LocalCluster(n_workers=workers, threads_per_worker=1,
                          processes=True, dashboard_address=None,
                          silence_logs=logging.CRITICAL) as cluster, \
                Client(cluster) as client:
            # The workers import the module (and pandas) before the clock
            # starts: the figure is the decoding, not the start of Python.
            client.run(importlib.import_module, "msgdecode.dask")
            runs = []
            for _ in range(3):
                start = time.perf_counter()
                summary = msgdecode.dask.decode_archive(
                    str(archive / "*.txt"), work / f"tables{workers}",
                    client=client)
                runs.append(time.perf_counter() - start)
                assert (summary["status"] == 0).all()
                assert summary["messages"].sum() == 16 * 250000
                subprocess.run(["rm", "-rf", work / f"tables{workers}"],
                               check=True)
            times[workers] = statistics.median(runs)
        print(f"decode_archive, 16 x 250,000 blocks, {workers} worker "
              f"process{'es' if workers > 1 else ''} (median of 3): "
              f"{times[workers]:.2f} s ({times[1] / times[workers]:.2f} x "
              "one worker)")
    subprocess.run(["rm", "-rf", work], check=True)


if __name__ == "__main__":
    main()
