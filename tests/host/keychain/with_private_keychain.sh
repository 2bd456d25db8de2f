#!/usr/bin/env bash
# Runs a command inside a private D-Bus session bus that has its own Secret Service
# (gnome-keyring with an unlocked login keyring), with a home and XDG folders of its own, so the
# command can never reach the user's own session bus or keyring. The daemons are started here,
# never under the command (valgrind included), and are stopped on every way out.
#
#   with_private_keychain.sh COMMAND [ARGUMENT...]
#
# Exits 77 (a skipped test for CTest) when the daemons are not installed, else with the
# command's status. The command finds the private folder in QIONGSHU_PRIVATE_KEYCHAIN.
set -uo pipefail

for program in dbus-daemon dbus-send gnome-keyring-daemon; do
  if ! command -v "$program" >/dev/null 2>&1; then
    echo "SKIPPED: the real keychain test needs $program (Debian packages dbus-daemon and" \
         "gnome-keyring, installed by scripts/setup)" >&2
    exit 77
  fi
done

root=$(mktemp -d "${TMPDIR:-/tmp}/qiongshu-keychain.XXXXXX") || exit 1
bus_pid=""
keyring_pid=""
command_pid=""

stop() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
}

cleanup() {
  stop "$command_pid"
  stop "$keyring_pid"
  stop "$bus_pid"
  rm -rf "$root"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits up to a minute for `check` to succeed; the daemons may start slowly on a loaded machine.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  echo "with_private_keychain: $what did not come up" >&2
  return 1
}

mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/run"
chmod 700 "$root/run"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data"
export XDG_CACHE_HOME="$root/cache" XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/run"
# Desktop hints would steer qtkeychain to KWallet; the Secret Service is the one under test.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID KDE_FULL_SESSION KDE_SESSION_VERSION
unset DBUS_SESSION_BUS_ADDRESS

# No service folders: nothing on this bus is started on demand, so only the keyring started
# below can answer (a prompt that needs a desktop fails at once instead of waiting).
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
wait_for "the private session bus" test -s "$root/bus.address" || exit 1
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$root/bus.address")
export DBUS_SESSION_BUS_ADDRESS

# --unlock reads the login keyring's password from standard input and creates that keyring.
printf 'qiongshu-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$root/keyring.log" 2>&1 &
keyring_pid=$!

default_keyring_unlocked() {
  dbus-send --session --print-reply --dest=org.freedesktop.secrets \
    /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get \
    string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | grep -q 'boolean false'
}
if ! wait_for "the unlocked login keyring" default_keyring_unlocked; then
  cat "$root/keyring.log" >&2
  exit 1
fi

export QIONGSHU_PRIVATE_KEYCHAIN="$root"
"$@" &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
