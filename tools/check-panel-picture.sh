#!/usr/bin/env bash
# Renders the example design's front panel and checks it against the README's picture,
# docs/KorvalumenDemo-panel.png, byte for byte (the PNG is written by our own drawing layer
# with Debian 12's cairo and libpng, which give the same bytes on every machine).
#
#   check-panel-picture.sh KVMKDESIGN KVPANELPNG [OUT.png]
#
# OUT.png (default: a temporary file) keeps the rendering. When the panel was changed on
# purpose, copy the rendering over the picture.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
picture=$root/docs/KorvalumenDemo-panel.png
mkdesign=$1 panelpng=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=${3:-$work/panel.png}
"$mkdesign" --out "$work/design.bin" >/dev/null
"$panelpng" --design "$work/design.bin" --out "$out" >/dev/null
if ! cmp -s "$out" "$picture"; then
  echo "check-panel-picture: the example's panel no longer looks like $picture (the README's picture)." >&2
  echo "check-panel-picture: if the change is meant, copy $out over it." >&2
  exit 1
fi
echo "check-panel-picture: the README's picture shows the panel as it renders"
