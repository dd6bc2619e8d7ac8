"""Seeded fuzzer for the GTFS importer: the town feed with a few bytes of one or two of its files changed, or
packed as a zip archive whose bytes are changed, must load or fail with FeedError, and a feed that loads must
save, open again and answer searches and itineraries. Anything else fails the run and names its seed.

    feed_fuzz.py [--seed S] [--count N] [--seeds-file F]

Runs seeds S to S + N - 1, then each seed of the file (one per line, '#' starts a comment).
"""
import io
import os
import random
import shutil
import sys
import tempfile
import traceback
import zipfile

import vialto
from vialto import gtfs

TOWN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'gtfs', 'town')
# Pieces of the feeds' syntax, values at the edges of what the files allow, and bytes that text decoders and
# csv readers treat each in their own way.
TOKENS = [b'"', b'""', b',', b' ', b'\t', b'\r', b'\n', b'\r\n', b'\xef\xbb\xbf', b'\xc2\xa0', b'\x00', b'\xff',
          b'\xc3\xa9', b'\x1c', b'+', b'-', b'0', b'1', b'2', b'3', b'4', b'5', b'9', b':', b'.', b'', b'1_0',
          b'nan', b'inf', b'-inf', b'1e5', b'1e400', b'0.5', b'95', b'180.5', b'999', b'99999', b'2147483647',
          b'-2147483649', b'4294967296', b'99999999999', b'07:00:00', b'24:00:00', b'99999:59:59', b'20260302',
          b'20261231', b'00000000', b'99991231', b'CEN', b'CEN1', b'MKT', b'1-0700', b'T', b'X', b'WK']
START = 7 * 3600


class Draws(object):
    # Every draw goes through random(), whose stream Python 2.7 and 3 share for an int seed (their choice,
    # randint and sample differ), so that a seed makes the same changes under both (a zip archive's own
    # bytes, which the changes then hit, are each interpreter's zipfile's).

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def chance(self):
        return self.rng.random()

    def below(self, n):
        return int(self.rng.random() * n)

    def between(self, low, high):
        return low + self.below(high - low + 1)

    def pick(self, items):
        return items[self.below(len(items))]


def changed(data, draw, edits):
    data = bytearray(data)
    for _ in range(edits):
        at = draw.below(len(data) + 1)
        kind = draw.chance()
        if kind < 0.4:
            data[at:at] = draw.pick(TOKENS)
        elif kind < 0.7:
            data[at:at + draw.between(1, 3)] = b''
        else:
            data[at:at + 1] = draw.pick(TOKENS)
    return bytes(data)


def write_feed(folder, seed):
    """The feed of a seed, as a folder or a .zip in folder; its path."""
    draw = Draws(seed)
    names = sorted(os.listdir(TOWN))
    files = {}
    for name in names:
        with open(os.path.join(TOWN, name), 'rb') as f:
            files[name] = f.read()
    for _ in range(draw.between(1, 2)):
        name = draw.pick(names)
        files[name] = changed(files[name], draw, draw.between(1, 3))
    if draw.chance() < 0.8:
        path = os.path.join(folder, 'feed')
        os.mkdir(path)
        for name, data in files.items():
            with open(os.path.join(path, name), 'wb') as f:
                f.write(data)
        return path
    archive = io.BytesIO()
    method = draw.pick([zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])
    with zipfile.ZipFile(archive, 'w') as z:
        for name in names:
            member = zipfile.ZipInfo(name, date_time=(2026, 3, 2, 0, 0, 0))  # not today's: the same bytes every run
            member.compress_type = method
            z.writestr(member, files[name])
    data = bytearray(archive.getvalue())
    for _ in range(draw.between(0, 4)):
        data[draw.below(len(data))] = draw.below(256)
    path = os.path.join(folder, 'feed.zip')
    with open(path, 'wb') as f:
        f.write(bytes(data))
    return path


def run_seed(seed):
    """'loaded' or 'refused' when the seed's feed is read or refused as it should be, else the traceback's text."""
    folder = tempfile.mkdtemp()
    try:
        feed = write_feed(folder, seed)
        try:
            with vialto.quiet():
                net = gtfs.load(feed, '2026-03-02')
        except gtfs.FeedError:
            return 'refused'
        with vialto.quiet():
            saved = os.path.join(folder, 'net.graph')
            net.save(saved)
            again = gtfs.open(saved)
            places = [s.id for s in again.stops if _has_place(again, s.id)]
            for source, target in zip(places, reversed(places)):
                for path in vialto.martins(again.node_of(source), again.end_of(target), again.graph, START, 0,
                                           vialto.line_change):
                    again.itinerary(path, START, 0)
        return 'loaded'
    except Exception:
        return traceback.format_exc()
    finally:
        shutil.rmtree(folder)


def _has_place(net, stop_id):
    try:
        net.node_of(stop_id)
        return True
    except KeyError:
        return False


def main(argv):
    seeds, count, files = [], 1, []
    args = list(argv)
    while args:
        flag = args.pop(0)
        if flag == '--seed':
            seeds.append(int(args.pop(0)))
        elif flag == '--count':
            count = int(args.pop(0))
        elif flag == '--seeds-file':
            files.append(args.pop(0))
        else:
            sys.stderr.write('usage: feed_fuzz.py [--seed S] [--count N] [--seeds-file F]\n')
            return 2
    todo = [s + k for s in seeds for k in range(count)]
    for name in files:
        with open(name) as f:
            todo.extend(int(line.split('#')[0]) for line in f if line.split('#')[0].strip())
    failed = loaded = 0
    for seed in todo:
        problem = run_seed(seed)
        loaded += problem == 'loaded'
        if problem not in ('loaded', 'refused'):
            failed += 1
            sys.stderr.write('seed %d failed; replay: PYTHONPATH=%s %s %s --seed %d\n%s\n'
                             % (seed, os.environ.get('PYTHONPATH', ''), sys.executable, os.path.abspath(__file__),
                                seed, problem))
    print('%d feeds, %d loaded, %d failed' % (len(todo), loaded, failed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
