#!/bin/sh
# Runs a command on a private session bus of its own:
#   sh on-private-bus.sh COMMAND [ARGUMENT...]
# A missing bus daemon fails the run; it never lets the command pass untested.
set -u
command -v dbus-run-session >/dev/null 2>&1 || { echo "on-private-bus: dbus-run-session is not installed (package dbus)" >&2; exit 1; }
command -v dbus-send >/dev/null 2>&1 || { echo "on-private-bus: dbus-send is not installed (package dbus)" >&2; exit 1; }
[ $# -gt 0 ] || { echo "usage: sh on-private-bus.sh COMMAND [ARGUMENT...]" >&2; exit 1; }
exec dbus-run-session -- "$@"
