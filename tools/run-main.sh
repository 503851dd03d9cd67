#!/usr/bin/env bash
# Builds the plug-in library, writes the example design, makes a plug-in file from the
# library with that design appended, and plays it in the command-line test host for two
# seconds with a few MIDI notes, writing the outputs to a WAV file, and renders the design's
# front panel to a PNG off screen, which must look like the README's picture of it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
BUILD=${KV_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target kv_plugin kvmkdesign kvmkplugin kvhost kvpanelpng
mkdir -p "$BUILD/out"
design="$BUILD/out/example-synth.bin"
plugin="$BUILD/out/KorvalumenDemo.so"
"$BUILD/tools/mkdesign/kvmkdesign" --out "$design"
"$BUILD/tools/mkplugin/kvmkplugin" --template "$BUILD/plugin/korvalumen.so" --out "$plugin" \
  --design "$design" --synth --id KvDm --name "Korvalumen Demo" --vendor "Ombrisk" --version 1 --params 1
"$BUILD/tools/vsthost/kvhost" --play 2 --midi "0.1:60:100:0.4, 0.6:64:100:0.4, 1.1:67:100:0.6" \
  --wav "$BUILD/out/KorvalumenDemo.wav" "$plugin"
echo "run-main: $plugin is $(( ($(stat -c %s "$plugin") + 524288) / 1048576 )) MB"
# The front panel, checked against the README's picture of it.
bash tools/check-panel-picture.sh "$BUILD/tools/mkdesign/kvmkdesign" "$BUILD/tools/panelpng/kvpanelpng" \
  "$BUILD/out/KorvalumenDemo-panel.png"
