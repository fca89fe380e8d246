#!/bin/sh
# The real application on a virtual display, unlocked on a bare vault made
# by prepare-test-vault, opens "New SFTP tab (local)" from its toolbar by
# keyboard alone (Shift+Tab from the sidebar list, then Space) and shows
# the file-browser tab: the detail column changes from the empty state to a
# picture that is far from one colour. Runs once in the dark and once in the
# light theme; the pictures stay in SHOTS.
#   sh sftp-tab-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS
set -u
app=$1 prepare=$2 grab=$3 shots=$4
tools=$(cd "$(dirname "$0")/tools" && pwd)
mkdir -p "$shots"

run_in_theme() {
    theme=$1
    home=$(mktemp -d) || return 1
    password='end to end 42'
    "$prepare" --home "$home" --password "$password" --contents - >/dev/null <<EOF || { rm -rf "$home"; return 1; }
{ "preferences": {"themeID": "$theme"} }
EOF
    sh "$tools/virtual-display.sh" "-screen 0 1280x800x24" sh -c '
        export XDG_RUNTIME_DIR="$3/run"
        mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
        . "$1/unlocked-app.sh"
        orrindel_start_unlocked "$2" "$3" "$4" "$5" || exit 1
        eval "$(xdotool getwindowgeometry --shell "$ORRINDEL_WINDOW")"
        # The detail column: right of the sidebar, below the toolbar, above
        # the status bar.
        x=$((WIDTH * 2 / 5)) y=80 w=$((WIDTH * 3 / 5 - 10)) h=$((HEIGHT - 140))
        sleep 0.5
        "$5" --window "$ORRINDEL_WINDOW" --region $x $y $w $h "$6-before.png" >/dev/null || exit 1
        # The window gives the keyboard to the sidebar list. Backwards from
        # there: the vaults header'"'"'s button, the search field, then the
        # toolbar from its end: lock, the exchange menu and (new host being
        # off without a vault) the file-browser item.
        xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
        xdotool key space
        changed=0 busy=0
        i=0
        while [ $i -lt 100 ]; do
            measures=$("$5" --window "$ORRINDEL_WINDOW" --region $x $y $w $h --compare "$6-before.png" "$6-detail.png")
            changed=$(echo "$measures" | sed -n "s/^changed=//p")
            busy=$(echo "$measures" | sed -n "s/^busy=//p")
            awk -v c="$changed" -v b="$busy" "BEGIN { exit !(c > 0.2 && b > 0.2) }" && break
            i=$((i + 1))
            sleep 0.1
        done
        sleep 0.3
        "$5" --window "$ORRINDEL_WINDOW" "$6-window.png" >/dev/null
        orrindel_stop
        status=$?
        awk -v c="$changed" -v b="$busy" "BEGIN { exit !(c > 0.2 && b > 0.2) }" ||
            { echo "$7: no file-browser tab on screen (changed=$changed, busy=$busy)"; exit 1; }
        echo "$7: file-browser tab changed=$changed busy=$busy; exit status $status"
        exit $status
    ' run "$tools" "$app" "$home" "$password" "$grab" "$shots/sftp-tab-$theme" "$theme"
    status=$?
    rm -rf "$home"
    return $status
}

run_in_theme midnight || exit 1
run_in_theme daylight || exit 1
