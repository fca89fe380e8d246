#!/bin/sh
# The real application on a virtual display, unlocked on a vault made by
# prepare-test-vault with one host on a private sshd: a double-click on the
# host connects, the trust question is answered with Return, and a command
# typed into the terminal runs on the server (it leaves a file behind). The
# picture of the window stays in SHOTS.
#   sh connect-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS
set -u
app=$1 prepare=$2 grab=$3 shots=$4
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1
# The host key is not trusted yet: the connect asks.
e2e_server_vault midnight untrusted || exit 1

marker="$work/typed-on-the-server"
e2e_display '
    shots=$1 marker=$2
    # The host row: the first row under the vault in the sidebar list.
    orrindel_wait_host_row || { orrindel_stop; exit 1; }
    xdotool mousemove --window "$ORRINDEL_WINDOW" 80 171 click --repeat 2 --delay 80 1
    # sshd notes each step in its log: the connection (the trust question
    # follows the key exchange; Return trusts and connects), then the login
    # (the shell follows; a command typed there leaves its file behind).
    sftp_peer_wait_log "$work/sshd.log" "Connection from" || { orrindel_stop; exit 1; }
    sleep 1.5
    xdotool key Return
    sftp_peer_wait_log "$work/sshd.log" "Accepted publickey" || { orrindel_stop; exit 1; }
    sleep 1.5
    xdotool type --delay 20 "echo end-to-end > $marker"
    xdotool key Return
    i=0
    while [ $i -lt 150 ] && [ ! -e "$marker" ]; do
        i=$((i + 1))
        sleep 0.1
    done
    sleep 0.5
    "$grab" --window "$ORRINDEL_WINDOW" "$shots/connect-end-to-end.png" >/dev/null
    orrindel_stop
    [ -e "$marker" ] || { echo "the command typed into the terminal never ran on the server"; exit 1; }
' "$shots" "$marker"
e2e_end $?
