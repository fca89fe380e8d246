#!/bin/sh
# Builds the Debian package once into a temporary folder (nothing is
# installed on this machine) and reads it back: its control data depends on
# the package of every shared library the executable links, it runs no
# maintainer scripts, and it holds exactly the install tree under /usr.
# Usage: debian-package.sh BUILD_DIR EXPECTED_TREE EXECUTABLE VERSION
set -u
build="$1" expected="$2" executable="$3" version="$4"
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
set -- "$work"/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single package: $*"
deb="$1"
dpkg-deb -I "$deb"

[ "$(dpkg-deb -f "$deb" Package)" = orrindel ] || fail "the package is not named orrindel"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"

# Every library the executable names, and the package that ships it here.
depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//')
objdump -p "$executable" | awk '$1 == "NEEDED" { print $2 }' >"$work/needed"
[ -s "$work/needed" ] || fail "the executable names no shared library"
ldd "$executable" >"$work/resolved"
while read -r soname; do
  # Looked up by the folder the loader takes it from (this architecture's).
  path=$(awk -v name="$soname" '$1 == name && $2 == "=>" { print $3 }
                                 $1 ~ ("/" name "$") { print $1 }' "$work/resolved")
  [ -n "$path" ] || fail "the loader finds no $soname"
  folder=$(basename "$(dirname "$path")")
  owner=$(dpkg -S "*/$folder/$soname" 2>/dev/null | grep "/$folder/$soname\$" | head -n 1 | cut -d: -f1)
  [ -n "$owner" ] || fail "no installed package ships $soname"
  echo "$depends" | grep -qx "$owner" || fail "Depends lacks $owner (for $soname): $depends"
done <"$work/needed"

dpkg-deb -e "$deb" "$work/control"
extra=$(ls "$work/control" | grep -vx -e control -e md5sums)
[ -z "$extra" ] || fail "the package carries maintainer scripts or other control files: $extra"

dpkg-deb -c "$deb"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort >"$work/tree"
LC_ALL=C sort "$expected" >"$work/expected"
diff -u "$work/expected" "$work/tree" || fail "the package's files differ from the install tree"
echo "package as expected"
