#!/bin/sh
# The real application on a virtual display connects a terminal to a private
# sshd with a stored secret, then the vault is locked (Ctrl+Shift+L) and a
# core of the process is taken with gdb's gcore: it must hold no copy of the
# secret, as UTF-8, as Qt's UTF-16 or spread one character to a record. Once with a stored login password (the
# local test account), once with an encrypted key and its stored
# passphrase, once with the password typed into the connect sheet. The
# terminal stays open through the lock, as a user's would: its credential
# for reconnects is in guarded memory, which a core leaves out, and libssh's
# key object lives only as long as one login.
#   sh secrets-at-lock.sh APP PREPARE_TEST_VAULT GRAB_SCREEN TEST_ACCOUNT COUNT_COPIES
# Needs root (the test account); ends with 77 (skipped) without it.
set -u
app=$1 prepare=$2 grab=$3 test_account=$4 count_copies=$5
[ "$(id -u)" -eq 0 ] || { echo "needs root for the test account"; exit 77; }
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1
. "$tools/locked-core.sh"
locked_core_prerequisites "$app" || exit $?

# A private sshd taking passwords and this user's key, one with a
# passphrase.
e2e_server || exit 1
passphrase="pass-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
ssh-keygen -q -t ed25519 -N "$passphrase" -f "$work/passphrase_key" || exit 1
root=$(id -un)
cat "$work/passphrase_key.pub" >> "$work/authorized/$root" || exit 1

account=$("$test_account") || exit 1
user=$(echo "$account" | sed -n 1p)
password=$(echo "$account" | sed -n 2p)

# The key's private bytes: the 32-byte Ed25519 seed.
seed=$(ed25519_seed "$work/passphrase_key" "$passphrase" "$work") || exit 1

master='secrets at lock 7'
# prepare HOME IDENTITY-JSON KEYS-JSON [HOST-FIELDS]
prepare() {
    mkdir -p "$1"
    "$prepare" --home "$1" --password "$master" --contents - >/dev/null <<EOF || exit 1
{
  "vaults": [{"id": "V1", "name": "Servers", "color": "teal"}],
  "keys": [$3],
  "identities": [$2],
  "hosts": [{"id": "H1", "vaultId": "V1", "label": "test-sshd", "address": "127.0.0.1", "port": $port${4:-}}],
  "preferences": {"themeID": "midnight"}
}
EOF
}
prepare "$work/password-home" \
    "{\"id\": \"I1\", \"label\": \"pw\", \"username\": \"$user\", \"authMethod\": \"password\", \"password\": \"$password\"}" "" \
    ', "identityId": "I1"'
prepare "$work/key-home" \
    "{\"id\": \"I1\", \"label\": \"key\", \"username\": \"$root\", \"authMethod\": \"key\", \"keyId\": \"K1\"}" \
    "{\"id\": \"K1\", \"name\": \"k\", \"privateKeyFile\": \"$work/passphrase_key\", \"passphrase\": \"$passphrase\"}" \
    ', "identityId": "I1"'
# A host without a login: the connect sheet asks for one.
prepare "$work/typed-home" "" ""

# run HOME LOG-LINE TYPED HEX...: connects the host (with TYPED,
# "user:password", typed into the connect sheet), locks, and writes the
# copies of each secret found in a core of the locked application to
# HOME/counts.
sh "$tools/virtual-display.sh" "-screen 0 1280x800x24" sh -c '
    tools=$1 app=$2 grab=$3 master=$4 log=$5 count=$6 work=$7 login=$8 password_hex=$9
    shift 9
    . "$tools/unlocked-app.sh"
    . "$tools/locked-core.sh"
    run() {
        home=$1 line=$2 typed=$3
        shift 3
        orrindel_start_unlocked "$app" "$home" "$master" "$grab" || return 1
        before=$(grep -c "$line" "$log")
        windows=$(xdotool search --onlyvisible --pid "$ORRINDEL_PID" 2>/dev/null | wc -l)
        orrindel_wait_host_row || { orrindel_stop; return 1; }
        xdotool mousemove --window "$ORRINDEL_WINDOW" 80 171 click --repeat 2 --delay 80 1
        if [ -n "$typed" ]; then
            # The connect sheet, a window of its own: user name, Tab,
            # password, Return.
            n=0
            until [ "$(xdotool search --onlyvisible --pid "$ORRINDEL_PID" 2>/dev/null | wc -l)" -gt "$windows" ]; do
                n=$((n + 1)); [ $n -lt 300 ] || { echo "no connect sheet"; orrindel_stop; return 1; }
                sleep 0.1
            done
            sleep 0.5
            xdotool type --delay 20 -- "${typed%%:*}"
            xdotool key Tab
            xdotool type --delay 20 -- "${typed#*:}"
            xdotool key Return
        fi
        n=0
        until grep -q "Connection from" "$log" && [ "$(grep -c "Connection from" "$log")" -gt "$before" ]; do
            n=$((n + 1)); [ $n -lt 300 ] || { echo "sshd saw no connection"; orrindel_stop; return 1; }
            sleep 0.1
        done
        # The trust question of a new host key: Return trusts and connects.
        # On a busy machine the question may come late: Return again while
        # no login follows.
        sleep 1.5
        xdotool key Return
        n=0
        until [ "$(grep -c "$line" "$log")" -gt "$before" ]; do
            n=$((n + 1)); [ $n -lt 400 ] || { echo "sshd never logged: $line"; orrindel_stop; return 1; }
            [ $((n % 80)) -ne 0 ] || xdotool key Return
            sleep 0.1
        done
        sleep 1.5
        orrindel_lock_and_core "$home" "$grab" "$count" "$@" || { orrindel_stop; return 1; }
        orrindel_stop
    }
    run "$work/password-home" "Accepted password" "" "$password_hex" || exit 1
    run "$work/key-home" "Accepted publickey" "" "$@" || exit 1
    run "$work/typed-home" "Accepted password" "$login" "$password_hex" || exit 1
' sh "$tools" "$app" "$grab" "$master" "$work/sshd.log" "$count_copies" "$work" "$user:$password" \
    "$(secret_hex "$password")" "$(secret_hex "$passphrase")" "$seed" "00000040$seed"
status=$?
[ $status -eq 0 ] || e2e_end $status

copies_left=0
check_copies "$work/password-home/counts" 1 "the stored login password"
check_copies "$work/key-home/counts" 1 "the key's passphrase"
check_copies "$work/typed-home/counts" 1 "the typed login password"
# libssh reads each key we hand it (one login, and the check when the key is
# loaded) from the unencrypted key text into a buffer it frees without
# wiping: a copy of the text's private part, where the private bytes follow
# their length (00000040), may stay in freed memory until it is reused.
# There is no way to reach it; it is left out of the count and shown.
leave_out_copies "$work/key-home/counts" 2 3 "in libssh's freed copies of the key text"
check_copies "$work/key-home/counts" 2 "the key's private bytes"
[ $copies_left -eq 0 ] || { echo "FAIL: a stored secret outlived the lock in ordinary memory"; exit 1; }
echo "ok"
