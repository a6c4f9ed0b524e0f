#!/usr/bin/env bash
# The set-up check: scripts/deps.sh as it is brings everything the build needs; with a needed
# package taken out of it the check fails and names the package a fresh machine would lack.
# Skipped (77) where there is no Debian package database.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
command -v apt-get >/dev/null && command -v dpkg-query >/dev/null ||
  { echo "no Debian package tools here"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

out=$("$root/scripts/check_deps.sh" 2>&1) || { echo "FAIL: deps.sh as it is:"; echo "$out"; exit 1; }
echo "ok: $out"

failures=0
# package taken out of deps.sh | what the check must name
while IFS='|' read -r package expect; do
  grep -qE "^ +$package( |\$)" "$root/scripts/deps.sh" || { echo "FAIL: $package is not in deps.sh"; failures=$((failures + 1)); continue; }
  sed -E "/^ +$package( |\$)/d" "$root/scripts/deps.sh" > "$work/deps.sh"
  if out=$("$root/scripts/check_deps.sh" --deps "$work/deps.sh" 2>&1); then
    echo "FAIL: without $package the check passed: $out"; failures=$((failures + 1))
  elif ! grep -qF "$expect" <<<"$out"; then
    echo "FAIL: without $package, expected '$expect' in:"; echo "$out"; failures=$((failures + 1))
  else
    echo "ok: without $package: $(grep -F "$expect" <<<"$out" | cut -c1-160)"
  fi
done <<'CASES'
libclang-rt-dev|check_deps: libclang-rt-14-dev is needed but deps.sh does not bring it (clang-rt asan:
clang-format|check_deps: clang-format is needed but deps.sh does not bring it (prog clang-format:
CASES
[ "$failures" -eq 0 ] || exit 1
