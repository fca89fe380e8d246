#!/bin/sh
# Runs a command against a throwaway, unlocked login keyring. Start it as
#   dbus-run-session -- sh with-private-keyring.sh COMMAND [ARGUMENT…]
# so that the keyring daemon lives on a private session bus. HOME and
# XDG_RUNTIME_DIR point into a fresh folder: a keyring left by an earlier run
# (made with another password) would stay locked. A keyring that cannot be
# started fails the run; it never lets the command pass untested.
set -u

fail() {
    echo "with-private-keyring: $*" >&2
    exit 1
}

[ $# -gt 0 ] || fail "usage: dbus-run-session -- sh with-private-keyring.sh COMMAND [ARGUMENT...]"
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || fail "no session bus: run this script under dbus-run-session"
command -v gnome-keyring-daemon >/dev/null 2>&1 || fail "gnome-keyring-daemon is not installed (package gnome-keyring)"
command -v dbus-send >/dev/null 2>&1 || fail "dbus-send is not installed (package dbus)"
command -v gdbus >/dev/null 2>&1 || fail "gdbus is not installed (package libglib2.0-bin)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orrindel-keyring-XXXXXX") || fail "cannot create a scratch folder"
daemon_pid=
cleanup() {
    if [ -n "$daemon_pid" ]; then kill "$daemon_pid" 2>/dev/null; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

export HOME="$scratch/home"
export XDG_RUNTIME_DIR="$scratch/run"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
mkdir -m 700 "$HOME" "$XDG_RUNTIME_DIR" || fail "cannot create the private home"
# No display: an unlock prompt must fail at once instead of waiting for a person.
unset DISPLAY WAYLAND_DISPLAY

if ! started=$(printf '%s' throwaway | gnome-keyring-daemon --unlock --components=secrets 2>&1); then
    fail "gnome-keyring-daemon did not start: $started"
fi

# The daemon can answer before its Secret Service name is on the bus; a
# client arriving earlier would have a second daemon started by activation.
waited=$(gdbus wait --session --timeout 30 org.freedesktop.secrets 2>&1) ||
    fail "gnome-keyring-daemon started but org.freedesktop.secrets did not appear on the bus: $waited"
owner=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>&1) ||
    fail "gnome-keyring-daemon started but nothing owns org.freedesktop.secrets: $owner"
daemon_pid=$(printf '%s\n' "$owner" | sed -n 's/.*uint32 \([0-9][0-9]*\).*/\1/p')
[ -n "$daemon_pid" ] || fail "cannot tell the keyring daemon's process from: $owner"

"$@"
