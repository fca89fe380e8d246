#!/bin/sh
# The real application on a virtual display, unlocked on a vault made by
# prepare-test-vault, exports the vault by keyboard: Ctrl+Shift+E opens the
# export sheet, the passphrase is typed twice, Return opens the file dialog,
# a path typed there saves the file. The file then opens with the passphrase
# and holds the prepared host. Runs once in the dark and once in the light
# theme; pictures of the sheet and of the dialog stay in SHOTS.
#   sh export-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN READ_EXCHANGE_FILE SHOTS
set -u
app=$1 prepare=$2 grab=$3 reader=$4 shots=$5
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1

run_in_theme() {
    e2e_vault "$home" <<CONTENTS || return 1
{
  "vaults": [{"id": "V1", "name": "Production", "color": "coral"}],
  "hosts": [{"id": "H1", "vaultId": "V1", "label": "prepared-web", "address": "10.0.1.11", "port": 2222}],
  "preferences": {"themeID": "$theme"}
}
CONTENTS
    mkdir -p "$home/exports"
    e2e_display '
        shots=$1

        # Waits until a visible window has the title, and focuses it.
        focus_window() {
            i=0
            while [ $i -lt 100 ]; do
                window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
                if [ -n "$window" ]; then
                    xdotool windowfocus --sync "$window" && return 0
                fi
                i=$((i + 1))
                sleep 0.1
            done
            echo "no window titled $1 appeared" >&2
            return 1
        }

        xdotool key ctrl+shift+e
        focus_window "Export vault" || { orrindel_stop; exit 1; }
        sheet=$window
        xdotool type --delay 15 -- "e2e passphrase"
        xdotool key Tab
        xdotool type --delay 15 -- "e2e passphrase"
        "$grab" --window "$sheet" "$shots-sheet.png" >/dev/null
        xdotool key Return
        focus_window "Save As" || { orrindel_stop; exit 1; }
        "$grab" --window "$window" "$shots-dialog.png" >/dev/null
        xdotool key ctrl+a
        xdotool type --delay 5 -- "$home/exports/vault.orrindel"
        xdotool key Return

        i=0
        while [ $i -lt 200 ] && [ ! -f "$home/exports/vault.orrindel" ]; do
            i=$((i + 1))
            sleep 0.1
        done
        # The sheet closes once the file is written.
        i=0
        while [ $i -lt 100 ] && xdotool search --onlyvisible --name "^Export vault\$" >/dev/null 2>&1; do
            i=$((i + 1))
            sleep 0.1
        done
        open_sheet=$(xdotool search --onlyvisible --name "^Export vault\$" 2>/dev/null | head -n 1)
        orrindel_stop
        status=$?
        [ -f "$home/exports/vault.orrindel" ] || { echo "no file was written" >&2; exit 1; }
        [ -z "$open_sheet" ] || { echo "the export sheet stayed open" >&2; exit 1; }
        exit $status
    ' "$shots/export-$theme" || return 1

    file="$home/exports/vault.orrindel"
    mode=$(stat -c %a "$file")
    contents=$("$reader" "$file" "e2e passphrase")
    status=$?
    [ $status -eq 0 ] || { echo "the written file does not open with the passphrase" >&2; return 1; }
    [ "$mode" = 600 ] || { echo "the written file is mode $mode, not 600" >&2; return 1; }
    echo "$contents" | grep -qx "host prepared-web 10.0.1.11:2222" ||
        { echo "the prepared host is not in the file: $contents" >&2; return 1; }
    echo "$theme: exported, mode $mode; $(echo "$contents" | head -n 1)"
}

e2e_each_theme run_in_theme
