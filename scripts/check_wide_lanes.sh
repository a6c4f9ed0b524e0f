#!/usr/bin/env bash
# Fails when an object built for AVX2 (a `*_avx2.cpp` file, engine/lanes_avx2.h) defines a
# function the rest of the library could call: its only outside functions are the wide lane
# routines, named "...Wide...", which the driver chooses only where the processor has AVX2. An
# inline function or template instance with outside linkage compiled there could be the copy the
# linker keeps for every caller, and crash a processor without AVX2. Usage:
#   scripts/check_wide_lanes.sh <build folder>
set -euo pipefail

build=${1:?usage: scripts/check_wide_lanes.sh <build folder>}
mapfile -t objects < <(find "$build" -name '*_avx2.cpp.o' | sort)
if [ ${#objects[@]} -eq 0 ]; then
  echo "check_wide_lanes: no *_avx2.cpp.o under $build (build it first)" >&2
  exit 1
fi
bad=0
for o in "${objects[@]}"; do
  # Defined functions with outside linkage: T (global), W (weak), i (indirect).
  while IFS= read -r line; do
    name=${line#* * }
    case $name in
      *Wide*) ;;
      *) echo "$o: shared function built for AVX2: $name"; bad=1 ;;
    esac
  done < <(nm -C --defined-only "$o" | grep -E '^[0-9a-f]+ [TWi] ' || true)
done
[ $bad -eq 0 ] && echo "check_wide_lanes: ${#objects[@]} objects, only wide lane routines shared"
exit $bad
