#!/usr/bin/env python3
"""Writes a tiny TrueType font named "Segoe MDL2 Assets" that holds only two
glyphs, U+E823 (a filled square) and U+E8CB (a filled triangle), and not
U+EC8F: the glyph tests load it privately to see glyphs drawn, fallbacks
taken and missing glyphs left out, where the system has no icon font. The
pencil U+270E and the cross U+2718 of the Edit and Delete buttons are the
square and the triangle too, and so is the search box's magnifier U+E094."""
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 800))
    pen.lineTo((900, 800))
    pen.lineTo((900, 0))
    pen.closePath()
    return pen.glyph()


def triangle():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((500, 800))
    pen.lineTo((900, 0))
    pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def main(path):
    name = "Segoe MDL2 Assets"
    order = [".notdef", "space", "square", "triangle"]
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder(order)
    builder.setupCharacterMap({0x20: "space", 0xE823: "square", 0xE8CB: "triangle", 0x270E: "square",
                              0x2718: "triangle", 0xE094: "square"})
    builder.setupGlyf({".notdef": empty(), "space": empty(), "square": square(), "triangle": triangle()})
    builder.setupHorizontalMetrics({g: (1000, 0) for g in order})
    builder.setupHorizontalHeader(ascent=900, descent=-100)
    builder.setupNameTable({"familyName": name, "styleName": "Regular", "uniqueFontIdentifier": name,
                            "fullName": name, "psName": "SegoeMDL2Assets", "version": "Version 1.0"})
    builder.setupOS2(sTypoAscender=900, sTypoDescender=-100, usWinAscent=900, usWinDescent=100)
    builder.setupPost()
    builder.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
