"""The progress bar of msgdecode.dask's long calls, on the standard error
stream.

A call shows one bar counting its listings as they are done: tqdm's (Debian's
python3-tqdm) when it can be imported, otherwise a line of its own. tqdm is
looked for at the call, never at import: the module works without it.

    bar = open_bar(progress, total=16, description="decode_archive")
    ...
    bar.update()   # one listing done
    bar.close()
"""

import sys
import time

__all__ = ["open_bar", "wanted"]


def wanted(progress, stream):
    """Whether a call given ``progress=`` shows its bar on `stream`: True
    always, False never, None when the stream is a terminal."""
    if progress is None:
        try:
            return bool(stream.isatty())
        except (AttributeError, ValueError):  # no isatty, or a closed stream
            return False
    if not isinstance(progress, bool):
        raise TypeError(f"progress must be True, False or None, not "
                        f"{type(progress).__name__}")
    return progress


class _NoBar:
    def update(self, count=1):
        pass

    def close(self):
        pass


class _LineBar:
    """A bar of its own: ``description: [#####     ] 5/10 listings, 1.2 s``,
    drawn again in place (carriage return) at most every 0.1 s and when the
    count is complete, ended by a line feed."""

    WIDTH = 30
    INTERVAL = 0.1

    def __init__(self, total, stream, description):
        self.total = total
        self.stream = stream
        self.description = description
        self.done = 0
        self.start = time.monotonic()
        self.drawn = None  # when, and at which count
        self.drawn_done = None
        self._draw()

    def _draw(self):
        now = time.monotonic()
        filled = self.WIDTH * self.done // self.total if self.total else self.WIDTH
        bar = "#" * filled + " " * (self.WIDTH - filled)
        self.stream.write(f"\r{self.description}: [{bar}] {self.done}/"
                          f"{self.total} listings, {now - self.start:.1f} s")
        self.stream.flush()
        self.drawn, self.drawn_done = now, self.done

    def update(self, count=1):
        self.done += count
        if (self.done >= self.total
                or time.monotonic() - self.drawn >= self.INTERVAL):
            self._draw()

    def close(self):
        if self.drawn_done != self.done:
            self._draw()
        self.stream.write("\n")
        self.stream.flush()


def _tqdm_class():
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    return tqdm


def open_bar(progress, *, total, description):
    """The bar of a call given ``progress=`` (see :func:`wanted`) over
    `total` listings, on ``sys.stderr`` as it is at the call; one that draws
    nothing when none is wanted."""
    stream = sys.stderr
    if not wanted(progress, stream):
        return _NoBar()
    tqdm = _tqdm_class()
    if tqdm is None:
        return _LineBar(total, stream, description)
    # disable=False: drawn on any stream when asked for, not only a terminal.
    return tqdm(total=total, file=stream, desc=description, unit="listing",
                disable=False, dynamic_ncols=True)
