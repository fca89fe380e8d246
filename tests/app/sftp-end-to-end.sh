#!/bin/sh
# The real application on a virtual display, unlocked on a vault made by
# prepare-test-vault with one host on a private sshd whose key is trusted
# already: the host's "SFTP" entry opens a file-browser tab whose right pane
# connects and lists the login's home folder, which holds a file made here
# for the run (removed afterwards). The picture of the window, in THEME,
# stays in SHOTS.
#   sh sftp-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS THEME
set -u
app=$1 prepare=$2 grab=$3 shots=$4 theme=$5
tools=$(cd "$(dirname "$0")/tools" && pwd)
mkdir -p "$shots"
work=$(mktemp -d) || exit 1
user=$(id -un)
remote_home=$(getent passwd "$user" | cut -d: -f6)
known="orrindel-sftp-e2e-$$.txt"
trap 'kill "$sshd_pid" 2>/dev/null; rm -f "$remote_home/$known"; rm -rf "$work"' EXIT
sshd_pid=

echo "listed by the file pane" > "$remote_home/$known" || exit 1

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
    wait_for_log() {
        n=0
        until grep -q "$1" "$log"; do
            n=$((n + 1))
            [ $n -lt 300 ] || { echo "sshd never logged: $1"; return 1; }
            sleep 0.1
        done
    }
    # The pane asks for the home folder and lists it.
    status=0
    wait_for_log "Accepted publickey" || status=1
    # The SFTP server notes the folder the pane lists.
    log=$(dirname "$8")/sftp.log
    [ $status -ne 0 ] || wait_for_log "opendir \"$7\"" || status=1
    sleep 1
    "$5" --window "$ORRINDEL_WINDOW" "$6/sftp-end-to-end-$9.png" >/dev/null
    orrindel_stop
    exit $status
' sh "$tools" "$app" "$home" "$password" "$grab" "$shots" "$remote_home" "$work/sshd.log" "$theme"
status=$?
[ $status -eq 0 ] || cat "$work/sshd.log" "$work/sftp.log" >&2
exit $status
