#!/bin/sh
# The real application on a virtual display, unlocked on a vault with one
# host on a private sshd (tools/sftp-peer.sh): the host's "SFTP" entry opens
# a file-browser tab with the left pane in the application's home folder (a
# folder made here) and the right pane in the login's home on the server.
# A file chosen in the left pane goes up with the function row's Upload
# button; one chosen in the right pane comes down with Ctrl+D. Both arrive
# byte for byte. The pictures of the window, in THEME, stay in SHOTS.
#   sh sftp-transfer-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS THEME
set -u
app=$1 prepare=$2 grab=$3 shots=$4 theme=$5
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1
# Names that start with a digit: one key press in a pane reaches each.
up="7orrindel-up-$$.bin" down="8orrindel-down-$$.bin"
e2e_server_vault "$theme" || exit 1
head -c 300000 /dev/urandom > "$home/$up" || exit 1
head -c 200000 /dev/urandom > "$remote_home/$down" || exit 1

e2e_display '
    shot=$1 up=$2 down=$3
    # Places in the window at its first size (900 by 560): the first row
    # (..) of each pane, and the Upload button of the function row.
    left_x=300 right_x=650 row_y=193 upload_x=470 button_y=319
    arrived() {
        n=0
        until cmp -s "$1" "$2"; do
            n=$((n + 1))
            [ $n -lt 300 ] || { echo "$2 never arrived whole"; return 1; }
            sleep 0.1
        done
    }
    orrindel_open_sftp || { orrindel_stop; exit 1; }
    status=0
    sftp_peer_wait_log "$work/sftp.log" "opendir \"$remote_home\"" || status=1
    sleep 1
    "$grab" --window "$ORRINDEL_WINDOW" "$shot-open.png" >/dev/null
    if [ $status -eq 0 ]; then
        # A row of the left pane takes the keyboard; the first letter of the
        # name moves the cursor to the file; Upload sends it.
        xdotool mousemove --window "$ORRINDEL_WINDOW" $left_x $row_y click 1
        sleep 0.3
        xdotool key 7
        sleep 0.3
        xdotool mousemove --window "$ORRINDEL_WINDOW" $upload_x $button_y click 1
        arrived "$home/$up" "$remote_home/$up" || status=1
    fi
    if [ $status -eq 0 ]; then
        xdotool mousemove --window "$ORRINDEL_WINDOW" $right_x $row_y click 1
        sleep 0.3
        xdotool key 8
        sleep 0.3
        xdotool key ctrl+d
        arrived "$remote_home/$down" "$home/$down" || status=1
    fi
    sleep 0.5
    "$grab" --window "$ORRINDEL_WINDOW" "$shot-done.png" >/dev/null
    orrindel_stop
    exit $status
' "$shots/sftp-transfer-$theme" "$up" "$down"
status=$?
e2e_end $status
