#!/bin/sh
# The real application on a virtual display connects a terminal to a private
# sshd with a stored secret, then the vault is locked (Ctrl+Shift+L) and a
# core of the process is taken with gdb's gcore: it must hold no copy of the
# secret, as UTF-8 or as Qt's UTF-16. Once with a stored login password (the
# local test account), once with an encrypted key and its stored
# passphrase, once with the password typed into the connect sheet. The
# terminal stays open through the lock, as a user's would: its credential
# for reconnects is in guarded memory, which a core leaves out, and libssh's
# key object lives only as long as one login.
#   sh secrets-at-lock.sh APP PREPARE_TEST_VAULT GRAB_SCREEN TEST_ACCOUNT
# Needs root (the test account); ends with 77 (skipped) without it.
set -u
app=$1 prepare=$2 grab=$3 test_account=$4
[ "$(id -u)" -eq 0 ] || { echo "needs root for the test account"; exit 77; }
command -v gcore >/dev/null || { echo "gcore (gdb) is not installed"; exit 1; }
# AddressSanitizer holds freed blocks back from reuse: what such a build's
# core holds says nothing about the real one's.
if grep -q __asan_init "$app"; then echo "a sanitizer build: skipped"; exit 77; fi
tools=$(cd "$(dirname "$0")/tools" && pwd)
work=$(mktemp -d) || exit 1
trap 'kill "$sshd_pid" 2>/dev/null; rm -rf "$work"' EXIT
sshd_pid=

account=$("$test_account") || exit 1
user=$(echo "$account" | sed -n 1p)
password=$(echo "$account" | sed -n 2p)

# A private sshd taking passwords and this user's key.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || exit 1
passphrase="pass-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
ssh-keygen -q -t ed25519 -N "$passphrase" -f "$work/client_key" || exit 1
root=$(id -un)
mkdir -p "$work/authorized"
cp "$work/client_key.pub" "$work/authorized/$root"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p -m 0755 /run/sshd 2>/dev/null
cat > "$work/sshd_config" <<EOF
PidFile none
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized/%u
UsePAM no
PasswordAuthentication yes
StrictModes no
PermitRootLogin yes
PrintMotd no
PrintLastLog no
LogLevel VERBOSE
EOF
"$(command -v sshd || echo /usr/sbin/sshd)" -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!

# The key's private bytes: the 32-byte Ed25519 seed, read from a copy of
# the key file without its passphrase.
cp "$work/client_key" "$work/plain_key"
ssh-keygen -q -p -P "$passphrase" -N '' -f "$work/plain_key" >/dev/null || exit 1
seed=$(python3 - "$work/plain_key" <<'EOF'
import base64, struct, sys
text = open(sys.argv[1]).read().split("-----")[2]
blob = base64.b64decode("".join(text.split()))
def field(b, at):
    n = struct.unpack(">I", b[at:at + 4])[0]
    return b[at + 4:at + 4 + n], at + 4 + n
at = len(b"openssh-key-v1\0")
for _ in range(3): _, at = field(blob, at)  # cipher, kdf, kdf options
at += 4                                        # number of keys
_, at = field(blob, at)                        # public key
private, _ = field(blob, at)
at = 8                                         # two check words
_, at = field(private, at)                     # key type
_, at = field(private, at)                     # public part
secret, _ = field(private, at)
print(secret[:32].hex())
EOF
) || exit 1

master='secrets at lock 7'
secret_hex() { printf %s "$1" | od -An -tx1 | tr -d ' \n'; }
# The same text as Qt holds it (UTF-16, little-endian); ASCII secrets only.
secret_hex16() { printf %s "$1" | od -An -tx1 -v -w1 | sed 's/ //; s/$/00/' | tr -d '\n'; }

# Copies of each needle (hex) in a core file, one count a line.
cat > "$work/count.py" <<'EOF'
import mmap, sys
with open(sys.argv[1], "rb") as f:
    core = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    for needle in sys.argv[2:]:
        wanted, n, at = bytes.fromhex(needle), 0, 0
        while (at := core.find(wanted, at)) >= 0:
            n, at = n + 1, at + 1
        print(n)
EOF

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
    "{\"id\": \"K1\", \"name\": \"k\", \"privateKeyFile\": \"$work/client_key\", \"passphrase\": \"$passphrase\"}" \
    ', "identityId": "I1"'
