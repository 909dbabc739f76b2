#!/usr/bin/env python3
"""How fast the shelf sends a large file, beside other senders, all to the independent LocalSend receiver.

Inside a network namespace of its own (loopback only), the npm "localsend" receiver (installed by
scripts/setup) takes the same file from each sender in turn:

  shelf   qn_shelf_sender_demo: the shelf's sender (start_shelf, a staged batch, a press on the
          device), streaming the file through its 64 KiB buffer
  npm     the npm "localsend send" command: the same implementation on both ends
  python  the test tree's own peer (tests/shelf/peer/localsend_peer.py) using sendfile()

Each sender is a process of its own; its time is the process's, from start to end, less what the
same sender takes for an empty file (its start-up and the two requests), so the figure is the
transfer's alone.

The npm sender uploads a file of more than 50 MB in pieces, and that path of its fails ("Expected a
finite number, got number: NaN"), so the file is 50 MiB unless told otherwise.

  bench/shelf_send.py [--build build] [--dir FOLDER] [--mb 50] [--runs 5]
"""

import os
import shutil
import statistics
import subprocess
import sys
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, BENCH)
from shelf_receive import (NPM_PEER, ROOT, in_own_namespace, make_source, parse_arguments, rate,  # noqa: E402
                           wait_for_info)

PY_PEER = os.path.join(ROOT, "tests", "shelf", "peer", "localsend_peer.py")
PORT = 53410


def timed(argv):
    started = time.monotonic()
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    seconds = time.monotonic() - started
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (argv[0], done.stdout.strip()[-600:]))
    return seconds


def stored(store):
    """The size of the big file the receiver stored, -1 while there is none."""
    got = [os.path.join(d, f) for d, _, fs in os.walk(store) for f in fs if f.startswith("send-source")]
    return os.path.getsize(got[0]) if got else -1


def senders(build):
    return {
        "shelf": lambda f: [os.path.join(build, "tests", "qn_shelf_sender_demo"), "--port", str(PORT), f],
        "npm": lambda f: [NPM_PEER, "send", "127.0.0.1", f, "--port", str(PORT)],
        "python": lambda f: [sys.executable, PY_PEER, "send-file", "--host", "127.0.0.1", "--port", str(PORT), f],
    }


def main():
    args, folder = parse_arguments(__doc__, mb=50)
    if not os.path.exists(NPM_PEER):
        print("the npm receiver is not installed at %s: run scripts/setup" % NPM_PEER)
        return 1
    in_own_namespace([os.path.abspath(__file__), *sys.argv[1:]])
    os.makedirs(folder, exist_ok=True)
    size = args.mb << 20
    source = os.path.join(folder, "send-source.bin")
    make_source(source, size)
    empty = os.path.join(folder, "send-empty.bin")
    open(empty, "wb").close()

    store = os.path.join(folder, "npm-store")
    shutil.rmtree(store, ignore_errors=True)
    npm = subprocess.Popen([NPM_PEER, "receive", "--autoAccept", "--saveDir", store, "--port", str(PORT),
                            "--maxRequestSize", str(max(args.mb * 4, 100)), "--discoveryInterval", "3600"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    results, fixed = {}, {}
    try:
        if not wait_for_info(PORT):
            raise RuntimeError("the npm receiver did not start")
        for name, argv in senders(args.build).items():
            fixed[name] = statistics.median(timed(argv(empty)) for _ in range(3))
            runs = []
            for _ in range(args.runs):
                runs.append(max(timed(argv(source)) - fixed[name], 1e-6))
                # The receiver answers before its last write is done.
                deadline = time.monotonic() + 10
                while stored(store) != size and time.monotonic() < deadline:
                    time.sleep(0.05)
                if stored(store) != size:
                    raise RuntimeError("%s: the receiver stored %d bytes, not %d" % (name, stored(store), size))
                for f in os.listdir(store):
                    os.remove(os.path.join(store, f))
            results[name] = runs
    finally:
        npm.terminate()
        npm.wait()
        os.remove(source)
        os.remove(empty)

    print("sending %d MiB on loopback to the npm localsend receiver in %s (%d runs, median)" %
          (args.mb, folder, args.runs))
    labels = {"shelf": "shelf sender", "npm": "npm localsend sender", "python": "python peer (sendfile)"}
    medians = {k: statistics.median(v) for k, v in results.items()}
    for key in ("shelf", "npm", "python"):
        print("  %-24s %8.1f MiB/s  (%.2f s beyond %.2f s for an empty file; runs %s)" %
              (labels[key], rate(size, medians[key]), medians[key], fixed[key],
               ", ".join("%.2f" % s for s in results[key])))
    print("  shelf / npm:    %.2f" % (medians["npm"] / medians["shelf"]))
    print("  shelf / python: %.2f" % (medians["python"] / medians["shelf"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
