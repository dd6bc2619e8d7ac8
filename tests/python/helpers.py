"""Shared fixtures of the Python tests: the modules, message assertions and subprocess runs."""
from __future__ import print_function

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import _vialto

# Python 3 has no classic classes, no long, and its str is text: the few expectations that differ say so.
PY3 = sys.version_info[0] >= 3


# Python 2's long type; Python 3 has one int type.
LONG = int if PY3 else long  # noqa: F821 (Python 2 only)


class Quiet(object):
    """Sends fd 1 to /dev/null: loads print three lines each."""

    def __enter__(self):
        sys.stdout.flush()
        self.saved = os.dup(1)
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.close(null)

    def __exit__(self, *exc):
        sys.stdout.flush()
        os.dup2(self.saved, 1)
        os.close(self.saved)


def per_python(py2, py3):
    """The expectation of the running interpreter, from a table row of both."""
    return py3 if PY3 else py2


def text(data):
    """Bytes read from a child process, as the str of the running interpreter."""
    return data.decode('utf-8', 'replace') if PY3 else data


class TestCase(unittest.TestCase):

    def assertFails(self, exc, message, fn, *args):
        """fn(*args) raises exactly exc (not a subclass) with exactly this message."""
        with self.assertRaises(exc) as caught:
            fn(*args)
        self.assertIs(type(caught.exception), exc)
        if message is not None:
            self.assertEqual(str(caught.exception), message)
        return caught.exception


class FolderTest(unittest.TestCase):
    """A test case whose tests share a temporary folder, cls.dir, removed after the last."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)


def arg_message(fn, n, type_text):
    return "in method '%s', argument %d of type '%s'" % (fn, n, type_text)


def null_message(fn, n, type_text):
    return 'invalid null reference ' + arg_message(fn, n, type_text)


def dead_message(fn, n, type_text):
    return arg_message(fn, n, type_text) + ': the object has been deleted'


def overload_message(fn, prototypes):
    return ("Wrong number of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % fn
            + ''.join('    %s\n' % p for p in prototypes))


def printed(obj):
    """What print writes for obj to a file: the type's own printing on Python 2, str() on Python 3."""
    with tempfile.TemporaryFile('w+') as f:
        print(obj, end='', file=f)
        f.seek(0)
        return f.read()


def run_python(code):
    """Runs code (print is the function) in a fresh interpreter of the same kind with the test path;
    returns (exit status, stdout, stderr) as written at the file-descriptor level."""
    code = 'from __future__ import print_function\n' + code
    with tempfile.TemporaryFile() as out:
        with tempfile.TemporaryFile() as err:
            status = subprocess.call([sys.executable, '-c', code], stdout=out, stderr=err, env=os.environ)
            out.seek(0)
            err.seek(0)
            return status, text(out.read()), text(err.read())


def assert_bad_input(test, run, cases):
    """Each command line of cases [(args, words)] exits with status 2 and one line on standard error
    holding the words; run(*args) gives (status, out, err)."""
    for args, message in cases:
        status, out, err = run(*args)
        test.assertEqual(status, 2, (args, out, err))
        test.assertEqual(len(err.splitlines()), 1, (args, err))
        test.assertTrue(err.startswith('vialto: error: '), err)
        test.assertIn(message, err)
        test.assertNotIn('Traceback', out + err)


def edge_with(**fields):
    """A bare owning Edge wrapper with the given float fields set through the flat setters."""
    e = _vialto.new_Edge()
    for name, value in fields.items():
        getattr(_vialto, 'Edge_%s_set' % name)(e, value)
    return e
