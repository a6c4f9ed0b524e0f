#!/usr/bin/env bash
# Fails when a C/C++ source of the repository differs from what clang-format makes of it with
# the repository's .clang-format. Usage:
#   scripts/check_format.sh [--root <folder>]     (default: this repository)
# Under a git work tree the tracked files are checked, and the new ones git does not ignore (not
# yet added); elsewhere every C/C++ file below the root. Fix a file with: clang-format -i <file>
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
while [ $# -gt 0 ]; do
  case $1 in
    --root) root=$(cd "$2" && pwd); shift 2 ;;
    -h | --help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "check_format: unknown argument $1" >&2; exit 2 ;;
  esac
done
cd "$root"
command -v clang-format >/dev/null || { echo "check_format: clang-format is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
[ -f .clang-format ] || { echo "check_format: no .clang-format in $root" >&2; exit 1; }

patterns=('*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- "${patterns[@]}")
else
  mapfile -d '' files < <(find . -mindepth 1 -type d \( -name 'build*' -o -name '.*' \) -prune \
    -o -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
    -print0)
fi
existing=()
for f in "${files[@]}"; do [ -f "$f" ] && existing+=("$f"); done
[ ${#existing[@]} -gt 0 ] || { echo "check_format: no sources under $root" >&2; exit 1; }

log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\0' "${existing[@]}" |
    xargs -0 -n 40 -P "$(nproc)" clang-format --style=file --dry-run -Werror >"$log" 2>&1; then
  grep -E '^[^ ].*: error:' "$log" | sed -E 's/(:[0-9]+)*: error:.*//' | sort -u |
    sed 's/^/check_format: not formatted: /' >&2
  echo "check_format: run clang-format -i on the files above ($(clang-format --version | head -1))" >&2
  exit 1
fi
echo "check_format: ${#existing[@]} files are formatted"
