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
tools=$(cd "$(dirname "$0")/tools" && pwd)
mkdir -p "$shots"
work=$(mktemp -d) || exit 1
sshd_pid= web_pid=
trap 'kill "$sshd_pid" "$web_pid" 2>/dev/null; rm -rf "$work"' EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A private sshd on a free loopback port, with its own host key and the
# client key made here.
. "$tools/sftp-peer.sh"
sftp_peer_start "$work" || exit 1
sshd_pid=$SFTP_PEER_PID port=$SFTP_PEER_PORT user=$(id -un)

# What the forwards carry: a file served over HTTP on another port.
mkdir -p "$work/site"
echo "through the forward" > "$work/site/page.txt"
web=$(free_port)
python3 -m http.server --bind 127.0.0.1 --directory "$work/site" "$web" >/dev/null 2>&1 &
web_pid=$!
local_port=$(free_port)
socks_port=$(free_port)

home="$work/home"
mkdir -p "$home"
password='forward 42'
"$prepare" --home "$home" --password "$password" --contents - >/dev/null <<EOF || exit 1
{
  "vaults": [{"id": "V1", "name": "Servers", "color": "teal"}],
  "keys": [{"id": "K1", "name": "e2e", "privateKeyFile": "$work/client_key"}],
  "identities": [{"id": "I1", "label": "e2e", "username": "$user", "authMethod": "key", "keyId": "K1"}],
  "hosts": [{"id": "H1", "vaultId": "V1", "label": "test-sshd", "address": "127.0.0.1", "port": $port,
             "identityId": "I1"}],
  "forwardingRules": [
    {"id": "R-local", "hostId": "H1", "type": "local", "bindAddr": "127.0.0.1", "bindPort": $local_port,
     "destAddr": "127.0.0.1", "destPort": $web},
    {"id": "R-socks", "hostId": "H1", "type": "dynamic", "bindAddr": "127.0.0.1", "bindPort": $socks_port}],
  "knownHosts": [{"hostname": "127.0.0.1", "port": $port, "publicKeyFile": "$work/host_key.pub"}],
  "preferences": {"themeID": "midnight"}
}
EOF

sh "$tools/virtual-display.sh" "-screen 0 1280x800x24" sh -c '
    export XDG_RUNTIME_DIR="$3/run"
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    . "$1/unlocked-app.sh"
    tools=$1 home=$3 grab=$5 shots=$6 local_port=$7 socks_port=$8 web=$9 sshd_pid=${10} log=${11}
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
    orrindel_start_unlocked "$2" "$home" "$4" "$grab" || exit 1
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
' sh "$tools" "$app" "$home" "$password" "$grab" "$shots" "$local_port" "$socks_port" "$web" "$sshd_pid" \
    "$work/sshd.log"
status=$?
[ $status -eq 0 ] || cat "$work/sshd.log" >&2
exit $status
