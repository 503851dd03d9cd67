#!/usr/bin/env bash
# Makes the example plug-in (the example design in a copy of the plug-in library) and runs the
# editor's end-to-end test on it. Run under tests/wnd/xvfb.sh, which gives it an X server.
#   editor_e2e.sh KVMKDESIGN KVMKPLUGIN TEMPLATE KVHOST TEST DIR
set -eu
mkdesign=$1 mkplugin=$2 template=$3 host=$4 test=$5 dir=$6
mkdir -p "$dir"
"$mkdesign" --out "$dir/design.bin" >/dev/null
"$mkplugin" --template "$template" --out "$dir/demo.so" --design "$dir/design.bin" --synth --id KvDm \
  --name "Korvalumen Demo" --params 1 >/dev/null
exec "$test" "$host" "$dir/demo.so"
