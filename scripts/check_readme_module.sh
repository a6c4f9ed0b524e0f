#!/usr/bin/env bash
# Shows that a new audio module type is its two files and its test, and nothing else: takes the
# example module of "Writing a module" in engine/README.md as the text stands, puts it under a
# new name and id into modules/signal/ of a scratch copy of the sources, and the example's test
# (the _test.cpp beside the example's header) into tests/modules/signal/; builds the engine's,
# the core's and modules/signal's tests there and runs the module's own test in its folder's
# program and every test that walks the registered types with the new one among them: the module
# sweep on the new type, the sweep's list, the voice copies of every type, and the module
# registry's and built-in catalogue's tests. Usage:
#   scripts/check_readme_module.sh [--keep] [-- <cmake configure arguments>]
# The scratch copy is build/readme-module/ (removed afterwards unless --keep); its build folder
# sits as deep as build/<name>, so with CCACHE_BASEDIR at the repository's root the compiler
# cache serves what the main build compiled.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
keep=0
cmake_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=1; shift ;;
    --) shift; cmake_args=("$@"); break ;;
    -h | --help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "check_readme_module: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ ${#cmake_args[@]} -gt 0 ] || cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)

readme=$root/engine/README.md
scratch=$root/build/readme-module
[ "$keep" -eq 1 ] || trap 'rm -rf "$scratch"' EXIT
rm -rf "$scratch"
mkdir -p "$scratch"

# The sources as they stand in the work tree (tracked, and new files not ignored).
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 -r sh -c 'for f; do [ -f "$f" ] && printf "%s\0" "$f"; done' sh |
  tar --null -T - -cf -) | tar -xf - -C "$scratch"

# The first C++ block of "Writing a module", split at its "// <file>.h" and "// <file>.cpp"
# lines.
block=$(awk '
  /^## / { inside = ($0 == "## Writing a module") }
  inside && /^```cpp$/ && !done { code = 1; next }
  code && /^```$/ { code = 0; done = 1 }
  code { print }
' "$readme")
[ -n "$block" ] || { echo "check_readme_module: no C++ block under \"Writing a module\" in $readme" >&2; exit 1; }
header=$(awk '/^\/\/ [a-z_0-9]+\.h$/ { name = $2; next } /^\/\/ [a-z_0-9]+\.cpp$/ { exit } name { print }' <<<"$block")
source=$(awk '/^\/\/ [a-z_0-9]+\.cpp$/ { on = 1; next } on { print }' <<<"$block")
header_name=$(grep -oE '^// [a-z_0-9]+\.h$' <<<"$block" | head -1 | cut -c4-)
old_include=$(grep -oE "#include \"([a-z_0-9]+/)*$header_name\"" <<<"$source" | head -1 |
  sed -E 's/#include "(.*)"/\1/')
old_class=$(grep -oE '^class [a-z_0-9]+' <<<"$header" | head -1 | cut -d' ' -f2)
old_id=$(grep -oE 'TW_REGISTER_AUDIO_MODULE\(u"[^"]+"' <<<"$source" | sed -E 's/.*u"(.*)"/\1/')
for what in header source old_include old_class old_id; do
  [ -n "${!what}" ] || { echo "check_readme_module: the README's example has no $what" >&2; exit 1; }
done

# A name and an id no other type has.
new_class=ug_readme_check
new_id="TW README Check"
rename() {
  sed -e "s#\"$old_include\"#\"modules/signal/$new_class.h\"#" -e "s/\b$old_class\b/$new_class/g" \
    -e "s/u\"$old_id\"/u\"$new_id\"/"
}
rename <<<"$header" > "$scratch/modules/signal/$new_class.h"
rename <<<"$source" > "$scratch/modules/signal/$new_class.cpp"
echo "check_readme_module: \"$old_id\" of engine/README.md as \"$new_id\" in modules/signal/"
# Its test, beside the module's other tests of that folder.
test_source=$root/${old_include%.h}_test.cpp
[ -f "$test_source" ] || {
  echo "check_readme_module: the README's example has no test ${test_source#"$root"/}" >&2
  exit 1
}
rename <"$test_source" > "$scratch/tests/modules/signal/${new_class}_test.cpp"
test_suites=$(grep -oE '^TEST(_F)?\([A-Za-z0-9_]+' "$test_source" | sed -E 's/.*\(//' | sort -u |
  sed 's/$/.*/' | paste -sd:)
test_count=$(grep -cE '^TEST(_F)?\(' "$test_source")
echo "check_readme_module: its test ${test_source#"$root"/} in tests/modules/signal/"

# Only the two files and the test were added: the build picks them up, the registry lists the
# type, the test runs in its folder's program, and the tests that walk every registered type take
# it in.
build=$scratch/build/test
cmake -S "$scratch" -B "$build" -G Ninja -DTW_BENCH=OFF "${cmake_args[@]}" >/dev/null
cmake --build "$build" --target tests_engine tests_core tests_modules_signal
# Runs a test program with a filter; fails unless every test it selects passes and it selects
# `expected` of them (empty: any number but none).
run_tests() {
  local program=$1 filter=$2 expected=$3 what=$4 out count
  out=$("$build/tests/$program" --gtest_filter="$filter" 2>&1) || {
    echo "$out"
    echo "check_readme_module: $what: failed with the README's module" >&2
    exit 1
  }
  count=$(grep -oE '^\[  PASSED  \] [0-9]+ tests?' <<<"$out" | grep -oE '[0-9]+' || true)
  if [ "${count:-0}" -eq 0 ] || { [ -n "$expected" ] && [ "$count" -ne "$expected" ]; }; then
    echo "$out"
    echo "check_readme_module: $what: ran ${count:-no} tests, not ${expected:-some}" >&2
    exit 1
  fi
  echo "check_readme_module: $what: passed ($count tests)"
}
run_tests tests_modules_signal "$test_suites" "$test_count" "the module's own test"
sweep="EveryRegisteredType/ModuleSweep.KeepsTheRules/${new_id//[^A-Za-z0-9]/_}"
# One run of the sweep, on the new type (none if the sweep did not find it).
run_tests tests_engine "$sweep" 1 "the module sweep on \"$new_id\""
run_tests tests_engine "ModuleSweepList.*:ModuleCopies.*" "" "the sweep's list and the voice copies"
run_tests tests_core "ModuleCatalogue.*:ModuleRegistry.*" "" "the registry's and the catalogue's tests"
echo "check_readme_module: the README's module builds from its two files and passes its own" \
  "test and every test that walks the registered types"
