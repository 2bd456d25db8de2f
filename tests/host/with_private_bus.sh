#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus, with a home and XDG folders of its own, so the
# command can never reach the user's own session bus or the services on it. The bus is started
# here, never under the command (valgrind included), and is stopped on every way out.
#
#   with_private_bus.sh [--setup FILE] COMMAND [ARGUMENT...]
#
# FILE, a bash file, is sourced once the bus is up, to start services on it: a daemon it starts
# goes into `daemons` (stopped after the command), `wait_for WHAT CHECK...` waits for one to come
# up, `$root` is the private folder.
#
# Exits 77 (a skipped test for CTest) when dbus-daemon is not installed, else with the command's
# status. The command finds the private folder in QIONGSHU_PRIVATE_BUS.
set -uo pipefail

for program in dbus-daemon dbus-send; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "SKIPPED: the test needs $program (Debian package dbus-daemon, installed by scripts/setup)" >&2
    exit 77
  fi
done

setup=""
if [ "${1:-}" = "--setup" ]; then
  setup=$2
  shift 2
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/qiongshu-bus.XXXXXX") || exit 1
bus_pid=""
command_pid=""
daemons=()

stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

cleanup() {
  stop "$command_pid"
  for pid in "${daemons[@]}"; do
    stop "$pid"
  done
  stop "$bus_pid"
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to a minute for `check` to succeed; daemons may start slowly on a loaded machine.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  echo "with_private_bus: $what did not come up" >&2
  return 1
}

mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/run"
chmod 700 "$root/run"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/run"
# Desktop hints steer libraries to one desktop's services; the command chooses none.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION KDE_SESSION_VERSION
unset DBUS_SESSION_BUS_ADDRESS

# No service folders: nothing on this bus is started on demand, so only what the command starts
# can answer (a call to anything else fails at once instead of waiting).
cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$root/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

dbus-daemon --config-file="$root/bus.conf" --nofork --print-address=3 3>"$root/bus.address" \
  2>"$root/bus.log" &
bus_pid=$!
if ! wait_for "the private session bus" test -s "$root/bus.address"; then
  cat "$root/bus.log" >&2
  exit 1
fi
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$root/bus.address")
export DBUS_SESSION_BUS_ADDRESS

if [ -n "$setup" ]; then
  # shellcheck source=/dev/null
  source "$setup"
fi

export QIONGSHU_PRIVATE_BUS="$root"
"$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
