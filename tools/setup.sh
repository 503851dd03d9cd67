#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (as root).
# Idempotent and quiet: when every package is present it does nothing. It only adds packages:
# apt's plan is read first, and a plan that would remove or replace any package of the
# machine is not carried out (the set-up stops and names the packages).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/setup-plan.sh"

# Packages of the machine's own architecture: the tool chain, and programs the tests start.
# The JACK server is the machine's own; the library's i386 client library talks to it.
KV_PACKAGES_BUILD="g++-multilib cmake ccache make pkg-config libboost-dev googletest"
KV_PACKAGES_LOCALE="locales"
KV_PACKAGES_SANITIZE="clang libclang-rt-14-dev libcairo2-dev libpango1.0-dev libfontconfig-dev libpng-dev libjpeg62-turbo-dev libgif-dev libtiff-dev"
KV_PACKAGES_PROGRAMS="jackd2 xvfb xdotool fonts-liberation valgrind sqlite3"
# i386 libraries the library links. None of them brings an i386 interpreter.
KV_PACKAGES_DRAWING="libcairo2-dev:i386 libpango1.0-dev:i386 libfontconfig-dev:i386 libpng-dev:i386 libjpeg62-turbo-dev:i386 libgif-dev:i386 libtiff-dev:i386"
KV_PACKAGES_DATABASE="unixodbc-dev:i386 libsqliteodbc:i386"
KV_PACKAGES_DEVICES="libjack-jackd2-dev:i386 portaudio19-dev:i386 libasound2-dev:i386"
KV_PACKAGES_WINDOWS="libx11-dev:i386 libxtst-dev:i386"
# Third-party plug-ins that only the hosting tests load. A package the registry lacks is left
# out (those tests then skip); any other failure stops the set-up.
KV_PACKAGES_TEST_VST="iem-plugin-suite-vst:i386 dpf-plugins-vst:i386"

native="$KV_PACKAGES_BUILD $KV_PACKAGES_LOCALE $KV_PACKAGES_SANITIZE $KV_PACKAGES_PROGRAMS"
foreign="$KV_PACKAGES_DRAWING $KV_PACKAGES_DATABASE $KV_PACKAGES_DEVICES $KV_PACKAGES_WINDOWS"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
APT=(env DEBIAN_FRONTEND=noninteractive $SUDO apt-get -o DPkg::Lock::Timeout=900)

kv_update() {
  local arches
  arches=$(dpkg --print-foreign-architectures)
  [[ $'\n'$arches$'\n' == *$'\n'i386$'\n'* ]] || $SUDO dpkg --add-architecture i386
  "${APT[@]}" update -qq
}

missing_of() {  # missing_of PACKAGE...: prints those not installed
  local p
  for p in "$@"; do kv_is_installed "$p" || printf '%s ' "$p"; done
}

# The native tool chain first: the probe below needs it.
read -ra wanted <<<"$(missing_of $native)"
kv_install "${wanted[@]}"

# The library and its tests are i386 programs. A kernel without 32-bit support runs them
# through user-mode emulation, which has to be in place before any i386 package whose
# install scripts run i386 programs.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main(void) { return 0; }' > "$probe/p.c"
gcc -m32 -o "$probe/p" "$probe/p.c"
if ! "$probe/p" 2>/dev/null; then
  read -ra wanted <<<"$(missing_of qemu-user-static binfmt-support)"
  kv_install "${wanted[@]}"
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

read -ra wanted <<<"$(missing_of $foreign)"
kv_install "${wanted[@]}"

# A comma-decimal locale for the tests of number text under a host's locale.
locales=$(locale -a 2>/dev/null || true)
if [[ $'\n'${locales,,}$'\n' != *$'\n'de_de.utf8$'\n'* ]]; then
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 >/dev/null 2>&1 || echo "setup: could not make the de_DE.UTF-8 locale" >&2
fi

read -ra optional <<<"$(missing_of $KV_PACKAGES_TEST_VST)"
if [ ${#optional[@]} -gt 0 ]; then
  [ -n "${KV_UPDATED:-}" ] || { kv_update; KV_UPDATED=1; }
  offered=()
  for p in "${optional[@]}"; do
    if kv_has_candidate "$(apt-cache policy "$p" 2>/dev/null || true)"; then
      offered+=("$p")
    else
      echo "setup: $p is not in the package registry; the tests that host its plug-ins will skip"
    fi
  done
  kv_install "${offered[@]}"
fi
