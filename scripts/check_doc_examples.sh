#!/usr/bin/env bash
# Builds and runs the examples of docs/external-modules.md the way the guide tells a reader to:
# the module library from its one interface header, the two project writers with the build
# folder's tonweaver-writer.pc; then packs each project into a copy of the bare plug-in (the
# packer must warn of nothing) and plays it with twhost; the writers also take their library by
# its bare file name and name a library they cannot load. Usage (ctest runs it as doc_examples):
#   scripts/check_doc_examples.sh <build folder> <a VST 2.x plug-in to host>
# The compiler is $CXX (default c++).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 2 ] || { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
build=$(cd "$1" && pwd)
hosted=$2
cxx=${CXX:-c++}
examples=$root/docs/examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The plug-ins run with a home of their own (their data folders go there).
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$HOME"

writer=$(PKG_CONFIG_PATH=$build pkg-config --cflags --libs tonweaver-writer)
echo "check_doc_examples: building the examples"
"$cxx" -std=c++20 -O2 -shared -fPIC -I"$root" "$examples/example_gain.cpp" \
  -o "$work/example_gain.twm"
# shellcheck disable=SC2086 # the flags split at blanks
"$cxx" "$examples/module_patch.cpp" -o "$work/module_patch" $writer
# shellcheck disable=SC2086
"$cxx" "$examples/hosted_patch.cpp" -o "$work/hosted_patch" $writer

play() {  # <name>: pack <name>.tw1 and render a note through it; prints twhost's measurement
  # The packer says what the plug-in would say of the project: of these, nothing.
  local said
  said=$("$build/tools/twpack" "$build/tonweaver-bare.so" "$work/$1.tw1" -o "$work/$1.so" \
    2>&1 >/dev/null) || { echo "$said" >&2; exit 1; }
  if [ -n "$said" ]; then
    echo "$said" >&2
    echo "check_doc_examples: twpack warns of the $1 example's project" >&2
    exit 1
  fi
  "$build/tools/twhost" "$work/$1.so" --render "$work/$1.wav" --notes 0:69:100:1 \
    --duration 1 --measure 0.2:0.8 --no-progress
}

"$work/module_patch" "$work/example_gain.twm" "$work/module.tw1"
out=$(play module)
echo "$out"
# The oscillator's 440 Hz at half its level (-11 dBFS rms) through the gain of 0.5.
grep -qE 'rms -1[67]\.[0-9] dBFS.*pitch 440\.[0-9]' <<<"$out" || {
  echo "check_doc_examples: the module example does not play its 440 Hz tone at -17 dBFS" >&2
  exit 1
}

"$work/hosted_patch" "$hosted" "$work/hosted.tw1"
out=$(play hosted)
echo "$out"
grep -qE 'pitch 440\.[0-9]' <<<"$out" || {
  echo "check_doc_examples: the hosted plug-in of the example does not play note 69" >&2
  exit 1
}

# A library named without a slash is the file in the current folder: run from the library's
# folder, each writer writes the same project. One that is missing or no library fails with a
# message naming the file and the loader's reason.
same() {  # <full.tw1> <bare.tw1> <what>
  cmp -s "$1" "$2" || { echo "check_doc_examples: $3 by its bare file name differs" >&2; exit 1; }
}
(cd "$work" && ./module_patch example_gain.twm module-bare.tw1)
same "$work/module.tw1" "$work/module-bare.tw1" "the module example's library"
(cd "$(dirname "$hosted")" && "$work/hosted_patch" "$(basename "$hosted")" "$work/hosted-bare.tw1")
same "$work/hosted.tw1" "$work/hosted-bare.tw1" "the hosted example's plug-in"
echo "this is no library" >"$work/text.twm"
cp "$work/text.twm" "$work/text.so"
fails() {  # <expected message> <writer> <library>: the writer, run in $work, fails with it
  local said
  if said=$(cd "$work" && "./$2" "$3" none.tw1 2>&1); then
    echo "check_doc_examples: $2 wrote a project with the library $3" >&2
    exit 1
  fi
  grep -qF "$1" <<<"$said" || {
    echo "check_doc_examples: $2 $3 says \"$said\", not \"$1\"" >&2
    exit 1
  }
}
fails "module_patch: cannot load the module library missing.twm: ./missing.twm: cannot open \
shared object file: No such file or directory" module_patch missing.twm
fails "module_patch: cannot load the module library text.twm: ./text.twm: file too short" \
  module_patch text.twm
fails "hosted_patch: cannot read missing.so: missing.so: file not found (No such file or \
directory)" hosted_patch missing.so
fails "hosted_patch: cannot load the plug-in text.so: ./text.so: file too short" \
  hosted_patch text.so
echo "check_doc_examples: both examples build, write their projects and play"
