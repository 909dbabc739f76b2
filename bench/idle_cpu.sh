#!/usr/bin/env bash
# What the idle, collapsed notch costs, beside its floor: starts the built program silent on a
# private Xvfb, with a private session bus and a notification area (so the tray icon is there and no
# settings window opens) and a private sound server, lets it settle, then samples /proc for a while
# and prints the share of one core it used, its wake-ups per second and its resident size, the same
# per thread, and the same for the floor: qn_idle_floor, an X client on the same display that does
# only what an idle frame must (a 40 ms wait and one pointer query a frame), measured over the same
# seconds. The last line sets the two side by side.
#
# With --open the pointer rests over the notch, so the panel stays open on its first page (the clock
# and calendar) with nothing moving but the seconds. With --shelf the configuration has the shelf
# (the LocalSend receiver and its discovery) switched on.
#
#   bash bench/idle_cpu.sh [--open] [--shelf] [build folder] [seconds]      (defaults: build, 30)
#
# Everything runs in a network namespace of its own (loopback only, multicast routed over it), so
# the shelf's ports and announcements touch nothing of the machine's network.
#
# The headline CPU figures come from the kernel's tick counters (utime + stime of /proc/PID/stat),
# exact to 1/CLK_TCK s over the whole run: 10 ms in 30 s is 0.03 % of a core. The lines per thread
# and the ratio use the scheduler's run time (/proc/PID/task/TID/sched), which is exact to the
# microsecond, where the kernel has it. Wake-ups are context switches (voluntary + nonvoluntary):
# each one is a thread going to sleep or being put off the CPU.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${QN_IDLE_NETNS:-}" != 1 ]; then
  flags=(-n)
  [ "$(id -u)" -eq 0 ] || flags=(-rn)
  QN_IDLE_NETNS=1 exec unshare "${flags[@]}" bash "$0" "$@"
fi
ip link set lo up
ip route add 224.0.0.0/4 dev lo

open=0
shelf=0
while [ $# -gt 0 ]; do
  case "$1" in
    --open) open=1 ;;
    --shelf) shelf=1 ;;
    *) break ;;
  esac
  shift
done
build="${1:-build}"
seconds="${2:-30}"
settle=3

program="$build/quartznook"
host="$build/tests/qn_tray_host"
floor="$build/bench/qn_idle_floor"
for f in "$program" "$host" "$floor"; do
  [ -x "$f" ] || { echo "missing $f: build the targets quartznook, qn_tray_host and qn_idle_floor first" >&2; exit 1; }
done

source bench/private_desktop.sh
start_xvfb
start_bus_with_tray "$host"
start_pulse

mkdir -p "$work/home/.config" "$work/run"
chmod 700 "$work/home/.config" "$work/run"
if [ "$shelf" = 1 ]; then
  mkdir -m 700 "$work/home/.config/quartzNook"
  printf '{\n  "localsend_enabled": true\n}' >"$work/home/.config/quartzNook/config.json"
fi
env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
  DISPLAY=":$display" DBUS_SESSION_BUS_ADDRESS="$bus" \
  PULSE_SERVER="$pulse" "$program" --silent >"$work/out" 2>&1 &
pid=$!
pids+=("$pid")
env -i DISPLAY=":$display" "$floor" >"$work/floor" 2>&1 &
floor_pid=$!
pids+=("$floor_pid")
sleep "$settle"
if [ "$open" = 1 ]; then
  # The top centre of the 1920-wide screen, over the collapsed notch: the panel opens and stays.
  DISPLAY=":$display" xdotool mousemove 960 12
  sleep "$settle"
  # QN_IDLE_SHOT names a PNG of the screen as measured.
  [ -z "${QN_IDLE_SHOT:-}" ] || DISPLAY=":$display" import -window root -crop 700x300+610+0 +repage "$QN_IDLE_SHOT"
fi
kill -0 "$pid" 2>/dev/null || { echo "the program ended:" >&2; cat "$work/out" >&2; exit 1; }
kill -0 "$floor_pid" 2>/dev/null || { echo "the floor client ended:" >&2; cat "$work/floor" >&2; exit 1; }

# utime + stime of a whole process (every thread), in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# Per thread of a process: id, name, CPU time in ms (the scheduler's own count, where the kernel
# shows it; else from the ticks), context switches.
threads_now() {
  for t in /proc/"$1"/task/*; do
    local ms
    ms="$(awk '/^se.sum_exec_runtime/ { print $3 }' "$t/sched" 2>/dev/null)"
    [ -n "$ms" ] || ms="$(awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "$t/stat")"
    printf '%s %s %s %s\n' "$(basename "$t")" "$(tr ' ' '_' <"$t/comm")" "$ms" \
      "$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n }' "$t/status")"
  done 2>/dev/null | sort
}

sample() {
  for p in "$pid" "$floor_pid"; do
    cpu_ticks "$p" >"$work/ticks$1.$p"
    threads_now "$p" >"$work/threads$1.$p"
  done
  date +%s.%N >"$work/time$1"
}

hz="$(getconf CLK_TCK)"
sample 0
sleep "$seconds"
sample 1
rss_kib="$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")"
threads="$(ls "/proc/$pid/task" | wc -l)"
wall="$(awk -v t0="$(cat "$work/time0")" -v t1="$(cat "$work/time1")" 'BEGIN { print t1 - t0 }')"

state="$([ "$open" = 1 ] && echo open || echo collapsed)"
[ "$shelf" = 0 ] || state="$state, shelf on"
# One process's figures: its headline line, then (for the program) its threads; the totals go to a
# file for the ratio.
report() {
  local p="$1" label="$2" per_thread="$3"
  local ticks=$(($(cat "$work/ticks1.$p") - $(cat "$work/ticks0.$p")))
  # Threads that started or ended meanwhile are left out of the lines per thread and the totals.
  join "$work/threads0.$p" "$work/threads1.$p" | awk -v wall="$wall" -v ticks="$ticks" -v hz="$hz" \
    -v label="$label" -v per_thread="$per_thread" -v rss="$rss_kib" -v threads="$threads" \
    -v totals="$work/totals.$p" '{
      ms = $6 - $3; total += ms; s = $7 - $4; switches += s
      line[NR] = sprintf("  %-16s %8.1f ms  %6.3f %%  %6.1f wake-ups/s", $2, ms, ms / 10 / wall, s / wall)
    } END {
      printf "%s over %.1f s: %.3f %% of one core (%d ticks of 1/%d s), %.1f wake-ups/s", label, wall,
        100 * ticks / hz / wall, ticks, hz, switches / wall
      if (per_thread) printf ", resident %.1f MiB, %d threads", rss / 1024, threads
      printf "\n"
      if (per_thread) {
        for (i = 1; i <= NR; ++i) print line[i]
        printf "  %-16s %8.1f ms  %6.3f %%\n", "all threads", total, total / 10 / wall
      }
      print total, switches / wall > totals
    }'
}
report "$pid" "$state idle" 1
report "$floor_pid" "floor (a 40 ms wait and one pointer query a frame)" 0
read -r prog_ms prog_wakes <"$work/totals.$pid"
read -r floor_ms floor_wakes <"$work/totals.$floor_pid"
awk -v pm="$prog_ms" -v fm="$floor_ms" -v pw="$prog_wakes" -v fw="$floor_wakes" 'BEGIN {
    printf "program / floor: %.2fx the CPU (run time %.1f ms / %.1f ms), %.2fx the wake-ups (%.1f / %.1f per s)\n",
      (fm > 0 ? pm / fm : 0), pm, fm, (fw > 0 ? pw / fw : 0), pw, fw
  }'
