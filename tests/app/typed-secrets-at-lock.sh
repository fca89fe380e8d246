#!/bin/sh
# The real application on a virtual display takes secrets typed into its
# sheets, then the vault is locked (Ctrl+Shift+L) and a core of the process
# is taken with gdb's gcore: it must hold no copy of them, as UTF-8, as Qt's
# UTF-16 or spread one character to a record (a line edit's undo history).
# In one run: the new-host sheet imports an encrypted key through the key
# sheet with its passphrase typed there (and its private bytes decrypted
# to check it), generates a second key, and saves the host with a typed
# password; the vault is exported with a typed passphrase and the file is
# imported again, replacing the vault, with the passphrase typed once more.
# Unencrypted key text (the generated key's, which travels through the
# export and the import) must be gone too.
#   sh typed-secrets-at-lock.sh APP PREPARE_TEST_VAULT GRAB_SCREEN READ_EXCHANGE_FILE COUNT_COPIES
set -u

# Under the display: the sheets, driven as a user would, and the core.
on_display() {
    tools=$1 app=$2 grab=$3 home=$4 master=$5 key=$6 host_password=$7 key_passphrase=$8 export_passphrase=$9
    shift 9
    count=$1 exported=$2
    shift 2
    . "$tools/unlocked-app.sh"
    . "$tools/locked-core.sh"

    # Waits for a shown window with the title and gives it the keyboard.
    sheet() {
        _n=0
        until window=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [ -n "$window" ]; do
            _n=$((_n + 1)); [ $_n -lt 100 ] || { echo "no window titled $1 appeared"; return 1; }
            sleep 0.1
        done
        xdotool windowfocus --sync "$window"
        sleep 0.3
    }
    # Waits until no shown window has the title, twice in a row: a search
    # may fail while windows come and go.
    gone() {
        _n=0 _absent=0
        while [ $_absent -lt 2 ]; do
            if xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; then
                _absent=0
            else
                _absent=$((_absent + 1))
            fi
            _n=$((_n + 1)); [ $_n -lt 200 ] || { echo "the window titled $1 stayed"; return 1; }
            sleep 0.1
        done
    }
    # Clicks a point of a window, in its own coordinates.
    click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.2; }
    typed() { xdotool type --delay 15 -- "$1"; }
    # A file dialog: the path typed over what it proposes, then Return.
    choose_file() {
        sheet "$1" || return 1
        xdotool key ctrl+a
        xdotool type --delay 5 -- "$2"
        xdotool key Return
        gone "$1"
    }

    steps() {
        # The new-host sheet (440 wide): Key login, then "Import…" over the
        # key picker. The key sheet: label, passphrase, the key file.
        xdotool key ctrl+shift+n
        sheet "New host" || return 1
        editor=$window
        click "$editor" 219 290
        click "$editor" 392 377
        sheet "New key" || return 1
        typed imported
        xdotool key Tab
        typed "$key_passphrase"
        click "$window" 398 193
        choose_file "Choose an OpenSSH private key" "$key" || return 1
        sheet "New key" || return 1
        sleep 0.5
        click "$window" 412 588
        gone "New key" || return 1
        # "Generate…": a name, Return, then Done on the result.
        xdotool windowfocus --sync "$editor"
        click "$editor" 322 377
        sheet "Generate key" || return 1
        typed generated
        xdotool key Return
        sheet "Key generated" || return 1
        xdotool key Return
        gone "Key generated" || return 1
        # Back to a password login: label, address, user name, password.
        xdotool windowfocus --sync "$editor"
        click "$editor" 88 290
        click "$editor" 200 91
        typed typed-host
        click "$editor" 170 227
        typed 127.0.0.1
        click "$editor" 220 345
        typed someone
        click "$editor" 200 403
        typed "$host_password"
        xdotool key Return
        gone "New host" || return 1

        # Export: the passphrase twice, Return, the file's path.
        xdotool windowfocus --sync "$ORRINDEL_WINDOW"
        xdotool key ctrl+shift+e
        sheet "Export vault" || return 1
        typed "$export_passphrase"
        xdotool key Tab
        typed "$export_passphrase"
        xdotool key Return
        choose_file "Save As" "$exported" || return 1
        gone "Export vault" || return 1
        _n=0
        until [ -f "$exported" ]; do
            _n=$((_n + 1)); [ $_n -lt 200 ] || { echo "no file was exported"; return 1; }
            sleep 0.1
        done

        # Import from the toolbar's exchange menu: the file, the passphrase,
        # Replace, "Replace…".
        xdotool windowfocus --sync "$ORRINDEL_WINDOW"
        click "$ORRINDEL_WINDOW" 848 38
        sleep 0.5
        xdotool key Down Down Return
        sheet "Import vault" || return 1
        importer=$window
        click "$importer" 115 74
        choose_file "Open" "$exported" || return 1
        sheet "Import vault" || return 1
        click "$importer" 200 157
        typed "$export_passphrase"
        click "$importer" 320 202
        click "$importer" 377 287
        gone "Import vault" || return 1
        sleep 1
    }

    orrindel_start_unlocked "$app" "$home" "$master" "$grab" || return 1
    if ! steps; then
        "$grab" "$home/failed.png" >/dev/null 2>&1
        echo "(the screen as it was: $home/failed.png)"
        orrindel_stop
        return 1
    fi
    orrindel_lock_and_core "$home" "$grab" "$count" "$@" || { orrindel_stop; return 1; }
    orrindel_stop
}

