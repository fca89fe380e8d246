#!/bin/sh
# The real application on a virtual display, unlocked on a vault made by
# prepare-test-vault with one host on a private sshd: a double-click on the
# host connects, the trust question is answered with Return, and a command
# typed into the terminal runs on the server (it leaves a file behind). The
# picture of the window stays in SHOTS.
#   sh connect-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS
set -u
app=$1 prepare=$2 grab=$3 shots=$4
tools=$(cd "$(dirname "$0")/tools" && pwd)
mkdir -p "$shots"
work=$(mktemp -d) || exit 1
trap 'kill "$sshd_pid" 2>/dev/null; rm -rf "$work"' EXIT
sshd_pid=

# A private sshd on a free loopback port, with its own host key and the
# client key made here.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key" || exit 1
user=$(id -un)
mkdir -p "$work/authorized"
cp "$work/client_key.pub" "$work/authorized/$user"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p -m 0755 /run/sshd 2>/dev/null
cat > "$work/sshd_config" <<EOF
PidFile none
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized/%u
UsePAM no
StrictModes no
PermitRootLogin yes
PrintMotd no
PrintLastLog no
LogLevel VERBOSE
EOF
sshd=$(command -v sshd || echo /usr/sbin/sshd)
"$sshd" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!

home="$work/home"
mkdir -p "$home"
password='end to end 42'
"$prepare" --home "$home" --password "$password" --contents - >/dev/null <<EOF || exit 1
{
  "vaults": [{"id": "V1", "name": "Servers", "color": "teal"}],
  "keys": [{"id": "K1", "name": "e2e", "privateKeyFile": "$work/client_key"}],
  "identities": [{"id": "I1", "label": "e2e", "username": "$user", "authMethod": "key", "keyId": "K1"}],
  "hosts": [{"id": "H1", "vaultId": "V1", "label": "test-sshd", "address": "127.0.0.1", "port": $port,
             "identityId": "I1"}],
  "preferences": {"themeID": "midnight"}
}
EOF

marker="$work/typed-on-the-server"
sh "$tools/virtual-display.sh" "-screen 0 1280x800x24" sh -c '
    export XDG_RUNTIME_DIR="$3/run"
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    . "$1/unlocked-app.sh"
    orrindel_start_unlocked "$2" "$3" "$4" "$5" || exit 1
    # The host row: the first row under the vault in the sidebar list.
    orrindel_wait_host_row || { orrindel_stop; exit 1; }
    xdotool mousemove --window "$ORRINDEL_WINDOW" 80 171 click --repeat 2 --delay 80 1
    # sshd notes each step in its log: the connection (the trust question
    # follows the key exchange; Return trusts and connects), then the login
    # (the shell follows; a command typed there leaves its file behind).
    log=$8
    wait_for_log() {
        n=0
        until grep -q "$1" "$log"; do
            n=$((n + 1))
            [ $n -lt 300 ] || { echo "sshd never logged: $1"; return 1; }
            sleep 0.1
        done
    }
    wait_for_log "Connection from" || exit 1
    sleep 1.5
    xdotool key Return
    wait_for_log "Accepted publickey" || exit 1
    sleep 1.5
    xdotool type --delay 20 "echo end-to-end > $7"
    xdotool key Return
    i=0
    while [ $i -lt 150 ] && [ ! -e "$7" ]; do
        i=$((i + 1))
        sleep 0.1
    done
    sleep 0.5
    "$5" --window "$ORRINDEL_WINDOW" "$6/connect-end-to-end.png" >/dev/null
    orrindel_stop
    [ -e "$7" ] || { echo "the command typed into the terminal never ran on the server"; exit 1; }
' sh "$tools" "$app" "$home" "$password" "$grab" "$shots" "$marker" "$work/sshd.log"
status=$?
[ $status -eq 0 ] || cat "$work/sshd.log" >&2
exit $status
