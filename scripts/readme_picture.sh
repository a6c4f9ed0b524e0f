#!/usr/bin/env bash
# Makes the README's picture of the demo's editor (docs/demo-editor.png): the host program opens
# the built plug-in's editor on a private Xvfb and writes what the screen shows.
# Usage: scripts/readme_picture.sh [build folder, default build/release, the one ./build.sh makes]
# Look at the picture before committing it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
cmake --build "$build" --target twhost tonweaver
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is not installed (scripts/deps.sh installs the package xvfb)" >&2
  exit 1
fi
out="$PWD/docs/demo-editor.png"
# The plug-in may write files into its data folder: a fresh HOME keeps the user's untouched.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" \
  "$build"/tools/twhost "$PWD/$build/tonweaver.so" --screenshot "$out" --wait 300
