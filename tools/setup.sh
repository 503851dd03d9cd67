#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine (as root).
# Idempotent and quiet: when every package is present it does nothing.
set -euo pipefail

# One line per area; each area appends its own packages.
KV_PACKAGES_BUILD="g++-multilib cmake ccache make pkg-config libboost-dev"
KV_PACKAGES_DRAWING="libcairo2-dev:i386 libpango1.0-dev:i386 libfontconfig-dev:i386 libpng-dev:i386 libjpeg62-turbo-dev:i386 libgif-dev:i386 libtiff-dev:i386 fonts-liberation"
KV_PACKAGES_OTHER=""

packages="$KV_PACKAGES_BUILD $KV_PACKAGES_DRAWING $KV_PACKAGES_OTHER"

missing=()
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
