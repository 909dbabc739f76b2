#!/usr/bin/env python3
"""Checks that every source file under src/ includes only headers of its own layer or of a layer
below it, and that the system libraries stay behind the layer made for them.

    python3 scripts/check_layers.py [SRC_DIR]

Prints one line per violation and exits 1 when there is any. The order is the one of
docs/ARCHITECTURE.md; layers on one rank are siblings and never include each other.
"""

import pathlib
import re
import sys

RANKS = {
    "base": 0,
    "platform": 1,
    "gfx": 2,
    "app": 3,
    "clock": 4, "media": 4, "shelf": 4, "assistant": 4,  # the features
    "notch": 5, "settings": 5,  # the overlay and the settings window never reach each other
    "main": 6,  # the composition root, and main.cpp beside it
}

# System headers that only one layer may include, by the start of their include path.
OWNED = [
    (("X11/", "systemd/", "pulse/", "libudev.h", "sys/shm.h"), "platform"),
    (("cairo", "pango/", "fontconfig/", "ft2build.h", "freetype/", "glib", "hb.h", "harfbuzz/"), "gfx"),
    (("imgui", "GLFW/", "GL/", "backends/imgui"), "settings"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def layer_of(path: pathlib.Path, src: pathlib.Path) -> str:
    rel = path.relative_to(src)
    return "main" if len(rel.parts) == 1 else rel.parts[0]


def check(src: pathlib.Path) -> list[str]:
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c", ".in") or not path.is_file():
            continue
        layer = layer_of(path, src)
        if layer not in RANKS:
            problems.append(f"{path.relative_to(src)}: folder '{layer}' is not a known layer")
            continue
        rank = RANKS[layer]
        in_fake = "fake" in path.relative_to(src).parts
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, target = m.groups()
            where = f"{path.relative_to(src)}:{number}"
            if quote == '"':
                top = target.split("/")[0]
                if top not in RANKS:
                    continue  # a generated or local header
                other = RANKS[top]
                if top != layer and other >= rank:
                    problems.append(f"{where}: {layer} includes {target} ({top} is not below {layer})")
                if target.startswith("platform/linux/") and layer not in ("platform", "main"):
                    problems.append(f"{where}: only the composition root names the Linux backends ({target})")
                if target.startswith("platform/fake/") and not in_fake:
                    problems.append(f"{where}: the test doubles are for tests only ({target})")
            else:
                for prefixes, owner in OWNED:
                    if target.startswith(prefixes) and layer != owner:
                        problems.append(f"{where}: <{target}> belongs behind {owner}/")
    return problems


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    problems = check(src)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
