#!/usr/bin/env bash
# Writes vst/opening_order.ld: the functions that opening the plug-in runs (dlopen with the static
# initialisers, the entry, effOpen) gathered at the start of one output section before .text,
# followed by those that only closing runs (effClose, dlclose). Spread over the 3.6 MB of code
# they cost a read fault each few pages; together, one fault each 16 pages (the kernel maps the
# cached pages around a fault).
# Run it on a release build after changes that move much of the opening's code, then rebuild
# and compare faults_dlopen/faults_entry of the LoadFresh benchmark. A function missing from the
# list only lies where it did before: the list can be stale, never wrong.
# Needs valgrind and python3.
# Usage: scripts/opening_order.sh [release build folder, default build/rel]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/rel}
# Profiled as linked without the list (valgrind names only the functions that lie in .text);
# only the plug-in library is linked again.
cmake -S . -B "$build" -DTW_OPENING_ORDER=OFF > /dev/null
cmake --build "$build" --target tonweaver tw_load_probe
out=$(mktemp)
trap 'rm -f "$out" "$out".*' EXIT
profile() {  # profile <output> [callgrind options]
  local file=$1
  shift
  valgrind --tool=callgrind --callgrind-out-file="$file" --demangle=no --dump-instr=no "$@" \
    "$build"/bench/tw_load_probe "$build"/tonweaver.so > /dev/null 2>&1
}
# The opening alone: the static initialisers (run by the loader's _dl_init), the entry, and the
# dispatcher's calls (effClose, which deletes the plug-in, does not reach TwVst::dispatch).
profile "$out.opening" --toggle-collect=_dl_init --toggle-collect=VSTPluginMain \
  --toggle-collect=_ZN5TwVst8dispatchEiilPvf
# The whole run, closing included.
profile "$out.all"
nm -n --defined-only "$build"/tonweaver.so > "$out.symbols"
python3 - "$out.symbols" _ZN3vst10PluginBase14dispatcherProcEPNS_7AEffectEiilPvf \
  "$out.opening" "$out.all" > "$out.ld" <<'PY'
import bisect, re, sys
# The library's function symbols by address: callgrind names a function by its address when it
# cannot tell the symbol.
starts, symbols = [], []
for line in open(sys.argv[1]):
    fields = line.split()
    if len(fields) == 3 and fields[1] in "tTwWi":
        starts.append(int(fields[0], 16))
        symbols.append(fields[2])
def by_address(name):
    if not name.startswith("0x"):
        return name
    at = bisect.bisect_right(starts, int(name, 16)) - 1
    return symbols[at] if at >= 0 else name

def executed(path):
    """Functions of the plug-in library with instructions counted, in callgrind's order."""
    objects, functions, order, seen = {}, {}, [], set()
    current_object = current = None
    after_calls = False
    for line in open(path):
        m = re.match(r"^(c?)(ob|fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if m:
            called, kind, ident, name = m.groups()
            table = objects if kind == "ob" else functions
            if name:
                table[ident] = name
            if not called:
                if kind == "ob":
                    current_object = table[ident]
                else:
                    current = (current_object, table[ident])
            continue
        if line.startswith("calls="):
            after_calls = True
            continue
        if line[:1].isdigit() or line[:1] in "+-":
            if after_calls:  # the cost of a call, not of the function's own instructions
                after_calls = False
                continue
            if current and current not in seen and current[0].endswith("/tonweaver.so"):
                seen.add(current)
                order.append(current[1])
    return order

# The dispatcher's own entry (not followed: it also runs effClose) goes with the opening.
names = []
for name in executed(sys.argv[3]) + [sys.argv[2]] + executed(sys.argv[4]):
    name = by_address(re.sub(r"'\d+$", "", name))  # without callgrind's mark of a recursion
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.$]*", name):
        continue
    # A complete-object constructor or destructor is an alias of the base-object one, whose
    # section it shares; the thunk of an inline function lies in that function's section.
    variants = [name, re.sub(r"([CD])1E", r"\g<1>2E", name)]
    variants.append(re.sub(r"^_ZT(?:h|v)n?\d+_(?:n\d+_)?", "_Z", variants[-1]))
    for variant in variants:
        if variant not in names:
            names.append(variant)
print("/* Written by scripts/opening_order.sh: the code that opening the plug-in runs, together,")
print("   then what closing it runs. */")
print("SECTIONS\n{\n  .text.opening :\n  {")
print("    *(.text.startup .text.startup.*)")
print("    *crtbegin*.o(.text)")
for name in names:
    print(f"    *(.text.{name})")
print("  }\n}\nINSERT BEFORE .text;")
PY
cp "$out.ld" vst/opening_order.ld
cmake -S . -B "$build" -DTW_OPENING_ORDER=ON > /dev/null
cmake --build "$build" --target tonweaver
echo "vst/opening_order.ld: $(grep -c '^    \*(.text\.[^s]' vst/opening_order.ld) functions"
