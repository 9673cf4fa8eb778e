"""The exceptions of msgdecode and their making from the library's failures."""

import errno
import os

__all__ = ["Cancelled", "DecodeError", "from_library"]


class Cancelled(Exception):
    """A call of msgdecode stopped by :func:`msgdecode.cancel_all`.

    The call ended where it stood, its threads stopped and its files
    closed; a table on disk holds whole lines only. Ctrl-C stops a
    call of the main thread the same way but raises KeyboardInterrupt, as
    Python does.

    Examples
    --------
    >>> import threading
    >>> def read():
    ...     try:
    ...         msgdecode.read_listing("feed.fifo")
    ...     except msgdecode.Cancelled:
    ...         print("stopped")
    >>> worker = threading.Thread(target=read); worker.start()
    >>> msgdecode.cancel_all(); worker.join()
    stopped
    """


class DecodeError(Exception):
    """A stop of msgdecode: one of its run-time diagnostics.

    The decoding ended where the program ends with exit status 255 and a
    diagnostic (``Illegal character in numeric input``, ``Attempt to read
    past end of file``, ``File not open for write``, ...), and the library's
    stop on a compressed listing whose data is damaged or cut short
    (``Damaged compressed data``, code 10077). Failures of the
    operating system are not DecodeError but the matching OSError subclass.

    Attributes
    ----------
    diagnostic : str
        The exact text msgdecode writes to the standard error stream, line
        ends included (every character one byte, as ``os.fsencode`` gives
        it back).
    status : int
        The program's exit status: 255.
    code : int
        The program's failure code (10016 for ``Illegal character in
        numeric input``).
    line : int
        The listing line where the decoding stopped; 0 when no line is
        concerned.
    frame : pandas.DataFrame or None
        From :func:`msgdecode.read_listing`: the rows decoded before the
        stop. None elsewhere.

    Examples
    --------
    >>> try:
    ...     msgdecode.decode("stops.txt", "table.txt")
    ... except msgdecode.DecodeError as error:
    ...     print(error.code, error.line)
    10016 42
    """

    def __init__(self, message, *, diagnostic=None, status=None, code=0, line=0,
                 frame=None):
        super().__init__(message)
        self.diagnostic = diagnostic
        self.status = status
        self.code = code
        self.line = line
        self.frame = frame


def _text(raw):
    return os.fsdecode(raw) if isinstance(raw, bytes) else raw


# The library's own tests of a system failure, in the order they decide its
# OSError subclass, each with the error number the subclass takes when the
# library gives none.
_KINDS = (("is_not_found", FileNotFoundError, errno.ENOENT),
          ("is_directory", IsADirectoryError, errno.EISDIR),
          ("is_permission_denied", PermissionError, errno.EACCES))


def from_library(fields):
    """The exception for a failure of the library (fields from _core).

    Built from the failure's facts: whether it is the system's, the
    program's message line, the system error number. A DecodeError's
    message is the program's message line; an OSError's (its strerror) is
    the system's own wording for its error number, the program's sentence
    being in ``.diagnostic``.
    """
    diagnostic = _text(fields["diagnostic"])
    if not fields["system_failure"]:
        return DecodeError(fields["message"], diagnostic=diagnostic,
                           status=fields["status"], code=fields["code"],
                           line=fields["line"])
    number = fields["errno"]
    # The library's own tests of the failure decide the subclass; the
    # system error number decides it for every other failure (OSError's
    # constructor picks the subclass of an errno).
    kind = OSError
    for test, subclass, default_number in _KINDS:
        if fields[test]:
            kind, number = subclass, number or default_number
            break
    wording = os.strerror(number) if number else fields["message"]
    error = kind(number, wording)
    error.filename = _text(fields["path"])
    error.diagnostic = diagnostic
    error.status = fields["status"]
    error.code = fields["code"]
    error.line = fields["line"]
    return error
