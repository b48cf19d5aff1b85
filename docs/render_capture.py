#!/usr/bin/env python3
"""Renders a terminal capture with colours (tmux capture-pane -e) to a PNG.

Each cell is CELL_W x CELL_H pixels: its background, then its character in
its foreground; block elements are drawn as the rectangles they stand for,
other characters in DejaVu Sans Mono, by ImageMagick.

Usage: docs/render_capture.py CAPTURE.txt OUT.png [COLUMNS ROWS]
"""
import re
import subprocess
import sys

CELL_W, CELL_H = 10, 20
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
DEFAULT_FG, DEFAULT_BG = (0xAA, 0xAA, 0xAA), (0, 0, 0)
# The 16 ANSI colours, as the PC's text palette shows them.
ANSI = [(0x00, 0x00, 0x00), (0xAA, 0x00, 0x00), (0x00, 0xAA, 0x00), (0xAA, 0x55, 0x00),
        (0x00, 0x00, 0xAA), (0xAA, 0x00, 0xAA), (0x00, 0xAA, 0xAA), (0xAA, 0xAA, 0xAA),
        (0x55, 0x55, 0x55), (0xFF, 0x55, 0x55), (0x55, 0xFF, 0x55), (0xFF, 0xFF, 0x55),
        (0x55, 0x55, 0xFF), (0xFF, 0x55, 0xFF), (0x55, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF)]


def indexed(n):
    if n < 16:
        return ANSI[n]
    if n < 232:
        n -= 16
        level = [0, 95, 135, 175, 215, 255]
        return (level[n // 36], level[n // 6 % 6], level[n % 6])
    grey = 8 + 10 * (n - 232)
    return (grey, grey, grey)


def parse(text):
    rows, fg, bg = [[]], DEFAULT_FG, DEFAULT_BG
    for token in re.finditer(r"\x1b\[([0-9;]*)m|\n|.", text, re.S):
        if token.group(0) == "\n":
            rows.append([])
        elif token.group(1) is not None or token.group(0).startswith("\x1b["):
            p = [int(x) if x else 0 for x in (token.group(1) or "0").split(";")]
            k = 0
            while k < len(p):
                n = p[k]
                if n == 0:
                    fg, bg = DEFAULT_FG, DEFAULT_BG
                elif n == 39:
                    fg = DEFAULT_FG
                elif n == 49:
                    bg = DEFAULT_BG
                elif 30 <= n <= 37 or 90 <= n <= 97:
                    fg = ANSI[n - 30 if n < 90 else n - 90 + 8]
                elif 40 <= n <= 47 or 100 <= n <= 107:
                    bg = ANSI[n - 40 if n < 100 else n - 100 + 8]
                elif n in (38, 48) and k + 1 < len(p):
                    if p[k + 1] == 2:
                        colour, k = tuple(p[k + 2:k + 5]), k + 4
                    else:
                        colour, k = indexed(p[k + 2]), k + 2
                    if n == 38:
                        fg = colour
                    else:
                        bg = colour
                k += 1
        else:
            rows[-1].append((token.group(0), fg, bg))
    return rows


def block(ch):
    """The rectangles (in eighths of the cell: x0, y0, x1, y1) a block element fills."""
    c = ord(ch)
    if c == 0x2580:
        return [(0, 0, 8, 4)]
    if 0x2581 <= c <= 0x2588:
        return [(0, 8 - (c - 0x2580), 8, 8)]
    if 0x2589 <= c <= 0x258F:
        return [(0, 0, 8 - (c - 0x2588), 8)]
    if c == 0x2590:
        return [(4, 0, 8, 8)]
    if c == 0x2594:
        return [(0, 0, 8, 1)]
    if c == 0x2595:
        return [(7, 0, 8, 8)]
    quadrants = {0x2596: "3", 0x2597: "4", 0x2598: "1", 0x2599: "134", 0x259A: "14", 0x259B: "123",
                 0x259C: "124", 0x259D: "2", 0x259E: "23", 0x259F: "234"}
    if c in quadrants:
        where = {"1": (0, 0, 4, 4), "2": (4, 0, 8, 4), "3": (0, 4, 4, 8), "4": (4, 4, 8, 8)}
        return [where[q] for q in quadrants[c]]
    return None


def colour(c):
    return "#%02x%02x%02x" % c


def main():
    capture, out = sys.argv[1], sys.argv[2]
    columns = int(sys.argv[3]) if len(sys.argv) > 3 else 80
    rows_wanted = int(sys.argv[4]) if len(sys.argv) > 4 else 25
    with open(capture, encoding="utf-8", errors="replace") as f:
        rows = parse(f.read())[:rows_wanted]
    size = "%dx%d" % (columns * CELL_W, rows_wanted * CELL_H)
    draw = ["viewbox 0 0 %d %d" % (columns * CELL_W, rows_wanted * CELL_H),
            "fill black rectangle 0,0 %d,%d" % (columns * CELL_W, rows_wanted * CELL_H),
            "font '%s'" % FONT, "font-size 16", "text-antialias 1"]
    for y, row in enumerate(rows):
        for x, (ch, fg, bg) in enumerate(row[:columns]):
            x0, y0 = x * CELL_W, y * CELL_H
            draw.append("fill %s rectangle %d,%d %d,%d" % (colour(bg), x0, y0, x0 + CELL_W - 1, y0 + CELL_H - 1))
            if ch == " ":
                continue
            rects = block(ch)
            if rects is not None:
                for a, b, c, d in rects:
                    draw.append("fill %s rectangle %d,%d %d,%d" % (
                        colour(fg), x0 + a * CELL_W // 8, y0 + b * CELL_H // 8,
                        x0 + c * CELL_W // 8 - 1, y0 + d * CELL_H // 8 - 1))
            else:
                glyph = ch.replace("\\", "\\\\").replace("'", "\\'")
                draw.append("fill %s text %d,%d '%s'" % (colour(fg), x0, y0 + 15, glyph))
    mvg = out + ".mvg"
    with open(mvg, "w", encoding="utf-8") as f:
        f.write("\n".join(draw) + "\n")
    subprocess.run(["convert", "-size", size, "mvg:" + mvg, out], check=True)


if __name__ == "__main__":
    main()
