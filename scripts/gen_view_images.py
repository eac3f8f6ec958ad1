#!/usr/bin/env python3
"""Draws the small pictures of the view pages (twisties, check marks,
buttons and the numbered view icons) as GIF files into the given folder."""
import colorsys
import struct
import sys


def gif(path, rows, palette, transparent=0):
    """rows: text lines, one character per pixel; palette: char -> (r, g, b)."""
    keys = list(palette)
    while len(keys) < 4:
        keys.append(keys[-1] + "~")
    colors = [palette.get(k, (255, 255, 255)) for k in keys[:4]]
    index = {k: i for i, k in enumerate(keys[:4])}
    width, height = len(rows[0]), len(rows)
    pixels = [index[c] for row in rows for c in row]
    # LZW with 3-bit codes: a clear code before every two pixels keeps the
    # code width fixed.
    codes = []
    for i in range(0, len(pixels), 2):
        codes.append(4)
        codes.extend(pixels[i:i + 2])
    codes.append(5)
    bits = 0
    nbits = 0
    data = bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 3
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x81, 0, 0)
    for r, g, b in colors:
        out += bytes((r, g, b))
    out += bytes((0x21, 0xF9, 4, 1, 0, 0, transparent, 0))
    out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02"
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes((len(chunk),)) + chunk
    out += b"\x00\x3b"
    with open(path, "wb") as f:
        f.write(out)


def main(folder):
    blank = {".": (255, 255, 255)}
    ink = {".": (255, 255, 255), "#": (40, 40, 120), "o": (200, 40, 40), "g": (60, 150, 60)}
    pictures = {
        "smopentw.gif": [".........", "#########", ".#######.", "..#####..", "...###...", "....#....", "........."],
        "smclsdtw.gif": [".#.......", ".##......", ".###.....", ".####....", ".###.....", ".##......", ".#......."],
        "blanktw.gif": ["........."] * 7,
        "nocheck.gif": [".........."] * 10,
        "c_.gif": [".........."] * 10,
        "checkmk.gif": [".........g", "........gg", ".......gg.", "g.....gg..", "gg...gg...",
                        ".gg.gg....", "..ggg.....", "...g......", "..........", ".........."],
        "delmk.gif": ["o........o", ".o......o.", "..o....o..", "...o..o...", "....oo....",
                      "....oo....", "...o..o...", "..o....o..", ".o......o.", "o........o"],
        "smbutton.gif": ["........", ".######.", ".#gggg#.", ".#gggg#.", ".#gggg#.", ".#gggg#.", ".######.",
                         "........"],
        "compose.gif": ["..........", ".#######..", ".#.....#..", ".#.###.#o.", ".#.....#o.", ".#.###.#o.",
                        ".#.....oo.", ".#######..", ".........."],
    }
    for name, rows in pictures.items():
        gif(f"{folder}/{name}", rows, ink if name not in ("blanktw.gif", "nocheck.gif", "c_.gif") else blank)
    # The view icons 1 to 168: a coloured dot whose hue and mark follow the number.
    for number in range(1, 169):
        r, g, b = colorsys.hsv_to_rgb((number * 37 % 168) / 168.0, 0.7, 0.85)
        colour = (int(r * 255), int(g * 255), int(b * 255))
        mark = number % 4
        rows = []
        for y in range(10):
            row = ""
            for x in range(10):
                inside = (x - 4.5) ** 2 + (y - 4.5) ** 2 <= 16
                edge = inside and (x - 4.5) ** 2 + (y - 4.5) ** 2 > 9
                if mark == 0 and inside or mark == 1 and edge or mark == 2 and inside and x in (4, 5):
                    row += "#"
                elif mark == 3 and 1 <= x <= 8 and 1 <= y <= 8:
                    row += "#"
                else:
                    row += "."
            rows.append(row)
        gif(f"{folder}/c_{number}.gif", rows, {".": (255, 255, 255), "#": colour})


if __name__ == "__main__":
    main(sys.argv[1])
