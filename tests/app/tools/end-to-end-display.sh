# The display half of end-to-end.sh: sourced (POSIX sh) by the script that
# e2e_display runs on the virtual display, with that function's arguments
# first (tools, app, home, password, grab, work, remote_home). Names them,
# sources unlocked-app.sh and sftp-peer.sh, and starts the application
# unlocked on the home folder; fails when it does not open.

tools=$1 app=$2 home=$3 password=$4 grab=$5 work=$6 remote_home=$7
export XDG_RUNTIME_DIR="$home/run"
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
. "$tools/unlocked-app.sh"
. "$tools/sftp-peer.sh"
orrindel_start_unlocked "$app" "$home" "$password" "$grab"
