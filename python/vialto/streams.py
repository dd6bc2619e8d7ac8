"""quiet(): keeps the library's progress lines off the process's standard output."""
import contextlib
import errno
import os
import sys

__all__ = ['quiet']


def _flush_all():
    # The core writes through C stdio: its buffer (shared with Python 2's sys.stdout, separate from
    # Python 3's) must be empty whenever file descriptor 1 changes.
    try:
        sys.stdout.flush()
    except (AttributeError, ValueError, IOError):
        pass
    global _libc
    if _libc is None:
        import ctypes  # only when needed: importing vialto stays cheap
        _libc = ctypes.CDLL(None)
    _libc.fflush(None)


_libc = None


@contextlib.contextmanager
def quiet(to=None):
    """Sends what is written to standard output inside the block elsewhere.

    The lines that Graph(filename), Graph.load and the searches print ("Loading graph from file ...",
    "Running martins from ...") are written by C++ straight to the process's file descriptor 1, so
    this works on that descriptor: everything written to standard output inside the block goes to
    `to` (an open file object, such as sys.stderr, or a file descriptor number), or is discarded
    when `to` is None. Standard output is restored when the block ends, also by an exception.
    Blocks may be nested. With no file descriptor 1 open, there is nothing to keep clean and the
    block simply runs.

        with vialto.quiet():
            g = vialto.Graph('town.graph')
            routes = vialto.martins(0, 23, g, 28800, 0, vialto.co2)
    """
    _flush_all()
    try:
        saved = os.dup(1)
    except OSError as e:
        if e.errno != errno.EBADF:
            raise
        yield
        return
    try:
        if to is None:
            target = os.open(os.devnull, os.O_WRONLY)
            try:
                os.dup2(target, 1)
            finally:
                os.close(target)
        else:
            if hasattr(to, 'flush'):
                to.flush()
            os.dup2(to if isinstance(to, int) else to.fileno(), 1)
        yield
    finally:
        _flush_all()
        os.dup2(saved, 1)
        os.close(saved)
