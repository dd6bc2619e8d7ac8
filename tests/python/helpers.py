"""Shared fixtures of the Python tests: the modules, message assertions and subprocess runs."""
import os
import subprocess
import sys
import tempfile
import unittest

import _vialto


class TestCase(unittest.TestCase):

    def assertFails(self, exc, message, fn, *args):
        """fn(*args) raises exactly exc (not a subclass) with exactly this message."""
        with self.assertRaises(exc) as caught:
            fn(*args)
        self.assertIs(type(caught.exception), exc)
        if message is not None:
            self.assertEqual(str(caught.exception), message)
        return caught.exception


def arg_message(fn, n, type_text):
    return "in method '%s', argument %d of type '%s'" % (fn, n, type_text)


def null_message(fn, n, type_text):
    return 'invalid null reference ' + arg_message(fn, n, type_text)


def dead_message(fn, n, type_text):
    return arg_message(fn, n, type_text) + ': the object has been deleted'


def overload_message(fn, prototypes):
    return ("Wrong number of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n" % fn
            + ''.join('    %s\n' % p for p in prototypes))


def run_python(code):
    """Runs code in a fresh interpreter with the test path; returns (exit status, stdout, stderr) as
    written at the file-descriptor level."""
    with tempfile.TemporaryFile() as out:
        with tempfile.TemporaryFile() as err:
            status = subprocess.call([sys.executable, '-c', code], stdout=out, stderr=err, env=os.environ)
            out.seek(0)
            err.seek(0)
            return status, out.read(), err.read()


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
