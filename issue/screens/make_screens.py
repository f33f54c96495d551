#!/usr/bin/env python3
"""Draws the viewer's screen images and writes them as ANSI art.

The .ans files next to this script are the sources the build compiles
(tools/screengen); this script is how they were drawn. Either edit an .ans
file directly or change the drawing here and run

    python3 make_screens.py

which rewrites every .ans file it draws.

The files are code page 437 bytes with ESC[...m colours and CR LF line ends.
A row that fills all 80 columns has no line end: writing column 80 already
moves the cursor to the next row, and a CR LF after it would skip one. The
interpreter clears the background at CR and LF, so every row sets its
colours afresh. Cells a row leaves unwritten keep the blank of the cleared
screen (attribute 07h).

Lettering is drawn with full and half blocks; it is turned into square
pixels (two a cell) to cast shadows, and back into block characters with
the colours and shades of each screen.
"""

import math
import os

COLS = 80
BLANK = (0x20, 0x07)
HERE = os.path.dirname(os.path.abspath(__file__))

# ANSI colour order of the PC colours 0..7.
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]

FULL, UPPER, LOWER = 0xDB, 0xDF, 0xDC
LIGHT, MEDIUM, DARK = 0xB0, 0xB1, 0xB2
LINE = 0xC4

# PC colours.
BLACK, BLUE, CYAN, MAGENTA, BROWN, GREY = 0, 1, 3, 5, 6, 7
DARKGREY, LBLUE, LCYAN, LMAGENTA, YELLOW, WHITE = 8, 9, 11, 13, 14, 15


class Screen:
    def __init__(self, rows):
        self.rows = rows
        self.cells = [[BLANK] * COLS for _ in range(rows)]
        self.tail = {}  # row -> (column, attribute, ANSI text ending the row)

    def put(self, col, row, text, attr):
        """Writes text (a str in code page 437) from 1-based col, row."""
        for i, ch in enumerate(text.encode("cp437")):
            self.cell(col + i, row, ch, attr)

    def cell(self, col, row, ch, attr):
        if 1 <= col <= COLS and 1 <= row <= self.rows:
            self.cells[row - 1][col - 1] = (ch, attr)

    def fill(self, row, attr, first=1, last=COLS):
        for col in range(first, last + 1):
            self.cell(col, row, 0x20, attr)

    def end_row_with(self, row, col, attr, ansi_text):
        """The rest of the row from col is ansi_text (say a placeholder),
        written in attr."""
        self.tail[row] = (col, attr, ansi_text)


def sgr(cur, want):
    """The shortest ESC[...m taking attribute cur to want, as our
    interpreter reads it (0 = 07h, 1 = bright, 5 = blink, 3x/4x colours)."""

    def steps(reset):
        params = ["0"] if reset else []
        a = 0x07 if reset else cur
        if want & 0x08 and not a & 0x08:
            params.append("1")
        if want & 0x80 and not a & 0x80:
            params.append("5")
        if (want & 0x07) != (a & 0x07):
            params.append(str(30 + ANSI_OF_PC[want & 0x07]))
        if (want >> 4 & 0x07) != (a >> 4 & 0x07):
            params.append(str(40 + ANSI_OF_PC[want >> 4 & 0x07]))
        return params

    if cur == want:
        return b""
    options = [steps(True)]
    if not cur & ~want & 0x88:  # bright and blink can only be cleared by 0
        options.append(steps(False))
    best = min(options, key=lambda p: len(";".join(p)))
    return b"\x1b[" + ";".join(best).encode() + b"m"


