"""msgdecode of two builds on 1, 2, 4 and 8 threads, by turns, on one listing.

    /usr/bin/python3 bench/threads_by_turns.py BUILD_A BUILD_B LISTING [ROUNDS]

Each round measures the I/O floor (`cat LISTING > /dev/null`, then `dd` of
the table over an existing copy in 1 MiB blocks) and runs both builds'
msgdecode with MSGDECODE_THREADS 1, 2, 4 and 8, the builds taking turns
going first, then BUILD_B's msgdecode fed through a pipe on 8 threads.
Prints the median and the least of the rounds (7 unless given), in seconds.
The tables go to files in the current folder (table-a.txt, table-b.txt,
table-pipe.txt, floor-copy.txt), which it leaves there.
"""

import os
import statistics
import subprocess
import sys
import time


def seconds(command, threads=None):
    env = dict(os.environ)
    if threads is not None:
        env["MSGDECODE_THREADS"] = str(threads)
    start = time.perf_counter()
    subprocess.run(command, shell=True, check=True, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    build_a, build_b, listing = sys.argv[1:4]
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    programs = {"a": os.path.join(build_a, "msgdecode"),
                "b": os.path.join(build_b, "msgdecode")}
    subprocess.run([programs["b"], listing, "table-b.txt"], check=True)
    figures = {}
    for n in range(rounds):
        figures.setdefault("cat", []).append(
            seconds(f"cat '{listing}' > /dev/null"))
        figures.setdefault("dd", []).append(
            seconds("dd if=table-b.txt of=floor-copy.txt bs=1M"))
        for threads in (1, 2, 4, 8):
            names = ["a", "b"] if n % 2 == 0 else ["b", "a"]
            for name in names:
                figures.setdefault(f"{name} {threads} threads", []).append(
                    seconds(f"'{programs[name]}' '{listing}' table-{name}.txt",
                            threads))
        figures.setdefault("b pipe 8 threads", []).append(
            seconds(f"cat '{listing}' | '{programs['b']}' /dev/stdin "
                    "table-pipe.txt", 8))
    for name, values in figures.items():
        print(f"{name:18s} median {statistics.median(values):.3f}  "
              f"least {min(values):.3f}")


if __name__ == "__main__":
    main()
