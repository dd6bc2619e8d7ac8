"""A small SVG scatter plot of Pareto fronts, written with the standard library only."""

import math
from xml.sax.saxutils import escape

from vialto.report import _finite

WIDTH, HEIGHT = 640, 420
LEFT, RIGHT, TOP, BOTTOM = 70, 170, 40, 55


def nice_ticks(low, high, count=5):
    """Round tick values covering [low, high], about `count` of them."""
    if not high > low:
        high = low + 1.0
        if not high > low:
            high = low + abs(low)  # beside a value this large 1.0 is lost
    raw = (high - low) / float(count)
    magnitude = 10.0 ** math.floor(math.log10(raw))
    step = next(m * magnitude for m in (1, 2, 2.5, 5, 10) if m * magnitude >= raw)
    # Whole multiples of the step, so that no step is rounded away however small or large it is, each
    # rid of the binary noise of the product (0.30000000000000004 is 0.3).
    first, last = int(math.floor(low / step)), int(math.ceil(high / step - 1e-9))
    return [float('%.12g' % (k * step)) for k in range(first, max(last, first + 1) + 1)]


def _label(value):
    return ('%d' % value) if value == int(value) else ('%g' % value)


def _label_spot(placed, x, y, chars):
    """Where a point's number goes: the first corner beside it whose box overlaps nothing placed."""
    w, h = 7 * chars + 2, 12
    spots = [(x + 10, y - 8), (x + 10, y + 18), (x - 10 - w, y - 8), (x - 10 - w, y + 18)]
    for lx, ly in spots:
        if all(lx + w <= px or px + pw <= lx or ly <= py - ph or py <= ly - h for px, py, pw, ph in placed):
            placed.append((lx, ly, w, h))
            return lx, ly
    placed.append(spots[0] + (w, h))
    return spots[0]


def pareto_svg(series, x_label, y_label, title):
    """SVG text of a scatter plot.

    series: list of (name, points, style) with points as (x, y) pairs and style either 'ring'
    (hollow circles) or 'dot' (small filled circles), so a subset drawn as dots over a set drawn
    as rings shows which points both contain. Points are numbered in the order given; one with a NaN
    or infinite coordinate has no place on the axes and is left out, its number with it.
    """
    series = [(name, [(n, x, y) for n, (x, y) in enumerate(points) if _finite(x) and _finite(y)], style)
              for name, points, style in series]
    xs = [x for _, points, _ in series for _, x, _ in points] or [0.0]
    ys = [y for _, points, _ in series for _, _, y in points] or [0.0]
    x_ticks = nice_ticks(min(0.0, min(xs)), max(xs))
    y_ticks = nice_ticks(min(0.0, min(ys)), max(ys))
    plot_w, plot_h = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM

    def sx(x):
        return LEFT + (x - x_ticks[0]) / float(x_ticks[-1] - x_ticks[0]) * plot_w

    def sy(y):
        return TOP + plot_h - (y - y_ticks[0]) / float(y_ticks[-1] - y_ticks[0]) * plot_h

    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'font-family="sans-serif" font-size="12">' % (WIDTH, HEIGHT, WIDTH, HEIGHT),
           '<rect x="0" y="0" width="%d" height="%d" fill="white"/>' % (WIDTH, HEIGHT),
           '<text x="%d" y="24" font-size="15" font-weight="bold">%s</text>' % (LEFT, escape(title))]
    for t in x_ticks:
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#dddddd"/>'
                   % (sx(t), TOP, sx(t), TOP + plot_h))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>'
                   % (sx(t), TOP + plot_h + 18, _label(t)))
    for t in y_ticks:
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#dddddd"/>'
                   % (LEFT, sy(t), LEFT + plot_w, sy(t)))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>'
                   % (LEFT - 8, sy(t) + 4, _label(t)))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>'
               % (LEFT, TOP, plot_w, plot_h))
    out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>'
               % (LEFT + plot_w / 2.0, HEIGHT - 12, escape(x_label)))
    out.append('<text transform="translate(18 %.1f) rotate(-90)" text-anchor="middle">%s</text>'
               % (TOP + plot_h / 2.0, escape(y_label)))
    colours = ['#1f5fa8', '#e0701a', '#2a8a3e', '#a02c8c']
    # Numbers keep clear of every marker and of each other.
    placed = [(sx(x) - 9, sy(y) + 9, 18, 18) for _, points, _ in series for _, x, y in points]
    for i, (name, points, style) in enumerate(series):
        colour = colours[i % len(colours)]
        for n, x, y in points:
            if style == 'ring':
                out.append('<circle cx="%.1f" cy="%.1f" r="8" fill="none" stroke="%s" stroke-width="2.5"/>'
                           % (sx(x), sy(y), colour))
                lx, ly = _label_spot(placed, sx(x), sy(y), len(str(n + 1)))
                out.append('<text x="%.1f" y="%.1f" fill="%s">%d</text>' % (lx, ly, colour, n + 1))
            else:
                out.append('<circle cx="%.1f" cy="%.1f" r="4.5" fill="%s"/>' % (sx(x), sy(y), colour))
        # Legend entry to the right of the plot.
        ly = TOP + 14 + 24 * i
        lx = LEFT + plot_w + 22
        if style == 'ring':
            out.append('<circle cx="%d" cy="%d" r="8" fill="none" stroke="%s" stroke-width="2.5"/>'
                       % (lx, ly, colour))
        else:
            out.append('<circle cx="%d" cy="%d" r="4.5" fill="%s"/>' % (lx, ly, colour))
        out.append('<text x="%d" y="%d">%s</text>' % (lx + 14, ly + 4, escape(name)))
    out.append('</svg>')
    return '\n'.join(out) + '\n'


def write_svg(path, text):
    """Writes the SVG text to the file at path, replacing it."""
    with open(path, 'w') as f:
        f.write(text)
