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
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1

run_in_theme() {
    e2e_vault "$home" <<EOF || return 1
{ "preferences": {"themeID": "$theme"} }
EOF
    e2e_display '
        shot=$1 theme=$2
        eval "$(xdotool getwindowgeometry --shell "$ORRINDEL_WINDOW")"
        # The detail column: right of the sidebar, below the toolbar, above
        # the status bar.
        x=$((WIDTH * 2 / 5)) y=80 w=$((WIDTH * 3 / 5 - 10)) h=$((HEIGHT - 140))
        sleep 0.5
        "$grab" --window "$ORRINDEL_WINDOW" --region $x $y $w $h "$shot-before.png" >/dev/null || exit 1
        # The window gives the keyboard to the sidebar list. Backwards from
        # there: the vaults header'"'"'s button, the search field, then the
        # toolbar from its end: lock, the exchange menu and (new host being
        # off without a vault) the file-browser item.
        xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
        xdotool key space
        changed=0 busy=0
        i=0
        while [ $i -lt 100 ]; do
            measures=$("$grab" --window "$ORRINDEL_WINDOW" --region $x $y $w $h --compare "$shot-before.png" "$shot-detail.png")
            changed=$(echo "$measures" | sed -n "s/^changed=//p")
            busy=$(echo "$measures" | sed -n "s/^busy=//p")
            awk -v c="$changed" -v b="$busy" "BEGIN { exit !(c > 0.2 && b > 0.2) }" && break
            i=$((i + 1))
            sleep 0.1
        done
        sleep 0.3
        "$grab" --window "$ORRINDEL_WINDOW" "$shot-window.png" >/dev/null
        orrindel_stop
        status=$?
        awk -v c="$changed" -v b="$busy" "BEGIN { exit !(c > 0.2 && b > 0.2) }" ||
            { echo "$theme: no file-browser tab on screen (changed=$changed, busy=$busy)"; exit 1; }
        echo "$theme: file-browser tab changed=$changed busy=$busy; exit status $status"
        exit $status
    ' "$shots/sftp-tab-$theme" "$theme"
}

e2e_each_theme run_in_theme
