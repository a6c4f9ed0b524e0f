#!/usr/bin/env bash
# Draws the demo's editor as a host shows it: the host program opens the built plug-in's editor
# on a private Xvfb and writes what the screen shows into the file named.
# Usage: scripts/readme_picture.sh <out.png> [build folder, default build/release, the one
#        ./build.sh makes, taken from the clone's root]
#   scripts/readme_picture.sh demo-editor.png        a picture of your own
#   scripts/readme_picture.sh docs/demo-editor.png   replaces the README's picture, a file of the
#                                                    repository: look at it before committing it
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || [[ $1 == -* ]]; then
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
# The picture's name is taken from where the command was given.
case $1 in
  /*) out=$1 ;;
  *) out=$PWD/$1 ;;
esac
cd "$(dirname "$0")/.."
build=${2:-build/release}
[[ $build == /* ]] || build=$PWD/$build
cmake --build "$build" --target twhost tonweaver
if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is not installed (scripts/deps.sh installs the package xvfb)" >&2
  exit 1
fi
# The plug-in may write files into its data folder: a fresh HOME keeps the user's untouched.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME="$home" xvfb-run -a -s "-screen 0 800x600x24 -nolisten tcp" \
  "$build"/tools/twhost "$build/tonweaver.so" --screenshot "$out" --wait 300
