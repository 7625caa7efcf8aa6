"""Turns one WOFF file of the Anybody family into TrueType: woff_to_ttf.py IN.woff OUT.ttf STYLE.

The web files name a weight such as Medium as a family of its own ("Anybody Medium", style "Regular"). The
typographic family and style names (name IDs 16 and 17) are added so that font loaders see the family Anybody
with the style STYLE. The head table's timestamps are kept, so the output is the same on every run."""

import sys

from fontTools.ttLib import TTFont


def main(source, target, style):
    font = TTFont(source, recalcTimestamp=False)
    font.flavor = None
    names = font["name"]
    names.setName("Anybody", 16, 3, 1, 0x409)
    names.setName(style, 17, 3, 1, 0x409)
    font.save(target, reorderTables=True)


if __name__ == "__main__":
    main(*sys.argv[1:4])
