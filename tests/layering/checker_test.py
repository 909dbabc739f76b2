#!/usr/bin/env python3
"""The layering check finds each kind of violation in a small tree made to hold them, and nothing
else: a lower layer reaching up, a feature reaching a sibling, the overlay and the settings window
reaching each other, a Linux backend named outside the composition root (by include or by a call of
its factory, in the neutral platform too, and in a test with fakes), the Linux library linked by a
layer or by a whole test folder, a test double in the program, a system library outside its layer
(a desktop one in the neutral platform too), and a call of the C library that the platform wraps."""

import pathlib
import sys

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent.parent / "scripts"))
import check_layers  # noqa: E402

expected = {
    "app/defaults.cpp:2: only the composition root picks a backend (make_known_folders)",
    "app/window.cpp:1: <X11/Xlib.h> belongs behind platform/",
    "base/clean_looking.h:1: base includes app/config.h (app is not below base)",
    "media/worker.cpp:1: media includes shelf/shelf.h (shelf is not below media)",
    "notch/page.cpp:1: notch includes settings/gui.h (settings is not below notch)",
    "notch/page.cpp:2: only the composition root names the Linux backends (platform/linux/window_system.h)",
    "notch/page.cpp:4: <cairo.h> belongs behind gfx/",
    "settings/frame.cpp:1: settings includes notch/state.h (notch is not below settings)",
    "platform/window_rules.cpp:1: <X11/Xlib.h> belongs behind platform/linux/ (the neutral platform links no desktop library)",
    "platform/window_rules.cpp:2: only the composition root names the Linux backends (platform/linux/window_system.h)",
    "settings/frame.cpp:3: the test doubles are for tests only (platform/fake/fake_tray.h)",
    "shelf/sender.cpp:1: <arpa/inet.h> belongs behind platform/",
    "shelf/sender.cpp:2: getpid() belongs behind platform/",
    "tests/media/volume_test.cpp:1: a test with fakes names a Linux backend (platform/linux/audio_endpoint.h); its place is linux/",
    "tests/media/volume_test.cpp:2: a test with fakes picks a Linux backend (make_known_folders); its place is linux/",
    "src/shelf/CMakeLists.txt:1: only the composition root links qn_platform_linux",
    "tests/CMakeLists.txt:2: the tests of shelf link qn_platform_linux whole; the ones that drive a backend go in shelf/linux/",
}
found = set(check_layers.check_tree(here / "fixture"))
if found != expected:
    print("missing:", *sorted(expected - found), sep="\n  ")
    print("unexpected:", *sorted(found - expected), sep="\n  ")
    sys.exit(1)
