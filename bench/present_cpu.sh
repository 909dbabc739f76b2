#!/usr/bin/env bash
# What an animating notch costs the overlay thread: starts the built program silent on a private
# Xvfb (with a session bus, a notification area and a sound server playing a tone, as bench/idle_cpu.sh
# does), with a player on the bus playing a track whose synced lyrics a loopback service knows
# (tests/demo/media_host.cpp), brings the notch into one state, lets it settle, then samples the
# scheduler's run time of every thread for a while and prints each thread's share of one core.
#
#   bash bench/present_cpu.sh [--compositor] STATE [build folder] [seconds]   (defaults: build, 20)
#
# STATE is one of
#   playing   the collapsed pill with its audio bars
#   pinned    the lyric line pinned in the pill (pinned on the media page, then the pointer away)
#   media     the panel open on the media page, the pointer resting on it
# With --compositor an xcompmgr runs on the display, so the window is blended instead of cut to its
# drawn pixels. QN_PRESENT_SHOT names a PNG of the notch as measured.
set -euo pipefail
cd "$(dirname "$0")/.."
compositor=0
if [ "${1:-}" = "--compositor" ]; then
  compositor=1
  shift
fi
state="${1:-}"
case "$state" in
  playing | pinned | media) ;;
  *) echo "usage: bash bench/present_cpu.sh [--compositor] playing|pinned|media [build] [seconds]" >&2; exit 2 ;;
esac
build="${2:-build}"
seconds="${3:-20}"
settle=3

program="$build/quartznook"
host="$build/tests/qn_tray_host"
media_host="$build/tests/qn_media_host"
for f in "$program" "$host" "$media_host"; do
  [ -x "$f" ] || { echo "missing $f: build quartznook, qn_tray_host and qn_media_host first" >&2; exit 1; }
done

source bench/private_desktop.sh
start_xvfb
export DISPLAY=":$display"
if [ "$compositor" = 1 ]; then
  xcompmgr >"$work/xcompmgr.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1; xwininfo -root -tree | grep -q . && break; sleep 0.05; done
  sleep 0.5
fi

start_bus_with_tray "$host"

convert -size 64x64 xc:'#d02828' "$work/cover.png"
DBUS_SESSION_BUS_ADDRESS="$bus" "$media_host" "file://$work/cover.png" >"$work/media" &
pids+=($!)
for _ in $(seq 100); do grep -q ready "$work/media" 2>/dev/null && break; sleep 0.05; done
origin="$(awk '/^ready/ { print $2 }' "$work/media")"
[ -n "$origin" ] || { echo "the media host did not start" >&2; exit 1; }

start_pulse
# A tone in the sink, so the level meter (the bars, the glow) moves as with music.
pactl --server="$pulse" load-module module-sine sink=qn_null frequency=1100 >/dev/null

# Two pages, the clock and the media page; the panel opens as soon as the pointer is on the notch.
mkdir -p "$work/home/.config/quartzNook" "$work/run"
chmod 700 "$work/run" "$work/home/.config/quartzNook"
cat >"$work/home/.config/quartzNook/config.json" <<'EOF'
{
  "hover_delay_ms": 0,
  "pages": [
    {"id": "ClockCalendar", "enabled": true}, {"id": "Media", "enabled": true}, {"id": "Prayer", "enabled": false},
    {"id": "Shelf", "enabled": false}, {"id": "Timer", "enabled": false}, {"id": "OrvexAi", "enabled": false}
  ]
}
EOF
services=()
for s in ALADHAN IPGEO1 IPGEO2 NAGER LRCLIB NETEASE CHAT CURRENCY CRYPTO WEATHER TRANSLATE1 TRANSLATE2 SEARCH \
  NEWS_SEARCH NEWS_CNN NEWS_ANTARA NEWS_CNBC NEWS_TEMPO NEWS_DETIK NEWS_BBC NEWS_ALJAZEERA; do
  services+=("QUARTZNOOK_${s}_URL=$origin")
done
env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" \
  DISPLAY=":$display" DBUS_SESSION_BUS_ADDRESS="$bus" PULSE_SERVER="$pulse" "${services[@]}" \
  "$program" --silent >"$work/out" 2>&1 &
pid=$!
pids+=("$pid")
sleep "$settle"

# The open panel spans x 748..1172 on the 1920-wide screen; the media page is one wheel step after
# the clock page, its pin at (782, 136).
open_media_page() {
  xdotool mousemove 960 12
  sleep 1
  xdotool mousemove 960 100 click 5
  sleep 1.5
}
case "$state" in
  pinned)
    open_media_page
    xdotool mousemove 782 136
    sleep 0.3
    xdotool click 1
    sleep 0.5
    xdotool mousemove 960 700
    ;;
  media) open_media_page ;;
  playing) xdotool mousemove 960 700 ;;
esac
sleep "$settle"
[ -z "${QN_PRESENT_SHOT:-}" ] || import -window root -crop 700x300+610+0 +repage "$QN_PRESENT_SHOT"
kill -0 "$pid" 2>/dev/null || { echo "the program ended:" >&2; cat "$work/out" >&2; exit 1; }

threads_now() {
  for t in /proc/"$pid"/task/*; do
    local ms
    ms="$(awk '/^se.sum_exec_runtime/ { print $3 }' "$t/sched" 2>/dev/null)"
    [ -n "$ms" ] || ms="$(awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "$t/stat")"
    printf '%s %s %s\n' "$(basename "$t")" "$(tr ' ' '_' <"$t/comm")" "$ms"
  done 2>/dev/null | sort
}
xserver_ms() { awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / hz }' "/proc/${pids[0]}/stat"; }

threads_now >"$work/threads0"
x0="$(xserver_ms)"
t0="$(date +%s.%N)"
sleep "$seconds"
t1="$(date +%s.%N)"
threads_now >"$work/threads1"
x1="$(xserver_ms)"

printf '%s, %s, over %s s\n' "$state" "$([ "$compositor" = 1 ] && echo "with xcompmgr" || echo "no compositor")" "$seconds"
join "$work/threads0" "$work/threads1" | awk -v t0="$t0" -v t1="$t1" '{
    ms = $5 - $3; total += ms; wall = t1 - t0
    if (ms / 10 / wall >= 0.05) printf "  %-16s %8.1f ms  %6.2f %%\n", $2, ms, ms / 10 / wall
  } END { printf "  %-16s %8.1f ms  %6.2f %%\n", "all threads", total, total / 10 / (t1 - t0) }'
awk -v a="$x0" -v b="$x1" -v t0="$t0" -v t1="$t1" \
  'BEGIN { printf "  %-16s %8.1f ms  %6.2f %%\n", "(Xvfb)", b - a, (b - a) / 10 / (t1 - t0) }'
