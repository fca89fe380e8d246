#!/bin/sh
# Installs the build into a temporary DESTDIR under /usr and checks what the
# desktop gets: exactly the expected files, a desktop entry and metadata that
# the freedesktop validators accept, an entry whose program, icon and window
# class are the installed ones, and metadata carrying the declared version.
# Usage: install-tree.sh BUILD_DIR EXPECTED_TREE VERSION
set -u
build="$1" expected="$2" version="$3"
stage=$(mktemp -d) || exit 1
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install failed"
root="$stage/root/usr"
(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$stage/tree"
LC_ALL=C sort "$expected" >"$stage/expected"
diff -u "$stage/expected" "$stage/tree" || fail "the install tree differs from the expected files"
[ -z "$(find "$stage/root" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "something was installed outside the prefix"

desktop=$(ls "$root"/share/applications/*.desktop)
metainfo=$(ls "$root"/share/metainfo/*.metainfo.xml)
# Both validators print nothing for a file without errors or warnings.
out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --no-color "$metainfo" 2>&1) || fail "appstreamcli validate: $out"

entry() { sed -n "s/^$1=//p" "$desktop"; }
id=$(basename "$desktop" .desktop)
[ -x "$root/bin/$(entry Exec | cut -d' ' -f1)" ] || fail "Exec names no installed program: $(entry Exec)"
[ "$(entry Icon)" = "$id" ] || fail "Icon is not the application's id: $(entry Icon)"
[ -f "$root/share/icons/hicolor/scalable/apps/$(entry Icon).svg" ] || fail "Icon names no installed icon"
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metadata launches no $id.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metadata's release is not version $version"

# The installed program's window carries the class the entry names, so the
# dock groups it under the entry, and an icon of its own.
wmclass=$(entry StartupWMClass)
mkdir -m 0700 "$stage/home" "$stage/home/run"
sh "$(dirname "$0")/../app/tools/virtual-display.sh" "-screen 0 1280x800x24" sh -c '
  HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" XDG_RUNTIME_DIR="$1/run" "$2" &
  pid=$!
  window=
  i=0
  while [ -z "$window" ] && [ $i -lt 200 ]; do
    kill -0 $pid 2>/dev/null || { echo "FAIL: the installed program ended early"; exit 1; }
    window=$(xdotool search --onlyvisible --name "^Orrindel\$" 2>/dev/null | head -n 1)
    i=$((i + 1))
    sleep 0.1
  done
  [ -n "$window" ] || { echo "FAIL: no window titled Orrindel appeared"; kill -KILL $pid; exit 1; }
  class=$(xprop -id "$window" WM_CLASS | awk -F"\"" "{ print \$4 }")
  icon=$(xprop -id "$window" _NET_WM_ICON | head -c 200)
  kill -TERM $pid
  wait $pid || { echo "FAIL: the installed program did not end cleanly"; exit 1; }
  [ "$class" = "$3" ] || { echo "FAIL: window class \"$class\", the entry names \"$3\""; exit 1; }
  case "$icon" in
    *"_NET_WM_ICON(CARDINAL) = "*) ;;
    *) echo "FAIL: the window has no icon: $icon"; exit 1 ;;
  esac
' install "$stage/home" "$root/bin/orrindel" "$wmclass" || exit 1
echo "install tree, desktop entry and metadata as expected"
