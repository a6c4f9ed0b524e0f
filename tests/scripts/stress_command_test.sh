#!/usr/bin/env bash
# The stress command of CONTRIBUTING.md ("Testing") as a developer copies it: each line there that
# starts with scripts/stress.sh runs, from a scratch folder laid out like a clone whose
# build/stress is the given build folder (the command builds what it runs there), with every
# scenario's time capped (TW_STRESS_MAX_SECONDS): a quick run of the long command, which must end
# with every check held. The calls of the audio thread are not judged by their time here
# (`--max-audio-wait-ms 0` after the command's options): the machine running the tests may be
# busy, and a preempted call takes a time slice of the scheduler; whether they block is judged
# all the same. Usage (ctest runs it as Scripts.StressCommandRunsAsWritten):
#   stress_command_test.sh <build folder>
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 1 ] || { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clone/build"
ln -s "$build" "$work/clone/build/stress"
ln -s "$root/scripts" "$work/clone/scripts"

commands=$(awk '/^## /{testing = ($0 == "## Testing"); next}
                testing && /^    scripts\/stress\.sh/' "$root/CONTRIBUTING.md" |
  sed -E 's/^ +//; s/ +#.*$//')
[ -n "$commands" ] || {
  echo "stress_command_test: no scripts/stress.sh command in CONTRIBUTING.md's Testing section" >&2
  exit 1
}
while IFS= read -r command; do
  echo "\$ $command"
  (cd "$work/clone" &&
    TW_STRESS_MAX_SECONDS=1 bash -euo pipefail -c "$command --max-audio-wait-ms 0")
done <<<"$commands"
