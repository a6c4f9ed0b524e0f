#!/usr/bin/env bash
# Rewrites the golden pictures of the panel tests (tests/golden/) from the current build.
# Look at every changed picture before committing it (git diff --stat tests/golden; open them).
# Usage: scripts/update_goldens.sh [build folder, default build/dev] [gtest filter]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
filter=${2:-*Golden*}
cmake --build "$build" --target tests_gui
mkdir -p tests/golden/gui
TW_UPDATE_GOLDENS=1 "$build"/tests/tests_gui --gtest_filter="$filter"
git status --short tests/golden
