#!/bin/sh
# The real application on a virtual display, unlocked on a vault made by
# prepare-test-vault, lists the vault's hosts in its sidebar: the picture of
# the sidebar's list is not blank. Runs once in the dark and once in the
# light theme; the pictures stay in SHOTS.
#   sh sidebar-end-to-end.sh APP PREPARE_TEST_VAULT GRAB_SCREEN SHOTS
set -u
app=$1 prepare=$2 grab=$3 shots=$4
. "$(dirname "$0")/tools/end-to-end.sh" || exit 1

run_in_theme() {
    e2e_vault "$home" <<EOF || return 1
{
  "vaults": [
    {"id": "V1", "name": "Production", "color": "coral"},
    {"id": "V2", "name": "Staging", "color": "teal", "sortOrder": 1},
    {"id": "V3", "name": "Home Lab", "color": "green", "sortOrder": 2}
  ],
  "groups": [
    {"id": "G2", "vaultId": "V1", "parentId": "G1", "name": "Web"},
    {"id": "G1", "vaultId": "V1", "name": "Servers"},
    {"id": "G3", "vaultId": "V2", "name": "Canary"}
  ],
  "identities": [{"id": "I1", "label": "deploy", "username": "deploy", "authMethod": "key"}],
  "hosts": [
    {"id": "H1", "vaultId": "V1", "groupId": "G2", "label": "web-1", "address": "10.0.1.11"},
    {"id": "H2", "vaultId": "V1", "groupId": "G2", "label": "web-2", "address": "10.0.1.12", "jumpHostId": "H3"},
    {"id": "H3", "vaultId": "V1", "label": "bastion", "address": "bastion.example.org", "identityId": "I1"},
    {"id": "H4", "vaultId": "V2", "groupId": "G3", "label": "canary-1", "address": "10.1.0.5"},
    {"id": "H5", "vaultId": "V3", "label": "router", "connType": "telnet", "address": "192.168.1.1"},
    {"id": "H6", "vaultId": "V3", "label": "Local shell", "connType": "localshell"}
  ],
  "preferences": {"themeID": "$theme", "collapsedVaults": ["V2"]}
}
EOF
    e2e_display '
        shot=$1
        eval "$(xdotool getwindowgeometry --shell "$ORRINDEL_WINDOW")"
        # The list: below the search field and the vaults header, above the
        # manager rows and the status bar, left of the split.
        busy=0
        i=0
        while [ $i -lt 100 ]; do
            busy=$("$grab" --window "$ORRINDEL_WINDOW" --region 0 150 200 $((HEIGHT - 300)) "$shot-list.png" |
                sed -n "s/^busy=//p")
            awk -v b="$busy" "BEGIN { exit !(b > 0.02) }" && break
            i=$((i + 1))
            sleep 0.1
        done
        "$grab" --window "$ORRINDEL_WINDOW" "$shot-window.png" >/dev/null
        orrindel_stop
        status=$?
        awk -v b="$busy" "BEGIN { exit !(b > 0.02) }" || { echo "the sidebar list is blank (busy=$busy)"; exit 1; }
        echo "sidebar list busy=$busy; exit status $status"
        exit $status
    ' "$shots/sidebar-$theme"
}

e2e_each_theme run_in_theme
