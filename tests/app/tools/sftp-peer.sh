# A private OpenSSH sshd on a free loopback port with its own host key and
# a client key made here (it takes passwords too), and a vault (made by
# prepare-test-vault) with one host "test-sshd" whose key login reaches it
# and whose host key is trusted already, unless asked otherwise. Sourced
# (POSIX sh) by tools/end-to-end.sh, and on the display by the run scripts
# that wait for its logs:
#
#   . tests/app/tools/sftp-peer.sh
#   sftp_peer_start WORK || exit 1      # sshd; SFTP_PEER_PID, SFTP_PEER_PORT,
#                                       # SFTP_PEER_HOME
#   sftp_peer_vault PREPARE HOME PASSWORD THEME [trusted|untrusted [MEMBERS]] || exit 1
#                                       # untrusted: the host key is left
#                                       # to the trust question; MEMBERS:
#                                       # more of the vault's JSON
#   sftp_peer_wait_log FILE TEXT [STEPS] # waits until FILE holds TEXT, at
#                                        # most STEPS (300) tenths of a second
#   sftp_peer_stop
#
# WORK/sshd.log holds sshd's log, WORK/sftp.log the SFTP server's (it notes
# each folder it opens and each file it closes). The SFTP server starts in
# SFTP_PEER_HOME (WORK/remote), a folder of this run's own, so that what
# other runs leave in the account's home never shows in the pane.

sftp_peer_start() {
    _work=$1
    _user=$(id -un)
    ssh-keygen -q -t ed25519 -N '' -f "$_work/host_key" || return 1
    ssh-keygen -q -t ed25519 -N '' -f "$_work/client_key" || return 1
    mkdir -p "$_work/authorized"
    cp "$_work/client_key.pub" "$_work/authorized/$_user"
    SFTP_PEER_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    mkdir -p -m 0755 /run/sshd 2>/dev/null
    _server=
    for _candidate in /usr/lib/openssh/sftp-server /usr/libexec/openssh/sftp-server /usr/libexec/sftp-server; do
        [ -x "$_candidate" ] && { _server=$_candidate; break; }
    done
    [ -n "$_server" ] || { echo "no sftp-server installed" >&2; return 1; }
    : > "$_work/sftp.log"
    SFTP_PEER_HOME="$_work/remote"
    mkdir -p "$SFTP_PEER_HOME" || return 1
    cat > "$_work/sshd_config" <<EOF
PidFile none
ListenAddress 127.0.0.1
Port $SFTP_PEER_PORT
HostKey $_work/host_key
AuthorizedKeysFile $_work/authorized/%u
UsePAM no
PasswordAuthentication yes
StrictModes no
PermitRootLogin yes
PrintMotd no
PrintLastLog no
LogLevel VERBOSE
Subsystem sftp $_server -e -l VERBOSE -d $SFTP_PEER_HOME 2>>$_work/sftp.log
EOF
    _sshd=$(command -v sshd || echo /usr/sbin/sshd)
    "$_sshd" -D -e -f "$_work/sshd_config" 2>"$_work/sshd.log" &
    SFTP_PEER_PID=$!
    SFTP_PEER_WORK=$_work
}

sftp_peer_vault() {
    _prepare=$1 _home=$2 _password=$3 _theme=$4 _trust=${5:-trusted} _members=${6:-}
    _known=
    [ "$_trust" = untrusted ] ||
        _known="\"knownHosts\": [{\"hostname\": \"127.0.0.1\", \"port\": $SFTP_PEER_PORT, \"publicKeyFile\": \"$SFTP_PEER_WORK/host_key.pub\"}],"
    mkdir -p "$_home"
    "$_prepare" --home "$_home" --password "$_password" --contents - >/dev/null <<EOF
{
  "vaults": [{"id": "V1", "name": "Servers", "color": "teal"}],
  "keys": [{"id": "K1", "name": "e2e", "privateKeyFile": "$SFTP_PEER_WORK/client_key"}],
  "identities": [{"id": "I1", "label": "e2e", "username": "$(id -un)", "authMethod": "key", "keyId": "K1"}],
  "hosts": [{"id": "H1", "vaultId": "V1", "label": "test-sshd", "address": "127.0.0.1", "port": $SFTP_PEER_PORT,
             "identityId": "I1"}],
  $_known$_members
  "preferences": {"themeID": "$_theme"}
}
EOF
}

sftp_peer_wait_log() {
    _n=0
    until grep -qF -- "$2" "$1"; do
        _n=$((_n + 1))
        [ $_n -lt "${3:-300}" ] || { echo "never logged: $2" >&2; return 1; }
        sleep 0.1
    done
}

sftp_peer_stop() {
    [ -n "${SFTP_PEER_PID:-}" ] && kill "$SFTP_PEER_PID" 2>/dev/null
    SFTP_PEER_PID=
}
