#!/bin/sh
# The real application on a virtual display, unlocked on a vault with one
# host on a private sshd (tools/sftp-peer.sh): in the host's file-browser
# tab, clicks and a double click in the right pane's path bar leave the
# keyboard there; a folder's path typed over the selection and Return make
# the pane list that folder; a path that does not exist leaves the pane
# where it is with its failure text; Escape hands the keyboard back to the
# list, where Backspace goes up. The pictures of the window, in THEME, stay
# in SHOTS.
#   sh sftp-path-bar-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS THEME
set -u
app=$1 prepare=$2 grab=$3 shots=$4 theme=$5
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1
e2e_server_vault "$theme" || exit 1
folder="$remote_home/orrindel-path-bar-$$"
mkdir -p "$folder" && echo "inside" > "$folder/inside.txt" || exit 1

e2e_display '
    shot=$1 folder=$2
    log="$work/sftp.log"
    # The right pane'"'"'s path field, in the window at its first size.
    field_x=650 field_y=143
    opened() { grep -c "opendir \"$1\"" "$log"; }
    orrindel_open_sftp || { orrindel_stop; exit 1; }
    status=0
    # The first login may wait on the start-up of the login shell: more time.
    sftp_peer_wait_log "$log" "opendir \"$remote_home\"" 1200 || status=1
    sleep 1
    if [ $status -eq 0 ]; then
        # A click, then a double click at once, then everything selected.
        xdotool mousemove --window "$ORRINDEL_WINDOW" $field_x $field_y click 1
        xdotool click --repeat 2 --delay 40 1
        xdotool key ctrl+a
        xdotool type --delay 15 "$folder"
        xdotool key Return
        sftp_peer_wait_log "$log" "opendir \"$folder\"" || { echo "the typed folder was never listed"; status=1; }
    fi
    if [ $status -eq 0 ]; then
        sleep 1
        "$grab" --window "$ORRINDEL_WINDOW" "$shot-listed.png" >/dev/null
        xdotool key ctrl+a
        xdotool type --delay 15 "$folder/missing"
        xdotool key Return
        sftp_peer_wait_log "$log" "opendir \"$folder/missing\"" || { echo "the missing folder was never asked for"; status=1; }
    fi
    if [ $status -eq 0 ]; then
        sleep 1
        "$grab" --window "$ORRINDEL_WINDOW" "$shot-missing.png" >/dev/null
        # Escape: the list has the keyboard again, and Backspace goes up.
        before=$(opened "$remote_home")
        xdotool key Escape
        sleep 0.3
        xdotool key BackSpace
        n=0
        until [ "$(opened "$remote_home")" -gt "$before" ]; do
            n=$((n + 1))
            [ $n -lt 100 ] || { echo "Backspace after Escape did not go up"; status=1; break; }
            sleep 0.1
        done
    fi
    orrindel_stop
    exit $status
' "$shots/sftp-path-bar-$theme" "$folder"
status=$?
e2e_end $status
