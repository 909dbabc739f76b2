#!/usr/bin/env python3
"""Checks that every source file under src/ includes only headers of its own layer or of a layer
below it, that the system libraries stay behind the layer made for them, and that the Linux backends
(src/platform/linux/, the library qn_platform_linux) are reached only by the composition root
(src/main/), the backends' own tests (tests/platform/ and the linux/ folder of a test folder), the
demos, the benchmarks and the fuzz targets: by include, by a call of a factory that the Linux
library defines, or by linking the library.

    python3 scripts/check_layers.py [SRC_DIR]

SRC_DIR is the tree's src/ (the default); the tests, benchmarks and fuzz targets beside it are
checked too. Prints one line per violation and exits 1 when there is any. The order is the one of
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

# System headers that only one layer may include, by the start of their include path. The desktop's
# libraries are the Linux backends' alone (see DESKTOP); the C library's sockets and file status are
# the platform's, whose neutral headers offer what the layers need of them.
DESKTOP = ("X11/", "systemd/", "pulse/", "libudev.h", "sys/shm.h")
OWNED = [
    (DESKTOP, "platform"),
    (("arpa/", "netinet/", "sys/socket.h", "sys/stat.h"), "platform"),
    (("cairo", "pango/", "fontconfig/", "ft2build.h", "freetype/", "glib", "hb.h", "harfbuzz/"), "gfx"),
    (("imgui", "GLFW/", "GL/", "backends/imgui"), "settings"),
]

# Calls of the C library that only the platform makes: the process id, address parsing, file status.
OWNED_CALLS = re.compile(r"(?<![\w.>])(?:::)?(getpid|inet_pton|inet_ntop|fstat|lstat|stat)\s*\(")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# A function declared at namespace level in a header: its name.
DECLARED = re.compile(r"^(?:\[\[nodiscard\]\]\s*)?[A-Za-z_][\w:<>,\s*&]*?\b(\w+)\(")
# The places besides src/main/ that may reach the Linux backends, by their path below the tree.
BACKEND_USERS = ("tests/platform/", "tests/demo/", "bench/", "fuzz/")


def layer_of(path: pathlib.Path, src: pathlib.Path) -> str:
    rel = path.relative_to(src)
    return "main" if len(rel.parts) == 1 else rel.parts[0]


def sources(folder: pathlib.Path):
    for path in sorted(folder.rglob("*")):
        if path.suffix in (".h", ".cpp", ".c", ".in") and path.is_file():
            yield path


def in_linux_backends(path: pathlib.Path, src: pathlib.Path) -> bool:
    return path.relative_to(src).parts[:2] == ("platform", "linux")


def backend_factories(src: pathlib.Path) -> set[str]:
    """The factories of the neutral platform headers (make_window_system, make_network...) that the
    Linux library defines: calling one picks the Linux backend."""
    platform = src / "platform"
    if not platform.is_dir():
        return set()
    declared = set()
    for header in platform.glob("*.h"):
        for line in header.read_text(errors="replace").splitlines():
            m = DECLARED.match(line)
            if m and m.group(1).startswith("make_") and line.rstrip().endswith((";", ",", "(")):
                declared.add(m.group(1))
    defined = set()
    for path in sources(platform / "linux"):
        for line in path.read_text(errors="replace").splitlines():
            m = DECLARED.match(line)
            if m and m.group(1) in declared and not line.rstrip().endswith(";"):
                defined.add(m.group(1))
    return defined


def uses_of(path: pathlib.Path, names: set[str]):
    if not names:
        return
    # A free call, not a member of the same name (an overlay's own make_window_system).
    call = re.compile(r"(?<![\w.>])(?:platform::)?(" + "|".join(sorted(names)) + r")\s*\(")
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        code = line.split("//")[0]
        for m in call.finditer(code):
            yield number, m.group(1)


def check(src: pathlib.Path) -> list[str]:
    problems = []
    factories = backend_factories(src)
    for path in sources(src):
        layer = layer_of(path, src)
        if layer not in RANKS:
            problems.append(f"{path.relative_to(src)}: folder '{layer}' is not a known layer")
            continue
        rank = RANKS[layer]
        in_fake = "fake" in path.relative_to(src).parts
        backend = in_linux_backends(path, src)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            where = f"{path.relative_to(src)}:{number}"
            owned_call = OWNED_CALLS.search(line.split("//")[0]) if layer != "platform" else None
            if owned_call:
                problems.append(f"{where}: {owned_call.group(1)}() belongs behind platform/")
            m = INCLUDE.match(line)
            if not m:
                continue
            quote, target = m.groups()
            if quote == '"':
                top = target.split("/")[0]
                if top not in RANKS:
                    continue  # a generated or local header
                other = RANKS[top]
                if top != layer and other >= rank:
                    problems.append(f"{where}: {layer} includes {target} ({top} is not below {layer})")
                if target.startswith("platform/linux/") and layer != "main" and not backend:
                    problems.append(f"{where}: only the composition root names the Linux backends ({target})")
                if target.startswith("platform/fake/") and not in_fake:
                    problems.append(f"{where}: the test doubles are for tests only ({target})")
            else:
                for prefixes, owner in OWNED:
                    if target.startswith(prefixes) and layer != owner:
                        problems.append(f"{where}: <{target}> belongs behind {owner}/")
                if target.startswith(DESKTOP) and layer == "platform" and not backend:
                    problems.append(f"{where}: <{target}> belongs behind platform/linux/ (the neutral platform links no desktop library)")
        if layer not in ("main", "platform"):
            for number, name in uses_of(path, factories):
                problems.append(f"{path.relative_to(src)}:{number}: only the composition root picks a backend ({name})")
    return problems


def may_reach_backends(rel: str) -> bool:
    parts = rel.split("/")
    return rel.startswith(BACKEND_USERS) or (parts[0] == "tests" and len(parts) > 2 and parts[2] == "linux")


def check_beside(root: pathlib.Path) -> list[str]:
    """The tests, benchmarks and fuzz targets, and every build file of the tree."""
    problems = []
    factories = backend_factories(root / "src")
    for folder in ("tests", "bench", "fuzz"):
        if not (root / folder).is_dir():
            continue
        for path in sources(root / folder):
            rel = path.relative_to(root).as_posix()
            if rel.startswith("tests/layering/") or may_reach_backends(rel):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(2).startswith("platform/linux/"):
                    problems.append(f"{rel}:{number}: a test with fakes names a Linux backend ({m.group(2)}); its place is linux/")
            for number, name in uses_of(path, factories):
                problems.append(f"{rel}:{number}: a test with fakes picks a Linux backend ({name}); its place is linux/")
    build_files = [root / "CMakeLists.txt"] + [f for d in ("src", "tests", "bench", "fuzz", "cmake") if (root / d).is_dir()
                                               for f in sorted((root / d).rglob("*")) if f.name == "CMakeLists.txt" or f.suffix == ".cmake"]
    for path in build_files:
        rel = path.relative_to(root).as_posix()
        if not path.is_file() or rel.startswith("tests/layering/"):
            continue
        text = path.read_text(errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            code = line.split("#")[0]
            if rel.startswith("src/") and not rel.startswith(("src/platform/", "src/main/")) and "qn_platform_linux" in code:
                problems.append(f"{rel}:{number}: only the composition root links qn_platform_linux")
            m = re.match(r"\s*qn_tests\((\w+)\s.*\bLINUX\b", code)
            if m and m.group(1) != "platform":
                problems.append(f"{rel}:{number}: the tests of {m.group(1)} link qn_platform_linux whole; the ones that drive a backend go in {m.group(1)}/linux/")
    return problems


def check_tree(root: pathlib.Path) -> list[str]:
    return check(root / "src") + check_beside(root)


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent / "src")
    problems = check_tree(src.resolve().parent)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
