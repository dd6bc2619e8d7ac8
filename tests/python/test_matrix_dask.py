"""Travel-time matrices on a dask.distributed cluster: a LocalCluster of two worker processes gives the
matrix of the threads (Python 3, where dask.distributed is installed), and a client that is not a
Client is refused under every Python."""
import io
import os
import shutil
import sys
import tempfile
import threading
import unittest

import vialto
from vialto import cluster

import vialto.gtfs as gtfs
from engine_model import Network
from helpers import TestCase
from test_cli import run
from test_gtfs import TOWN


class ClientCheckTest(TestCase):

    def test_anything_but_a_client_is_a_type_error_before_any_work(self):
        net = Network(2)
        for client in (object(), 'tcp://127.0.0.1:8786', 4):
            e = self.assertFails(TypeError, None, vialto.travel_time_matrix, net.graph, [0], [0], 0, 0, None, client)
            self.assertIn('client must be a dask.distributed Client', str(e))
            self.assertIn(type(client).__name__, str(e))


class SchedulerOptionTest(TestCase):

    def test_a_scheduler_that_cannot_be_used_is_one_line_and_status_2(self):
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        name = os.path.join(folder, 'g')
        Network(2, nodes=3, edges=3).graph.save(name)
        command = ['matrix', name, '--from', '0', '--to', '1', '--at', '0', '--day', '0', '--scheduler',
                   'tcp://127.0.0.1:1']
        if sys.version_info[0] == 2:
            status, out, err = run(*command)
            self.assertEqual((status, out), (2, ''))
            self.assertIn('--scheduler needs Python 3 with dask.distributed', err)
            return
        from vialto import cli_engine
        errors = io.StringIO()
        timeout, stderr = cli_engine._Cluster.TIMEOUT, sys.stderr
        try:
            cli_engine._Cluster.TIMEOUT, sys.stderr = '1s', errors
            status = cli_engine.main(command, 'vialto')
        finally:
            cli_engine._Cluster.TIMEOUT, sys.stderr = timeout, stderr
        self.assertEqual(status, 2)
        self.assertIn('vialto: error: cannot reach the Dask scheduler at tcp://127.0.0.1:1: ', errors.getvalue())
        self.assertEqual(len(errors.getvalue().splitlines()), 1)


class WorkerGraphsTest(TestCase):

    def test_tasks_of_one_worker_look_up_the_loaded_graphs_in_turn(self):
        # A worker runs several tasks at once. One task walked the loaded graphs while another added
        # its own, which stopped the first with "dictionary changed size during iteration".
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        names = [os.path.join(folder, 'g%d' % k) for k in range(3)]
        for k, name in enumerate(names):
            Network(k, nodes=3, edges=3).graph.save(name)
        self.addCleanup(cluster._loaded.clear)
        exists, other = os.path.exists, []

        def exists_meanwhile(path):
            # While this task walks the loaded graphs, another task of the worker loads a third one.
            if not other:
                other.append(threading.Thread(target=lambda: other.append(cluster._graph_of(names[2]))))
                other[0].start()
                other[0].join(1.0)  # it waits for the lookup to end, or it has finished by now
            return exists(path)
        with vialto.quiet():
            cluster._graph_of(names[0])
            try:
                os.path.exists = exists_meanwhile
                graph = cluster._graph_of(names[1])
            finally:
                os.path.exists = exists
            other[0].join()
        self.assertEqual(graph.node_count(), 3)
        self.assertEqual(sorted(cluster._loaded), names)


