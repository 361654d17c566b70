#!/usr/bin/env python3
"""Writes the ready palettes that come with the workbench (resources/palettes/*.pal).

Usage: scripts/make_palettes.py [OUTDIR]   (default: resources/palettes beside this script)

Each file is a ".pal" file of the current form: 256 entries of red, green, blue and a zero
flags byte. Every colour is computed here; nothing is taken from another program's tables.

- grey.pal        black to white, entry i = (i, i, i).
- rainbow.pal     the hues of the rainbow at full saturation, blue (entry 0) through cyan,
                  green and yellow to red (entry 255).
- sequential.pal  dark violet-blue through teal and green to yellow. The CIE L* lightness rises
                  evenly from 18 to 91 while the hue turns from blue to yellow, so that the order
                  of the colours reads the same for viewers with any kind of colour blindness,
                  and in grey print.
- diverging.pal   dark blue through white (the middle) to dark orange-brown. Lightness rises
                  evenly from 30 at either end to 97 in the middle; blue against orange stays
                  apart for red-green colour blindness.

Colours of the two perceptual palettes are laid out in CIE L*C*h (D65) and brought into the
sRGB gamut by lowering the chroma only, so the lightness of each entry is kept.
"""
import colorsys
import math
import os
import sys

# ---- CIE L*a*b* <-> sRGB (D65) -------------------------------------------------------------

WHITE = (0.95047, 1.0, 1.08883)


def lab_to_xyz(L, a, b):
    fy = (L + 16) / 116
    fx = fy + a / 500
    fz = fy - b / 200

    def finv(t):
        return t ** 3 if t > 6 / 29 else 3 * (6 / 29) ** 2 * (t - 4 / 29)

    return tuple(w * finv(f) for w, f in zip(WHITE, (fx, fy, fz)))


def xyz_to_linear_rgb(x, y, z):
    return (
        3.2404542 * x - 1.5371385 * y - 0.4985314 * z,
        -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
        0.0556434 * x - 0.2040259 * y + 1.0572252 * z,
    )


def encode(c):
    return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def lch_to_srgb(L, C, h):
    """sRGB components in 0..1, possibly outside the gamut."""
    a = C * math.cos(math.radians(h))
    b = C * math.sin(math.radians(h))
    return tuple(encode(max(0.0, c)) if c >= 0 else -1.0 for c in xyz_to_linear_rgb(*lab_to_xyz(L, a, b)))


def in_gamut(rgb):
    return all(0.0 <= c <= 1.0 for c in rgb)


def lch_in_gamut(L, C, h):
    """The colour with the chroma lowered (by bisection) until it lies inside sRGB."""
    if in_gamut(lch_to_srgb(L, C, h)):
        return lch_to_srgb(L, C, h)
    lo, hi = 0.0, C
    for _ in range(40):
        mid = (lo + hi) / 2
        if in_gamut(lch_to_srgb(L, mid, h)):
            lo = mid
        else:
            hi = mid
    return lch_to_srgb(L, lo, h)


def to_bytes(rgb):
    return tuple(min(255, max(0, round(c * 255))) for c in rgb)


# ---- the palettes ---------------------------------------------------------------------------


def grey():
    return [(i, i, i) for i in range(256)]


def rainbow():
    # Hue 240 degrees (blue) down to 0 (red).
    out = []
    for i in range(256):
        r, g, b = colorsys.hsv_to_rgb((240 - 240 * i / 255) / 360, 1.0, 1.0)
        out.append(to_bytes((r, g, b)))
    return out


def sequential():
    out = []
    for i in range(256):
        t = i / 255
        L = 18 + 73 * t
        h = 295 - 195 * t  # violet-blue (295) through cyan and green to yellow (100)
        # Chroma: ample at the dark end, lower through the teal middle, most at the yellow end.
        C = 48 * (1 - t) ** 2 + 2 * 30 * t * (1 - t) + 92 * t ** 2
        out.append(to_bytes(lch_in_gamut(L, C, h)))
    return out


def diverging():
    out = []
    for i in range(256):
        s = abs(2 * i / 255 - 1)  # 0 in the middle, 1 at either end
        L = 97 - 67 * s
        C = 58 * math.sin(math.pi / 2 * s) ** 0.8
        h = 265 if i < 128 else 60  # blue below the middle, orange above
        out.append(to_bytes(lch_in_gamut(L, C, h)))
    return out


def write(path, colours):
    assert len(colours) == 256
    with open(path, "wb") as f:
        for r, g, b in colours:
            f.write(bytes((r, g, b, 0)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "resources", "palettes")
    os.makedirs(out, exist_ok=True)
    for name, make in (("grey", grey), ("rainbow", rainbow), ("sequential", sequential), ("diverging", diverging)):
        write(os.path.join(out, name + ".pal"), make())


if __name__ == "__main__":
    main()
