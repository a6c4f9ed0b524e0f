#!/usr/bin/env bash
# Sets up and builds the release plug-in (tonweaver.so with the demo project packed in), then
# renders a short phrase through it with the host program and prints what came out.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_TESTS=OFF -DTW_BENCH=OFF >/dev/null
cmake --build "$build"

plugin="$PWD/$build/tonweaver.so"
wav="$PWD/$build/demo-phrase.wav"
# The plug-in may write files into its data folder: a fresh HOME keeps the user's untouched.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
echo
echo "Plug-in: $plugin"
HOME="$home" "$build"/tools/twhost "$plugin" --info
echo
# A3, C4, E4, then A4 held: a short arpeggio of the demo synthesizer.
HOME="$home" "$build"/tools/twhost "$plugin" --render "$wav" --format pcm16 --tail 0.5 \
  --notes "0:57:100:0.45,0.5:60:100:0.45,1.0:64:100:0.45,1.5:69:110:1.2" \
  --measure 0.10:0.40 --measure 1.70:2.50
echo
echo "The plug-in is $plugin. To use it in a host, copy it into a folder that"
echo "VST 2.x hosts scan, for yourself:  mkdir -p ~/.vst && cp $build/tonweaver.so ~/.vst/"
