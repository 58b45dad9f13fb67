#!/usr/bin/env python3
"""The demo game's data, made at build time instead of kept in the repository.

    demo/gendata.py OUT

writes four folders, each the contents of one archive of the demo discs:

    OUT/ghdata   ghdata.qar (install disc): demo/ghdata's texts, level maps,
                 textures, ambient sounds and a table of incompressible bytes
    OUT/ghmusic  ghmusic.qar (play disc): the music
    OUT/play     PlayGH.qar (play disc): the disc's marker archive
    OUT/setup    files added to setup.qar: the game's default settings and
                 the first saved game, which the install script copies out

and OUT/manifest.txt, one line per generated file: the archive, the name in
it (backslashes), its size and its CRC-32, for the tests.

Every byte comes from a seeded generator, so two runs give the same files on
any machine. Texts use CR LF line ends, as the game reads them on Windows.
Pictures are 8-bit bitmaps (40-byte header, 256 colours, rows bottom-up),
sounds 8-bit mono wave files at 22050 Hz.
"""
import math
import os
import random
import shutil
import struct
import sys
import zlib

RATE = 22050


def bmp8(width, height, pixels, palette):
    """An 8-bit bitmap file: pixels holds the rows top-down, width a
    multiple of 4 so no row is padded."""
    rows = b"".join(pixels[y * width:(y + 1) * width] for y in range(height - 1, -1, -1))
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    offset = 14 + len(header) + len(palette)
    return struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset) + header + palette + rows


def wave8(samples):
    """An 8-bit mono PCM wave file of the unsigned samples."""
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(samples)) + samples
    return b"RIFF" + struct.pack("<I", len(body)) + body


def palette(rng):
    """256 colour entries (blue, green, red, 0) along a random ramp."""
    base = [rng.randrange(256) for _ in range(3)]
    step = [rng.choice((-1, 1)) * rng.randrange(1, 4) for _ in range(3)]
    return b"".join(bytes([(base[2] + i * step[2]) & 255, (base[1] + i * step[1]) & 255,
                           (base[0] + i * step[0]) & 255, 0]) for i in range(256))


def texture(rng, size=256):
    """Bands and rings over a noise floor: compresses a little, as real art."""
    fx, fy, ring = rng.randrange(1, 7), rng.randrange(1, 7), rng.randrange(2, 9)
    noise = rng.randbytes(size * size)
    c = size // 2
    out = bytearray(size * size)
    for y in range(size):
        row = y * size
        dy = (y - c) * (y - c)
        for x in range(size):
            v = (x * fx + y * fy + int(math.isqrt((x - c) * (x - c) + dy) * ring)) & 0xF8
            out[row + x] = v | (noise[row + x] & 7)
    return bmp8(size, size, bytes(out), palette(rng))


def level(rng, number, width=200, height=120):
    """A level map as the game's text format: a header, then rows of tiles
    from a random walk over a few kinds of ground."""
    tiles = ".,:;#~^=%"
    lines = ["; Gloamhold - nivel %02d" % number, "ancho=%d" % width, "alto=%d" % height, ""]
    t = rng.randrange(len(tiles))
    for _ in range(height):
        row = []
        for _ in range(width):
            if rng.random() < 0.2:
                t = (t + rng.choice((-1, 1))) % len(tiles)
            row.append(tiles[t])
        lines.append("".join(row))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def tone(rng, seconds, partials, noise):
    """Decaying partials over some noise, as unsigned 8-bit samples."""
    n = int(seconds * RATE)
    parts = [(rng.uniform(80, 900), rng.uniform(0.3, 1.0), rng.uniform(0.2, 2.0)) for _ in range(partials)]
    scale = 100.0 / sum(a for _, a, _ in parts)
    hiss = rng.randbytes(n)
    out = bytearray(n)
    for i in range(n):
        t = i / RATE
        v = 0.0
        for f, a, d in parts:
            v += a * math.exp(-t * d / seconds) * math.sin(2 * math.pi * f * t)
        s = 128 + int(v * scale) + ((hiss[i] - 128) * noise >> 8)
        out[i] = min(255, max(0, s))
    return bytes(out)


def music(rng, seconds):
    """A slow line of notes, each a short decaying tone."""
    out = bytearray()
    note = 0.5
    while len(out) < seconds * RATE:
        out += tone(rng, note, 3, 12)
    return bytes(out[:seconds * RATE])


def write(root, name, data, manifest, archive):
    path = os.path.join(root, *name.split("\\"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    manifest.append("%s %s %d %08x" % (archive, name, len(data), zlib.crc32(data)))


def crlf(text):
    return text.replace("\n", "\r\n").encode("cp1252")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: gendata.py OUT")
    out = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    shutil.rmtree(out, ignore_errors=True)
    manifest = []

    ghdata = os.path.join(out, "ghdata")
    for folder, _, files in sorted(os.walk(os.path.join(here, "ghdata"))):
        for f in sorted(files):
            rel = os.path.relpath(os.path.join(folder, f), os.path.join(here, "ghdata")).replace(os.sep, "\\")
            with open(os.path.join(folder, f), "rb") as src:
                write(ghdata, rel, src.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"), manifest, "ghdata")
    rng = random.Random(1998)
    for i in range(1, 9):
        write(ghdata, "mapas\\nivel%02d.map" % i, level(rng, i), manifest, "ghdata")
    for i in range(12):
        write(ghdata, "texturas\\tex%02d.bmp" % i, texture(rng), manifest, "ghdata")
    for i, name in enumerate(("viento", "antorchas", "cripta", "campanas")):
        write(ghdata, "sonido\\%s.wav" % name, wave8(tone(rng, 3.0, 4, 40)), manifest, "ghdata")
    write(ghdata, "data\\tablas.bin", rng.randbytes(1048576), manifest, "ghdata")

    ghmusic = os.path.join(out, "ghmusic")
    for i in range(1, 4):
        write(ghmusic, "musica\\tema%02d.wav" % i, wave8(music(rng, 14)), manifest, "ghmusic")

    write(os.path.join(out, "play"), "setupdat\\disco.txt",
          crlf("Gloamhold: disco de juego (demo).\nLleva la m\u00fasica del juego.\n"), manifest, "play")

    setup = os.path.join(out, "setup")
    write(setup, "juego\\gloamhold.ini",
          crlf("[video]\nancho=640\nalto=480\n\n[sonido]\nvolumen=80\nmusica=1\n\n[juego]\ndificultad=normal\n"),
          manifest, "setup")
    write(setup, "partida\\indice.txt", crlf("ranura0=Nueva partida\n"), manifest, "setup")
    write(setup, "partida\\perfil.ini", crlf("[jugador]\nnombre=Aventurero\nnivel=1\n"), manifest, "setup")
    write(setup, "partida\\ranura0.dat", rng.randbytes(6000), manifest, "setup")

    with open(os.path.join(out, "manifest.txt"), "w", newline="\r\n") as f:
        f.write("\n".join(manifest) + "\n")


if __name__ == "__main__":
    main()
