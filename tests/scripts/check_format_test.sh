#!/usr/bin/env bash
# The format check on a small repository with the project's .clang-format: formatted sources
# pass; a misformatted file fails and is named, tracked or new (not yet added), but not one git
# ignores.
set -euo pipefail
source_root=$(cd "$(dirname "$0")/../.." && pwd)
check=$source_root/scripts/check_format.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp "$source_root/.clang-format" "$tree/"
mkdir -p "$tree/engine"
printf '%s\n' '#pragma once' '' 'int twice(int x);' > "$tree/engine/good.h"
printf '%s\n' '#include "engine/good.h"' '' 'int twice(int x) { return 2 * x; }' > "$tree/engine/good.cpp"
git -C "$tree" init -q
git -C "$tree" add .

out=$("$check" --root "$tree" 2>&1) || { echo "FAIL: formatted sources refused:"; echo "$out"; exit 1; }
echo "ok: $out"

# Ignored files (build output) are not the repository's.
echo 'build/' > "$tree/.gitignore"
mkdir -p "$tree/build"
printf '%s\n' 'int  ignored( int x ){return x;}' > "$tree/build/generated.cpp"
out=$("$check" --root "$tree" 2>&1) || { echo "FAIL: an ignored file refused:"; echo "$out"; exit 1; }

printf '%s\n' 'int  thrice( int x ){return 3*x;}' > "$tree/engine/bad.cpp"
for state in new added; do
  [ "$state" = new ] || git -C "$tree" add engine/bad.cpp
  if out=$("$check" --root "$tree" 2>&1); then echo "FAIL: a misformatted $state file passed"; exit 1; fi
  grep -qxF "check_format: not formatted: engine/bad.cpp" <<<"$out" ||
    { echo "FAIL: the misformatted $state file is not named:"; echo "$out"; exit 1; }
  ! grep -q "good\|ignored" <<<"$out" ||
    { echo "FAIL: a formatted or ignored file is named:"; echo "$out"; exit 1; }
  echo "ok ($state): $(head -1 <<<"$out")"
done
