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
known="orrindel-sftp-e2e-$$.txt"
. "$tools/sftp-peer.sh"
trap 'sftp_peer_stop; rm -rf "$work"' EXIT

# A private sshd whose SFTP server notes each folder it opens, and a vault
# with its host.
home="$work/home"
password='end to end 42'
sftp_peer_start "$work" || exit 1
remote_home=$SFTP_PEER_HOME
echo "listed by the file pane" > "$remote_home/$known" || exit 1
sftp_peer_vault "$prepare" "$home" "$password" "$theme" || exit 1

sh "$tools/virtual-display.sh" "-screen 0 1280x800x24" sh -c '
    export XDG_RUNTIME_DIR="$3/run"
    mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
    . "$1/unlocked-app.sh"
    orrindel_start_unlocked "$2" "$3" "$4" "$5" || exit 1
    orrindel_open_sftp || { orrindel_stop; exit 1; }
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
