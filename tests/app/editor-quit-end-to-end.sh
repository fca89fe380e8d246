#!/bin/sh
# The real application on a virtual display, unlocked on a vault with one
# host on a private sshd (tools/sftp-peer.sh): a text file on the server is
# opened in the editor from the host's file-browser tab (Ctrl+Return) and
# typed in. Quit (Ctrl+Shift+Q) and the window's close button (a window
# manager's close request, sent by close-window) each ask first; Cancel
# (Escape) keeps the process and the text. Locked, Quit asks too, and the
# password typed after Cancel unlocks. Quit again and Save All (Return)
# write the file on the server, then the process ends by itself.
# The pictures, in THEME, stay in SHOTS.
#   sh editor-quit-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN CLOSE_WINDOW SHOTS THEME
set -u
app=$1 prepare=$2 grab=$3 close=$4 shots=$5 theme=$6
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1
# A name that starts with a digit: one key press in the pane reaches it.
file="7orrindel-quit-$$.txt"
e2e_server_vault "$theme" || exit 1
printf 'kept line\n' > "$remote_home/$file" || exit 1

e2e_display '
    close=$1 shot=$2 file=$3
    log="$work/sftp.log"
    alive() { kill -0 "$ORRINDEL_PID" 2>/dev/null; }
    # Asks, then cancels: the process and the text stay.
    # Waits for the question; its window id in $question.
    wait_for_question() {
        n=0 question=
        while [ -z "$question" ]; do
            alive || { echo "$1 ended the process without asking"; return 1; }
            n=$((n + 1))
            [ $n -lt 100 ] || { echo "$1 showed no \"Unsaved changes\" question"; return 1; }
            sleep 0.1
            question=$(xdotool search --onlyvisible --name "^Unsaved changes\$" 2>/dev/null | head -n 1)
        done
        sleep 0.5
    }
    ask_and_cancel() {
        wait_for_question "$1" || return 1
        "$grab" --window "$question" "$shot-$2.png" >/dev/null
        xdotool key Escape
        sleep 1
        alive || { echo "Cancel after $1 ended the process"; return 1; }
        [ "$(cat "$remote_home/$file")" = "kept line" ] || { echo "$1 wrote the file"; return 1; }
        xdotool windowfocus --sync "$ORRINDEL_WINDOW"
    }
    # The host'"'"'s file-browser tab, then the right pane'"'"'s ".." row.
    orrindel_open_sftp || { orrindel_stop; exit 1; }
    status=0
    # The first login may wait on the start-up of the login shell: more time.
    sftp_peer_wait_log "$log" "opendir \"$remote_home\"" 1200 || status=1
    sleep 1
    if [ $status -eq 0 ]; then
        xdotool mousemove --window "$ORRINDEL_WINDOW" 650 193 click 1
        sleep 0.3
        xdotool key 7
        sleep 0.3
        xdotool key ctrl+Return
        sftp_peer_wait_log "$log" "open \"$remote_home/$file\" flags READ" || status=1
    fi
    if [ $status -eq 0 ]; then
        sleep 1
        xdotool key ctrl+End
        xdotool type --delay 15 "typed, then quit"
        sleep 0.3
        xdotool key ctrl+shift+q
        ask_and_cancel "Quit" quit || status=1
    fi
    if [ $status -eq 0 ]; then
        "$close" "$ORRINDEL_WINDOW"
        ask_and_cancel "the close button" close || status=1
    fi
    if [ $status -eq 0 ]; then
        # Locked, the text waits for the next unlock: Quit asks as well, and
        # after Cancel the keyboard is back in the unlock field.
        xdotool key ctrl+shift+l
        sleep 1
        xdotool key ctrl+shift+q
        ask_and_cancel "Quit while locked" locked || status=1
    fi
    if [ $status -eq 0 ]; then
        xdotool type --delay 15 -- "$password"
        xdotool key Return
        sleep 2
        # Save All connects the host again for the kept text, then quits.
        xdotool key ctrl+shift+q
        wait_for_question "Quit" || status=1
        xdotool key Return
        n=0
        while alive; do
            n=$((n + 1))
            [ $n -lt 200 ] || { echo "Save All did not quit"; status=1; break; }
            sleep 0.1
        done
    fi
    if alive; then
        orrindel_stop
    else
        wait "$ORRINDEL_PID" || { echo "the process ended with a failure"; status=1; }
    fi
    exit $status
' "$close" "$shots/editor-quit-$theme" "$file"
status=$?
if [ $status -eq 0 ]; then
    printf 'kept line\ntyped, then quit' | cmp -s - "$remote_home/$file" ||
        { echo "the file on the server holds:"; cat "$remote_home/$file"; status=1; }
fi
e2e_end $status
