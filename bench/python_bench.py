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
   workers, before the timed calls (median of 3). --read-only leaves out
   this and the next two.
5. read_listings over the same listings on the same clusters, the frame
   persisted on the workers (every listing decoded and kept there, nothing
   brought back; median of 7), against the same partitions without the
   column listing and the index ordinal (dask.dataframe.from_map of
   read_listing(path, threads=1)), the two run in turn.
6. All the rows of the same listings in this process, on one machine: a
   thread pool of 8 threads running read_listing(path, threads=1) (the
   frames, then pd.concat of them), the listings read one after another
   with the default threads, and a LocalCluster of 8 processes started
   then read_listings(...) computed through it, its partitions also
   gathered and put together by pd.concat (median of 3 each).

Prints one line per figure. Needs some 2 GB in the temporary folder.
"""

import concurrent.futures
import functools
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
    paths = sorted(str(path) for path in archive.glob("*.txt"))
    rows = 16 * 250000
    times, read_times = {}, {}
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
                    client=client, progress=False)
                runs.append(time.perf_counter() - start)
                assert (summary["status"] == 0).all()
                assert summary["messages"].sum() == rows
                subprocess.run(["rm", "-rf", work / f"tables{workers}"],
                               check=True)
            times[workers] = statistics.median(runs)
            print(f"decode_archive, 16 x 250,000 blocks, {workers} worker "
                  f"process{'es' if workers > 1 else ''} (median of 3): "
                  f"{times[workers]:.2f} s ({times[1] / times[workers]:.2f} "
                  "x one worker)")
            read_times[workers] = persisted_reads(client, paths, rows)
        ours, plain = read_times[workers]
        print(f"read_listings, 16 x 250,000 blocks persisted, {workers} "
              f"worker process{'es' if workers > 1 else ''} (median of 7): "
              f"{ours:.2f} s ({read_times[1][0] / ours:.2f} x one worker; "
              "target for 4: >= 3); without the listing column and index: "
              f"{plain:.2f} s ({ours / plain:.2f} x)")

    one_machine(paths, rows)
    subprocess.run(["rm", "-rf", work], check=True)


def persisted_reads(client, paths, rows):
    """Median seconds of read_listings persisted on the client's workers,
    and of the same partitions made by from_map of read_listing alone (the
    two run in turn, seven times: a run on 8 workers takes some 0.15 s)."""
    import dask.dataframe as dd
    from distributed import wait

    import msgdecode.dask

    def plain():
        return client.persist(dd.from_map(
            functools.partial(msgdecode.read_listing, threads=1), paths))

    def ours():
        return msgdecode.dask.read_listings(paths, client=client)

    runs = {ours: [], plain: []}
    for _ in range(7):
        for make in (ours, plain):
            start = time.perf_counter()
            frame = make()
            wait(frame)
            runs[make].append(time.perf_counter() - start)
            assert client.compute(frame.shape[0]).result() == rows
            del frame
    return statistics.median(runs[ours]), statistics.median(runs[plain])


def one_machine(paths, rows):
    """All rows in this process: a thread pool, a read after another, a
    LocalCluster started and read through."""
    import pandas as pd
    from distributed import Client, LocalCluster

    import msgdecode.dask

    def median_of_3(call):
        runs = []
        for _ in range(3):
            start = time.perf_counter()
            result = call()
            runs.append(time.perf_counter() - start)
            del result
        return statistics.median(runs)

    def pool_frames():
        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            frames = list(pool.map(
                lambda path: msgdecode.read_listing(path, threads=1), paths))
        assert sum(len(frame) for frame in frames) == rows
        return frames

    pool_time = median_of_3(pool_frames)
    concat_time = median_of_3(
        lambda: pd.concat(pool_frames(), ignore_index=True))
    serial_time = median_of_3(
        lambda: [msgdecode.read_listing(path) for path in paths])
    print(f"thread pool of 8 threads, read_listing(path, threads=1), 16 x "
          f"250,000 blocks, all rows in this process (median of 3): "
          f"{pool_time:.2f} s; with pd.concat into one frame: "
          f"{concat_time:.2f} s")
    print(f"read_listing one listing after another, default threads "
          f"(median of 3): {serial_time:.2f} s")

    starts, reads, gathers = [], [], []
    for _ in range(3):
        start = time.perf_counter()
        with LocalCluster(n_workers=8, threads_per_worker=1, processes=True,
                          dashboard_address=None,
                          silence_logs=logging.CRITICAL) as cluster, \
                Client(cluster) as client:
            started = time.perf_counter()
            frame = client.compute(msgdecode.dask.read_listings(paths)).result()
            read = time.perf_counter()
            assert len(frame) == rows
            del frame
            # The partitions brought back as they are and put together
            # here: dask's own concatenation copies a frame with a
            # categorical column several times.
            frame = pd.concat(client.gather(client.compute(
                msgdecode.dask.read_listings(paths).to_delayed())))
            gathers.append(time.perf_counter() - read)
            assert len(frame) == rows
            del frame
        starts.append(started - start)
        reads.append(read - started)
    start, read = statistics.median(starts), statistics.median(reads)
    print(f"LocalCluster of 8 processes, started then read_listings "
          f"computed into one frame in this process (median of 3): start "
          f"{start:.2f} s + read {read:.2f} s = {start + read:.2f} s; the "
          f"partitions gathered then pd.concat: "
          f"{statistics.median(gathers):.2f} s")


if __name__ == "__main__":
    main()
