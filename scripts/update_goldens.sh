#!/usr/bin/env bash
# Rewrites the golden pictures of the panel tests (tests/golden/) from the current build.
# Look at every changed picture before committing it (git diff --stat tests/golden; open them).
# Usage: scripts/update_goldens.sh [build folder, default build/dev] [gtest filter]
#                                  [test program, default tests_gui]
#   e.g. scripts/update_goldens.sh build/dev 'Sdk3Panel*' tests_hosting
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
filter=${2:-*Golden*}
program=${3:-tests_gui}
cmake --build "$build" --target "$program"
mkdir -p tests/golden/gui tests/golden/hosting
TW_UPDATE_GOLDENS=1 "$build"/tests/"$program" --gtest_filter="$filter"
git status --short tests/golden