def encode(screen):
    out = bytearray(b"\x1b[0m")
    cur = 0x07
    for r in range(1, screen.rows + 1):
        row = screen.cells[r - 1]
        tail = screen.tail.get(r)
        last = COLS if tail is None else tail[0] - 1
        if tail is None:
            while last > 0 and row[last - 1] == BLANK:
                last -= 1
        for c in range(last):
            ch, attr = row[c]
            assert ch not in (7, 8, 9, 10, 11, 12, 13, 26, 27), (r, c + 1, ch)
            out += sgr(cur, attr)
            cur = attr
            out.append(ch)
        if tail is not None:
            _, attr, text = tail
            out += sgr(cur, attr) + text.encode("cp437") + b"\x1b[0m"
            cur = 0x07  # a placeholder may leave any colour behind
        if last < COLS or tail is not None:
            out += b"\r\n"
            cur &= 0x8F
    out += b"\x1b[0m"
    return bytes(out)


# --- lettering ---------------------------------------------------------------


def Compose(glyphs, text, gap):
    """Sets glyphs (lists of rows of block characters) side by side."""
    height = max(len(g) for g in glyphs.values())
    rows = [""] * height
    for i, ch in enumerate(text):
        g = glyphs[ch]
        width = max(len(line) for line in g)
        for y in range(height):
            line = g[y] if y < len(g) else ""
            rows[y] += line.ljust(width) + (" " * gap if i + 1 < len(text) else "")
    return rows


def ToPixels(rows, left=0):
    """Block characters to pixel rows ('#' a pixel, '.' none), two a row."""
    out = []
    for line in rows:
        line = " " * left + line
        out.append("".join("#" if ch in "█▀" else "." for ch in line))
        out.append("".join("#" if ch in "█▄" else "." for ch in line))
    return out


def WithShadow(pixels, dx, dy, kind="s"):
    """Adds a shadow of pixel kind `kind` behind the picture."""
    width = max(len(line) for line in pixels) + dx
    grid = [list(line.ljust(width, ".")) for line in pixels] + [["."] * width for _ in range(dy)]
    for y, line in enumerate(pixels):
        for x, p in enumerate(line):
            if p != "." and grid[y + dy][x + dx] == ".":
                grid[y + dy][x + dx] = kind
    return ["".join(line) for line in grid]


