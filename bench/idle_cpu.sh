#!/usr/bin/env bash
# What the idle, collapsed notch costs: starts the built program silent on a private Xvfb, with a
# private session bus and a notification area (so the tray icon is there and no settings window
# opens), lets it settle, then samples /proc/PID for a while and prints the share of one core it
# used, its wake-ups per second and its resident size.
#
#   bash bench/idle_cpu.sh [build folder] [seconds]      (defaults: build, 30)
#
# The CPU figure comes from the kernel's tick counters (utime + stime of /proc/PID/stat), so it is
# exact to 1/CLK_TCK s over the whole run: 10 ms in 30 s is 0.03 % of a core.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
seconds="${2:-30}"
settle=3

program="$build/quartznook"
host="$build/tests/qn_tray_host"
for f in "$program" "$host"; do
  [ -x "$f" ] || { echo "missing $f: build the targets quartznook and qn_tray_host first" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The display: Xvfb picks a free number and writes it to the descriptor it is given.
exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 10 -u "$dfd" display || { echo "Xvfb did not start" >&2; exit 1; }
exec {dfd}<&-

# The session bus and the notification area on it.
dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.05; done
bus="$(head -n1 "$work/bus")"
[ -n "$bus" ] || { echo "dbus-daemon did not start" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS="$bus" "$host" >"$work/host" &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/host" 2>/dev/null && break; sleep 0.05; done

mkdir -p "$work/home/.config" "$work/run"
chmod 700 "$work/run"
env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
  DISPLAY=":$display" DBUS_SESSION_BUS_ADDRESS="$bus" "$program" --silent >"$work/out" 2>&1 &
pid=$!
pids+=("$pid")
sleep "$settle"
kill -0 "$pid" 2>/dev/null || { echo "the program ended:" >&2; cat "$work/out" >&2; exit 1; }

# utime + stime of the whole process (every thread), in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
# Context switches of every thread: each one is the process going to sleep or being put off the CPU,
# so their sum counts the wake-ups.
switches() {
  cat /proc/"$pid"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n }'
}

hz="$(getconf CLK_TCK)"
t0="$(date +%s.%N)"
c0="$(cpu_ticks)"
s0="$(switches)"
sleep "$seconds"
t1="$(date +%s.%N)"
c1="$(cpu_ticks)"
s1="$(switches)"
rss_kib="$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")"
threads="$(ls "/proc/$pid/task" | wc -l)"

awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v s="$((s1 - s0))" -v rss="$rss_kib" \
  -v threads="$threads" 'BEGIN {
    wall = t1 - t0
    printf "idle over %.1f s: %.3f %% of one core (%d ticks of 1/%d s), %.1f wake-ups/s, resident %.1f MiB, %d threads\n",
      wall, 100 * c / hz / wall, c, hz, s / wall, rss / 1024, threads
  }'
