#!/bin/sh
# Runs a command on a virtual X display of its own (Xvfb) and ends with the
# command's status:
#
#   sh virtual-display.sh "XVFB ARGS" COMMAND [ARG...]
#
# Xvfb picks a free display number itself (-displayfd) and tells it once it
# accepts connections, so runs started at the same moment never meet on one
# display, as they could when each looked for a free number first. Only
# clients with this run's cookie (XAUTHORITY) get in.
set -u
server_args=$1
shift
dir=$(mktemp -d) || exit 1
auth="$dir/auth"
cookie=$(mcookie) || exit 1
: >"$auth"
# The server takes every cookie of its file, whatever display it names; the
# client looks for its own display's, added once the number is known.
xauth -q -f "$auth" add :0 . "$cookie" || exit 1
mkfifo "$dir/number" || exit 1
# shellcheck disable=SC2086 # the server's arguments are words
Xvfb -displayfd 3 $server_args -nolisten tcp -auth "$auth" 3>"$dir/number" 2>"$dir/log" &
server=$!
stop_server() {
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
    rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 1' HUP INT TERM
read -r number <"$dir/number"
if [ -z "${number:-}" ]; then
    echo "virtual-display: Xvfb did not start:" >&2
    cat "$dir/log" >&2
    exit 1
fi
xauth -q -f "$auth" add ":$number" . "$cookie" || exit 1
DISPLAY=":$number" XAUTHORITY="$auth" "$@"
status=$?
exit $status
