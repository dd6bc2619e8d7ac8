"""quiet(): keeps the library's progress lines off the process's standard output; and where a file
written under a temporary name may be renamed into place."""
import contextlib
import errno
import os
import sys
import threading

__all__ = ['quiet']


def renames_into_place(path):
    """Whether a file written under a temporary name may be renamed to path: nothing is there, or a
    plain file. A device (/dev/null), a pipe or a link must be written in place, or the rename would
    put a file where it stands."""
    return not os.path.lexists(path) or (os.path.isfile(path) and not os.path.islink(path))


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


# File descriptor 1 is the process's, and blocks of several threads can overlap without nesting. So one
# record for all of them: the descriptor that each open block sends the lines to, in the order the blocks
# were entered, and a copy of the real standard output while any is open.
_lock = threading.Lock()
_open_blocks = []
_real_stdout = None


@contextlib.contextmanager
def quiet(to=None):
    """Sends what is written to standard output inside the block elsewhere.

    The lines that Graph(filename), Graph.load and the searches print ("Loading graph from file ...",
    "Running martins from ...") are written by C++ straight to the process's file descriptor 1, so
    this works on that descriptor: everything written to standard output inside the block goes to
    `to` (an open file object, such as sys.stderr, or a file descriptor number), or is discarded
    when `to` is None. Standard output is restored when the block ends, also by an exception.
    Blocks may be nested. The descriptor is the process's: while blocks of several threads are open
    at once, the output goes where the latest of them sends it, and standard output comes back when
    the last one ends. With no file descriptor 1 open, there is nothing to keep clean and the block
    simply runs.

        with vialto.quiet():
            g = vialto.Graph('town.graph')
            routes = vialto.martins(0, 23, g, 28800, 0, vialto.co2)
    """
    global _real_stdout
    _flush_all()
    with _lock:
        if not _open_blocks:
            try:
                _real_stdout = os.dup(1)
            except OSError as e:
                if e.errno != errno.EBADF:
                    raise
                _real_stdout = None
        target = None
        if _real_stdout is not None:
            try:
                target = _target(to)
                os.dup2(target, 1)
            except BaseException:
                if target is not None:
                    os.close(target)
                _restore()
                raise
            _open_blocks.append(target)
    if target is None:
        yield
        return
    try:
        yield
    finally:
        _flush_all()
        with _lock:
            _open_blocks.remove(target)
            os.close(target)
            _restore()


def _target(to):
    # A descriptor of this block's own for where the lines go, so that it stays valid for the block.
    if to is None:
        return os.open(os.devnull, os.O_WRONLY)
    if hasattr(to, 'flush'):
        to.flush()
    return os.dup(to if isinstance(to, int) else to.fileno())


def _restore():
    # Descriptor 1 to the latest block still open, else back to the real standard output.
    global _real_stdout
    if _open_blocks:
        os.dup2(_open_blocks[-1], 1)
    elif _real_stdout is not None:
        os.dup2(_real_stdout, 1)
        os.close(_real_stdout)
        _real_stdout = None
