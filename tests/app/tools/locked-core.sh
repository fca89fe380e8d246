# Helpers for the runs that look for secrets left in a core of the locked
# application. Sourced (POSIX sh) by those run scripts:
#
#   locked_core_prerequisites APP      # 77: a sanitizer build; 1: no gcore
#   secret_hex TEXT                    # the text's bytes in hexadecimal
#   ed25519_seed KEY PASSPHRASE DIR    # an Ed25519 key file's 32 private
#                                      # bytes in hexadecimal (DIR: scratch)
#   orrindel_lock_and_core HOME GRAB COUNT_COPIES HEX...
#                                      # under the display, with the
#                                      # application of unlocked-app.sh:
#                                      # locks it, takes a core and writes
#                                      # the copies of each secret found in
#                                      # it to HOME/counts
#   check_copies COUNTS LINE NAME      # the copies count-copies found of one
#                                      # secret; sets copies_left=1 if any
#   leave_out_copies COUNTS LINE FROM NAME
#                                      # takes the plain copies counted on
#                                      # line FROM (held where nothing can
#                                      # reach them, NAME says where) off
#                                      # those of LINE, and prints them
#
# The counts come from count-copies (CORE HEX... prints "plain utf16 spread"
# a line per secret).

locked_core_prerequisites() {
    command -v gcore >/dev/null || { echo "gcore (gdb) is not installed"; return 1; }
    # AddressSanitizer holds freed blocks back from reuse: what such a
    # build's core holds says nothing about the real one's.
    if grep -q __asan_init "$1"; then echo "a sanitizer build: skipped"; return 77; fi
    return 0
}

secret_hex() { printf %s "$1" | od -An -tx1 -v | tr -d ' \n'; }

ed25519_seed() {
    cp "$1" "$3/seed-plain-key" &&
        ssh-keygen -q -p -P "$2" -N '' -f "$3/seed-plain-key" >/dev/null || return 1
    python3 - "$3/seed-plain-key" <<'EOF'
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
    _status=$?
    rm -f "$3/seed-plain-key" "$3/seed-plain-key.pub"
    return $_status
}

orrindel_lock_and_core() {
    _home=$1 _grab=$2 _count=$3
    shift 3
    # A sheet that took the keyboard gave it to no window when it closed (no
    # window manager here): the window takes it back, else the shortcut
    # would reach nothing.
    xdotool windowfocus --sync "$ORRINDEL_WINDOW"
    "$_grab" --window "$ORRINDEL_WINDOW" "$_home/open.png" >/dev/null || return 1
    xdotool key ctrl+shift+l
    _n=0
    until _changed=$("$_grab" --window "$ORRINDEL_WINDOW" --compare "$_home/open.png" "$_home/now.png" |
              sed -n "s/^changed=//p") &&
          [ -n "$_changed" ] && awk -v c="$_changed" "BEGIN { exit !(c > 0.25) }"; do
        _n=$((_n + 1)); [ $_n -lt 100 ] || { echo "the vault did not lock"; return 1; }
        sleep 0.1
    done
    # The lock's own work (the database's cache emptied) runs on.
    sleep 2
    gcore -o "$_home/core" "$ORRINDEL_PID" >/dev/null 2>&1 || { echo "gcore failed"; return 1; }
    "$_count" "$_home/core.$ORRINDEL_PID" "$@" >"$_home/counts"
    _status=$?
    rm -f "$_home/core.$ORRINDEL_PID"
    return $_status
}

leave_out_copies() {
    _counts=$1 _line=$2
    _out=$(sed -n "$3p" "$_counts" | cut -d" " -f1)
    echo "$4: $_out"
    set -- $(sed -n "${_line}p" "$_counts")
    sed -i "${_line}s/.*/$(($1 - _out)) $2 $3/" "$_counts"
}

check_copies() {
    _counts=$(sed -n "$2p" "$1")
    echo "$3: $_counts copies (plain, UTF-16, spread) after the lock"
    case $_counts in
    "0 0 0") ;;
    *) copies_left=1 ;;
    esac
}
