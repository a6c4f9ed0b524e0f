#!/usr/bin/env bash
# The stress host (tests/vst/stress, `tw_stress --help`) against a release build of the plug-in,
# for longer than ./test.sh runs it under the sanitizers: every scenario for the given time, the
# wrap scenario with all its change counts, and the audio thread's calls also judged by how long
# they take (on a quiet machine: the tests judge no time). Builds build/stress (configured once,
# as ./build.sh configures build/release, but with the tests) and runs it; the last lines sum up
# what failed. Usage:
#   scripts/stress.sh [seconds a scenario (default 60)] [tw_stress options...]
# Options given after the time go to tw_stress and come after these (a later one wins):
# --scenario, --seed, --checks, --skip-checks and the rest.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
if [ $# -gt 0 ] && [[ $1 != -* ]]; then
  seconds=$1
  shift
fi
build=build/stress
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_BENCH=OFF >/dev/null
fi
if ! out=$(cmake --build "$build" --target tw_stress 2>&1); then
  echo "$out" >&2
  exit 1
fi
# Whether the audio thread blocks in a call is judged on a machine of any load; the time limit
# adds the waits that do not block (a spin on a value another thread holds): a call of the audio
# thread that is not a block and takes over 2 ms waited for something, as a lock-free call takes
# microseconds, unless a busy machine preempted it (run it on a quiet machine). The wrap
# scenario's counts: past half the version's range (by 2^20, more than the audio side's reports
# carry the GUI side forward), the whole range, and the range and a half and 2^20.
exec "$build/tests/tw_stress" --seconds "$seconds" --max-audio-wait-ms 2 \
  --wrap-changes 9437184,16777216,26214400 "$@"
