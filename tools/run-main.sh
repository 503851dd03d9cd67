#!/usr/bin/env bash
# Builds the plug-in library, makes a plug-in file from it with an example design
# appended, and loads that file in the command-line test host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
BUILD=${KV_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target kv_plugin kvmkplugin kvhost
mkdir -p "$BUILD/out"
plugin="$BUILD/out/KorvalumenDemo.so"
"$BUILD/tools/mkplugin/kvmkplugin" --template "$BUILD/engine/korvalumen.so" --out "$plugin" \
  --synth --id KvDm --name "Korvalumen Demo" --vendor "Ombrisk" --version 1
"$BUILD/tools/vsthost/kvhost" "$plugin"
