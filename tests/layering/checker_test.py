#!/usr/bin/env python3
"""The layering check finds each kind of violation in a small tree made to hold them, and nothing
else: a lower layer reaching up, a feature reaching a sibling, the overlay and the settings window
reaching each other, a Linux backend named outside the composition root, a test double in the
program, and a system library outside its layer."""

import pathlib
import sys

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent.parent / "scripts"))
import check_layers  # noqa: E402

expected = {
    "app/window.cpp:1: <X11/Xlib.h> belongs behind platform/",
    "base/clean_looking.h:1: base includes app/config.h (app is not below base)",
    "media/worker.cpp:1: media includes shelf/shelf.h (shelf is not below media)",
    "notch/page.cpp:1: notch includes settings/gui.h (settings is not below notch)",
    "notch/page.cpp:2: only the composition root names the Linux backends (platform/linux/window_system.h)",
    "notch/page.cpp:4: <cairo.h> belongs behind gfx/",
    "settings/frame.cpp:1: settings includes notch/state.h (notch is not below settings)",
    "settings/frame.cpp:3: the test doubles are for tests only (platform/fake/fake_tray.h)",
}
found = set(check_layers.check(here / "fixture" / "src"))
if found != expected:
    print("missing:", *sorted(expected - found), sep="\n  ")
    print("unexpected:", *sorted(found - expected), sep="\n  ")
    sys.exit(1)
