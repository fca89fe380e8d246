#!/bin/sh
# Starts the real application on a virtual X display with an empty home
# folder, waits until its first-run window is mapped, asks it to end with
# SIGTERM and expects a clean exit.
set -u
app="$1"
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 "$home/run"

sh "$(dirname "$0")/tools/virtual-display.sh" "-screen 0 1280x800x24" sh -c '
  HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" XDG_RUNTIME_DIR="$1/run" "$2" &
  pid=$!
  mapped=no
  i=0
  while [ $i -lt 200 ]; do
    if ! kill -0 $pid 2>/dev/null; then echo "the application ended early"; wait $pid; exit 1; fi
    if xwininfo -root -tree 2>/dev/null | grep -q "\"Orrindel\""; then mapped=yes; break; fi
    i=$((i + 1))
    sleep 0.1
  done
  if [ $mapped != yes ]; then echo "no window titled Orrindel appeared"; kill -KILL $pid; exit 1; fi
  [ ! -e "$1/.local/share/Orrindel/keyslot.json" ] || { echo "a vault exists on first run"; exit 1; }
  kill -TERM $pid
  wait $pid
  status=$?
  echo "exit status $status"
  exit $status
' smoke "$home" "$app"
