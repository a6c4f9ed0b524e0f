#!/usr/bin/env bash
# Builds and runs the examples of docs/external-modules.md the way the guide tells a reader to:
# the guide's commands (its indented blocks), in order and as written, in one shell from a home
# of their own, where ~/tonweaver is laid out like a clone after ./build.sh (build/release is the
# given build folder) and ~/my-modules holds in.wav, a stereo recording whose left channel is a
# 440 Hz tone and whose right one is 660 Hz. They build the module libraries from their one
# interface header and the writers with the build folder's tonweaver-writer.pc, write the
# projects, pack them into copies of the bare plug-in and play them with twhost, whose
# measurements must be what the guide says (the effect plays the left channel at its gain, into
# 32-bit float samples, for a second longer than its input); the packer must say what it packed
# and warn of nothing. Every C++ block of the guide must stand, line for line, in an example that
# those commands build. Then the example at the top of the writer's header is built (with
# tonweaver-writer.pc) and played, and the hosted example plays each plug-in given. Usage (ctest
# runs it as doc_examples):
#   scripts/check_doc_examples.sh <build folder> <VST 2.x plug-in to host>...
# Each plug-in to host is a path, or <Debian package>:<file name> for that file of the package (a
# package that is not installed is skipped and named; scripts/deps.sh installs those the tests
# use); the first must be a path. Every output of a hosted plug-in must reach the host; with
# xvfb-run, the example runs again with an X display and the packed plug-in's editor must hold
# the hosted one's editor. The writers also take their library by its bare file name and name a
# library they cannot load or that is no module library. A program that fails while it loads a
# hosted plug-in is named with the plug-in and how it ended. The compiler is $CXX (default c++;
# the guide's "c++" runs it).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 2 ] || { sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
build=$(cd "$1" && pwd)
shift
cxx=${CXX:-c++}
guide=$root/docs/external-modules.md
examples=$root/docs/examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The plug-ins run with a home of their own (their data folders go there).
export HOME=$work/home XDG_DATA_HOME=$work/home/.local/share
unset XDG_CONFIG_HOME XDG_CACHE_HOME TONWEAVER
mkdir -p "$HOME"

