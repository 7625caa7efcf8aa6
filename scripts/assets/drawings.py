"""Writes the four drawings in ui/assets/ from the embedded fonts: the name in Anybody Bold and the maker's name
in Anybody Medium, as letter outlines, each in a light-theme and a dark-theme fill. Needs Debian's
python3-fonttools; run from anywhere: /usr/bin/python3 scripts/assets/drawings.py

Each file is an svg root with a view box round the outline, a title, and one path directly under the root.
The baseline is y = 0 and y grows downwards, as in the view."""

import math
import os

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

# (file stem, text, font file, em size in drawing units, light fill, dark fill)
DRAWINGS = (
    ("wordmark-header", "Pellora", "Anybody-Bold.ttf", 25.0, "#0C0C0B", "#ECEBE6"),
    ("credit", "Halvard Quine", "Anybody-Medium.ttf", 100.0, "#5F5E59", "#8A8983"),
)


def number(value):
    text = "%.2f" % value
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def outline(text, font_file, em_size):
    """The text's path data and its exact bounds, glyphs placed by their advance widths."""
    font = TTFont(os.path.join(ROOT, "fonts", font_file))
    glyph_set = font.getGlyphSet()
    cmap = font.getBestCmap()
    scale = em_size / font["head"].unitsPerEm

    svg = SVGPathPen(glyph_set, number)
    bounds = BoundsPen(glyph_set)
    x = 0.0
    for char in text:
        name = cmap[ord(char)]
        # Font units have y up; the drawing has y down with the baseline at 0.
        transform = (scale, 0, 0, -scale, x, 0)
        glyph_set[name].draw(TransformPen(svg, transform))
        glyph_set[name].draw(TransformPen(bounds, transform))
        x += glyph_set[name].width * scale
    return svg.getCommands(), bounds.bounds


def write(stem, title, path_data, bounds, fill):
    x_min, y_min, x_max, y_max = bounds
    # Round the box outwards to the hundredths the numbers are written in.
    left, top = math.floor(x_min * 100) / 100, math.floor(y_min * 100) / 100
    right, bottom = math.ceil(x_max * 100) / 100, math.ceil(y_max * 100) / 100
    width, height = right - left, bottom - top
    view_box = " ".join(number(v) for v in (left, top, width, height))
    svg = (
        '<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="%s">'
        "<title>%s</title>"
        '<path d="%s" fill="%s"/>'
        "</svg>\n" % (number(width), number(height), view_box, title, path_data, fill)
    )
    with open(os.path.join(ROOT, "ui", "assets", stem + ".svg"), "w", encoding="utf-8", newline="\n") as out:
        out.write(svg)


def main():
    for stem, text, font_file, em_size, light, dark in DRAWINGS:
        path_data, bounds = outline(text, font_file, em_size)
        write(stem, text, path_data, bounds, light)
        write(stem + "-dark", text, path_data, bounds, dark)


if __name__ == "__main__":
    main()
