"""Graph file failures as Python sees them, and saves that fail without harming the earlier file."""
import errno
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

import vialto

from helpers import TestCase

HERE = os.path.dirname(os.path.abspath(__file__))


def run_child(code):
    """Runs code in a fresh interpreter that imports this file; returns (status, stdout bytes, stderr)."""
    code = 'import sys\nsys.path[:0] = [%r]\nfrom test_graph_files import network\n' % HERE + textwrap.dedent(code)
    with tempfile.TemporaryFile() as out:
        with tempfile.TemporaryFile() as err:
            status = subprocess.call([sys.executable, '-c', code], stdout=out, stderr=err, env=os.environ)
            out.seek(0)
            err.seek(0)
            return status, out.read(), err.read()


def network(runs):
    g = vialto.Graph(3)
    g.add_edge(0, 1, vialto.Edge(distance=2.5, duration=vialto.Duration(30)))
    for k in range(runs):
        g.public_transport_edge(1, 2, 10.0 * k, 10.0 * k + 5, '0110')
    return g


def read(path):
    with open(path, 'rb') as f:
        return f.read()


class GraphFileTest(TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.path = os.path.join(self.dir, 'net.graph')

    def tearDown(self):
        shutil.rmtree(self.dir)

    def io_error(self, fn, *args):
        with self.assertRaises(IOError) as caught:
            fn(*args)
        return caught.exception

    def test_failures_carry_errno_file_and_reason(self):
        missing = os.path.join(self.dir, 'missing.graph')
        cases = [
            (vialto.Graph, missing, errno.ENOENT, 'open failed'),
            (vialto.Graph(1).load, self.dir, errno.EISDIR, 'read failed'),
            (network(2).save, '/dev/full', errno.ENOSPC, 'write failed'),
            (network(2).save, os.path.join(self.dir, 'no', 'x.graph'), errno.ENOENT, 'beside it'),
        ]
        for fn, path, code, step in cases:
            e = self.io_error(fn, path)
            self.assertEqual(e.errno, code, str(e))
            self.assertEqual(e.filename, path)
            self.assertIn(step, str(e))
            self.assertIn(os.strerror(code), str(e))
            self.assertNotIn('bad_cast', str(e))
        self.assertEqual(os.listdir(self.dir), [])

    def test_malformed_day_set_names_character_and_position(self):
        d = vialto.Duration()
        for days, text in [('01x1', "'x' at position 2"), ('0' * 127 + '2', "'2' at position 127")]:
            with self.assertRaises(ValueError) as caught:
                d.append(1.0, 2.0, days)
            self.assertIn(text, str(caught.exception))

    def test_save_beyond_the_file_size_limit_keeps_the_earlier_file(self):
        network(2).save(self.path)
        before = read(self.path)
        status, out, err = run_child('''
            import errno, resource
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
            try:
                network(2000).save(%r)
            except IOError as e:
                sys.stdout.write('%%s %%s' %% (errno.errorcode[e.errno], 'write failed' in str(e)))
            ''' % self.path)
        self.assertEqual((status, out.strip()), (0, b'EFBIG True'), err)
        self.assertEqual(read(self.path), before)
        self.assertEqual(os.listdir(self.dir), ['net.graph'])

    def test_standard_output_is_written_directly(self):
        network(40).save(self.path)
        status, out, err = run_child('''
            network(40).save('/dev/stdout')
            ''')
        self.assertEqual(status, 0, err)
        self.assertEqual(out, read(self.path))


if __name__ == '__main__':
    unittest.main()
