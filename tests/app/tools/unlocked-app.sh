# Starts the real application on a home folder made by prepare-test-vault
# and unlocks it by typing the password, as a user would. Sourced (POSIX sh)
# by end-to-end run scripts that run under a virtual display (tools/virtual-display.sh):
#
#   . tests/app/tools/unlocked-app.sh
#   orrindel_start_unlocked APP HOME PASSWORD GRAB_SCREEN || exit 1
#   ...   $ORRINDEL_PID: the application's process; $ORRINDEL_WINDOW: its
#         window's X id (for xdotool and grab-screen --window)
#   orrindel_wait_host_row  # until the sidebar shows its first host
#   orrindel_open_sftp   # the first host's file-browser tab, from its menu
#   orrindel_stop        # SIGTERM, then its exit status
#
# APP is the orrindel executable, GRAB_SCREEN the grab-screen program. The
# application runs with HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and
# XDG_RUNTIME_DIR inside HOME, so it finds the prepared vault and nothing of
# the machine's own user. The vault counts as open once the window no longer
# shows the unlock screen (most of its pixels changed); a wrong password or a
# window that never appears fails after ORRINDEL_WAIT_SECONDS (20) with a
# message on stderr, and the application is stopped.
#
# Needs xdotool. Without a window manager, focus is given with
# `xdotool windowfocus`, and keys are typed into the focused window.

orrindel_wait_seconds() { echo "${ORRINDEL_WAIT_SECONDS:-20}"; }

orrindel_start_unlocked() {
    _app=$1 _home=$2 _password=$3 _grab=$4
    if [ -z "$_grab" ]; then
        echo "orrindel_start_unlocked: usage: APP HOME PASSWORD GRAB_SCREEN" >&2
        return 1
    fi
    command -v xdotool >/dev/null 2>&1 || { echo "orrindel_start_unlocked: xdotool is not installed" >&2; return 1; }
    [ -n "${DISPLAY:-}" ] || { echo "orrindel_start_unlocked: no display (run it under tools/virtual-display.sh)" >&2; return 1; }
    mkdir -p -m 0700 "$_home/run"

    HOME="$_home" XDG_DATA_HOME="$_home/.local/share" XDG_CONFIG_HOME="$_home/.config" \
        XDG_RUNTIME_DIR="$_home/run" "$_app" &
    ORRINDEL_PID=$!
    ORRINDEL_WINDOW=
    ORRINDEL_GRAB=$_grab
    ORRINDEL_RUN="$_home/run"

    _steps=$(( $(orrindel_wait_seconds) * 10 ))
    _i=0
    while [ $_i -lt $_steps ]; do
        if ! kill -0 "$ORRINDEL_PID" 2>/dev/null; then
            echo "orrindel_start_unlocked: the application ended early" >&2
            wait "$ORRINDEL_PID"
            return 1
        fi
        ORRINDEL_WINDOW=$(xdotool search --onlyvisible --name '^Orrindel$' 2>/dev/null | head -n 1)
        [ -n "$ORRINDEL_WINDOW" ] && break
        _i=$((_i + 1))
        sleep 0.1
    done
    if [ -z "$ORRINDEL_WINDOW" ]; then
        echo "orrindel_start_unlocked: no window titled Orrindel appeared" >&2
        orrindel_stop >/dev/null 2>&1
        return 1
    fi

    xdotool windowfocus --sync "$ORRINDEL_WINDOW" || { orrindel_stop; return 1; }
    # Let the unlock screen settle before it is compared with what follows.
    sleep 0.5
    _locked="$_home/run/locked.png"
    "$_grab" --window "$ORRINDEL_WINDOW" "$_locked" >/dev/null || { orrindel_stop; return 1; }
    xdotool type --delay 15 -- "$_password"
    xdotool key Return

    _i=0
    while [ $_i -lt $_steps ]; do
        _changed=$("$_grab" --window "$ORRINDEL_WINDOW" --compare "$_locked" "$_home/run/now.png" |
            sed -n 's/^changed=//p')
        # The main window replaces the unlock screen: far more than the
        # error line and the shake a wrong password brings.
        if [ -n "$_changed" ] && awk -v c="$_changed" 'BEGIN { exit !(c > 0.25) }'; then
            return 0
        fi
        _i=$((_i + 1))
        sleep 0.1
    done
    echo "orrindel_start_unlocked: the vault did not open (wrong password?)" >&2
    orrindel_stop >/dev/null 2>&1
    return 1
}

orrindel_stop() {
    [ -n "${ORRINDEL_PID:-}" ] || return 0
    kill -TERM "$ORRINDEL_PID" 2>/dev/null
    wait "$ORRINDEL_PID"
    _status=$?
    ORRINDEL_PID=
    return $_status
}

# Waits until the sidebar's first host row (under the vault's, where the
# scripts click) holds text: the rows come in after the window, once the
# vault has been read, later on a busy machine.
orrindel_wait_host_row() {
    _i=0
    while [ $_i -lt 100 ]; do
        _busy=$("$ORRINDEL_GRAB" --window "$ORRINDEL_WINDOW" --region 30 161 150 20 "$ORRINDEL_RUN/row.png" |
            sed -n 's/^busy=//p')
        [ -n "$_busy" ] && awk -v b="$_busy" 'BEGIN { exit !(b > 0.02) }' && return 0
        _i=$((_i + 1))
        sleep 0.1
    done
    echo "orrindel_wait_host_row: the sidebar shows no host" >&2
    return 1
}

# Opens the file-browser tab of the sidebar's first host through the row's
# menu ("Connect", then "SFTP"). The item is clicked once the menu is on
# screen: on a busy machine keys typed at once reach the window before the
# menu, and keys race the hover of the item under the pointer.
orrindel_open_sftp() {
    orrindel_wait_host_row || return 1
    _windows=$(xdotool search --onlyvisible --pid "$ORRINDEL_PID" 2>/dev/null | wc -l)
    xdotool mousemove --window "$ORRINDEL_WINDOW" 80 171 click 3
    _i=0
    until [ "$(xdotool search --onlyvisible --pid "$ORRINDEL_PID" 2>/dev/null | wc -l)" -gt "$_windows" ]; do
        _i=$((_i + 1))
        [ $_i -lt 100 ] || { echo "orrindel_open_sftp: the host's menu did not open" >&2; return 1; }
        sleep 0.1
    done
    sleep 0.3
    xdotool mousemove --window "$ORRINDEL_WINDOW" 120 203 click 1
}
