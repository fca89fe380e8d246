#!/usr/bin/env bash
# Installs the Debian 12 packages Orrindel needs to build, run and test.
# Only missing packages are installed; an up-to-date machine returns at once.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config ccache
  # fuzzers (make fuzz)
  clang libclang-rt-14-dev
  # libraries
  libsodium-dev libsqlcipher-dev libasio-dev libssh-dev libssl-dev
  nlohmann-json3-dev libfmt-dev qt6-base-dev qt6-svg-dev libvterm-dev libsecret-1-dev
  libgtest-dev libgmock-dev libbenchmark-dev libicu-dev
  # test peers and tools (python3: the include-order check; gdb: the core of a
  # locked application)
  python3 gdb sqlcipher openssh-server openssh-client openssh-sftp-server sshpass curl ncat socat
  inetutils-telnetd gnome-keyring dbus libsecret-tools xvfb xauth x11-utils xdotool libxcb1-dev
  # the install tree's validators and the Debian package's tools
  desktop-file-utils appstream dpkg-dev file
  # the terminal benchmark's references
  xterm alacritty
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

apt_update() {
  local attempt
  for attempt in 1 2 3 4 5; do
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=120 update -q && return 0
    sleep $((attempt * 5))
  done
  return 1
}

export DEBIAN_FRONTEND=noninteractive
apt_update
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=120 install -y -q --no-upgrade --no-install-recommends "${missing[@]}"
