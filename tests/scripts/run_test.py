#!/usr/bin/env python3
"""scripts/run, scripts/build and scripts/setup against stand-ins for cmake, dpkg-query, apt-get and
npm that record what they are asked, in a throwaway copy of the tree's layout: what a first start
installs and builds, that a second one configures nothing, that a full build turns the tests on in a
folder scripts/run made, and that scripts/run keeps the options of a full build.

    run_test.py SOURCE_DIR
"""

import os
import pathlib
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from setup_lists import listed  # noqa: E402

source = pathlib.Path(sys.argv[1])
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


STUBS = {
    # Configure keeps a cache value that no -D names, as CMake does; --build leaves a program that says
    # how it was started.
    "cmake": r"""
echo "cmake $*" >> "$QN_STUB_LOG"
if [ "$1" = --build ]; then
  printf '#!/bin/sh\necho "started $*" >> "$QN_STUB_LOG"\n' > build/quartznook
  chmod +x build/quartznook
  exit 0
fi
mkdir -p build
value=""
for a; do case "$a" in -DQN_BUILD_TESTS=*) value="${a#*=}" ;; esac; done
[ -n "$value" ] || value="$(sed -n 's/^QN_BUILD_TESTS:BOOL=//p' build/CMakeCache.txt 2>/dev/null)"
echo "QN_BUILD_TESTS:BOOL=${value:-ON}" > build/CMakeCache.txt
touch build/build.ninja
""",
    "dpkg-query": r"""
for p; do :; done
grep -qx "$p" "$QN_STUB_INSTALLED" 2>/dev/null || exit 1
printf 'install ok installed'
""",
    "apt-get": 'echo "apt-get $*" >> "$QN_STUB_LOG"',
    "npm": 'echo "npm $*" >> "$QN_STUB_LOG"',
    "sudo": '"$@"',
}


class Tree:
    def __init__(self, tmp, stub_setup):
        self.root = tmp / "tree"
        (self.root / "scripts").mkdir(parents=True)
        for name in ("run", "build") + (() if stub_setup else ("setup",)):
            (self.root / "scripts" / name).symlink_to(source / "scripts" / name)
        bin_dir = tmp / "bin"
        bin_dir.mkdir()
        stubs = dict(STUBS)
        if stub_setup:
            (self.root / "scripts" / "setup").write_text('echo "setup $*" >> "$QN_STUB_LOG"\n')
        for name, body in stubs.items():
            (bin_dir / name).write_text("#!/usr/bin/env bash\n" + body)
            (bin_dir / name).chmod(0o755)
        self.log = tmp / "log"
        self.installed = tmp / "installed"
        self.installed.write_text("")
        self.env = dict(os.environ, PATH="%s:/usr/bin:/bin" % bin_dir, HOME=str(tmp / "home"), QN_STUB_LOG=str(self.log),
                        QN_STUB_INSTALLED=str(self.installed), QN_JOBS="1")

    def run(self, *args):
        self.log.write_text("")
        done = subprocess.run(["bash", *args], cwd=self.root, env=self.env, capture_output=True, text=True)
        check("%s exited %d: %s" % (" ".join(args), done.returncode, done.stderr.strip()), done.returncode == 0)
        return self.log.read_text().splitlines()

    def cache(self):
        return (self.root / "build" / "CMakeCache.txt").read_text().strip()


def configures(lines):
    return [l for l in lines if l.startswith("cmake -S")]


def builds(lines):
    return [l for l in lines if l.startswith("cmake --build")]


with tempfile.TemporaryDirectory() as tmp:
    tree = Tree(pathlib.Path(tmp), stub_setup=True)

    # The first start: the program's packages, a build folder without the tests, the program alone.
    lines = tree.run("scripts/run", "--silent")
    check("a first start sets up the program alone: %s" % lines, "setup program" in lines)
    check("a first start configures without the tests: %s" % lines,
          len(configures(lines)) == 1 and "-DQN_BUILD_TESTS=OFF" in configures(lines)[0])
    check("a first start builds the program alone: %s" % lines,
          len(builds(lines)) == 1 and builds(lines)[0].endswith("--target quartznook"))
    check("a first start starts the program with its arguments: %s" % lines, lines[-1:] == ["started --silent"])

    # The second: nothing configured again.
    lines = tree.run("scripts/run")
    check("a second start configures again: %s" % lines, configures(lines) == [])
    check("a second start starts the program: %s" % lines, lines[-1:] == ["started "])

    # The full build (scripts/test) in that folder turns the tests on and builds everything.
    lines = tree.run("scripts/build")
    check("the full build sets up everything: %s" % lines, "setup all" in lines)
    check("the full build turns the tests on: %s" % lines,
          len(configures(lines)) == 1 and "-DQN_BUILD_TESTS=ON" in configures(lines)[0])
    check("the full build builds every target: %s" % lines, len(builds(lines)) == 1 and "--target" not in builds(lines)[0])

    # A start after it keeps that build full.
    lines = tree.run("scripts/run")
    check("a start after the full build configures: %s" % lines, configures(lines) == [])
    check("a start after the full build turns the tests off: %s" % tree.cache(), tree.cache() == "QN_BUILD_TESTS:BOOL=ON")

    # A folder whose configure broke off is configured again with the options it has.
    (tree.root / "build" / "build.ninja").unlink()
    lines = tree.run("scripts/run")
    check("a broken-off folder is not configured again as it was: %s" % lines,
          len(configures(lines)) == 1 and "QN_BUILD_TESTS" not in configures(lines)[0] and tree.cache().endswith("=ON"))

with tempfile.TemporaryDirectory() as tmp:
    tree = Tree(pathlib.Path(tmp), stub_setup=False)
    tests, program = listed(source, "tests"), listed(source, "program")
    check("scripts/setup has the two lists", tests and program)

    # On a bare machine the program's setup asks for none of the tests' packages, nor the npm peer.
    lines = tree.run("scripts/setup", "program")
    asked = {w for l in lines if l.startswith("apt-get install") for w in l.split()[2:]}
    check("the program's setup installs nothing", asked)
    check("the program's setup installs tests' packages: %s" % sorted(asked & set(tests)), not asked & set(tests))
    check("the program's setup installs the npm peer: %s" % lines, not [l for l in lines if l.startswith("npm")])

    # The whole setup asks for every one of them, and installs the peer.
    lines = tree.run("scripts/setup")
    asked = {w for l in lines if l.startswith("apt-get install") for w in l.split()[2:]}
    check("the whole setup misses tests' packages: %s" % sorted(set(tests) - asked), set(tests) <= asked)
    check("the whole setup leaves out the npm peer: %s" % lines, [l for l in lines if l.startswith("npm install")])

    # With the program's packages there, the program's setup asks no registry.
    tree.installed.write_text("\n".join(program) + "\n")
    lines = tree.run("scripts/setup", "program")
    check("the program's setup on a set-up machine runs apt-get: %s" % lines, not [l for l in lines if l.startswith("apt-get")])

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
