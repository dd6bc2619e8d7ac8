"""quiet(): keeps the library's progress lines off the process's standard output; where a file
written under a temporary name may be renamed into place, and saving a graph file with a JSON sidecar."""
import contextlib
import errno
import json
import os
import sys
import threading

__all__ = ['quiet']


def renames_into_place(path):
    """Whether a file written under a temporary name may be renamed to path: nothing is there, or a
    plain file. A device (/dev/null), a pipe or a link must be written in place, or the rename would
    put a file where it stands."""
    return not os.path.lexists(path) or (os.path.isfile(path) and not os.path.islink(path))


def save_with_sidecar(graph, filename, sidecar, data):
    """Writes graph to filename and data as JSON to sidecar, each under a temporary name first, so a
    failure leaves no half-written file; files written over keep their mode and owner, and a link or a
    device is written in place."""
    # Graph.save replaces the graph file as a whole, keeping an earlier file's mode and owner, and
    # writes a link or a device in place; the sidecar is written likewise here, and renamed into
    # place only once the graph file is.
    temporary = sidecar + '.tmp%d' % os.getpid() if renames_into_place(sidecar) else None

    def write(name):
        with open(name, 'w') as out:
            json.dump(data, out, separators=(',', ':'), sort_keys=True)  # the same bytes under both Pythons
    try:
        if temporary is not None:
            write(temporary)
            if os.path.exists(sidecar) and not _keep_mode_and_owner(sidecar, temporary):
                # Another's file, which a rename would make ours: written in place, as Graph.save does.
                os.remove(temporary)
                temporary = None
        graph.save(filename)
        if temporary is not None:
            os.rename(temporary, sidecar)
        else:
            write(sidecar)
    finally:
        if temporary is not None and os.path.exists(temporary):
            os.remove(temporary)


def _keep_mode_and_owner(earlier, new):
    # Gives the new file the earlier one's permissions and owner; False where the owner cannot be kept.
    status = os.stat(earlier)
    os.chmod(new, status.st_mode & 0o7777)
    mine = os.stat(new)
    if (mine.st_uid, mine.st_gid) == (status.st_uid, status.st_gid):
        return True
    try:
        os.chown(new, status.st_uid, status.st_gid)
    except OSError:
        return False
    return True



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
