#!/usr/bin/env python3
"""The demo disc's palette, its 8-bit bitmaps and its sounds.

    demoart.py palette OUT.ppm       the colours the art may use, one row
    demoart.py swatch OUT.ppm        all 256 entries as a 16 x 16 chart
    demoart.py bmp IN.ppm OUT.bmp    an 8-bit Windows bitmap of IN
    demoart.py wave NAME OUT.wav     one of the sounds (touch, press, gong)

The menu draws through one logical palette taken from the first screen's
background, so every bitmap of the disc carries the same 256 entries:

      0 -   9  the system's static colours (replaced by the system's own)
     10 -  57  six text ramps of 8 shades, dark to light, in the order of
               the colour codes 2 to 7: normal (parchment), button (gold),
               selected (fire), grayed (ash), game (blood), alt (white).
               Shade 0 is the faintest edge of a glyph, shade 7 its ink.
     58 - 245  the art: dusk sky, stone, bronze and gold, crimson, mist
               and ember ramps
    246 - 255  the system's static colours

The art is drawn in true colour by ImageMagick and reduced to the colours
of "palette" (entries 10 to 245) with -remap; "bmp" then turns every pixel
back into its entry number. A pixel that is not a palette colour (none is,
after -remap) takes the nearest art entry.

A bitmap is written as the installer's reader expects it: a 14-byte file
header, a 40-byte information header, 256 colour entries (blue, green, red,
0) right behind them, and the rows bottom-up, each padded to 4 bytes.
Sounds are RIFF WAVE files, PCM mono 16-bit at 22050 samples a second,
made from a fixed seed, so every build gives the same bytes.
"""
import math
import random
import struct
import sys

# The static colours of a 256-colour Windows display, indices 0-9, 246-255.
STATIC_LOW = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128),
              (128, 0, 128), (0, 128, 128), (192, 192, 192), (192, 220, 192),
              (166, 202, 240)]
STATIC_HIGH = [(255, 251, 240), (160, 160, 164), (128, 128, 128), (255, 0, 0),
               (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
               (0, 255, 255), (255, 255, 255)]

# Text ramps: a glyph's faint edge blends into the dark plates and panels
# the texts stand on; the last shade is the full colour.
TEXT_GROUND = (22, 17, 14)
TEXT_INKS = [
    (236, 224, 196),   # 2 normal: parchment
    (228, 178, 78),    # 3 button: old gold
    (255, 232, 140),   # 4 selected: fire-lit gold
    (126, 120, 112),   # 5 grayed: ash
    (206, 44, 30),     # 6 game: blood
    (255, 255, 255),   # 7 alt: white
]

# Art ramps: (entries, key colours from dark to light).
ART_RAMPS = [
    (38, [(4, 4, 10), (16, 14, 34), (40, 26, 58), (86, 38, 62), (150, 56, 46),
          (214, 106, 44), (246, 176, 84)]),                       # dusk sky
    (38, [(8, 7, 6), (30, 27, 24), (60, 54, 47), (98, 89, 77), (146, 134, 116),
          (196, 186, 166)]),                                     # stone
    (40, [(18, 10, 4), (58, 34, 12), (104, 68, 26), (156, 110, 44),
          (206, 160, 72), (240, 206, 122), (255, 244, 200)]),    # bronze, gold
    (24, [(16, 2, 2), (58, 6, 6), (104, 14, 12), (156, 30, 18),
          (204, 58, 28)]),                                       # crimson
    (28, [(10, 14, 22), (30, 40, 56), (64, 80, 100), (112, 130, 148),
          (176, 190, 200), (232, 236, 236)]),                    # mist, moon
    (20, [(60, 14, 0), (140, 40, 4), (220, 96, 16), (255, 160, 40),
          (255, 222, 120)]),                                     # ember
]


def ramp(count, keys):
    """count colours spread evenly along the polyline through keys."""
    out = []
    for i in range(count):
        t = i * (len(keys) - 1) / (count - 1)
        k = min(int(t), len(keys) - 2)
        f = t - k
        a, b = keys[k], keys[k + 1]
        out.append(tuple(round(a[c] + (b[c] - a[c]) * f) for c in range(3)))
    return out


def palette():
    entries = list(STATIC_LOW)
    for ink in TEXT_INKS:
        for s in range(8):
            f = (s + 1) / 8
            entries.append(tuple(round(TEXT_GROUND[c] + (ink[c] - TEXT_GROUND[c]) * f)
                                 for c in range(3)))
    # -remap needs distinct colours to give each pixel one entry back: an
    # art colour that a text shade already holds is moved by one step.
    seen = set(entries[10:])
    for count, keys in ART_RAMPS:
        for rgb in ramp(count, keys):
            while rgb in seen:
                rgb = (rgb[0], rgb[1], min(255, rgb[2] + 1))
            seen.add(rgb)
            entries.append(rgb)
    entries.extend(STATIC_HIGH)
    assert len(entries) == 256, len(entries)
    return entries


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("demoart: %s is not an 8-bit binary PPM" % path)
    w, h = int(fields[1]), int(fields[2])
    pixels = data[at + 1:at + 1 + 3 * w * h]
    if len(pixels) != 3 * w * h:
        sys.exit("demoart: %s is cut short" % path)
    return w, h, pixels


def write_ppm(path, w, h, colours):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h))
        f.write(bytes(c for rgb in colours for c in rgb))


