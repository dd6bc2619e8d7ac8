"""Plain-text route tables, and clock and number parsing, shared by the demo, the command line and the
GTFS import."""

import math
import re

# Numbers in ASCII digits and spaces alone, read alike by both interpreters: Python 3's int() and float()
# would also take other scripts' digits, Unicode spaces and 1_000, which Python 2's refuse.
_SPACES = ' \t\n\r\x0b\x0c'
_WHOLE = re.compile(r'[%s]*[+-]?[0-9]+[%s]*\Z' % (_SPACES, _SPACES))
_DIGITS = re.compile(r'[%s]*[0-9]+[%s]*\Z' % (_SPACES, _SPACES))
_CLOCK_PART = re.compile(r'[0-9]+\Z')
_NOT_PLAIN = re.compile(r'[^\x20-\x7e%s]|_' % _SPACES)


def digits_only(text):
    """Whether text is ASCII digits, with spaces around allowed."""
    return _DIGITS.match(text) is not None


def whole_number(text):
    """The int that a text of ASCII digits (a sign and spaces around allowed) spells; ValueError otherwise."""
    if not _WHOLE.match(text):
        raise ValueError('not a whole number: %r' % (text,))
    return int(text)


def real_number(text):
    """float(text) for a text of ASCII characters without underscores; ValueError otherwise."""
    if _NOT_PLAIN.search(text):
        raise ValueError('not a number: %r' % (text,))
    return float(text)


def real_option(text, accepts, message):
    """The real number of a command-line value that accepts(value) takes; else argparse's error with the
    message, formatted with the text."""
    import argparse
    try:
        value = real_number(text)
    except ValueError:
        value = float('nan')
    if not accepts(value):
        raise argparse.ArgumentTypeError(message % (text,))
    return value


# Objective names in code order (the code is the position), so `--objective co2` and the
# demo's tables use the same spelling as the module's constants.
OBJECTIVE_NAMES = ('dist', 'elevation', 'mode_change', 'cost', 'line_change', 'co2')


def objective_code(name):
    """The objective code of a name such as 'co2'; ValueError for an unknown name."""
    try:
        return OBJECTIVE_NAMES.index(name)
    except ValueError:
        raise ValueError('unknown objective %r (choose from %s)' % (name, ', '.join(OBJECTIVE_NAMES)))


def parse_clock(text):
    """Seconds since midnight of 'H:MM' or 'HH:MM[:SS]'; hours up to 47 allow after-midnight runs."""
    parts = text.strip(_SPACES).split(':')
    if len(parts) not in (2, 3) or not all(_CLOCK_PART.match(p) for p in parts) or \
            any(len(p) != 2 for p in parts[1:]) or not 1 <= len(parts[0]) <= 2:
        raise ValueError('malformed time %r (expected HH:MM, e.g. 08:05)' % text)
    hours, minutes = int(parts[0]), int(parts[1])
    seconds = int(parts[2]) if len(parts) == 3 else 0
    if hours > 47 or minutes > 59 or seconds > 59:
        raise ValueError('time %r out of range (hours 0-47, minutes and seconds 0-59)' % text)
    return hours * 3600 + minutes * 60 + seconds


def _minutes(seconds):
    # Halves round up, as Python 2's round() does; Python 3's rounds them to even.
    return int(math.floor(seconds / 60.0 + 0.5))


def format_clock(seconds):
    """'HH:MM' of a clock time in seconds since midnight, rounded to the minute."""
    minutes = _minutes(seconds)
    return '%02d:%02d' % (minutes // 60, minutes % 60)


def format_duration(seconds):
    """'h:mm' of a travel time in seconds, rounded to the minute."""
    minutes = _minutes(seconds)
    return '%d:%02d' % (minutes // 60, minutes % 60)


def _finite(value):
    return not (math.isnan(value) or math.isinf(value))  # Python 2 has no math.isfinite


def _column_texts(values):
    # Large or whole numbers print without decimals; otherwise the whole column gets one decimal, so
    # the digits stay aligned. A cost can be NaN or infinite (a graph's own values, or a sum beyond
    # the float range): it prints as nan, inf or -inf and has no say in the choice.
    finite = [v for v in values if _finite(v)]
    whole = all(abs(v - round(v)) < 0.05 for v in finite) or max([abs(v) for v in finite] or [0]) >= 100
    return [('%.0f' if whole else '%.1f') % v for v in values]


def format_table(paths, headers, legs):
    """Aligned table of routes.

    paths: sequences of costs, duration first, then one value per objective;
    headers: one column title per objective (e.g. 'co2 (g)');
    legs: one text per route, printed unpadded in the last column.
    Returns the lines without line ends.
    """
    if len(headers) + 1 != (len(paths[0]) if paths else len(headers) + 1):
        raise ValueError('%d headers for routes with %d objectives' % (len(headers), len(paths[0]) - 1))
    columns = [['#'] + [str(i + 1) for i in range(len(paths))],
               ['duration'] + [format_duration(p[0]) for p in paths]]
    for k, header in enumerate(headers):
        columns.append([header] + _column_texts([p[k + 1] for p in paths]))
    widths = [max(len(cell) for cell in column) for column in columns]
    lines = []
    for row in range(len(paths) + 1):
        cells = [column[row].rjust(width) for column, width in zip(columns, widths)]
        cells.append('legs' if row == 0 else legs[row - 1])
        lines.append('  '.join(cells).rstrip())
    return lines


def node_sequence(nodes):
    """The legs text of a route known only by its node indices."""
    return ' > '.join(str(n) for n in nodes)


def group_legs(nodes, mode_of, name_of):
    """Legs of a route as 'mode From -> To', joining consecutive edges of one mode.

    mode_of(u, v) gives the mode text of the edge u->v, or None for a transfer edge (which ends a
    leg and is not shown); name_of(n) gives a stop's name.
    """
    legs = []
    current = None
    for u, v in zip(nodes, nodes[1:]):
        mode = mode_of(u, v)
        if mode is None:
            current = None
        elif current is not None and current[0] == mode:
            current[2] = v
        else:
            current = [mode, u, v]
            legs.append(current)
    if not legs:
        return 'stay at %s' % name_of(nodes[0]) if nodes else ''
    return ', '.join('%s %s -> %s' % (mode, name_of(u), name_of(v)) for mode, u, v in legs)