# ~/tonweaver: the clone's files, with the build folder as build/release.
clone=$HOME/tonweaver
mkdir -p "$clone/build"
for entry in "$root"/*; do
  [ "$(basename "$entry")" = build ] || ln -s "$entry" "$clone/$(basename "$entry")"
done
ln -s "$build" "$clone/build/release"
# The guide's "c++" is $CXX.
mkdir -p "$work/bin"
if [ "$cxx" != c++ ]; then
  printf '#!/bin/sh\nexec %q "$@"\n' "$(command -v "$cxx")" >"$work/bin/c++"
  chmod +x "$work/bin/c++"
fi

# in.wav: 1.5 s at 44100 Hz, 16-bit stereo; left a 440 Hz sine of amplitude 0.5 (-9.0 dBFS rms),
# right 660 Hz at 0.25.
mine=$HOME/my-modules
mkdir -p "$mine"
cat >"$work/stereo_wav.cpp" <<'EOT'
#include <cmath>
#include <cstdint>
#include <cstdio>
int main(int, char** argv) {
  const uint32_t rate = 44100, frames = rate * 3 / 2, bytes = frames * 4;
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
  auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
  std::fwrite("RIFF", 1, 4, f); u32(36 + bytes); std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16); u16(1); u16(2); u32(rate); u32(rate * 4); u16(4); u16(16);
  std::fwrite("data", 1, 4, f); u32(bytes);
  for (uint32_t i = 0; i < frames; ++i) {
    const double t = double(i) / rate, pi = 3.14159265358979323846;
    u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(16384 * std::sin(2 * pi * 440 * t)))));
    u16(static_cast<uint16_t>(static_cast<int16_t>(std::lround(8192 * std::sin(2 * pi * 660 * t)))));
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
EOT
"$cxx" -std=c++20 "$work/stereo_wav.cpp" -o "$work/stereo_wav"
"$work/stereo_wav" "$mine/in.wav"

# The guide's command blocks (indentation taken off; a block is a run of lines indented by four
# or more after a blank line, outside fenced code), each after a line "=== <n>".
awk '
  /^```/ { fenced = !fenced; inblock = 0; previous = "x"; next }
  fenced { next }
  /^    / && (previous == "" || inblock) {
    if (!inblock) print "=== " ++n
    line = $0; sub(/^ +/, "", line); print line; inblock = 1; previous = $0; next
  }
  { inblock = 0; previous = $0 }
' "$guide" >"$work/blocks"
grep -q '^=== ' "$work/blocks" || { echo "check_doc_examples: no command in $guide" >&2; exit 1; }
# One script: each block announced, then run.
while IFS= read -r line; do
  if [[ $line == "=== "* ]]; then
    printf 'echo %q\n' "$line"
  else
    printf 'echo %q\n%s\n' "\$ $line" "$line"
  fi
done <"$work/blocks" >"$work/guide.sh"
echo "check_doc_examples: running the guide's commands"
status=0
(cd "$HOME" && PATH=$work/bin:$PATH bash -euo pipefail "$work/guide.sh") >"$work/guide.log" 2>&1 ||
  status=$?
cat "$work/guide.log"
if [ "$status" -ne 0 ]; then
  n=$(grep '^=== ' "$work/guide.log" | tail -1)
  echo "check_doc_examples: this command of docs/external-modules.md fails (exit status $status):" >&2
  sed -n "/^$n\$/,/^=== /p" "$work/blocks" | grep -v '^=== ' | sed 's/^/    /' >&2
  exit 1
fi
if grep '^twpack: ' "$work/guide.log" >&2; then
  echo "check_doc_examples: twpack warns of a project of the guide's examples" >&2
  exit 1
fi
# What twhost measured of the render into <file> (the line after the one that names the file).
measured() {  # <file>
  sed -n "/ to $1: /{n;p;q}" "$work/guide.log"
}
expect() {  # <file> <channels> <regex of the measurement> <what the guide says>
  local rendered measure
  rendered=$(grep -m1 " to $1: " "$work/guide.log" || true)
  measure=$(measured "$1")
  if ! grep -qE " to $1: $2 channels?," <<<"$rendered" || ! grep -qE "$3" <<<"$measure"; then
    echo "check_doc_examples: $4, but twhost said of $1:" >&2
    echo "    $rendered" >&2
    echo "    $measure" >&2
    exit 1
  fi
}
# The effect plays the left channel (440 Hz, -9.0 dBFS) at the gain of 0.8: -11.0 dBFS.
expect out.wav 1 'rms -1(0\.9|1\.[01]) dBFS.*pitch 440\.[0-9]' \
  "the effect of the guide plays in.wav's left channel at a gain of 0.8 (-11.0 dBFS, 440 Hz)"
# out.wav holds 32-bit float samples (format 3) and lasts in.wav's 1.5 s and the tail of a second.
rendered=$(grep -m1 " to out.wav: " "$work/guide.log" || true)
format=$(od -An -tu2 -j20 -N2 "$mine/out.wav" | tr -d ' ')
bits=$(od -An -tu2 -j34 -N2 "$mine/out.wav" | tr -d ' ')
if [[ $rendered != "rendered 2.500 s "* ]] || [ "$format" != 3 ] || [ "$bits" != 32 ]; then
  echo "check_doc_examples: the effect of the guide renders 32-bit float samples for a second" \
    "longer than in.wav (1.5 s), but out.wav has format $format of $bits bits and twhost said:" >&2
  echo "    $rendered" >&2
  exit 1
fi
# What twpack prints of a project it packs without a word of the plug-in's.
grep -qx 'packed effect\.tw1 ([0-9]* bytes) into my-effect\.so' "$work/guide.log" || {
  echo "check_doc_examples: twpack does not say \"packed effect.tw1 (N bytes) into" \
    "my-effect.so\" as the guide says" >&2
  exit 1
}
# The oscillator's 440 Hz at half its level (-11 dBFS rms) through the gain of 0.5.
expect my.wav 1 'rms -1[67]\.[0-9] dBFS.*pitch 440\.[0-9]' \
  "the module example plays its 440 Hz tone at -17 dBFS"
expect hosted.wav 2 'pitch 440\.[0-9]' \
  "the hosted example sends both outputs of the demo plug-in to the host and plays note 69"

# Every C++ block of the guide stands in an example, line for line (indentation aside).
stripped() { sed 's/^[[:space:]]*//' "$@"; }
awk '/^```cpp$/ { n = ++k; next } /^```/ { n = 0; next } n { print n "\t" $0 }' "$guide" \
  >"$work/snippets"
