#!/bin/sh
# The real application on a virtual display, unlocked on a vault made by
# prepare-test-vault with one host on a private sshd, a local and a SOCKS
# rule and the server's key already trusted: curl gets through both
# forwards, still gets through while the vault is locked again, gets through
# again after sshd's process for the forward's connection is killed, and the
# application ends with status 0 on SIGTERM. The picture of the locked
# window stays in SHOTS.
#   sh forwarding-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS
set -u
app=$1 prepare=$2 grab=$3 shots=$4
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1
web_pid=
e2e_on_exit '[ -z "$web_pid" ] || kill "$web_pid" 2>/dev/null'

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# What the forwards carry: a file served over HTTP on another port.
mkdir -p "$work/site"
echo "through the forward" > "$work/site/page.txt"
web=$(free_port)
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$web" >/dev/null 2>&1 &
web_pid=$!
local_port=$(free_port)
socks_port=$(free_port)

rules=$(cat <<EOF
"forwardingRules": [
    {"id": "R-local", "hostId": "H1", "type": "local", "bindAddr": "127.0.0.1", "bindPort": $local_port,
     "destAddr": "127.0.0.1", "destPort": $web},
    {"id": "R-socks", "hostId": "H1", "type": "dynamic", "bindAddr": "127.0.0.1", "bindPort": $socks_port}],
EOF
)
e2e_server_vault midnight trusted "$rules" || exit 1

e2e_display '
    shots=$1 local_port=$2 socks_port=$3 web=$4 sshd_pid=$5 log="$work/sshd.log"
    page="http://127.0.0.1:$web/page.txt"
    # Waits until curl (with the given options) fetches the page.
    carries() {
        n=0
        until [ "$(curl -s --max-time 5 "$@" 2>/dev/null)" = "through the forward" ]; do
            n=$((n + 1))
            [ $n -lt 150 ] || return 1
            sleep 0.2
        done
    }
    carries "http://127.0.0.1:$local_port/page.txt" || { echo "the local forward never carried"; orrindel_stop; exit 1; }
    carries --socks5-hostname "127.0.0.1:$socks_port" "$page" ||
        { echo "the SOCKS forward never carried"; orrindel_stop; exit 1; }

    # Locked again: the window shows the unlock screen, the forwards run on.
    xdotool key ctrl+shift+l
    n=0
    until changed=$("$grab" --window "$ORRINDEL_WINDOW" --compare "$home/run/locked.png" "$home/run/now.png" |
                    sed -n "s/^changed=//p") && [ -n "$changed" ] && awk -v c="$changed" "BEGIN { exit !(c < 0.05) }"; do
        n=$((n + 1))
        [ $n -lt 100 ] || { echo "the window never showed the unlock screen again"; orrindel_stop; exit 1; }
        sleep 0.1
    done
    "$grab" --window "$ORRINDEL_WINDOW" "$shots/forwarding-end-to-end-locked.png" >/dev/null
    carries "http://127.0.0.1:$local_port/page.txt" || { echo "the local forward stopped when locked"; orrindel_stop; exit 1; }
    carries --socks5-hostname "127.0.0.1:$socks_port" "$page" ||
        { echo "the SOCKS forward stopped when locked"; orrindel_stop; exit 1; }

    # sshd serves the forward from a process of its own: killed, the
    # connection is lost and the forward comes back after its pause.
    children=$(pgrep -P "$sshd_pid")
    [ -n "$children" ] || { echo "sshd serves no connection"; orrindel_stop; exit 1; }
    for child in $children; do kill -KILL $(pgrep -P "$child") "$child"; done
    # The forward logs in again: a new connection, not the old one.
    n=0
    until [ "$(grep -c "Accepted publickey" "$log")" -ge 2 ]; do
        n=$((n + 1))
        [ $n -lt 150 ] || { echo "the forward never logged in again"; orrindel_stop; exit 1; }
        sleep 0.2
    done
    carries "http://127.0.0.1:$local_port/page.txt" ||
        { echo "the local forward never came back"; orrindel_stop; exit 1; }
    carries --socks5-hostname "127.0.0.1:$socks_port" "$page" ||
        { echo "the SOCKS forward never came back"; orrindel_stop; exit 1; }

    orrindel_stop
    status=$?
    [ $status -eq 0 ] || { echo "the application ended with status $status"; exit 1; }
' "$shots" "$local_port" "$socks_port" "$web" "$SFTP_PEER_PID"
e2e_end $?
