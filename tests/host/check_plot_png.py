#!/usr/bin/python3
"""Checks the picture of `zobekrun plot` rendered to PNG against the values.

usage: check_plot_png.py PICTURE.png PROFILE.csv [WIDTH HEIGHT [ARL0]]

PROFILE.csv is `zobekrun profile --format csv` for the same designs and
shifts. The picture must be WIDTH x HEIGHT pixels (default 800 x 500); for
each design (in the colour of its place in the palette) its marker must
stand where each value puts it, the line must pass through the middle of
the way between neighbouring values (dashed lines: somewhere on its middle
third; where no design drawn later covers the place), and the column of
each value must be free of that colour 20 to 40 pixels above and below it
(but on the reference line at ARL0, when the picture has one). The placement
follows the axes the plot command documents for a picture with one legend
column: plot area x 80..RIGHT, y 50..HEIGHT-70 (RIGHT from the environment
variable PLOT_RIGHT, the frame's right edge, which the legend's width sets;
WIDTH-220 without it); shift linear over the
shifts; run length logarithmic between the ticks of 1, 2, 5, 10, ...
enclosing the values and ARL0. Exit status 0 when the picture passes, 1
with the failures listed.
"""
import csv
import math
import os
import sys

from PIL import Image

PALETTE = ["#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9", "#000000", "#7f7f7f", "#f0e442"]
NEAR = 70  # largest RGB distance that counts as the colour (antialiased edges excluded)


def rgb(hex_colour):
    return tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))


def tick(i):
    return (1, 2, 5)[i % 3] * 10 ** (i // 3)


def tick_index_below(x):
    i = 0
    while tick(i + 1) <= x:
        i += 1
    return i


def main():
    picture, profile = sys.argv[1], sys.argv[2]
    WIDTH, HEIGHT = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (800, 500)
    arl0 = float(sys.argv[5]) if len(sys.argv) > 5 else None
    LEFT, RIGHT, TOP, BOTTOM = 80, int(os.environ.get("PLOT_RIGHT", WIDTH - 220)), 50, HEIGHT - 70
    image = Image.open(picture).convert("RGB")
    failures = []
    if image.size != (WIDTH, HEIGHT):
        print(f"size {image.size}, expected {(WIDTH, HEIGHT)}")
        return 1
    designs = {}
    with open(profile, newline="") as f:
        for row in csv.DictReader(f):
            key = (row["lambda"], row["k"])
            designs.setdefault(key, [])
            if row["arl"] != "":
                designs[key].append((float(row["delta"]), float(row["arl"])))
    values = [a for points in designs.values() for _, a in points] + ([arl0] if arl0 else [])
    shifts = [d for points in designs.values() for d, _ in points]
    lo_shift, hi_shift = min(shifts), max(shifts)
    if hi_shift == lo_shift:
        hi_shift = lo_shift + 1
    lo_i = tick_index_below(max(1.0, min(values)))
    hi_i = tick_index_below(max(values))
    if tick(hi_i) < max(values):
        hi_i += 1
    if hi_i == lo_i:
        hi_i += 1
    log_lo, log_hi = math.log10(tick(lo_i)), math.log10(tick(hi_i))

    def place(d, a):
        x = LEFT + (d - lo_shift) / (hi_shift - lo_shift) * (RIGHT - LEFT)
        y = BOTTOM - (math.log10(a) - log_lo) / (log_hi - log_lo) * (BOTTOM - TOP)
        return x, y

    def has_colour(colour, x, y, radius):
        for px in range(round(x) - radius, round(x) + radius + 1):
            for py in range(round(y) - radius, round(y) + radius + 1):
                if 0 <= px < WIDTH and 0 <= py < HEIGHT:
                    p = image.getpixel((px, py))
                    if math.dist(p, colour) <= NEAR:
                        return True
        return False

    placed = [[place(d, a) for d, a in points] for points in designs.values()]
    reference_y = place(lo_shift, arl0)[1] if arl0 else None

    def covered(index, x, y):
        """Whether a design drawn later passes within 5 pixels of (x, y)."""
        for later in placed[index + 1:]:
            for (x0, y0), (x1, y1) in zip(later, later[1:] + later[-1:]):
                dx, dy = x1 - x0, y1 - y0
                t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
                if math.dist((x, y), (x0 + t * dx, y0 + t * dy)) < 5:
                    return True
        return False

    for index, (key, points) in enumerate(designs.items()):
        colour = rgb(PALETTE[index % len(PALETTE)])
        name = f"lambda={key[0]} k={key[1]}"
        for d, a in points:
            x, y = place(d, a)
            if not covered(index, x, y) and not has_colour(colour, x, y, 2):
                failures.append(f"{name}: no dot at shift {d} (pixel {x:.0f},{y:.0f})")
            for offset in (-40, -30, -20, 20, 30, 40):
                if reference_y is not None and abs(y + offset - reference_y) <= 2:
                    continue
                if TOP <= y + offset <= BOTTOM and has_colour(colour, x, y + offset, 0):
                    failures.append(f"{name}: its colour {offset} pixels off the value at shift {d}")
        for (d0, a0), (d1, a1) in zip(points, points[1:]):
            (x0, y0), (x1, y1) = place(d0, a0), place(d1, a1)
            # A dash pattern repeats within 18 pixels: the middle third of
            # a segment shows some of the line.
            middle = [(x0 + t * (x1 - x0), y0 + t * (y1 - y0)) for t in (i / 30 for i in range(10, 21))]
            if any(covered(index, x, y) for x, y in middle):
                continue
            if not any(has_colour(colour, x, y, 1) for x, y in middle):
                failures.append(f"{name}: no line between shifts {d0} and {d1}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
