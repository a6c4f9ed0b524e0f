#!/usr/bin/env bash
# Declaration mistakes the build refuses while compiling: the source (planted_declarations.cpp)
# must compile as it stands, and must fail for each "#if TW_PLANT == n" or "#elif TW_PLANT == n"
# of it when compiled with -DTW_PLANT=n, the compiler's report holding the message of the
# "// planted: <message>" line after it (the checks of the pin tables throw it while evaluating
# the table).
#   compile_refusals_test.sh <source> <C++ compiler> [compiler arguments...]
set -uo pipefail
source=$1
compiler=$2
shift 2
compile() { "$compiler" "$@" -fsyntax-only "$source" 2>&1; }

if ! out=$(compile "$@"); then
  echo "$out"
  echo "the sound declarations of $(basename "$source") do not compile"
  exit 1
fi
cases=$(awk '
  match($0, /^#(el)?if TW_PLANT == [0-9]+$/) { n = $NF; next }
  n != "" && sub(/^ *\/\/ planted: /, "") { print n "|" $0 }
  { n = "" }
' "$source")
[ -n "$cases" ] || { echo "no planted mistakes in $source"; exit 1; }
failed=0
while IFS='|' read -r n message; do
  if out=$(compile "$@" -DTW_PLANT="$n"); then
    echo "FAILED: compiles with mistake $n planted ($message)"
    failed=1
  elif ! grep -qF -- "$message" <<<"$out"; then
    echo "$out" | head -20
    echo "FAILED: mistake $n is refused without naming it ($message)"
    failed=1
  else
    echo "refused: $message"
  fi
done <<<"$cases"
exit "$failed"
