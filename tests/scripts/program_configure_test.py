#!/usr/bin/env python3
"""The program configures on a machine without the tests' packages, and then builds nothing but the
program: what scripts/run relies on. The development packages of scripts/setup's tests' list are
hidden from the configure (their pkg-config files left out of the search path, their CMake packages
disabled), so a find of one of them outside the tests' part of the tree fails here.

    program_configure_test.py SOURCE_DIR CMAKE
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from setup_lists import listed  # noqa: E402

source = pathlib.Path(sys.argv[1])
cmake = sys.argv[2]


def shipped(package):
    out = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True)
    return out.stdout.splitlines() if out.returncode == 0 else []


tests = listed(source, "tests")
if not tests:
    sys.exit("scripts/setup has no tests' list")
hidden_pc, hidden_cmake = set(), set()
for package in tests:
    for path in shipped(package):
        if path.endswith(".pc"):
            hidden_pc.add(os.path.basename(path))
        found = re.search(r"/cmake/[^/]+/([A-Za-z0-9_]+?)(Config|-config)\.cmake$", path)
        if found:
            hidden_cmake.add(found.group(1))

if not hidden_cmake or not hidden_pc:
    sys.exit("none of the tests' packages is installed, so nothing could be hidden")

with tempfile.TemporaryDirectory() as tmp:
    tmp = pathlib.Path(tmp)
    # pkg-config sees every module of its default path except the tests'.
    farm = tmp / "pkgconfig"
    farm.mkdir()
    default_path = subprocess.run(["pkg-config", "--variable", "pc_path", "pkg-config"], capture_output=True,
                                  text=True, check=True).stdout.strip()
    for folder in map(pathlib.Path, default_path.split(":")):
        for pc in folder.glob("*.pc") if folder.is_dir() else []:
            if pc.name not in hidden_pc and not (farm / pc.name).exists():
                (farm / pc.name).symlink_to(pc)
    env = dict(os.environ, PKG_CONFIG_LIBDIR=str(farm))
    env.pop("PKG_CONFIG_PATH", None)

    build = tmp / "build"
    args = [cmake, "-S", str(source), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DQN_BUILD_TESTS=OFF"] + ["-DCMAKE_DISABLE_FIND_PACKAGE_%s=ON" % name for name in sorted(hidden_cmake)]
    configure = subprocess.run(args, env=env, capture_output=True, text=True)
    if configure.returncode != 0:
        print("hidden: %s; %s" % (" ".join(sorted(hidden_pc)), " ".join(sorted(hidden_cmake))))
        print(configure.stdout[-4000:], configure.stderr[-4000:])
        sys.exit("the program does not configure without the tests' packages")

    targets = subprocess.run(["ninja", "-C", str(build), "-t", "targets", "all"], capture_output=True, text=True,
                             check=True).stdout
    executables = sorted(set(re.findall(r"CXX_EXECUTABLE_LINKER__(\w+?)_RelWithDebInfo", targets)))
    if executables != ["quartznook"]:
        sys.exit("a program-only build links %s, not the program alone" % ", ".join(executables))
print("the program configures without: %s; %s" % (" ".join(sorted(hidden_pc)), " ".join(sorted(hidden_cmake))))
