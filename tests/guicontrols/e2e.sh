#!/usr/bin/env bash
# Makes the controls' test plug-in (its design in a copy of the plug-in library) and runs the
# end-to-end test on it. Run under tests/wnd/xvfb.sh, which gives it an X server.
#   e2e.sh DESIGNER KVMKPLUGIN TEMPLATE KVHOST TEST DIR
set -eu
designer=$1 mkplugin=$2 template=$3 host=$4 test=$5 dir=$6
mkdir -p "$dir"
"$designer" "$dir/design.bin"
"$mkplugin" --template "$template" --out "$dir/controls.so" --design "$dir/design.bin" --id KvCt \
  --name "Korvalumen Controls" --params 2 >/dev/null
exec "$test" "$host" "$dir/controls.so"
