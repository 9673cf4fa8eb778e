"""Stopping a call: Ctrl-C raises KeyboardInterrupt in a call of the main
thread, and msgdecode.cancel_all() raises msgdecode.Cancelled in a call of
any thread, within 100 ms (asserted with a wide margin), whatever the call
reads, with its threads stopped and nothing left open."""

import concurrent.futures
import os
import signal
import threading
import time

import pandas as pd
import pytest

import msgdecode
from conftest import EXAMPLE, entries, settles_at

BOUND = 2.0  # seconds; the measured figure is printed


class Listing:
    """A listing whose read never ends by itself."""

    def __init__(self, kind, folder):
        self.kind = kind
        self.writer = None
        self._opener = None
        if kind == "/dev/urandom":
            self.path = "/dev/urandom"
            return
        self.path = str(folder / "feed.fifo")
        os.mkfifo(self.path)
        if kind == "idle fifo":
            # A writer that sends the example once the reader opens, then
            # stays without a word.
            def open_and_send():
                self.writer = os.open(self.path, os.O_WRONLY)
                os.write(self.writer, EXAMPLE.read_bytes())
            self._opener = threading.Thread(target=open_and_send)
            self._opener.start()

    def close(self):
        if self._opener is not None:
            # A writer still waiting for a reader is let in and goes.
            reader = os.open(self.path, os.O_RDONLY | os.O_NONBLOCK)
            self._opener.join()
            os.close(reader)
        if self.writer is not None:
            os.close(self.writer)


KINDS = ["idle fifo", "fifo with no writer", "/dev/urandom"]
CALLS = {
    "read_listing": lambda path, folder: msgdecode.read_listing(path),
    "read_listing threads=8": lambda path, folder: msgdecode.read_listing(
        path, threads=8),
    "decode": lambda path, folder: msgdecode.decode(path, folder / "t.txt"),
    "explain": lambda path, folder: msgdecode.explain(path, all=True),
    "explain_frame": lambda path, folder: msgdecode.explain_frame(
        path, all=True),
    "read_table": lambda path, folder: msgdecode.read_table(path),
}


def interrupt_after(seconds):
    """Sends SIGINT to this process after `seconds`; gives the thread and a
    list that receives the moment it was sent."""
    sent = []

    def send():
        time.sleep(seconds)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    thread = threading.Thread(target=send)
    thread.start()
    return thread, sent


def expect_interrupted(call, what):
    thread, sent = interrupt_after(0.23)
    with pytest.raises(KeyboardInterrupt):
        call()
    ended = time.monotonic()
    thread.join()
    latency = ended - sent[0]
    print(f"{what}: KeyboardInterrupt {latency * 1000:.1f} ms after SIGINT")
    assert latency < BOUND


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name", list(CALLS))
def test_ctrl_c_stops_a_blocked_call(name, kind, tmp_path):
    descriptors = entries("/proc/self/fd")
    threads = entries("/proc/self/task")
    listing = Listing(kind, tmp_path)
    try:
        expect_interrupted(lambda: CALLS[name](listing.path, tmp_path),
                           f"{name}, {kind}")
    finally:
        listing.close()
    # Nothing is left open or running.
    assert settles_at("/proc/self/task", threads)
    assert entries("/proc/self/fd") == descriptors
    # The module's handler is gone: Python's own is in place again, and the
    # next call reads as before.
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    assert len(msgdecode.read_listing(EXAMPLE)) == 12


def large_frame():
    frame = msgdecode.read_listing(EXAMPLE)
    return pd.concat([frame] * 200, ignore_index=True)


def test_ctrl_c_stops_write_table_on_a_full_fifo(tmp_path):
    path = str(tmp_path / "table.fifo")
    os.mkfifo(path)
    descriptors = entries("/proc/self/fd")
    # A reader that takes nothing: the writes block once the pipe is full.
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    try:
        frame = large_frame()
        expect_interrupted(lambda: msgdecode.write_table(frame, path),
                           "write_table, full fifo")
    finally:
        os.close(reader)
    assert entries("/proc/self/fd") == descriptors


def test_ctrl_c_is_python_s_own_outside_a_call():
    thread, _ = interrupt_after(0.01)
    with pytest.raises(KeyboardInterrupt):
        time.sleep(5)
    thread.join()


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("name", list(CALLS))
def test_cancel_all_stops_calls_on_other_threads(name, kind, tmp_path):
    listing = Listing(kind, tmp_path)
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=2)
    try:
        futures = [pool.submit(CALLS[name], listing.path, tmp_path)]
        if kind != "idle fifo":
            futures.append(pool.submit(CALLS[name], listing.path, tmp_path))
        time.sleep(0.23)
        sent = time.monotonic()
        msgdecode.cancel_all()
        for future in futures:
            assert isinstance(future.exception(timeout=BOUND * 5),
                              msgdecode.Cancelled)
        latency = time.monotonic() - sent
        print(f"{name}, {kind}: Cancelled {latency * 1000:.1f} ms after "
              "cancel_all()")
        assert latency < BOUND
        # A call made after cancel_all is not affected by it.
        assert len(pool.submit(msgdecode.read_listing, EXAMPLE).result()) == 12
    finally:
        pool.shutdown()
        listing.close()


def test_cancel_all_stops_write_table_on_another_thread(tmp_path):
    path = str(tmp_path / "table.fifo")
    os.mkfifo(path)
    reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
    descriptors = entries("/proc/self/fd")
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=1)
    try:
        frame = large_frame()
        future = pool.submit(msgdecode.write_table, frame, path)
        time.sleep(0.23)
        sent = time.monotonic()
        msgdecode.cancel_all()
        assert isinstance(future.exception(timeout=BOUND * 5),
                          msgdecode.Cancelled)
        assert time.monotonic() - sent < BOUND
        assert entries("/proc/self/fd") == descriptors
    finally:
        pool.shutdown()
        os.close(reader)
