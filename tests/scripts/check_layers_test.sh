#!/usr/bin/env bash
# The layer check on a small tree: a clean tree passes; each planted include from a layer above
# (or beside) fails and is named, found as the compiler finds it (a quoted include next to the
# including file first), and so do an include into a folder that is no layer and a source folder
# the map does not know; so do a module's include of the engine beside engine/module.h and an
# audio module's include of its document's class; and so does an include of the window layer
# (platform/ui: drawing, keys, windows) from below the panel layers.
set -euo pipefail
check=$(cd "$(dirname "$0")/../.." && pwd)/scripts/check_layers.sh
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

put() { mkdir -p "$tree/$(dirname "$1")"; printf '%s\n' "${@:2}" > "$tree/$1"; }
put platform/text.h '#pragma once'
put platform/ui/dc.h '#pragma once' '#include "platform/text.h"'
put platform/files.h '#pragma once' '#include "ui/dc.h"'
put gui/view.h '#pragma once' '#include "platform/ui/dc.h"' '#include "core/doc.h"'
put core/doc.h '#pragma once' '#include "platform/text.h"' '#include <vector>'
put engine/ug_base.h '#pragma once' '#include "core/doc.h"' '#include "voices.h"'
put engine/voices.h '#pragma once'
put engine/module.h '#pragma once' '#include "ug_base.h"'
put engine/modules/ug_adder.cpp '#include "engine/ug_base.h"' '#include "../ug_base.h"'
put engine/modules/ug_adder.h '#pragma once' '#include "ug_base.h"'
put patch/patch.h '#pragma once' '#include "engine/modules/ug_adder.h"'
put modules/tone/osc.cpp '#include "patch/patch.h"' '#include "engine/module.h"' '#include "engine/modules/ug_adder.h"'
put modules/tone/ctl_osc.cpp '#include "core/cug.h"' '#include "engine/module.h"'
put modules/midi_files/player.cpp '#include "modules/tone/osc.h"'
put modules/signal/switch.cpp '#include "modules/tone/osc.h"'
put vst/shell.cpp '#include "modules/signal/switch.h"' '#include "engine/ug_base.h"'
put tools/twhost/main.cpp '#include "vst/shell.h"' '#include "platform/vst/vst_abi.h"'
put tests/engine/ug_test.cpp '#include "tools/twhost/main.h"' '#include "tests/support/bench.h"'
put bench/engine_bench.cpp '#include "tests/support/bench.h"'
put scripts/helper.cpp '#include "vst/shell.h"'

failures=0
out=$("$check" --root "$tree" 2>&1) || { echo "FAIL: the clean tree is refused:"; echo "$out"; exit 1; }
echo "ok: clean tree passes ($out)"

# file | planted line | what the check must say
while IFS='|' read -r file line expect; do
  existed=0
  if [ -f "$tree/$file" ]; then existed=1; cp "$tree/$file" "$tree/$file.orig"; fi
  mkdir -p "$tree/$(dirname "$file")"
  printf '%s\n' "$line" >> "$tree/$file"
  if out=$("$check" --root "$tree" 2>&1); then
    echo "FAIL: planted '$line' in $file passed"; failures=$((failures + 1))
  elif ! grep -qF -- "$expect" <<<"$out"; then
    echo "FAIL: planted '$line' in $file: expected '$expect' in:"; echo "$out"
    failures=$((failures + 1))
  else
    echo "ok: $file: $(grep -F -- "$expect" <<<"$out")"
  fi
  if [ "$existed" -eq 1 ]; then mv "$tree/$file.orig" "$tree/$file"; else rm -f "$tree/$file"; fi
done <<'CASES'
engine/ug_base.h|#include "patch/patch.h"|engine/ug_base.h:4: includes patch/patch.h: layer patch is above engine
engine/voices.h|#include "engine/modules/ug_adder.h"|includes engine/modules/ug_adder.h: layer engine/modules is above engine
engine/voices.h|#include "modules/ug_adder.h"|includes modules/ug_adder.h: layer engine/modules is above engine
patch/patch.h|#include "modules/osc.h"|patch/patch.h:3: includes modules/osc.h: no layer of the map holds it
core/doc.h|#include "../tests/support/bench.h"|layer tests is above core
platform/text.h|#include <core/doc.h>|layer core is above platform
modules/signal/switch.cpp|#include "modules/midi_files/player.h"|layer modules/midi_files is beside modules/signal
modules/tone/osc.cpp|#include "modules/signal/switch.h"|layer modules/signal is above modules/tone
patch/patch.h|#include "vst/shell.h"|layer vst is above patch
vst/shell.cpp|#include "tools/project_writer/project_builder.h"|layer tools is above vst
gui/panel.cpp|#include "gui_modules/slider.h"|layer gui_modules is above gui
hosting/host.cpp|#include "vst/shell.h"|layer vst is above hosting
extras/thing.cpp|#include "core/doc.h"|extras/thing.cpp: its folder has no place in the layer map
modules/tone/osc.cpp|#include "engine/voices.h"|includes engine/voices.h: a module reaches the engine through engine/module.h
modules/signal/lists.h|#include "../../engine/ug_base.h"|includes ../../engine/ug_base.h: a module reaches the engine through engine/module.h
modules/tone/ug_osc.cpp|#include "core/cug.h"|includes core/cug.h: an audio module reaches its document through documentRole<>()
modules/tone/ug_osc.h|#include "ctl_osc.h"|includes ctl_osc.h: an audio module reaches its document through documentRole<>()
core/doc.h|#include "platform/ui/dc.h"|core/doc.h:4: includes platform/ui/dc.h: platform/ui is for gui and the layers after it
core/panel.cpp|#include "../platform/ui/keys.h"|core/panel.cpp:1: includes ../platform/ui/keys.h: platform/ui is for gui
modules/midi_files/player.cpp|#include <platform/ui/window.h>|includes platform/ui/window.h: platform/ui is for gui
patch/patch.h|#include "platform/ui/geometry.h"|includes platform/ui/geometry.h: platform/ui is for gui
CASES

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