def to_indices(w, h, pixels, entries):
    lookup = {bytes(rgb): i for i, rgb in enumerate(entries) if 10 <= i < 246}
    strays = 0
    out = bytearray(w * h)
    for p in range(w * h):
        key = pixels[3 * p:3 * p + 3]
        i = lookup.get(key)
        if i is None:
            r, g, b = key
            i = min(range(10, 246), key=lambda n: (entries[n][0] - r) ** 2 +
                    (entries[n][1] - g) ** 2 + (entries[n][2] - b) ** 2)
            lookup[key] = i
            strays += 1
        out[p] = i
    return out, strays


def write_bmp(path, w, h, indices, entries):
    stride = (w + 3) & ~3
    offset = 14 + 40 + 1024
    size = offset + stride * h
    head = struct.pack("<2sIHHI", b"BM", size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, stride * h, 2835, 2835, 256, 256)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in entries)
    pad = bytes(stride - w)
    with open(path, "wb") as f:
        f.write(head + info + table)
        for y in range(h - 1, -1, -1):
            f.write(indices[y * w:(y + 1) * w] + pad)


RATE = 22050


def sound(name):
    rng = random.Random(1999)
    if name == "touch":
        # A short bright tick, as of a blade touching a stone rim.
        n = int(RATE * 0.07)
        parts = [(2350, 1.0, 60.0), (3710, 0.5, 90.0), (1180, 0.35, 40.0)]
        noise, level = 0.25, 0.30
    elif name == "press":
        # A heavy struck bell-plate: low partials, a thud under them.
        n = int(RATE * 0.32)
        parts = [(196, 1.0, 11.0), (392, 0.55, 14.0), (587, 0.4, 18.0),
                 (1046, 0.22, 26.0), (98, 0.6, 20.0)]
        noise, level = 0.35, 0.42
    elif name == "gong":
        # The opening gong: inharmonic partials with a slow decay.
        n = int(RATE * 1.4)
        parts = [(82, 1.0, 2.4), (131, 0.7, 3.0), (197, 0.45, 3.6),
                 (263, 0.3, 4.5), (349, 0.2, 5.5), (523, 0.12, 7.0)]
        noise, level = 0.15, 0.40
    else:
        sys.exit("demoart: no sound named %s" % name)
    total = sum(a for _, a, _ in parts)
    samples = []
    for i in range(n):
        t = i / RATE
        v = sum(a * math.sin(2 * math.pi * f * t) * math.exp(-d * t) for f, a, d in parts) / total
        v += noise * (rng.random() * 2 - 1) * math.exp(-t * 180.0)
        attack = min(1.0, t / 0.002)
        fade = min(1.0, (n - i) / (RATE * 0.01))
        samples.append(int(max(-1.0, min(1.0, v * attack * fade * level)) * 32767))
    return struct.pack("<%dh" % n, *samples)


def write_wave(path, data):
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def main(argv):
    entries = palette()
    if len(argv) == 3 and argv[1] == "palette":
        art = entries[10:246]
        write_ppm(argv[2], len(art), 1, art)
    elif len(argv) == 3 and argv[1] == "swatch":
        chart = []
        for y in range(16 * 12):
            for x in range(16 * 12):
                chart.append(entries[(y // 12) * 16 + x // 12])
        write_ppm(argv[2], 16 * 12, 16 * 12, chart)
    elif len(argv) == 4 and argv[1] == "bmp":
        w, h, pixels = read_ppm(argv[2])
        indices, strays = to_indices(w, h, pixels, entries)
        if strays:
            print("demoart: %s: %d colours not in the palette, matched to the nearest"
                  % (argv[2], strays), file=sys.stderr)
        write_bmp(argv[3], w, h, indices, entries)
    elif len(argv) == 4 and argv[1] == "wave":
        write_wave(argv[3], sound(argv[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
