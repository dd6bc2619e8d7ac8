"""`pip install .` into a fresh virtual environment, offline: the README's first script and the `vialto` command."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)


def run(cmd, cwd, env):
    process = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = process.communicate()
    return process.returncode, out.decode('utf-8', 'replace'), err.decode('utf-8', 'replace')


class PipInstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix='vialto-venv-')
        # Nothing of the build tree may leak in: the installed copy alone must serve.
        cls.env = dict((k, v) for k, v in os.environ.items() if not k.startswith(('PYTHON', 'VIALTO')))
        venv = os.path.join(cls.dir, 'env')
        subprocess.check_call([sys.executable, '-m', 'venv', venv])
        cls.python = os.path.join(venv, 'bin', 'python')
        cls.command = os.path.join(venv, 'bin', 'vialto')
        cls.install = run([os.path.join(venv, 'bin', 'pip'), 'install', '.'], os.path.abspath(ROOT), cls.env)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def setUp(self):
        status, out, err = self.install
        self.assertEqual(status, 0, out + err)

    def test_the_readme_script_runs_on_the_installed_package(self):
        with open(os.path.join(ROOT, 'README.md')) as f:
            script = re.search(r'```python\n(.*?)```', f.read(), re.S).group(1)
        status, out, err = run([self.python, '-c', script], self.dir, self.env)
        self.assertEqual((status, err), (0, ''))
        # The same lines as from the build tree (whose text the README tests pin).
        built = run([sys.executable, '-c', script], self.dir, os.environ)
        self.assertEqual(built[0], 0, built[2])
        self.assertEqual(out, built[1])
        self.assertIn('17 min, 200 g CO2, nodes [0, 1, 2]', out)
        status, out, err = run([self.python, '-c', 'import _vialto, vialto; print(_vialto.__file__); '
                                'print(vialto.__file__)'], self.dir, self.env)
        self.assertEqual(status, 0, err)
        for path in out.splitlines():
            self.assertTrue(path.startswith(self.dir), path)
        # The wheel's version is the package's.
        status, out, err = run([self.python, '-c', 'import importlib.metadata as m, vialto; '
                                'print(m.version("vialto"), vialto.__version__)'], self.dir, self.env)
        self.assertEqual(status, 0, err)
        installed, package = out.split()
        self.assertEqual(installed, package)

    def test_the_vialto_command_routes_like_the_module(self):
        graph = os.path.join(self.dir, 'two.graph')
        status, out, err = run([self.python, '-c', 'import vialto; g = vialto.Graph(2); '
                                'g.add_edge(0, 1, vialto.Edge(co2=5.0, duration=vialto.Duration(120))); '
                                'g.save(%r)' % graph], self.dir, self.env)
        self.assertEqual(status, 0, err)
        args = ['route', graph, '--from', '0', '--to', '1', '--at', '08:00', '--day', '0', '--objective', 'co2']
        status, out, err = run([self.command] + args, self.dir, self.env)
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(out, run([self.python, '-m', 'vialto'] + args, self.dir, self.env)[1])
        self.assertIn('1 route from node 0 to node 1 leaving at 08:00 on day 0 (martins):', out)
        status, out, err = run([self.command, 'route', graph], self.dir, self.env)
        self.assertEqual(status, 2)
        self.assertTrue(err.startswith('vialto: error: '), err)
        self.assertIn('see vialto route --help', err)


if __name__ == '__main__':
    unittest.main()