def Render(screen, top_row, pixels, style):
    """Turns pixel rows into cells from screen row top_row on.

    style(col, row, top, bottom) gives (character, attribute) for a cell
    whose upper and lower pixels are of the kinds top and bottom (None for
    no pixel), or None to leave the cell alone."""
    if len(pixels) % 2:
        pixels = pixels + [""]
    for pair in range(len(pixels) // 2):
        upper, lower = pixels[2 * pair], pixels[2 * pair + 1]
        for c in range(max(len(upper), len(lower))):
            t = upper[c] if c < len(upper) and upper[c] != "." else None
            b = lower[c] if c < len(lower) and lower[c] != "." else None
            if t is None and b is None:
                continue
            got = style(c + 1, top_row + pair, t, b)
            if got is not None:
                screen.cell(c + 1, top_row + pair, *got)


def HalfBlock(t, b):
    """A cell of two square pixels in PC colours t and b (None = empty)."""
    if t is None and b is None:
        return BLANK
    if t is None:
        return (LOWER, b)
    if b is None or t == b:
        return (UPPER if b is None else FULL, t)
    if b < 8:
        return (UPPER, b << 4 | t)
    if t < 8:
        return (LOWER, t << 4 | b)
    return (FULL, t)


def Separator(screen, row, pattern, colour):
    """0xC4 dashes where pattern has '-', gaps where ' '; colour(col)."""
    assert len(pattern) == COLS, len(pattern)
    for c, p in enumerate(pattern, start=1):
        if p == "-":
            screen.cell(c, row, LINE, colour(c))


def Spaced(word):
    return " ".join(word)


# --- the main backdrop -------------------------------------------------------

# The magazine's name, rounded: capitals and ascenders six rows high, lower
# case four, descenders two more.
NAME_FONT = {
    "Q": ["▄███████▄",
          "██     ██",
          "██     ██",
          "██  ▄  ██",
          "██  ▀█▄██",
          "▀██████▀█▄",
          "        ▀▀"],
    "u": ["", "",
          "██    ██",
          "██    ██",
          "██    ██",
          "▀██████▀"],
    "i": ["▄▄", "", "██", "██", "██", "██"],
    "l": ["██", "██", "██", "██", "██", "▀█▄"],
    "B": ["███████▄",
          "██    ██",
          "██▄▄▄▄█▀",
          "██▀▀▀▀█▄",
          "██    ██",
          "███████▀"],
    "y": ["", "",
          "██    ██",
          "██    ██",
          "██    ██",
          "▀███████",
          "      ██",
          "▀██████▀"],
    "t": ["▄▄",
          "██",
          "██████",
          "██",
          "██",
          "▀█████"],
    "e": ["", "",
          "▄██████▄",
          "██▄▄▄▄██",
          "██▀▀▀▀▀▀",
          "▀███████"],
}


def MainBackdrop():
    s = Screen(23)

    # Rows 1 and 12: dashes thinning out towards the edges, dark grey at the
    # ends through grey to white in the middle.
    half = "- - -- -- --- ---- ---- ----- ------ " + "-" * 3
    pattern = half + half[::-1]

    def grey(c):
        d = min(c - 1, COLS - c)  # from the nearer edge
        return 0x08 if d < 9 else 0x07 if d < 24 else 0x0F

    Separator(s, 1, pattern, grey)
    Separator(s, 12, pattern, grey)

    # Rows 3..11: the name, light cyan shading down to cyan, with a dark grey
    # shadow. Full cells take the shade of their row.
    shade = {3: (FULL, 0x0B), 4: (FULL, 0x0B), 5: (DARK, 0x3B), 6: (MEDIUM, 0x3B),
             7: (LIGHT, 0x3B), 8: (FULL, 0x03), 9: (FULL, 0x03), 10: (FULL, 0x03)}
    upper = {3: LCYAN, 4: LCYAN, 5: LCYAN}  # colour of a lone pixel

    def style(col, row, top, bottom):
        if top == "#" and bottom == "#":
            return shade[row]
        t = None if top is None else DARKGREY if top == "s" else upper.get(row, CYAN)
        b = None if bottom is None else DARKGREY if bottom == "s" else upper.get(row, CYAN)
        return HalfBlock(t, b)

    word = Compose(NAME_FONT, "QuillByte", 2)
    Render(s, 3, WithShadow(ToPixels(word, 3), 1, 1), style)

    # Row 11: the name spelled small, at the right.
    small = Spaced("quillbyte")
    start = COLS - 1 - len(small)
    s.put(start - 4, 11, "── ", 0x08)
    for i, ch in enumerate(small):
        if ch != " ":
            s.put(start + i, 11, ch, 0x0B if i in (0, 10) else 0x03)
    s.put(start + len(small) + 1, 11, "─", 0x08)

    # Rows 13..22: the ground of the status block and the menu.
    for row in range(13, 23):
        s.fill(row, 0x08)
    # Row 23: the brackets the title slides between.
    s.fill(23, 0x08)
    s.put(1, 23, "---[", 0x08)
    s.put(77, 23, "]---", 0x08)
    return s


# --- the articles backdrop ---------------------------------------------------

# Square capitals, two pixels a stroke.
ARTICLES_FONT = {
    "A": ["▄▄▄▄▄▄", "██▀▀██", "██▄▄██", "██▀▀██", "██  ██", "▀▀  ▀▀"],
    "R": ["▄▄▄▄▄▄", "██▀▀██", "██▄▄█▀", "██▀█▄", "██  ██", "▀▀  ▀▀"],
    "T": ["▄▄▄▄▄▄", "▀▀██▀▀", "  ██", "  ██", "  ██", "  ▀▀"],
    "I": ["▄▄", "██", "██", "██", "██", "▀▀"],
    "C": ["▄▄▄▄▄▄", "██▀▀▀▀", "██", "██", "██▄▄▄▄", "▀▀▀▀▀▀"],
    "L": ["▄▄", "██", "██", "██", "██▄▄▄▄", "▀▀▀▀▀▀"],
    "E": ["▄▄▄▄▄▄", "██▀▀▀▀", "██▄▄▄", "██▀▀▀", "██▄▄▄▄", "▀▀▀▀▀▀"],
    "S": ["▄▄▄▄▄▄", "██▀▀▀▀", "██▄▄▄▄", "▀▀▀▀██", "▄▄▄▄██", "▀▀▀▀▀▀"],
}


def Quill():
    """A feather pen from the top left down to its nib, as pixel kinds:
    'w' the lit half of the vane, 'g' the shaded half, 'r' the rachis and
    shaft, 'n' the nib."""
    top, nib = (0.0, 0.0), (18.0, 18.0)
    aspect = 9 / 8  # a column is a little wider than a pixel row is high
    dx, dy = (nib[0] - top[0]) * aspect, nib[1] - top[1]
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length
    rows = []
    for y in range(20):
        line = ""
        # The rachis and the shaft are one pixel a pixel row, the one nearest
        # the axis, so the diagonal steps by half blocks (an upper half, then
        # a lower half one column on) rather than by whole cells.
        axis_x = round(top[0] + (y - top[1]) * (nib[0] - top[0]) / (nib[1] - top[1]))
        for x in range(19):
            px, py = (x - top[0]) * aspect, y - top[1]
            t = (px * ux + py * uy) / length
            d = px * uy - py * ux  # across the axis, > 0 on the right
            kind = "."
            if 0.0 <= t <= 0.68:
                w = 4.2 * math.sin(math.pi * min(t / 0.68, 1.0)) ** 0.5
                barb = abs(d) > 1.6 and (t * 14 - abs(d) * 0.12) % 1.0 < 0.18
                if x == axis_x:
                    kind = "r"
                elif abs(d) <= w and not barb:
                    kind = "w" if d < 0 else "g"
            elif 0.68 < t <= 0.90 and x == axis_x:
                kind = "r"
            elif 0.90 < t <= 1.0 and abs(d) < 1.1 - (t - 0.90) * 9:
                kind = "n"
            line += kind
        rows.append(line)
    return rows


def ArticlesBackdrop():
    s = Screen(23)

    # Rows 1..10: a quill at the left and the word beside it, yellow on top
    # shading into magenta, with a blue shadow.
    quill_colour = {"w": WHITE, "g": GREY, "r": YELLOW, "n": LBLUE}
    Render(s, 1, Quill(), lambda col, row, top, bottom: HalfBlock(quill_colour.get(top), quill_colour.get(bottom)))

    shade = {3: (FULL, 0x0E), 4: (FULL, 0x0D), 5: (DARK, 0x5D), 6: (MEDIUM, 0x5D),
             7: (LIGHT, 0x5D), 8: (FULL, 0x05)}
    lone = {3: YELLOW, 4: LMAGENTA, 5: LMAGENTA, 6: LMAGENTA}

    def letter_style(col, row, top, bottom):
        if top == "#" and bottom == "#":
            return shade[row]
        t = None if top is None else BLUE if top == "s" else lone.get(row, MAGENTA)
        b = None if bottom is None else BLUE if bottom == "s" else lone.get(row, MAGENTA)
        return HalfBlock(t, b)

    word = Compose(ARTICLES_FONT, "ARTICLES", 2)
    Render(s, 3, WithShadow(ToPixels(word, 20), 1, 1), letter_style)

    # A few glints about the word.
    for col, row, ch, attr in ((31, 1, "∙", 0x0F), (46, 2, "·", 0x0E), (63, 1, "·", 0x07),
                               (75, 2, "∙", 0x0F), (52, 10, "·", 0x0D), (70, 10, "∙", 0x0E)):
        s.put(col, row, ch, attr)

    # A line of ink from the nib into the small lettering.
    s.put(19, 10, "▀▄▄▀▀▄", 0x09)

    # Row 11: the word spelled small from column 27.
    s.put(25, 11, "▀", 0x09)
    s.put(27, 11, Spaced("articles"), 0x0D)
    for i in (0, 14):
        s.put(27 + i, 11, Spaced("articles")[i], 0x0E)
    s.put(43, 11, "── ─", 0x05)

    # Row 12: dashes in light cyan and cyan.
    pattern = "-- --- ----- -------- " + "-" * 36 + " -------- ----- --- --"
    Separator(s, 12, pattern, lambda c: 0x0B if 24 <= c <= 57 else 0x03)

    # Rows 13..22 stay blank in 07h; row 23 has the brackets in 08h.
    s.put(1, 23, "---[", 0x08)
    s.fill(23, 0x07, 5, 76)
    s.put(77, 23, "]---", 0x08)
    return s


# --- the farewell screen -----------------------------------------------------

# Capitals six pixels high (three text rows), one pixel a half block:
# strokes two pixels wide down, one pixel across.
FAREWELL_FONT = {
    "Q": [".####..", "##..##.", "##..##.", "##..##.", "##.###.", ".###.##"],
    "U": ["##..##", "##..##", "##..##", "##..##", "##..##", ".####."],
    "I": ["##", "##", "##", "##", "##", "##"],
    "L": ["##....", "##....", "##....", "##....", "##....", "######"],
    "B": ["#####.", "##..##", "#####.", "##..##", "##..##", "#####."],
    "Y": ["##..##", "##..##", ".####.", "..##..", "..##..", "..##.."],
    "T": ["######", "..##..", "..##..", "..##..", "..##..", "..##.."],
    "E": ["######", "##....", "#####.", "##....", "##....", "######"],
}

FAREWELL_TEXT = [
    "We hope you enjoyed reading QuillByte issue #4. If you have any questions,",
    "feel free to contact us via any of the following methods. We are currently",
    "looking for writers and vga & ansi artists.",
]


def FarewellScreen():
    s = Screen(11)

    # Row 1 is the margin above the name. Rows 2..4: the name in chrome,
    # two pixels a cell: white over grey, grey over dark grey, then dark grey
    # over grey, the light the floor throws back. Row 5: the shadow.
    pixel_colours = [WHITE, GREY, GREY, DARKGREY, DARKGREY, GREY]
    whole = {2: (UPPER, 0x7F), 3: (LOWER, 0x78), 4: (UPPER, 0x78)}

    def style(col, row, top, bottom):
        if row == 5:
            return (UPPER, 0x08) if top == "s" else None
        if row not in whole:
            return None
        t = top == "#"
        b = bottom == "#"
        if t and b:
            return whole[row]
        upper, lower = pixel_colours[2 * (row - 2)], pixel_colours[2 * (row - 2) + 1]
        if t:
            return (UPPER, upper)
        if b:
            return (LOWER, lower)
        return None

    glyph_rows = []
    height = 6
    for i, ch in enumerate("QUILLBYTE"):
        g = FAREWELL_FONT[ch]
        for y in range(height):
            if len(glyph_rows) <= y:
                glyph_rows.append("")
            glyph_rows[y] += g[y] + ("." * 2 if i + 1 < len("QUILLBYTE") else "")
    width = len(glyph_rows[0])
    left = (COLS - width) // 2
    pixels = ["." * left + line for line in glyph_rows]
    # Two pixel rows of margin on top (row 1), the shadow one pixel right and
    # one down, so it shows under the name on row 5.
    shadowed = WithShadow(pixels, 1, 1)
    s.fill(5, 0x08)
    Render(s, 2, shadowed, style)

    # Rows 6..8: the goodbye; row 9 blank in 0Fh.
    for i, line in enumerate(FAREWELL_TEXT):
        s.fill(6 + i, 0x03, 1, 2)
        s.put(3, 6 + i, line, 0x03)
    s.fill(9, 0x0F)

    # Rows 10 and 11: the contact lines from the settings.
    for row, placeholder in ((10, "@CONTACT_MAIL@"), (11, "@CONTACT_CHAT@")):
        s.fill(row, 0x03, 1, 2)
        s.end_row_with(row, 3, 0x03, placeholder)
    return s


# --- the quiz screen ---------------------------------------------------------

# Blocky capitals eight pixels high (four text rows, two pixels a cell) for
# the banner, strokes two pixels wide; the Q's tail runs out of the bowl
# down to the right.
QUIZ_FONT = {
    "Q": [".######...", "##....##..", "##....##..", "##....##..",
          "##....##..", "##..####..", ".########.", "......####"],
    "U": ["##....##", "##....##", "##....##", "##....##",
          "##....##", "##....##", ".##..##.", "..####.."],
    "I": ["##", "##", "##", "##", "##", "##", "##", "##"],
    "Z": ["########", "......##", ".....##.", "....##..",
          "...##...", "..##....", ".##.....", "########"],
}

# Rows 7 and 8 inside the frame, from column 4; row 8 ends at column 36 so
# the viewer can add its own hint after it.
QUIZ_TEXT = [
    "Answer all five questions correctly, get the password, and be the first",
    "to call Scrawl to win the CD! Go!",
]


def QuizScreen():
    s = Screen(20)

    # Rows 2..5: the banner, light cyan on top shading into cyan; row 1 is
    # its margin.
    shade = {2: (FULL, 0x0B), 3: (DARK, 0x3B), 4: (MEDIUM, 0x3B), 5: (FULL, 0x03)}
    lone = {2: LCYAN, 3: LCYAN}

    def style(col, row, top, bottom):
        if top == "#" and bottom == "#":
            return shade[row]
        t = None if top is None else lone.get(row, CYAN)
        b = None if bottom is None else lone.get(row, CYAN)
        return HalfBlock(t, b)

    word = [""] * 8
    for i, ch in enumerate("QUIZ"):
        for y, line in enumerate(QUIZ_FONT[ch]):
            word[y] += line + (".." if i < 3 else "")
    width = max(len(line) for line in word)
    left = (COLS - width) // 2
    Render(s, 2, ["." * left + line for line in word], style)

    # The frame: a half-block top edge on row 4 either side of the banner,
    # shaded sides on rows 5..19, a half-block bottom edge on row 20.
    for col in list(range(1, left - 1)) + list(range(left + width + 2, COLS + 1)):
        s.cell(col, 4, LOWER, 0x03)
    sides = [FULL, DARK, MEDIUM, LIGHT, MEDIUM, DARK]
    for row in range(5, 20):
        ch = sides[(row - 5) % len(sides)]
        s.cell(1, row, ch, 0x3B)
        s.cell(COLS, row, ch, 0x3B)
        if row > 5:
            s.fill(row, 0x0F, 2, COLS - 1)
    s.fill(5, 0x0F, 2, left - 2)
    s.fill(5, 0x0F, left + width + 2, COLS - 1)
    for col in range(1, COLS + 1):
        s.cell(col, 20, UPPER, 0x03)

    for i, line in enumerate(QUIZ_TEXT):
        s.put(4, 7 + i, line, 0x02)
    assert 4 + len(QUIZ_TEXT[1]) - 1 == 36
    return s


# --- the access code screen --------------------------------------------------


def AccessCodeScreen():
    s = Screen(12)
    s.put(25, 10, "┌─-[", 0x08)
    s.put(29, 10, "Enter the password", 0x07)
    s.put(47, 10, "]-────┐", 0x08)
    s.put(25, 11, "│", 0x08)
    s.put(26, 11, "." * 27, 0x01)
    s.put(53, 11, "│", 0x08)
    s.put(25, 12, "└" + "─" * 27 + "┘", 0x08)
    return s


def main():
    screens = {
        "mainbackdrop.ans": MainBackdrop(),
        "articlesbackdrop.ans": ArticlesBackdrop(),
        "farewell.ans": FarewellScreen(),
        "quiz.ans": QuizScreen(),
        "accesscode.ans": AccessCodeScreen(),
    }
    for name, screen in screens.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(encode(screen))


if __name__ == "__main__":
    main()
