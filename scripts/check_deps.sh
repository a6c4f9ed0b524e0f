#!/usr/bin/env bash
# Checks that scripts/deps.sh installs by name every Debian package the build and the tests need,
# so that a fresh machine gets them all: a package that comes only as another's recommendation
# (deps.sh installs without recommendations) is missing there, even where this machine has it.
#   scripts/check_deps.sh [--deps <script>] [--build <build folder>]...
# What deps.sh's names bring is worked out on an empty package database: apt-get simulates
# installing them with their dependencies and nothing else. Every file the build needs must
# belong to one of those packages, or to one that every Debian system has (essential or
# required). The files needed are those below (programs, the sanitizer and fuzzer runtimes,
# headers, data) and, for each --build folder, every system header the build read (ninja's
# dependency log) and every system library its link lines name.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps=$root/scripts/deps.sh
builds=()
while [ $# -gt 0 ]; do
  case $1 in
    --deps) deps=$2; shift 2 ;;
    --build) builds+=("$2"); shift 2 ;;
    -h | --help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "check_deps: unknown argument $1" >&2; exit 2 ;;
  esac
done

# What the build needs, by kind: prog (a program on the PATH), clang-rt (a runtime library of
# clang), header (under the system include folders), file (a path).
needed=(
  "prog cmake" "prog ninja" "prog git" "prog clang" "prog clang++" "prog g++" "prog ccache"
  "prog pkg-config" "prog clang-format" "prog sox" "prog script" "prog llvm-symbolizer"
  "clang-rt asan" "clang-rt asan_cxx" "clang-rt ubsan_standalone" "clang-rt ubsan_standalone_cxx"
  "clang-rt tsan" "clang-rt tsan_cxx" "clang-rt fuzzer" "clang-rt fuzzer_no_main"
  "header gtest/gtest.h" "header gmock/gmock.h" "header benchmark/benchmark.h" "header png.h"
  "header zlib.h" "header cairo/cairo.h" "header X11/Xlib.h" "header X11/extensions/XTest.h"
  "header fontconfig/fontconfig.h"
  "file /usr/share/i18n/locales/de_DE" "file /usr/share/sounds/alsa/Front_Center.wav"
  "file /usr/bin/python3" "prog midicsv"
  "file /usr/share/games/openttd/baseset/openmsx/busy_schedule.mid"
)

problems=()
files=()     # needed files found on this machine
reasons=()   # what each is for
for item in "${needed[@]}"; do
  kind=${item%% *}
  name=${item#* }
  path=""
  case $kind in
    prog) path=$(command -v "$name" || true) ;;
    clang-rt)
      dir=$(clang -print-resource-dir 2>/dev/null || true)
      [ -n "$dir" ] && path=$dir/lib/linux/libclang_rt.$name-$(uname -m).a
      ;;
    header)
      for d in /usr/include /usr/include/"$(gcc -dumpmachine 2>/dev/null || echo none)"; do
        [ -e "$d/$name" ] && { path=$d/$name; break; }
      done
      ;;
    file) path=$name ;;
  esac
  if [ -z "$path" ] || [ ! -e "$path" ]; then
    problems+=("$kind $name: not on this machine (install its package from scripts/deps.sh)")
  else
    files+=("$path")
    reasons+=("$kind $name")
  fi
done

for build in "${builds[@]}"; do
  [ -f "$build/build.ninja" ] || { echo "check_deps: $build is no ninja build folder" >&2; exit 2; }
  while IFS= read -r path; do
    files+=("$path")
    reasons+=("read by the build in $build")
  done < <({
    ninja -C "$build" -t deps | awk '/^    \//{print $1}'
    ninja -C "$build" -t commands | tr ' ' '\n' | grep -E '^/usr/.*\.(a|so)(\.[0-9]+)*$' || true
  } | grep '^/usr/' | sort -u)
done

# The package that owns each file, asked of dpkg in one go; a file that is nobody's is looked up
# again through its symbolic links.
declare -A owner=()
owners() {
  local line path
  while IFS= read -r line; do
    [[ $line == diversion* ]] && continue
    path=${line##*: }
    [ -z "${owner[$path]:-}" ] && owner[$path]=${line%%[:,]*}
  done < <(dpkg-query -S "$@" 2>/dev/null || true)
}
owners "${files[@]}"
declare -A real=()
for path in "${files[@]}"; do
  [ -n "${owner[$path]:-}" ] && continue
  real[$path]=$(readlink -f "$path")
done
[ ${#real[@]} -gt 0 ] && owners "${real[@]}"
for path in "${!real[@]}"; do owner[$path]=${owner[${real[$path]}]:-}; done

# What deps.sh's names bring on an empty package database.
mapfile -t names < <(bash "$deps" --list)
[ ${#names[@]} -gt 0 ] || { echo "check_deps: $deps lists no packages" >&2; exit 2; }
if ! apt-cache show "${names[0]}" >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
fi
empty=$(mktemp)
trap 'rm -f "$empty"' EXIT
if ! simulated=$(apt-get -s -o Dir::State::status="$empty" -o APT::Install-Recommends=false \
    install "${names[@]}" 2>&1); then
  echo "check_deps: apt-get cannot install the packages of $deps on an empty system:" >&2
  echo "$simulated" >&2
  exit 1
fi
declare -A brought=()
while read -r package; do brought[$package]=1; done < <(awk '/^Inst /{print $2}' <<<"$simulated")
while read -r package; do brought[$package]=1; done < <(dpkg-query -W \
  -f='${Package} ${Essential} ${Priority}\n' | awk '$2 == "yes" || $3 == "required" {print $1}')

declare -A lacking=() count=()
for i in "${!files[@]}"; do
  package=${owner[${files[$i]}]:-}
  if [ -z "$package" ]; then
    problems+=("${reasons[$i]}: ${files[$i]} belongs to no Debian package")
  elif [ -z "${brought[$package]:-}" ]; then
    count[$package]=$((${count[$package]:-0} + 1))
    [ "${count[$package]}" -le 3 ] &&
      lacking[$package]+="${lacking[$package]:+; }${reasons[$i]}: ${files[$i]}"
  fi
done
for package in "${!lacking[@]}"; do
  more=""
  [ "${count[$package]}" -gt 3 ] && more="; $((count[$package] - 3)) more"
  problems+=("$package is needed but $(basename "$deps") does not bring it (${lacking[$package]}$more)")
done

if [ ${#problems[@]} -gt 0 ]; then
  printf 'check_deps: %s\n' "${problems[@]}" >&2
  echo "check_deps: name the package in scripts/deps.sh" >&2
  exit 1
fi
echo "check_deps: the ${#names[@]} packages of $(basename "$deps") bring all ${#files[@]} files the build needs"
