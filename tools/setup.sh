#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (as root).
# Idempotent and quiet: when every package is present it does nothing.
set -euo pipefail

# One line per area; each area appends its own packages.
KV_PACKAGES_BUILD="g++-multilib cmake ccache make pkg-config libboost-dev"
KV_PACKAGES_DRAWING="libcairo2-dev:i386 libpango1.0-dev:i386 libfontconfig-dev:i386 libpng-dev:i386 libjpeg62-turbo-dev:i386 libgif-dev:i386 libtiff-dev:i386 fonts-liberation"
KV_PACKAGES_WINDOWS="libx11-dev:i386 libxtst-dev:i386 xvfb xdotool"
KV_PACKAGES_OTHER=""

packages="$KV_PACKAGES_BUILD $KV_PACKAGES_DRAWING $KV_PACKAGES_WINDOWS $KV_PACKAGES_OTHER"

missing=()
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
updated=""
install() {
  if [ -z "$updated" ]; then
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
      $SUDO dpkg --add-architecture i386
    fi
    $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
    updated=1
  fi
  echo "setup: installing $*"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "$@" >/dev/null
}
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"

# The library and its tests are i386 programs. A kernel without 32-bit support runs
# them through user-mode emulation.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main(void) { return 0; }' > "$probe/p.c"
gcc -m32 -o "$probe/p" "$probe/p.c"
if ! "$probe/p" 2>/dev/null; then
  install qemu-user-static binfmt-support
  [ -e /proc/sys/fs/binfmt_misc/register ] ||
    $SUDO mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc 2>/dev/null || true
  $SUDO update-binfmts --enable qemu-i386 >/dev/null 2>&1 || true
  if [ ! -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && [ -w /proc/sys/fs/binfmt_misc/register ]; then
    # Where no service registers the emulator, register it by the ELF header of i386 programs.
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' \
      > /proc/sys/fs/binfmt_misc/register || true
  fi
  "$probe/p" || { echo "setup: this machine cannot run i386 programs" >&2; exit 1; }
fi
