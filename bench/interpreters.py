"""Runs a Python benchmark under each interpreter given and prints its ratios side by side.

A benchmark script calls report(measure, rows, goal): measure() returns the baseline time and one time
per row, each row's ratio being its time over the baseline measured by the same interpreter in the same
run. `script.py` alone measures the running interpreter; `script.py PYTHON...` measures each one in a
child (with the same PYTHONPATH) and adds, per row, the last interpreter's ratio over the first's.
"""
import os
import subprocess
import sys


def _measure_here(measure):
    baseline, times = measure()
    return baseline, [t / baseline for t in times]


def report(measure, rows, baseline_text, goal=None):
    """rows: the row labels; goal: (row index, the most the last ratio over the first may be, its text)."""
    args = sys.argv[1:]
    if args == ['--child']:
        baseline, ratios = _measure_here(measure)
        print(' '.join(repr(x) for x in [baseline] + ratios))
        return
    if not args:
        baseline, ratios = _measure_here(measure)
        print('%s (%s): %s' % (baseline_text, _version(sys.executable), _time(baseline)))
        for label, ratio in zip(rows, ratios):
            print('  %-34s %6.2f x the baseline time' % (label, ratio))
        return
    results = []
    for python in args:
        out = subprocess.check_output([python, os.path.abspath(sys.argv[0]), '--child']).decode('ascii')
        numbers = [float(x) for x in out.split()]
        results.append((_version(python), numbers[0], numbers[1:]))
    print('%-36s' % 'ratio to the baseline' + ''.join('%14s' % name for name, _, _ in results) +
          ('%14s' % 'last / first' if len(results) > 1 else ''))
    print('  %-34s' % baseline_text + ''.join('%14s' % _time(b) for _, b, _ in results))
    for k, label in enumerate(rows):
        line = '  %-34s' % label + ''.join('%13.2fx' % r[k] for _, _, r in results)
        if len(results) > 1:
            line += '%13.2fx' % (results[-1][2][k] / results[0][2][k])
        print(line)
    if goal and len(results) > 1:
        k, most, text = goal
        relative = results[-1][2][k] / results[0][2][k]
        print('%s: %.2f (goal: at most %.2f) %s' % (text, relative, most, 'met' if relative <= most else 'MISSED'))


def _version(python):
    out = subprocess.check_output([python, '-c', 'import sys; print("Python %d.%d" % sys.version_info[:2])'])
    return out.decode('ascii').strip()


def _time(seconds):
    return '%.0f ns' % (seconds * 1e9) if seconds < 1e-5 else '%.2f ms' % (seconds * 1e3)
