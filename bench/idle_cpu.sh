#!/usr/bin/env bash
# What the idle, collapsed notch costs: starts the built program silent on a private Xvfb, with a
# private session bus and a notification area (so the tray icon is there and no settings window
# opens) and a private sound server, lets it settle, then samples /proc/PID for a while and prints
# the share of one core it used, its wake-ups per second and its resident size, and the same per
# thread. With --open the pointer rests over the notch, so the panel stays open on its first page
# (the clock and calendar) with nothing moving but the seconds.
#
#   bash bench/idle_cpu.sh [--open] [build folder] [seconds]      (defaults: build, 30)
#
# The headline CPU figure comes from the kernel's tick counters (utime + stime of /proc/PID/stat),
# exact to 1/CLK_TCK s over the whole run: 10 ms in 30 s is 0.03 % of a core. The lines per thread
# below it use the scheduler's run time (/proc/PID/task/TID/sched), which is exact to the
# microsecond, where the kernel has it.
set -euo pipefail
cd "$(dirname "$0")/.."
open=0
if [ "${1:-}" = "--open" ]; then
  open=1
  shift
fi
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
Xvfb -displayfd "$dfd" -noreset -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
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

# A sound server with a null sink, as a desktop has one: the volume is read from it.
mkdir -p "$work/pulse/run" "$work/pulse/config"
env -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse/run" \
  XDG_CONFIG_HOME="$work/pulse/config" pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
  --disallow-exit=yes --log-target=file:"$work/pulse.log" --load="module-null-sink sink_name=qn_null" \
  --load="module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" &
pids+=($!)
for _ in $(seq 150); do pactl --server="unix:$work/pulse/native" info >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$work/home/.config" "$work/run"
chmod 700 "$work/run"
env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
  DISPLAY=":$display" DBUS_SESSION_BUS_ADDRESS="$bus" PULSE_SERVER="unix:$work/pulse/native" \
  "$program" --silent >"$work/out" 2>&1 &
pid=$!
pids+=("$pid")
sleep "$settle"
if [ "$open" = 1 ]; then
  # The top centre of the 1920-wide screen, over the collapsed notch: the panel opens and stays.
  DISPLAY=":$display" xdotool mousemove 960 12
  sleep "$settle"
  # QN_IDLE_SHOT names a PNG of the screen as measured.
  [ -z "${QN_IDLE_SHOT:-}" ] || DISPLAY=":$display" import -window root -crop 700x300+610+0 +repage "$QN_IDLE_SHOT"
fi
kill -0 "$pid" 2>/dev/null || { echo "the program ended:" >&2; cat "$work/out" >&2; exit 1; }

# utime + stime of the whole process (every thread), in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
# Context switches of every thread: each one is the process going to sleep or being put off the CPU,
# so their sum counts the wake-ups.
switches() {
  cat /proc/"$pid"/task/*/status 2>/dev/null |
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n }'
}

# Per thread: id, name, CPU time in ms (the scheduler's own count, where the kernel shows it;
# else from the ticks), context switches.
threads_now() {
  for t in /proc/"$pid"/task/*; do
    local ms
    ms="$(awk '/^se.sum_exec_runtime/ { print $3 }' "$t/sched" 2>/dev/null)"
    [ -n "$ms" ] || ms="$(awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "$t/stat")"
    printf '%s %s %s %s\n' "$(basename "$t")" "$(tr ' ' '_' <"$t/comm")" "$ms" \
      "$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n }' "$t/status")"
  done 2>/dev/null | sort
}

hz="$(getconf CLK_TCK)"
t0="$(date +%s.%N)"
c0="$(cpu_ticks)"
s0="$(switches)"
threads_now >"$work/threads0"
sleep "$seconds"
t1="$(date +%s.%N)"
c1="$(cpu_ticks)"
s1="$(switches)"
threads_now >"$work/threads1"
rss_kib="$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")"
threads="$(ls "/proc/$pid/task" | wc -l)"

awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v s="$((s1 - s0))" -v rss="$rss_kib" \
  -v threads="$threads" -v state="$([ "$open" = 1 ] && echo open || echo collapsed)" 'BEGIN {
    wall = t1 - t0
    printf "%s idle over %.1f s: %.3f %% of one core (%d ticks of 1/%d s), %.1f wake-ups/s, resident %.1f MiB, %d threads\n",
      state, wall, 100 * c / hz / wall, c, hz, s / wall, rss / 1024, threads
  }'
# Which threads the cost comes from (threads that started or ended meanwhile are left out).
join "$work/threads0" "$work/threads1" | awk -v wall="$seconds" '{
    ms = $6 - $3; total += ms
    printf "  %-16s %8.1f ms  %6.3f %%  %6.1f wake-ups/s\n", $2, ms, ms / 10 / wall, ($7 - $4) / wall
  } END { printf "  %-16s %8.1f ms  %6.3f %%\n", "all threads", total, total / 10 / wall }'