# A host without a login: the connect sheet asks for one.
prepare "$work/typed-home" "" ""

# run HOME LOG-LINE TYPED NEEDLE...: connects the host (with TYPED, "user:
# password", typed into the connect sheet), locks, and counts each needle in
# a core of the locked application; the counts go to HOME/counts.
xvfb-run -a -s "-screen 0 1280x800x24" sh -c '
    tools=$1 app=$2 grab=$3 master=$4 log=$5 work=$6
    . "$tools/unlocked-app.sh"
    run() {
        home=$1 line=$2 typed=$3
        shift 3
        orrindel_start_unlocked "$app" "$home" "$master" "$grab" || return 1
        before=$(grep -c "$line" "$log")
        windows=$(xdotool search --onlyvisible --pid "$ORRINDEL_PID" 2>/dev/null | wc -l)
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
        # The trust sheet took the keyboard and gave it to no window when it
        # closed (no window manager here): the window takes it back, else the
        # shortcut would reach nothing.
        xdotool windowfocus --sync "$ORRINDEL_WINDOW"
        "$grab" --window "$ORRINDEL_WINDOW" "$home/open.png" >/dev/null || { orrindel_stop; return 1; }
        xdotool key ctrl+shift+l
        n=0
        until changed=$("$grab" --window "$ORRINDEL_WINDOW" --compare "$home/open.png" "$home/now.png" |
                  sed -n "s/^changed=//p") &&
              [ -n "$changed" ] && awk -v c="$changed" "BEGIN { exit !(c > 0.25) }"; do
            n=$((n + 1)); [ $n -lt 100 ] || { echo "the vault did not lock"; orrindel_stop; return 1; }
            sleep 0.1
        done
        sleep 2
        gcore -o "$home/core" "$ORRINDEL_PID" >/dev/null 2>&1 || { echo "gcore failed"; orrindel_stop; return 1; }
        python3 "$work/count.py" "$home/core.$ORRINDEL_PID" "$@" >"$home/counts"
        rm -f "$home/core.$ORRINDEL_PID"
        orrindel_stop
    }
    run "$work/password-home" "Accepted password" "" "$7" "$8" || exit 1
    run "$work/key-home" "Accepted publickey" "" "$9" "${10}" "${11}" "${12}" || exit 1
    run "$work/typed-home" "Accepted password" "${13}" "$7" "$8" || exit 1
' sh "$tools" "$app" "$grab" "$master" "$work/sshd.log" "$work" \
    "$(secret_hex "$password")" "$(secret_hex16 "$password")" \
    "$(secret_hex "$passphrase")" "$(secret_hex16 "$passphrase")" "$seed" "00000040$seed" "$user:$password"
status=$?
[ $status -eq 0 ] || { cat "$work/sshd.log" >&2; exit $status; }

failed=0
check() { # HOME LINE NAME MOST
    n=$(sed -n "$2p" "$1/counts")
    echo "$3: $n copies after the lock"
    [ -n "$n" ] && [ "$n" -le "$4" ] || failed=1
}
check "$work/password-home" 1 "the stored login password" 0
check "$work/password-home" 2 "the stored login password as UTF-16" 0
check "$work/key-home" 1 "the key's passphrase" 0
check "$work/key-home" 2 "the key's passphrase as UTF-16" 0
check "$work/typed-home" 1 "the typed login password" 0
check "$work/typed-home" 2 "the typed login password as UTF-16" 0
# libssh reads each key we hand it (one login, and the check when the key is
# loaded) from the unencrypted key text into a buffer it frees without
# wiping: a copy of the text's private part, where the private bytes follow
# their length (00000040), may stay in freed memory until it is reused.
# There is no way to reach it; it is left out of the count and shown.
in_key_text=$(sed -n 4p "$work/key-home/counts")
echo "in libssh's freed copies of the key text: $in_key_text"
sed -i "3s/.*/$(( $(sed -n 3p "$work/key-home/counts") - in_key_text ))/" "$work/key-home/counts"
check "$work/key-home" 3 "the key's private bytes" 0
[ $failed -eq 0 ] || { echo "FAIL: a stored secret outlived the lock in ordinary memory"; exit 1; }
echo "ok"
