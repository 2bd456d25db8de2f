#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus (with_private_bus.sh) that has its own Secret
# Service (gnome-keyring with an unlocked login keyring), so the command can never reach the
# user's own keyring. The keyring is started before the command, never under it (valgrind
# included), and is stopped on every way out.
#
#   with_private_keychain.sh COMMAND [ARGUMENT...]
#
# Exits 77 (a skipped test for CTest) when the daemons are not installed, else with the
# command's status. The command finds the private folder in QIONGSHU_PRIVATE_KEYCHAIN.

# Run: the private bus, with this file as its setup.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  if ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
    echo "SKIPPED: the real keychain test needs gnome-keyring-daemon (Debian package" \
         "gnome-keyring, installed by scripts/setup)" >&2
    exit 77
  fi
  exec "$(dirname "$0")/../with_private_bus.sh" --setup "$0" "$@"
fi

# Sourced by with_private_bus.sh once the bus is up.
# --unlock reads the login keyring's password from standard input and creates that keyring.
printf 'qiongshu-test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$root/keyring.log" 2>&1 &
daemons+=("$!")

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
