#!/bin/sh
# The real application on a virtual display, unlocked on a vault with one
# host on a private sshd (tools/sftp-peer.sh): in the host's file-browser
# tab the right pane's cursor goes to a text file in the login's home, Edit
# (Ctrl+Return) opens it in the editor, typed text is saved with
# Ctrl+S and Ctrl+B goes back to the folder. The file on the server holds
# the new text, and the pane is back with the keyboard and its cursor on
# that file: Ctrl+D copies it to the left pane. The pictures of the window, in THEME, stay in
# SHOTS.
#   sh sftp-editor-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS THEME
set -u
app=$1 prepare=$2 grab=$3 shots=$4 theme=$5
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1
# A name that starts with a digit: one key press in the pane reaches it.
file="9orrindel-edit-$$.txt"
e2e_server_vault "$theme" || exit 1
printf 'first line\n' > "$remote_home/$file" || exit 1

e2e_display '
    shot=$1 file=$2
    # Places in the window at its first size (900 by 560): the first row
    # (..) of each pane.
    left_x=300 right_x=650 row_y=193
    orrindel_open_sftp || { orrindel_stop; exit 1; }
    status=0
    sftp_peer_wait_log "$work/sftp.log" "opendir \"$remote_home\"" || status=1
    sleep 1
    if [ $status -eq 0 ]; then
        xdotool mousemove --window "$ORRINDEL_WINDOW" $right_x $row_y click 1
        sleep 0.3
        xdotool key 9
        sleep 0.3
        xdotool key ctrl+Return
        sftp_peer_wait_log "$work/sftp.log" "open \"$remote_home/$file\" flags READ" || status=1
    fi
    if [ $status -eq 0 ]; then
        sleep 1
        xdotool key ctrl+End
        xdotool type --delay 15 "typed in the editor"
        "$grab" --window "$ORRINDEL_WINDOW" "$shot-editor.png" >/dev/null
        xdotool key ctrl+s
        n=0
        until grep -q "typed in the editor" "$remote_home/$file"; do
            n=$((n + 1))
            [ $n -lt 300 ] || { echo "the save never reached the server"; status=1; break; }
            sleep 0.1
        done
    fi
    if [ $status -eq 0 ]; then
        sleep 0.5
        xdotool key ctrl+b
        sleep 1
        "$grab" --window "$ORRINDEL_WINDOW" "$shot-back.png" >/dev/null
        # Back in the folder with the keyboard in the pane and its cursor on
        # the file: Ctrl+D copies that file to the left pane (the home here).
        xdotool key ctrl+d
        n=0
        until cmp -s "$remote_home/$file" "$home/$file"; do
            n=$((n + 1))
            [ $n -lt 300 ] || { echo "Ctrl+D after going back copied no $file"; status=1; break; }
            sleep 0.1
        done
    fi
    orrindel_stop
    exit $status
' "$shots/sftp-editor-$theme" "$file"
status=$?
if [ $status -eq 0 ]; then
    printf 'first line\ntyped in the editor' | cmp -s - "$remote_home/$file" ||
        { echo "the file on the server holds:"; cat "$remote_home/$file"; status=1; }
fi
e2e_end $status