cut -f1 "$work/snippets" | sort -un >"$work/snippet-numbers"
while read -r n; do
  snippet=$(awk -F'\t' -v n="$n" '$1 == n { sub(/^[^\t]*\t/, ""); print }' "$work/snippets" |
    stripped)
  found=""
  for example in "$examples"/*.cpp; do
    text=$(stripped "$example")
    if [[ $'\n'$text$'\n' == *$'\n'"$snippet"$'\n'* ]]; then found=$example; break; fi
  done
  if [ -z "$found" ]; then
    echo "check_doc_examples: this C++ block of the guide is in none of its examples:" >&2
    printf '%s\n' "$snippet" | sed 's/^/    /' >&2
    exit 1
  fi
done <"$work/snippet-numbers"
for program in example_gain.twm example_gain3.twm effect_patch module_patch hosted_patch; do
  [ -f "$mine/$program" ] || {
    echo "check_doc_examples: the guide's commands do not build $program" >&2
    exit 1
  }
done

writer=$(PKG_CONFIG_PATH=$build pkg-config --cflags --libs tonweaver-writer)
# The example at the top of the writer's header, as it stands there, in a program of its own;
# once more with a pin the module does not have, whose message must name the module.
header_example() {  # <sed script applied to the example> <program>
  {
    cat <<'EOT'
#include <cstdio>
#include "tools/project_writer/project_builder.h"
int main() {
  try {
EOT
    sed -n '/^\/\/   projectkit::ProjectBuilder b;/,/^\/\/   b\.write/s|^//  ||p' \
      "$root/tools/project_writer/project_builder.h" | sed "$1"
    cat <<'EOT'
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
EOT
  } >"$work/$2.cpp"
  # shellcheck disable=SC2086
  "$cxx" "$work/$2.cpp" -o "$work/$2" $writer
}
header_example '' header_example
header_example 's/vca, u"Signal"/vca, u"Input"/' header_example_wrong

# How a program that failed with exit status $1 ended.
ended() {
  if [ "$1" -gt 128 ]; then
    echo "was killed by signal SIG$(kill -l "$1") (exit status $1)"
  else
    echo "exited with status $1"
  fi
}
# Runs a command; when it fails, says which program (the first argument that is a path, not
# xvfb-run) was doing what and how it ended, and fails.
must() {  # <what it does> <command>...
  local status=0 program
  "${@:2}" || status=$?
  [ "$status" -eq 0 ] && return 0
  for program in "${@:2}"; do [[ $program == */* ]] && break; done
  echo "check_doc_examples: $(basename "$program") $(ended "$status") while $1" >&2
  exit 1
}

play() {  # <name> [<what it hosts>]: pack <name>.tw1 and render a note through it; prints
  # twhost's measurement
  local hosting=${2:+, which hosts $2}
  # The packer says what the plug-in would say of the project: of these, nothing.
  local said status=0
  said=$("$build/tools/twpack" "$build/tonweaver-bare.so" "$work/$1.tw1" -o "$work/$1.so" \
    2>&1 >/dev/null) || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$said" >&2
    echo "check_doc_examples: twpack $(ended "$status") while packing the $1 example$hosting" >&2
    exit 1
  fi
  if [ -n "$said" ]; then
    echo "$said" >&2
    echo "check_doc_examples: twpack warns of the $1 example's project" >&2
    exit 1
  fi
  must "playing the $1 example$hosting" "$build/tools/twhost" "$work/$1.so" \
    --render "$work/$1.wav" --notes 0:69:100:1 --duration 1 --measure 0.2:0.8 --no-progress
}

(cd "$work" && ./header_example)  # writes demo.tw1 in the current folder
out=$(play demo)
echo "$out"
grep -qE 'pitch 440\.[0-9]' <<<"$out" || {
  echo "check_doc_examples: the project builder's example does not play the oscillator" >&2
  exit 1
}
if (cd "$work" && ./header_example_wrong) 2>"$work/wrong.err"; then
  echo "check_doc_examples: the builder took a pin the VCA does not have" >&2
  exit 1
fi
grep -qx 'module VCA has no pin Input' "$work/wrong.err" || {
  echo "check_doc_examples: the builder's message does not name the VCA: $(cat "$work/wrong.err")" >&2
  exit 1
}

