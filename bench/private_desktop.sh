# Sourced by the benchmark scripts that measure the built program on a desktop of its own: a private
# Xvfb, a session bus with a notification area on it, a sound server with a null sink. Each start
# sets the variable it names and adds its process to `pids`, which the exit trap ends along with the
# work folder `work`.

work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The display, as `display` (its number): Xvfb picks a free one and writes it to the descriptor it
# is given.
start_xvfb() {
  exec {dfd}<> <(:)
  Xvfb -displayfd "$dfd" -noreset -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 10 -u "$dfd" display || { echo "Xvfb did not start" >&2; exit 1; }
  exec {dfd}<&-
}

# The session bus, as `bus`, and the notification area on it (the tray host given).
start_bus_with_tray() {
  local host="$1"
  dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.05; done
  bus="$(head -n1 "$work/bus")"
  [ -n "$bus" ] || { echo "dbus-daemon did not start" >&2; exit 1; }
  DBUS_SESSION_BUS_ADDRESS="$bus" "$host" >"$work/host" &
  pids+=($!)
  for _ in $(seq 100); do grep -q ready "$work/host" 2>/dev/null && break; sleep 0.05; done
}

# A sound server with a null sink, as a desktop has one, as `pulse` (its address).
start_pulse() {
  mkdir -p "$work/pulse/run" "$work/pulse/config"
  env -u DBUS_SESSION_BUS_ADDRESS -u PULSE_SERVER HOME="$work/pulse" XDG_RUNTIME_DIR="$work/pulse/run" \
    XDG_CONFIG_HOME="$work/pulse/config" pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no \
    --disallow-exit=yes --log-target=file:"$work/pulse.log" --load="module-null-sink sink_name=qn_null" \
    --load="module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1" &
  pids+=($!)
  pulse="unix:$work/pulse/native"
  for _ in $(seq 150); do pactl --server="$pulse" info >/dev/null 2>&1 && break; sleep 0.1; done
}
