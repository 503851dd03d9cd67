#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (as root).
# Idempotent and quiet: when every package is present it does nothing.
set -euo pipefail

# One line per area; each area appends its own packages.
KV_PACKAGES_BUILD="g++-multilib cmake ccache make pkg-config libboost-dev"
KV_PACKAGES_DRAWING="libcairo2-dev:i386 libpango1.0-dev:i386 libfontconfig-dev:i386 libpng-dev:i386 libjpeg62-turbo-dev:i386 libgif-dev:i386 libtiff-dev:i386 fonts-liberation"
KV_PACKAGES_LOCALE="locales"
KV_PACKAGES_SANITIZE="clang libclang-rt-14-dev libcairo2-dev:amd64 libpango1.0-dev:amd64 libfontconfig-dev:amd64 libpng-dev:amd64 libjpeg62-turbo-dev:amd64 libgif-dev:amd64 libtiff-dev:amd64"
KV_PACKAGES_DATABASE="unixodbc-dev:i386 libsqliteodbc:i386"
KV_PACKAGES_DEVICES="jackd2:i386 libjack-jackd2-dev:i386 portaudio19-dev:i386 libasound2-dev:i386"
KV_PACKAGES_WINDOWS="libx11-dev:i386 libxtst-dev:i386 xvfb xdotool"
KV_PACKAGES_OTHER=""
KV_PACKAGES_BENCH="valgrind"
# Third-party plug-ins that only the hosting tests load. A package the registry lacks is left
# out (those tests then skip); any other failure stops the set-up.
KV_PACKAGES_TEST_VST="iem-plugin-suite-vst:i386 dpf-plugins-vst:i386"

packages="$KV_PACKAGES_BUILD $KV_PACKAGES_DRAWING $KV_PACKAGES_LOCALE $KV_PACKAGES_SANITIZE $KV_PACKAGES_DATABASE $KV_PACKAGES_DEVICES $KV_PACKAGES_WINDOWS $KV_PACKAGES_OTHER $KV_PACKAGES_BENCH"

missing=()
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
updated=""
install_update() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  $SUDO apt-get -o DPkg::Lock::Timeout=900 update -qq
  updated=1
}
install() {
  [ -n "$updated" ] || install_update
  echo "setup: installing $*"
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "$@" >/dev/null
}
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"

# A comma-decimal locale for the tests of number text under a host's locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || echo "setup: could not make the de_DE.UTF-8 locale" >&2
fi

optional=()
for p in $KV_PACKAGES_TEST_VST; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || optional+=("$p")
done
if [ ${#optional[@]} -gt 0 ]; then
  [ -n "$updated" ] || install_update
  offered=()
  for p in "${optional[@]}"; do
    if apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [^(]'; then
      offered+=("$p")
    else
      echo "setup: $p is not in the package registry; the tests that host its plug-ins will skip"
    fi
  done
  [ ${#offered[@]} -eq 0 ] || install "${offered[@]}"
fi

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
