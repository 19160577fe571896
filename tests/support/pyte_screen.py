#!/usr/bin/python3
"""Plays terminal output back on pyte, a terminal emulator of its own, and
prints what each cell shows: one line per cell, "row column code foreground
background" (the code point of the glyph; the colours by pyte's names,
which do not tell bright from normal: pyte keeps brightness as a bold that
a later colour does not clear; a blank's text colour as "-"; reverse video
applied), then a line "cursor row column shown".

Usage: pyte_screen.py ROWS COLUMNS utf8|7bit < bytes
"""

import sys

import pyte


def main():
    rows, columns, charset = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    screen = pyte.Screen(columns, rows)
    # pyte keeps only the cells written so far, and an erase changes only
    # those; a terminal's screen has every cell, and an erase fills them all.
    for y in range(rows):
        for x in range(columns):
            screen.buffer[y][x] = screen.default_char
    stream = pyte.ByteStream(screen)
    if charset != "utf8":
        stream.use_utf8 = False  # pyte honours the G0 sets only outside UTF-8
    stream.feed(sys.stdin.buffer.read())
    out = []
    for y in range(rows):
        line = screen.buffer[y]
        for x in range(columns):
            cell = line[x]
            foreground, background = cell.fg, cell.bg
            if cell.reverse:
                foreground, background = background, foreground
            if cell.data in (" ", "\u00a0"):
                out.append("%d %d 32 - %s" % (y + 1, x + 1, background))
            else:
                out.append("%d %d %d %s %s" % (y + 1, x + 1, ord(cell.data), foreground, background))
    out.append("cursor %d %d %d" % (screen.cursor.y + 1, screen.cursor.x + 1, 0 if screen.cursor.hidden else 1))
    sys.stdout.write("\n".join(out) + "\n")


main()
