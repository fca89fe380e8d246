#!/bin/sh
# The real application on a virtual display, unlocked on a vault made by
# prepare-test-vault, opens a local terminal (Ctrl+Shift+T, bash) in which
#  - printf writes a word underlined: beside the same line written plain,
#    the only pixels that change lie under that word, in its row;
#  - 60 numbered lines are written, less shows a long file, the window
#    shrinks, q leaves less: the numbered lines, the less command line and
#    the next prompt follow one another (the terminal's text is read back
#    with Select All and Copy, pasted into cat);
#  - a word selected with the mouse is pasted by a middle click.
# The pictures stay in SHOTS.
#   sh terminal-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS
set -u
app=$1 prepare=$2 grab=$3 shots=$4
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1

home="$work/home"
e2e_vault "$home" <<EOF || exit 1
{
  "vaults": [{"id": "V1", "name": "Servers", "color": "teal"}],
  "preferences": {"themeID": "midnight"}
}
EOF
long_file=/usr/share/common-licenses/GPL-3
[ -r "$long_file" ] || long_file=/etc/services

# The local terminal runs the login shell the application is given.
export SHELL=/bin/bash
e2e_display '
    shots=$1 long_file=$2
    fail() { echo "$1"; orrindel_stop >/dev/null 2>&1; exit 1; }
    xdotool windowsize --sync "$ORRINDEL_WINDOW" 1200 760
    xdotool key ctrl+shift+t
    sleep 2
    run() {
        xdotool type --delay 15 -- "$1"
        xdotool key Return
        sleep "${2:-1}"
    }
    # The window above its status bar, whose auto-lock countdown changes
    # every minute.
    snap() { "$grab" --window "$ORRINDEL_WINDOW" --region 0 0 1200 720 "$@"; }
    # A number of the changed_box line grab-screen printed: field $2 of $1.
    field() { echo "$1" | sed -n "s/^changed_box=//p" | cut -d, -f"$2"; }
    # The window as $1 once two pictures a tenth of a second apart agree.
    settled() {
        i=0
        snap "$1" >/dev/null
        while [ $i -lt 50 ]; do
            sleep 0.1
            same=$(snap --compare "$1" "$work/now.png" | sed -n "s/^changed=//p")
            cp "$work/now.png" "$1"
            awk -v c="$same" "BEGIN { exit !(c == 0) }" && return 0
            i=$((i + 1))
        done
        return 1
    }

    # Runs $1 in the shell and waits until it has ended (a file it touches
    # last) and the window has settled, as $2. Two equal pictures alone can
    # come before a busy machine has even started the command.
    ran=0
    shown() {
        ran=$((ran + 1))
        xdotool type --delay 15 -- "$1; touch $work/ran-$ran"
        xdotool key Return
        i=0
        until [ -e "$work/ran-$ran" ]; do
            i=$((i + 1)); [ $i -lt 300 ] || return 1
            sleep 0.1
        done
        settled "$2"
    }

    # The line alone, plain, then with its first word underlined.
    shown "u=0; clear; printf \"\\n\"" "$work/blank.png" || fail "the terminal never settled"
    shown "u=0; clear; printf \"\\e[\${u}mUNDER\\e[0m plain\\n\"" "$work/plain.png" ||
        fail "the terminal never settled"
    text=$(snap --compare "$work/blank.png" "$work/now.png")
    shown "u=4; clear; printf \"\\e[\${u}mUNDER\\e[0m plain\\n\"" "$work/underlined.png" ||
        fail "the terminal never settled"
    line=$(snap --compare "$work/plain.png" "$shots/terminal-underline.png")
    tx=$(field "$text" 1) ty=$(field "$text" 2) tw=$(field "$text" 3) th=$(field "$text" 4)
    ux=$(field "$line" 1) uy=$(field "$line" 2) uw=$(field "$line" 3) uh=$(field "$line" 4)
    echo "text at $tx,$ty ${tw}x$th; underline at $ux,$uy ${uw}x$uh"
    [ "${tw:-0}" -gt 0 ] || fail "the plain line was not drawn"
    [ "${uw:-0}" -gt 0 ] || fail "no underline was drawn"
    # Under the five letters of UNDER: from the line'"'"'s left edge to about
    # half its eleven cells, no higher than the letters and at most half a
    # row below them.
    [ "$ux" -ge $((tx - 2)) ] && [ $((ux + uw)) -le $((tx + tw * 6 / 11 + 2)) ] &&
        [ "$uy" -ge "$ty" ] && [ $((uy + uh)) -le $((ty + th + th / 2)) ] && [ "$uh" -le 6 ] ||
        fail "the underline is not under its word"

    # less on the alternate screen, the window shrunk meanwhile. From / the
    # prompt and the command fit the narrower screen whatever folder the test
    # runs in: a narrower screen cuts what passes its right edge.
    run "cd /; clear; seq 1 60 | sed \"s/^/before-less /\""
    run "less $long_file" 1.5
    xdotool windowsize --sync "$ORRINDEL_WINDOW" 1040 600
    sleep 1.5
    xdotool key q
    sleep 1
    "$grab" --window "$ORRINDEL_WINDOW" "$shots/terminal-after-less.png" >/dev/null
    xdotool key ctrl+shift+a ctrl+shift+c
    run "cat > $work/screen.txt" 0.5
    xdotool key ctrl+shift+v Return ctrl+d
    sleep 1
    grep -A2 "^before-less 60\$" "$work/screen.txt" > "$work/after.txt"
    grep -q "^before-less 59\$" "$work/screen.txt" &&
        sed -n 2p "$work/after.txt" | grep -q "less $long_file\$" &&
        sed -n 3p "$work/after.txt" | grep -q "[#\\$]\$" ||
        { cat "$work/screen.txt"; fail "after less the shell'"'"'s lines are not whole"; }

    # A word selected with the mouse, pasted by the middle button.
    shown "clear; echo primary-word" "$work/primary-shown.png" || fail "the terminal never settled"
    y=$((ty + th / 2))
    xdotool mousemove --window "$ORRINDEL_WINDOW" $((tx + 1)) "$y" mousedown 1
    xdotool mousemove --window "$ORRINDEL_WINDOW" $((tx + tw * 23 / 22)) "$y"
    xdotool mouseup 1
    run "cat > $work/primary.txt" 0.5
    xdotool click 2
    xdotool key Return ctrl+d
    sleep 1
    grep -q "^primary-word\$" "$work/primary.txt" ||
        { cat "$work/primary.txt"; fail "a middle click did not paste the mouse selection"; }
    orrindel_stop
' "$shots" "$long_file"
