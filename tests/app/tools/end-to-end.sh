# The opening the end-to-end run scripts share. Sourced (POSIX sh) by a run
# script once it has named its arguments app, prepare and grab (the orrindel
# executable, prepare-test-vault and grab-screen) and, where it keeps
# pictures, shots:
#
#   . "$(dirname "$0")/tools/end-to-end.sh" || exit 1
#
# makes the folder $shots, and $work, a scratch folder removed at exit; sets
# $tools (this folder) and $password (the master password the vaults are
# made with, unless the script sets another). Then:
#
#   e2e_on_exit COMMAND
#       the script's own clean-up, run at exit before $work is removed
#   e2e_server || exit 1
#       the sshd of sftp-peer.sh (it takes passwords, and keys from
#       $work/authorized/USER), stopped at exit: $port, $remote_home; its
#       logs in $work/sshd.log and $work/sftp.log
#   e2e_server_vault THEME [untrusted [MEMBERS]] || exit 1
#       that server, started if it is not yet, and $home ($work/home) with
#       a vault holding its host (the host key trusted already, unless
#       untrusted); MEMBERS: more of the vault's JSON
#   e2e_vault HOME <<EOF ... EOF || exit 1
#       HOME with a vault made from the JSON on stdin
#   e2e_each_theme FUNCTION
#       runs FUNCTION once in the dark and once in the light theme, $theme
#       naming it and $home ($work/THEME) its own; exits after a failure
#   e2e_display SCRIPT [ARG...]
#       runs SCRIPT (sh, its arguments ARG...) on a virtual display once the
#       application is unlocked on $home (unlocked-app.sh: $ORRINDEL_PID,
#       $ORRINDEL_WINDOW, orrindel_stop); there $tools, $app, $home,
#       $password, $grab, $work and $remote_home hold what they hold here,
#       and sftp-peer.sh is sourced
#   e2e_end STATUS
#       exits with STATUS, the servers' logs on stderr first when it fails

tools=$(cd "$(dirname "$0")/tools" && pwd) || return 1
[ -z "${shots:-}" ] || mkdir -p "$shots" || return 1
password='end to end 42'
remote_home=
E2E_ON_EXIT=
work=$(mktemp -d) || return 1
. "$tools/sftp-peer.sh"
trap 'eval "$E2E_ON_EXIT"; sftp_peer_stop; rm -rf "$work"' EXIT

e2e_on_exit() {
    E2E_ON_EXIT="$E2E_ON_EXIT
$1"
}

e2e_server() {
    sftp_peer_start "$work" || return 1
    port=$SFTP_PEER_PORT remote_home=$SFTP_PEER_HOME
}

e2e_server_vault() {
    [ -n "${SFTP_PEER_PID:-}" ] || e2e_server || return 1
    home="$work/home"
    sftp_peer_vault "$prepare" "$home" "$password" "$@"
}

e2e_vault() {
    mkdir -p "$1" && "$prepare" --home "$1" --password "$password" --contents - >/dev/null
}

e2e_each_theme() {
    for theme in midnight daylight; do
        home="$work/$theme"
        "$1" || exit 1
    done
}

e2e_display() {
    _script=$1
    shift
    sh "$tools/virtual-display.sh" "-screen 0 1280x800x24" sh -c '
        . "$1/end-to-end-display.sh" || exit 1
        shift 7
'"$_script" e2e "$tools" "$app" "$home" "$password" "$grab" "$work" "$remote_home" "$@"
}

e2e_end() {
    if [ "$1" -ne 0 ]; then
        for _log in "$work/sshd.log" "$work/sftp.log"; do
            [ -s "$_log" ] && cat "$_log" >&2
        done
    fi
    exit "$1"
}
