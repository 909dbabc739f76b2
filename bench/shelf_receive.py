#!/usr/bin/env python3
"""How fast the shelf receives a large file, beside the disk and beside another LocalSend receiver.

Inside a network namespace of its own (loopback only, made with unshare), on one folder of one disk:

  disk   the same bytes written in 1 MiB pieces and fsync'ed: what the disk allows
  shelf  qn_shelf_receiver_demo (the shelf's start_shelf) receiving them from a LocalSend upload;
         its time runs until its reply, which comes after the file is on the disk (fsync)
  npm    the npm "localsend" receiver (installed by scripts/setup) receiving the same upload; it
         answers without waiting for the disk, so its time is the page cache's

The sender is the test tree's own peer (tests/shelf/peer/localsend_peer.py) using sendfile().
Also reported: each receiver's peak resident memory (VmHWM), which stays flat for a streaming
receiver whatever the file's size.

  bench/shelf_receive.py [--build build] [--dir FOLDER] [--mb 200] [--runs 5]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "shelf", "peer"))
import localsend_peer  # noqa: E402

NPM_PEER = os.path.join(os.environ.get("HOME", "/root"), ".cache/quartznook/npm-peers/node_modules/.bin/localsend")


def in_own_namespace(argv):
    """Runs this script again inside unshare -rn (or -n as root), with loopback brought up."""
    if os.environ.get("QN_BENCH_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return False
    flags = ["-n"] if os.geteuid() == 0 else ["-rn"]
    env = dict(os.environ, QN_BENCH_NETNS="1")
    sys.exit(subprocess.call(["unshare", *flags, sys.executable, *argv], env=env))


def make_source(path, size):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n


def disk_write(source, target):
    started = time.monotonic()
    with open(source, "rb") as src, open(target, "wb") as out:
        while True:
            piece = src.read(1 << 20)
            if not piece:
                break
            out.write(piece)
        out.flush()
        os.fsync(out.fileno())
    seconds = time.monotonic() - started
    os.remove(target)
    return seconds


def peak_rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def upload(port, source, name):
    size = os.path.getsize(source)
    http = localsend_peer.Http("127.0.0.1", port)
    entry = {"id": "f1", "fileName": name, "size": size, "fileType": "application/octet-stream"}
    status, body = http.post("/api/localsend/v2/prepare-upload", localsend_peer.offer("Bench", {"f1": entry}))
    if status != 200:
        raise RuntimeError("prepare-upload answered %d: %r" % (status, body))
    reply = localsend_peer.json.loads(body)
    path = "/api/localsend/v2/upload?sessionId=%s&fileId=f1&token=%s" % (reply["sessionId"], reply["files"]["f1"])
    started = time.monotonic()
    with open(source, "rb") as f:
        up, body = http.post_file(path, f, size)
    seconds = time.monotonic() - started
    if up != 200:
        raise RuntimeError("upload answered %d: %r" % (up, body))
    return seconds


def wait_for_info(port, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            urllib.request.urlopen("http://127.0.0.1:%d/api/localsend/v2/info" % port, timeout=1).read()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def rate(size, seconds):
    return size / seconds / (1 << 20)


def parse_arguments(doc, mb=200):
    """The options both shelf benchmarks take, and the folder they work in (made)."""
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--dir", default=None, help="the folder (and so the disk) used; default BUILD/bench-shelf")
    parser.add_argument("--mb", type=int, default=mb, help="file size in MiB")
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    folder = os.path.abspath(args.dir or os.path.join(args.build, "bench-shelf"))
    return args, folder


def main():
    args, folder = parse_arguments(__doc__)
    in_own_namespace([os.path.abspath(__file__), *sys.argv[1:]])
    os.makedirs(folder, exist_ok=True)
    size = args.mb << 20
    source = os.path.join(folder, "source.bin")
    make_source(source, size)
    results = {}

    results["disk"] = [disk_write(source, os.path.join(folder, "disk.bin")) for _ in range(args.runs)]

    ours_dir = os.path.join(folder, "shelf")
    shutil.rmtree(ours_dir, ignore_errors=True)
    demo = subprocess.Popen([os.path.join(args.build, "tests", "qn_shelf_receiver_demo"), "--port", "53400", "--dir",
                             ours_dir, "--max-mb", str(max(args.mb * 2, 10))],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(demo.stdout.readline().split()[1])
    idle_rss = peak_rss_kib(demo.pid)
    runs = []
    for _ in range(args.runs):
        runs.append(upload(port, source, "big.bin"))
        received = os.path.join(ours_dir, "big.bin")
        if os.path.getsize(received) != size:
            raise RuntimeError("the shelf stored %d bytes" % os.path.getsize(received))
        os.remove(received)
    results["shelf"] = runs
    shelf_rss = peak_rss_kib(demo.pid)
    demo.stdin.close()
    demo.wait()

    npm_rss = None
    if os.path.exists(NPM_PEER):
        npm_dir = os.path.join(folder, "npm")
        shutil.rmtree(npm_dir, ignore_errors=True)
        npm = subprocess.Popen([NPM_PEER, "receive", "--autoAccept", "--saveDir", npm_dir, "--port", "53410",
                                "--maxRequestSize", str(max(args.mb * 4, 100)), "--discoveryInterval", "3600"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not wait_for_info(53410):
                raise RuntimeError("the npm receiver did not start")
            runs = []
            for _ in range(args.runs):
                runs.append(upload(53410, source, "big.bin"))
            results["npm"] = runs
            npm_rss = peak_rss_kib(npm.pid)
        finally:
            npm.terminate()
            npm.wait()
    else:
        print("(npm receiver not installed at %s: run scripts/setup)" % NPM_PEER)

    print("receiving %d MiB on loopback into %s (%d runs, median)" % (args.mb, folder, args.runs))
    labels = {"disk": "disk write + fsync", "shelf": "shelf receiver (fsync)", "npm": "npm localsend receiver"}
    medians = {k: statistics.median(v) for k, v in results.items()}
    for key in ("disk", "shelf", "npm"):
        if key in medians:
            print("  %-26s %8.1f MiB/s  (%.2f s; runs %s)" % (labels[key], rate(size, medians[key]), medians[key],
                                                             ", ".join("%.2f" % s for s in results[key])))
    print("  shelf / disk: %.2f" % (medians["disk"] / medians["shelf"]))
    if "npm" in medians:
        print("  shelf / npm:  %.2f" % (medians["npm"] / medians["shelf"]))
    print("  peak memory: shelf %.1f MiB (%.1f MiB before the uploads)%s" %
          (shelf_rss / 1024, idle_rss / 1024, "" if npm_rss is None else ", npm %.1f MiB" % (npm_rss / 1024)))
    os.remove(source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
