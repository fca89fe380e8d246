#!/bin/sh
# The real application on a virtual display, unlocked on a vault made by
# prepare-test-vault with one host on a private sshd whose key is trusted
# already: the host's "SFTP" entry opens a file-browser tab (left: the
# application's home folder; right: the login's home on the server). A file
# of the left pane is uploaded with the function row's button, a file of the
# right pane downloaded with Ctrl+D, both chosen by typing their first
# character; both must arrive byte for byte. Pictures of the window, in
# THEME, stay in SHOTS.
#   sh transfer-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS THEME
set -u
app=$1 prepare=$2 grab=$3 shots=$4 theme=$5
tools=$(cd "$(dirname "$0")/tools" && pwd)
mkdir -p "$shots"
work=$(mktemp -d) || exit 1
user=$(id -un)
remote_home=$(getent passwd "$user" | cut -d: -f6)
down="0-orrindel-down-$$.bin"
up="0-orrindel-up-$$.bin"
trap 'kill "$sshd_pid" 2>/dev/null; rm -f "$remote_home/$down" "$remote_home/$up"; rm -rf "$work"' EXIT
sshd_pid=

head -c 300000 /dev/urandom > "$remote_home/$down" || exit 1

# A private sshd on a free loopback port, with its own host key and the
# client key made here; its SFTP server notes each folder it opens.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || exit 1
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key" || exit 1
mkdir -p "$work/authorized"
cp "$work/client_key.pub" "$work/authorized/$user"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p -m 0755 /run/sshd 2>/dev/null
sftp_server=
for candidate in /usr/lib/openssh/sftp-server /usr/libexec/openssh/sftp-server /usr/libexec/sftp-server; do
    [ -x "$candidate" ] && { sftp_server=$candidate; break; }
done
[ -n "$sftp_server" ] || { echo "no sftp-server installed"; exit 1; }
: > "$work/sftp.log"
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
Subsystem sftp $sftp_server -e -l VERBOSE 2>>$work/sftp.log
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
  "knownHosts": [{"hostname": "127.0.0.1", "port": $port, "publicKeyFile": "$work/host_key.pub"}],
  "preferences": {"themeID": "$theme"}
}
EOF

head -c 200000 /dev/urandom > "$home/$up" || exit 1

xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    export XDG_RUNTIME_DIR="$3/run"
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    . "$1/unlocked-app.sh"
    orrindel_start_unlocked "$2" "$3" "$4" "$5" || exit 1
    # The host row: the first row under the vault in the sidebar list; its
    # menu: "Connect", then "SFTP".
    xdotool mousemove --window "$ORRINDEL_WINDOW" 80 171 click 3
    sleep 0.5
    xdotool key Down Down Return
    log=$8
    wait_for() {
        n=0
        until eval "$1"; do
            n=$((n + 1))
            [ $n -lt 300 ] || { echo "never: $1"; return 1; }
            sleep 0.1
        done
    }
    status=0
    wait_for "grep -q \"opendir \\\"$7\\\"\" \"$(dirname "$8")/sftp.log\"" || status=1
    sleep 1
    "$5" --window "$ORRINDEL_WINDOW" "$6/transfer-end-to-end-before-$9.png" >/dev/null
    if [ $status -eq 0 ]; then
        # The left pane has the keyboard: its file, then the function row.
        xdotool key 0
        sleep 0.3
        # "Upload" in the function row, at its place in the window.
        xdotool mousemove --window "$ORRINDEL_WINDOW" 466 319 click 1
        wait_for "cmp -s \"$3/${11}\" \"$7/${11}\"" || status=1
        # Tab to the right pane, its file, Ctrl+D.
        xdotool key Tab
        sleep 0.3
        xdotool key 0
        sleep 0.3
        xdotool key ctrl+d
        wait_for "cmp -s \"$7/${10}\" \"$3/${10}\"" || status=1
        sleep 1
        "$5" --window "$ORRINDEL_WINDOW" "$6/transfer-end-to-end-after-$9.png" >/dev/null
    fi
    orrindel_stop
    exit $status
' sh "$tools" "$app" "$home" "$password" "$grab" "$shots" "$remote_home" "$work/sshd.log" "$theme" "$down" "$up"
status=$?
[ $status -eq 0 ] || cat "$work/sshd.log" "$work/sftp.log" >&2
exit $status
