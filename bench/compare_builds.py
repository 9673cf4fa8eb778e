"""Speed of the library in two builds, run by turns on one listing.

    /usr/bin/python3 bench/compare_builds.py BUILD_A BUILD_B LISTING [ROUNDS]

Each round runs, in both builds, bench/library_pull on the listing with one
thread and with the default threads, and the Python module's read_listing
with threads=1 and the default (its time inside the interpreter, without
the import); the builds take turns going first. Prints one line per figure:
the median and the least of the rounds (21 unless given), in seconds.

A listing of 1,000,000 blocks: build/release/bench/make_listing 1000000 >
big.txt (some 330 MB). Both builds need library_pull and the Python module
(cmake --build --preset release).
"""

import os
import statistics
import subprocess
import sys
import time

READ = """
import sys, time
import msgdecode
start = time.perf_counter()
msgdecode.read_listing(sys.argv[1], threads=int(sys.argv[2]))
print(time.perf_counter() - start)
"""


def pull_seconds(build, listing, threads):
    start = time.perf_counter()
    subprocess.run([os.path.join(build, "bench", "library_pull"), listing,
                    "--threads", str(threads)],
                   check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def read_seconds(build, listing, threads):
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    out = subprocess.run(["/usr/bin/python3", "-c", READ, listing,
                          str(threads)],
                         env=env, check=True, capture_output=True, text=True)
    return float(out.stdout)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    builds = sys.argv[1:3]
    listing = sys.argv[3]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 21
    times = {}
    for r in range(rounds):
        for build in (builds if r % 2 == 0 else builds[::-1]):
            for threads in (1, 0):
                for name, run in (("library_pull", pull_seconds),
                                  ("read_listing", read_seconds)):
                    key = (name, threads, build)
                    times.setdefault(key, []).append(
                        run(build, listing, threads))
    for name in ("library_pull", "read_listing"):
        for threads in (1, 0):
            for build in builds:
                v = times[(name, threads, build)]
                print(f"{name} threads={threads} {build}: median "
                      f"{statistics.median(v):.4f} s, least {min(v):.4f} s")


if __name__ == "__main__":
    main()
