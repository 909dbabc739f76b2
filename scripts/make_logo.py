#!/usr/bin/env python3
"""Draws quartzNook's logo: a white notch (a wide pill) with its camera dot cut out, on
transparency, 64 x 64 pixels of unmultiplied RGBA, rows top to bottom.

Every pixel is white; only alpha carries the shape, so linear filtering never pulls a dark fringe
in from the transparent pixels. Edges are anti-aliased by counting 16 x 16 samples per pixel. The
output depends on nothing but this file:

    python3 scripts/make_logo.py [OUTPUT]   (default: assets/images/logo_white_64.rgba)
"""

import math
import pathlib
import sys

SIZE = 64
SAMPLES = 16  # per pixel side

# The pill: a segment at mid-height swept by a disc, 54 wide and 24 high.
PILL_Y = 32.0
PILL_X0, PILL_X1 = 17.0, 47.0
PILL_RADIUS = 12.0
# The dot cut out of the pill's right end.
DOT_X, DOT_Y, DOT_RADIUS = 44.0, 32.0, 5.0


def inside(x: float, y: float) -> bool:
    nearest_x = min(max(x, PILL_X0), PILL_X1)
    if math.hypot(x - nearest_x, y - PILL_Y) > PILL_RADIUS:
        return False
    return math.hypot(x - DOT_X, y - DOT_Y) > DOT_RADIUS


def alpha(px: int, py: int) -> int:
    step = 1.0 / SAMPLES
    hits = 0
    for sy in range(SAMPLES):
        y = py + (sy + 0.5) * step
        for sx in range(SAMPLES):
            if inside(px + (sx + 0.5) * step, y):
                hits += 1
    return (hits * 255 + SAMPLES * SAMPLES // 2) // (SAMPLES * SAMPLES)


def logo() -> bytes:
    out = bytearray()
    for py in range(SIZE):
        for px in range(SIZE):
            out += bytes((255, 255, 255, alpha(px, py)))
    return bytes(out)


def main() -> None:
    root = pathlib.Path(__file__).resolve().parent.parent
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "assets" / "images" / "logo_white_64.rgba"
    target.write_bytes(logo())


if __name__ == "__main__":
    main()