# What twhost reads of a plug-in: its outputs, and with an X display its editor's size ("W x H").
# <plug-in> <what it hosts>
outputs_of() {
  local info
  info=$(must "reading what $2 tells a host" "$build/tools/twhost" "$1" --info) || exit 1
  sed -n 's/^outputs: //p' <<<"$info"
}
editor_of() {
  local info
  info=$(must "reading what $2 tells a host with an X display" xvfb-run -a \
    -s "-screen 0 1280x1024x24 -nolisten tcp" "$build/tools/twhost" "$1" --info) || exit 1
  sed -n 's/^editor: \([0-9]* x [0-9]*\).*/\1/p' <<<"$info"
}
n=0
for hosted in "$@"; do
  n=$((n + 1))
  package=""
  if [[ $hosted == *:* ]]; then
    package=${hosted%%:*}
    hosted=$(dpkg -L "$package" 2>/dev/null | grep -m1 "/${hosted#*:}\$" || true)
    if [ -z "$hosted" ] || [ ! -f "$hosted" ]; then
      echo "check_doc_examples: skipped the hosted example with the package $package: it is not" \
        "installed (scripts/deps.sh installs it)"
      continue
    fi
  fi
  (
    # Plug-ins we did not write may leak at exit: the leak checker of a sanitizer build is off.
    [ -z "$package" ] || export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
    echo "check_doc_examples: hosting $hosted"
    must "writing the hosted example with $hosted" "$mine/hosted_patch" "$hosted" \
      "$work/hosted$n.tw1"
    out=$(play "hosted$n" "$hosted")
    echo "$out"
    channels=$(outputs_of "$hosted" "$hosted")
    grep -qE "hosted$n\.wav: $channels channels?," <<<"$out" || {
      echo "check_doc_examples: the hosted example does not send the $channels outputs of" \
        "$hosted to the host" >&2
      exit 1
    }
    # A plug-in given by its path plays note 69 in tune; one of a package plays something.
    sounds='pitch 440\.[0-9]'
    [ -z "$package" ] || sounds='rms -[1-3]?[0-9]\.[0-9] dBFS'
    grep -qE "$sounds" <<<"$out" || {
      echo "check_doc_examples: the hosted plug-in of the example does not play note 69" >&2
      exit 1
    }
    if ! command -v xvfb-run >/dev/null; then
      echo "check_doc_examples: xvfb-run is not installed (package xvfb): the editor's place" \
        "on the panel is not checked"
      exit 0
    fi
    own=$(editor_of "$hosted" "$hosted")
    [ -n "$own" ] || exit 0  # no editor: the panel shows the table of its parameters
    # With a display the example asks the editor's size and makes the panel hold it.
    must "writing the hosted example with $hosted and an X display" xvfb-run -a \
      "$mine/hosted_patch" "$hosted" "$work/hosted$n.tw1"
    play "hosted$n" "$hosted" >/dev/null
    panel=$(editor_of "$work/hosted$n.so" "the packed plug-in that hosts $hosted")
    echo "check_doc_examples: the hosted editor is $own, the packed plug-in's $panel"
    if [ "${panel% x *}" -lt "${own% x *}" ] || [ "${panel#* x }" -lt "${own#* x }" ]; then
      echo "check_doc_examples: the panel of $panel cuts the hosted editor of $own" >&2
      exit 1
    fi
  )
done

# A library named without a slash is the file in the current folder: given by its path, each
# writer writes the project the guide's commands wrote. One that is missing or no library fails
# with a message naming the file and the loader's reason.
same() {  # <full.tw1> <bare.tw1> <what>
  cmp -s "$1" "$2" || { echo "check_doc_examples: $3 by its bare file name differs" >&2; exit 1; }
}
"$mine/module_patch" "$mine/example_gain.twm" "$work/module-full.tw1"
same "$work/module-full.tw1" "$mine/module.tw1" "the module example's library"
"$mine/effect_patch" "$mine/example_gain3.twm" "$work/effect-full.tw1"
same "$work/effect-full.tw1" "$mine/effect.tw1" "the effect example's library"
# The first plug-in to host, given by its path; without a display, so that both runs place the
# editor alike.
hosted=$1
env -u DISPLAY "$mine/hosted_patch" "$hosted" "$work/hosted-full.tw1"
(cd "$(dirname "$hosted")" && env -u DISPLAY "$mine/hosted_patch" "$(basename "$hosted")" \
  "$work/hosted-bare.tw1")
same "$work/hosted-full.tw1" "$work/hosted-bare.tw1" "the hosted example's plug-in"
echo "this is no library" >"$work/text.twm"
cp "$work/text.twm" "$work/text.so"
# A shared library that is no module library: it exports none of their entries.
echo "int tw_nothing;" >"$work/none.cpp"
"$cxx" -shared -fPIC "$work/none.cpp" -o "$work/none.twm"
fails() {  # <expected message> <writer> <library>: the writer, run in $work, fails with it
  local said
  if said=$(cd "$work" && "$mine/$2" "$3" none.tw1 2>&1); then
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
fails "module_patch: none.twm: not a module library (it exports none of MP_GetFactory, makeModule \
and main)" module_patch none.twm
fails "hosted_patch: cannot read missing.so: missing.so: file not found (No such file or \
directory)" hosted_patch missing.so
fails "hosted_patch: cannot load the plug-in text.so: ./text.so: file too short" \
  hosted_patch text.so
echo "check_doc_examples: the guide's commands and examples build, write their projects and play"
