#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. Usage:
#   scripts/check_layers.sh [--root <folder>]     (default: this repository)
# Every C/C++ file under the root is checked, tracked or not (build folders and hidden folders
# are skipped); a source file in a folder the map does not name is an error too, so that a new
# folder gets its place in the map.
set -euo pipefail

# The layer map, lowest layer first. A folder's files may include their own folder's headers and
# those of the folders on earlier lines; folders on one line are siblings and may not include
# each other. A file belongs to the longest folder of the map that holds it, so engine/modules
# (concrete module types) sits above engine/ proper, which may not include it. A line ending in
# "*" may include anything.
read -r -d '' LAYERS <<'EOF' || true
platform
core
engine
engine/modules
patch
modules/tone
modules/signal modules/midi_files
gui
gui_modules
hosting
vst
tools
tests bench *
EOF

# Module types reach the engine through engine/module.h, which gathers what a module may use
# (and a module's wide lane file, built for AVX2, through engine/lanes_avx2.h), and through the
# family bases of engine/modules/ (it names them); an audio module (a ug_ file)
# reaches its document only through the roles documentRole<>() finds, never by the document's
# class (core/cug.h, the ctl_ and cosc_ document modules). Exceptions, one a line, "file
# included-header" and why: none.
read -r -d '' MODULE_EXCEPTIONS <<'EOF' || true
EOF

# Headers kept to the upper layers, one a line: "folder lowest-layer": a file includes the
# folder's headers only from that layer or one after it in the map (or from the folder's own
# layer). Drawing and input (the window layer's device contexts, fonts, keys, windows) are the
# panel layers' business; a document object below them draws and takes input through the
# panel objects core/owner_drawn.h and core/panel_bridge.h hand it.
read -r -d '' KEPT_UP <<'EOF2' || true
platform/ui gui
EOF2

root=$(cd "$(dirname "$0")/.." && pwd)
while [ $# -gt 0 ]; do
  case $1 in
    --root) root=$(cd "$2" && pwd); shift 2 ;;
    -h | --help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "check_layers: unknown argument $1" >&2; exit 2 ;;
  esac
done

cd "$root"
mapfile -d '' files < <(find . -mindepth 1 -type d \( -name 'build*' -o -name '.*' \) -prune -o -type f \
  \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
  -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "check_layers: no sources under $root" >&2; exit 2; }

awk -v layers="$LAYERS" -v exceptions="$MODULE_EXCEPTIONS" -v kept="$KEPT_UP" '
  BEGIN {
    n = split(layers, lines, "\n")
    for (i = 1; i <= n; ++i) {
      count = split(lines[i], words, " ")
      for (j = 1; j <= count; ++j) {
        if (words[j] == "*") { any[i] = 1; continue }
        rank[words[j]] = i
        top[substr(words[j], 1, index(words[j] "/", "/") - 1)] = 1
      }
    }
    count = split(exceptions, lines, "\n")
    for (i = 1; i <= count; ++i) if (split(lines[i], words, " ") >= 2) allowed[words[1] " " words[2]] = 1
    count = split(kept, lines, "\n")
    for (i = 1; i <= count; ++i) if (split(lines[i], words, " ") >= 2) keptFrom[words[1]] = words[2]
    bad = 0
  }
  # The folder of the map that holds a path ("" when none does): its longest match.
  function layer_of(path,    best, folder) {
    best = ""
    for (folder in rank)
      if (index(path, folder "/") == 1 && length(folder) > length(best)) best = folder
    return best
  }
  # Removes "." and ".." steps.
  function normal(path,    parts, out, k, m, count) {
    count = split(path, parts, "/")
    m = 0
    for (k = 1; k <= count; ++k) {
      if (parts[k] == "." || parts[k] == "") continue
      if (parts[k] == "..") { if (m > 0) --m; else return ""; continue }
      out[++m] = parts[k]
    }
    path = ""
    for (k = 1; k <= m; ++k) path = path (k > 1 ? "/" : "") out[k]
    return path
  }
  FNR == 1 {
    file = substr(FILENAME, 3)
    dir = file; sub(/\/[^\/]*$/, "", dir); if (dir == file) dir = ""
    own = layer_of(file)
    if (own == "") {
      if (dir != "" && !(dir ~ /^(cmake|docs|scripts)(\/|$)/)) {
        printf "%s: its folder has no place in the layer map (scripts/check_layers.sh)\n", file
        bad = 1
      }
    }
  }
  # True when the file exists (getline answers -1 for a file it cannot open).
  function exists(path,    r, l) {
    r = (getline l < path)
    if (r >= 0) close(path)
    return r >= 0
  }
  own != "" && /^[ \t]*#[ \t]*include[ \t]*["<]/ {
    line = $0
    quoted = line ~ /^[ \t]*#[ \t]*include[ \t]*"/
    sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", line)
    sub(/[">].*$/, "", line)
    first = substr(line, 1, index(line "/", "/") - 1)
    # As the compiler looks: a quoted include first in the folder of the including file, then from
    # the root; a name whose first folder is no top folder of the map is a system header, or
    # a relative path.
    relative = dir == "" ? line : dir "/" line
    if (quoted && relative != line && exists(relative)) target = normal(relative)
    else target = (first in top) ? normal(line) : normal(relative)
    if (target == "") next
    other = layer_of(target)
    if (other == "" && (first in top)) {
      printf "%s:%d: includes %s: no layer of the map holds it\n", file, FNR, line
      bad = 1
      next
    }
    if (index(file, "modules/") == 1 && !((file " " target) in allowed)) {
      if (other == "engine" && target != "engine/module.h" && target != "engine/lanes_avx2.h") {
        printf "%s:%d: includes %s: a module reaches the engine through engine/module.h\n",
               file, FNR, line
        bad = 1
        next
      }
      base = file; sub(/^.*\//, "", base)
      named = target; sub(/^.*\//, "", named)
      if (base ~ /^ug_/ && (target == "core/cug.h" || named ~ /^(ctl_|cosc_)/)) {
        printf "%s:%d: includes %s: an audio module reaches its document through documentRole<>()\n",
               file, FNR, line
        bad = 1
        next
      }
    }
    for (folder in keptFrom) {
      if (index(target, folder "/") != 1 || other == own || any[rank[own]]) continue
      if (rank[own] >= rank[keptFrom[folder]]) continue
      printf "%s:%d: includes %s: %s is for %s and the layers after it (a document object draws through core/owner_drawn.h)\n",
             file, FNR, line, folder, keptFrom[folder]
      bad = 1
      next
    }
    if (other == "" || other == own || any[rank[own]] || rank[other] < rank[own]) next
    printf "%s:%d: includes %s: layer %s is %s %s\n", file, FNR, line, other,
           rank[other] == rank[own] ? "beside" : "above", own
    bad = 1
  }
  END { exit bad }
' "${files[@]}" || {
  echo "check_layers: a file includes from a layer above its own (the map is in scripts/check_layers.sh)" >&2
  exit 1
}
echo "check_layers: ${#files[@]} files keep to the layer map"
