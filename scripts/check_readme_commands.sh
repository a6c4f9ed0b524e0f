#!/usr/bin/env bash
# Runs the commands of README.md as a reader copies them: every indented command block, in the
# order of the text, each as one bash script, from a scratch folder laid out like a clone after
# ./build.sh (build/release is the given build folder, scripts/ the repository's) with a HOME of
# its own. A block that fails fails the check. Usage (ctest runs it as readme_commands):
#   scripts/check_readme_commands.sh <build folder>
# Left out, and named: the blocks of "## Commands", which set up a machine and a clone (CI runs
# ./test.sh from a fresh clone), and, without xvfb-run, the blocks that need an X display.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 1 ] || { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clone/build" "$work/home"
ln -s "$build" "$work/clone/build/release"
ln -s "$root/scripts" "$work/clone/scripts"
export HOME=$work/home
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME

# The blocks, each ended by a line "=== <section>" (indentation taken off; a block is a run of
# lines indented by four or more after a blank line).
awk '
  /^## / { section = substr($0, 4) }
  /^    / && (previous == "" || inblock) { sub(/^ +/, ""); print; inblock = 1; previous = $0; next }
  inblock { print "=== " section; inblock = 0 }
  { previous = $0 }
  END { if (inblock) print "=== " section }
' "$root/README.md" >"$work/blocks"

indent() { printf '%s' "$1" | sed 's/^/    /'; }
ran=0
block=""
while IFS= read -r line; do
  if [[ $line != "=== "* ]]; then
    block+=$line$'\n'
    continue
  fi
  section=${line#=== }
  if [ "$section" = Commands ]; then
    echo "check_readme_commands: left to CI and the user (sets up a machine or a clone):"
    indent "$block"
  elif [[ $block == *readme_picture* ]] && ! command -v xvfb-run >/dev/null; then
    echo "check_readme_commands: xvfb-run is not installed (package xvfb): not run:"
    indent "$block"
  else
    echo "\$ ${block%$'\n'}"
    if ! (cd "$work/clone" && bash -euo pipefail -c "$block"); then
      echo "check_readme_commands: this command of README.md ($section) fails:" >&2
      indent "$block" >&2
      exit 1
    fi
    ran=$((ran + 1))
  fi
  block=""
done <"$work/blocks"
[ "$ran" -gt 0 ] || { echo "check_readme_commands: no command found in README.md" >&2; exit 1; }
echo "check_readme_commands: $ran command blocks of README.md ran as written"