if sys.version_info[0] >= 3:
    import pathlib

    from distributed import Client, LocalCluster

    class LocalClusterTest(TestCase):

        @classmethod
        def setUpClass(cls):
            cls.cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
            cls.client = Client(cls.cluster)
            cls.folder = tempfile.mkdtemp()

        @classmethod
        def tearDownClass(cls):
            cls.client.close()
            cls.cluster.close()
            shutil.rmtree(cls.folder)

        def test_the_cluster_gives_the_threads_matrix_in_origin_order(self):
            for seed in range(6):
                net = Network(seed, nodes=40, edges=160)
                name = os.path.join(self.folder, 'net%d' % seed)
                net.graph.save(name)
                origins = list(reversed(range(40))) + [3, 3]
                destinations = [0, 39, 7, 7]
                expected = vialto.travel_time_matrix(net.graph, origins, destinations, 30, 1, threads=2)
                for graph in (name, pathlib.Path(name), net.graph):  # a file name or path, or a Graph saved for them
                    rows = vialto.travel_time_matrix(graph, origins, destinations, 30, 1, client=self.client)
                    self.assertEqual([list(r) for r in rows], [list(r) for r in expected], (seed, graph))

        def test_the_cluster_gives_the_threads_percentiles_in_origin_order(self):
            net = Network(3, nodes=40, edges=160)
            name = os.path.join(self.folder, 'window')
            net.graph.save(name)
            origins = list(reversed(range(40)))
            percentiles = (90, 0, 50)
            expected = vialto.travel_time_percentiles(net.graph, origins, [0, 39, 7], 10, 100, 1, 9, percentiles, 2)
            got = vialto.travel_time_percentiles(name, origins, [0, 39, 7], 10, 100, 1, 9, percentiles,
                                                 client=self.client)
            self.assertEqual([[list(r) for r in m] for m in got], [[list(r) for r in m] for m in expected])
            self.assertRaises(ValueError, vialto.travel_time_percentiles, name, [0], [0], 10, 10, 1, 9, 50, None,
                              self.client)

        def test_the_cluster_gives_the_threads_accessibility_in_origin_order(self):
            net = Network(4, nodes=40, edges=160)
            name = os.path.join(self.folder, 'access')
            net.graph.save(name)
            origins = list(reversed(range(40)))
            arguments = (origins, list(range(0, 40, 3)), (10, 45.5), 10, 100, 1, 9, 50, [1.5] * 14)
            expected = vialto.accessibility(net.graph, *arguments, threads=2)
            got = vialto.accessibility(name, *arguments, client=self.client)
            self.assertEqual([list(a) for a in got], [list(a) for a in expected])
            self.assertTrue(any(x for a in expected for x in a))

        def test_the_matrix_command_runs_on_the_scheduler_of_its_option(self):
            net = Network(5, nodes=30, edges=120)
            name = os.path.join(self.folder, 'command')
            net.graph.save(name)
            town = os.path.join(self.folder, 'town.graph')
            with vialto.quiet():
                gtfs.load(TOWN, '2026-03-02').save(town)
            for command in (['matrix', name, '--from', 'all', '--to', '0,29,7', '--at', '30', '--day', '1'],
                            ['matrix', town, '--from', 'UNI,CEN', '--to', 'all', '--at', '07:00', '--until',
                             '08:00', '--every', '10', '--percentile', '50', '--percentile', '100', '--day', '0']):
                alone = run(*command)
                self.assertEqual(alone[0], 0, alone)
                self.assertEqual(run(*(command + ['--scheduler', self.cluster.scheduler_address])), alone)
            # The workers loaded both graph files themselves.
            loaded = set(f for files in self.client.run(lambda: list(cluster._loaded)).values() for f in files)
            self.assertTrue(set([name, town]) <= loaded, loaded)

        def test_the_workers_errors_come_back_unchanged(self):
            net = Network(1, nodes=5, edges=5)
            name = os.path.join(self.folder, 'small')
            net.graph.save(name)
            with self.assertRaises(IndexError) as caught:
                vialto.travel_time_matrix(name, [0, 9], [0], 0, 0, client=self.client)
            self.assertIn('origin node 9', str(caught.exception))
            self.assertRaises(ValueError, vialto.travel_time_matrix, name, [], [0], 0, 0, None, self.client)
            self.assertRaises(ValueError, vialto.travel_time_matrix, name, [0], [0], 0, 200, None, self.client)


if __name__ == '__main__':
    unittest.main()
