#!/bin/sh
# The real application on a virtual display, unlocked on a vault made by
# prepare-test-vault with one host on a private sshd whose key is trusted
# already: the host's "SFTP" entry opens a file-browser tab whose right pane
# connects and lists the login's home folder, which holds a file made here
# for the run (removed afterwards). The picture of the window, in THEME,
# stays in SHOTS.
#   sh sftp-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS THEME
set -u
app=$1 prepare=$2 grab=$3 shots=$4 theme=$5
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1

# A private sshd whose SFTP server notes each folder it opens, and a vault
# with its host.
e2e_server_vault "$theme" || exit 1
echo "listed by the file pane" > "$remote_home/orrindel-sftp-e2e-$$.txt" || exit 1

e2e_display '
    shots=$1 theme=$2
    orrindel_open_sftp || { orrindel_stop; exit 1; }
    # The pane asks for the home folder and lists it: the SFTP server notes
    # the folder.
    status=0
    sftp_peer_wait_log "$work/sshd.log" "Accepted publickey" || status=1
    [ $status -ne 0 ] || sftp_peer_wait_log "$work/sftp.log" "opendir \"$remote_home\"" || status=1
    sleep 1
    "$grab" --window "$ORRINDEL_WINDOW" "$shots/sftp-end-to-end-$theme.png" >/dev/null
    orrindel_stop
    exit $status
' "$shots" "$theme"
e2e_end $?