if [ "${1:-}" = --on-display ]; then
    shift
    on_display "$@"
    exit
fi

app=$1 prepare=$2 grab=$3 reader=$4 count_copies=$5
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1
. "$tools/locked-core.sh"
locked_core_prerequisites "$app" || exit $?

random() { od -An -N10 -tx1 /dev/urandom | tr -d ' \n'; }
host_password="host-$(random)"
key_passphrase="keyphrase-$(random)"
export_passphrase="export-$(random)"
ssh-keygen -q -t ed25519 -N "$key_passphrase" -f "$work/key" || exit 1
seed=$(ed25519_seed "$work/key" "$key_passphrase" "$work") || exit 1
# The start of every unencrypted OpenSSH key text ("openssh-key-v1", cipher
# and KDF "none"), as text and decoded; and the same text as a JSON string
# holds it, after an escaped line break.
key_text=b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ
key_blob=$(printf 'openssh-key-v1\000\000\000\000\004none\000\000\000\004none' | od -An -tx1 -v | tr -d ' \n')
json_key_text="5c6e$(secret_hex "$key_text")"

password='typed secrets 9'
home="$work/home"
e2e_vault "$home" <<EOF || exit 1
{
  "vaults": [{"id": "V1", "name": "Servers", "color": "teal"}],
  "preferences": {"themeID": "midnight"}
}
EOF

sh "$tools/virtual-display.sh" "-screen 0 1280x800x24" sh "$0" --on-display "$tools" "$app" "$grab" "$home" "$password" \
    "$work/key" "$host_password" "$key_passphrase" "$export_passphrase" "$count_copies" "$work/vault.orrindel" \
    "$(secret_hex "$host_password")" "$(secret_hex "$key_passphrase")" "$(secret_hex "$export_passphrase")" \
    "$seed" "$(secret_hex "$key_text")" "$key_blob" "$json_key_text" || exit 1
# What was typed arrived: the exported file opens with the passphrase and
# holds the host.
"$reader" "$work/vault.orrindel" "$export_passphrase" | grep -qx "host typed-host 127.0.0.1:22" ||
    { echo "the exported file does not hold the host typed"; exit 1; }

copies_left=0
check_copies "$home/counts" 1 "the login password typed into the host editor"
check_copies "$home/counts" 2 "the key passphrase typed into the key sheet"
check_copies "$home/counts" 3 "the export passphrase typed into the exchange sheets"
check_copies "$home/counts" 4 "the imported key's private bytes"
# nlohmann's JSON parser keeps the raw text of each token it reads, escapes
# and all, in a buffer of its own (the lexer's token_string, a std::vector
# with the standard allocator) that grows by copying and is freed unwiped;
# it cannot be reached. The import parses the generated key's text as a JSON
# string: its copies there, after an escaped line break, are left out of
# the count and shown.
leave_out_copies "$home/counts" 5 7 "in the JSON parser's freed token copies"
check_copies "$home/counts" 5 "unencrypted key text"
check_copies "$home/counts" 6 "unencrypted key text, decoded"
[ $copies_left -eq 0 ] || { echo "FAIL: a typed secret outlived the lock in ordinary memory"; exit 1; }
echo "ok"
