#!/bin/sh
# Real processes of the application on one virtual X display. With one home
# folder, a second start hands over to the first — it ends with status 0 and
# the first one's window comes to the top — and a lock left by a killed
# process does not block the next start. A start with another home folder
# never hands over to them. Sockets that only pretend to be the first one —
# another user's on the old abstract name, or in a runtime folder that user
# owns — never get a start.
set -u
if [ -z "${ORRINDEL_ON_DISPLAY:-}" ]; then
  exec sh "$(dirname "$0")/tools/virtual-display.sh" "-screen 0 1280x800x24" env ORRINDEL_ON_DISPLAY=1 sh "$0" "$@"
fi
app="$1"
work=$(mktemp -d) || exit 1
pids=""
cleanup() {
  for pid in $pids; do kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

for home in one other; do mkdir -p "$work/$home/run" && chmod 700 "$work/$home/run"; done

# Becomes the application with home folder $1 and runtime folder $2 (its
# own private one when not given): run it as "run HOME &".
run() {
  HOME="$work/$1" XDG_CONFIG_HOME="$work/$1/.config" XDG_DATA_HOME="$work/$1/.local/share" \
    XDG_RUNTIME_DIR="${2:-$work/$1/run}" exec "$app"
}

# Listeners that answer every connection the way the first process does.
# As root they run as another user.
as_other=""
[ "$(id -u)" -eq 0 ] && as_other="setpriv --reuid=65534 --regid=65534 --clear-groups"
python=python3
[ -n "$as_other" ] && python=/usr/bin/python3  # root's own may be out of the other user's reach
impostor() { # ADDRESS ("@name": abstract), READY-FILE
  $as_other $python -c '
import socket, sys
a = sys.argv[1]
s = socket.socket(socket.AF_UNIX)
s.bind("\0" + a[1:] if a.startswith("@") else a)
s.listen(8)
sys.stdout.write("+"); sys.stdout.flush()
while True:
    c, _ = s.accept()
    c.sendall(b"raised\n")
    c.close()
' "$1" >"$2" &
  pids="$pids $!"
  i=0
  until [ -s "$2" ]; do
    i=$((i + 1)); [ $i -lt 100 ] || fail "a listener did not start"; sleep 0.1
  done
}
# The name once used for a support folder: a hash of its path.
name_of() { printf 'orrindel-%s' "$(printf %s "$work/$1/.local/share/Orrindel" | sha256sum | cut -c1-32)"; }

impostor "@$(name_of one)" "$work/abstract.ready"

# Mapped top-level windows, topmost first: "id pid class" per line.
windows() {
  xwininfo -root -children | awk '/ [0-9]+x[0-9]+\+/ && /\("/ { print $1 }' | while read -r id; do
    pid=$(xprop -id "$id" _NET_WM_PID 2>/dev/null | awk '{ print $3 }')
    class=$(xprop -id "$id" WM_CLASS 2>/dev/null | awk -F'"' '{ print $4 }')
    [ -n "$class" ] && echo "$id ${pid:-none} $class"
  done
}

# The main window of process $1, waited for up to 20 seconds.
window_of() {
  i=0
  while [ $i -lt 200 ]; do
    kill -0 "$1" 2>/dev/null || return 1
    id=$(windows | awk -v pid="$1" '$2 == pid && $3 == "Orrindel" { print $1; exit }')
    [ -n "$id" ] && { echo "$id"; return 0; }
    i=$((i + 1))
    sleep 0.1
  done
  return 1
}

# Whether window $1 is above window $2.
above() {
  windows | awk -v a="$1" -v b="$2" '$1 == a { print "yes"; exit } $1 == b { print "no"; exit }' | grep -q yes
}

run one & first=$!; pids="$pids $first"
first_window=$(window_of "$first") || fail "the first start showed no window"

xmessage -geometry 1280x800+0+0 "covering the first window" & cover=$!; pids="$pids $cover"
i=0
until cover_window=$(windows | awk '$3 == "Xmessage" { print $1; exit }') && [ -n "$cover_window" ] && above "$cover_window" "$first_window"; do
  i=$((i + 1)); [ $i -lt 100 ] || fail "the covering window did not come up"; sleep 0.1
done

run one &
second=$!
i=0
while kill -0 "$second" 2>/dev/null; do
  i=$((i + 1)); [ $i -lt 300 ] || { kill -KILL "$second"; fail "the second start did not end"; }; sleep 0.1
done
wait "$second"
status=$?
[ $status -eq 0 ] || fail "the second start ended with status $status"
kill -0 "$first" 2>/dev/null || fail "the first process ended"
i=0
until above "$first_window" "$cover_window"; do
  i=$((i + 1)); [ $i -lt 50 ] || fail "the first window was not raised"; sleep 0.1
done
[ "$(windows | awk '$3 == "Orrindel"' | wc -l)" -eq 1 ] || fail "the second start showed a window"

# Another home folder is another vault: no hand-over. Its runtime folder
# belongs to another user, who listens there under the socket's name: the
# start does not trust it and uses the support folder, where a second start
# on that home finds it.
theirs=$(mktemp -d) || exit 1
trap 'cleanup; rm -rf "$theirs"' EXIT
[ -n "$as_other" ] && chown 65534:65534 "$theirs"
impostor "$theirs/$(name_of other)" "$work/theirs.ready"
run other "$theirs" & elsewhere=$!; pids="$pids $elsewhere"
window_of "$elsewhere" >/dev/null || fail "a start with another home folder showed no window"
run other "$theirs" &
again=$!
i=0
while kill -0 "$again" 2>/dev/null; do
  i=$((i + 1)); [ $i -lt 300 ] || { kill -KILL "$again"; fail "a second start on the other home did not end"; }; sleep 0.1
done
wait "$again"
status=$?
[ $status -eq 0 ] || fail "a second start on the other home ended with status $status"
[ "$(windows | awk '$3 == "Orrindel"' | wc -l)" -eq 2 ] || fail "a second start on the other home showed a window"

# A killed holder leaves its lock file; the kernel has dropped the lock.
kill -KILL "$first"; wait "$first" 2>/dev/null
[ -e "$work/one/.local/share/Orrindel/instance.lock" ] || fail "no lock file was left behind"
run one & next=$!; pids="$pids $next"
window_of "$next" >/dev/null || fail "a lock left by a killed process blocked the next start"

for pid in "$next" "$elsewhere"; do
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  [ $status -eq 0 ] || fail "a process ended with status $status on SIGTERM"
done
kill "$cover" 2>/dev/null
echo "ok"
