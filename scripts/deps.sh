#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (non-interactive; as root, or through
# sudo); a no-op when they are there. Every package is installed by its name: nothing the build
# needs may come only as a package's recommendation (scripts/check_deps.sh checks that).
#   scripts/deps.sh          install what is missing
#   scripts/deps.sh --list   print the packages the build needs, one a line
#   scripts/deps.sh --peers  also install the peers that bench/peers/compare.py times (no test
#                            needs them)
set -euo pipefail
# One package a line, so that additions merge cleanly.
pkgs=(
  cmake
  ninja-build
  git
  clang
  libclang-rt-dev  # the sanitizer and fuzzer runtimes (clang only recommends them)
  llvm             # llvm-symbolizer: sanitizer reports with file and line (clang only recommends it)
  clang-format
  g++
  ccache
  pkg-config
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libpng-dev
  zlib1g-dev
  libcairo2-dev
  libx11-dev
  libxtst-dev  # XTest: real input in the X11 tests and twhost's clicks (never in the plug-in)
  libxfixes-dev  # XFixes: the X11 tests read the pointer shape the server shows (never in the plug-in)
  libfontconfig-dev
  sox
  alsa-utils  # its sounds are real WAV files that the wave player tests play
  python3     # its wave module reads back the files the wave writers write
  openttd-openmsx  # real Standard MIDI Files that the MIDI player tests play
  midicsv          # an independent reader of the MIDI files the tests play and record
  locales
  fonts-liberation2  # the test fonts: Liberation faces metric-compatible with the panel's
  fonts-dejavu-core
)
# Real Linux VST 2.x plug-ins that the host program's tests load; a test whose package cannot be
# installed is skipped and says so.
plugins=(
  dpf-plugins-vst
  amsynth
  gsettings-desktop-schemas  # amsynth's editor reads org.gnome.desktop.interface and aborts
                             # without it (amsynth does not depend on it)
  dragonfly-reverb-vst
)
# The private X server of the X11 tests; a test that cannot start it is skipped and says so.
xserver=(
  xvfb
  xauth  # xvfb-run needs it (xvfb only recommends it)
)
# Real SoundFont files that the SoundFont tests load; a test whose package cannot be installed is
# skipped and says so.
media=(
  timgm6mb-soundfont                 # TimGM6mb.sf2: a General MIDI SoundFont 2
  musescore-general-soundfont-small  # MuseScore_General_Lite.sf3: compressed samples
  fluid-soundfont-gm                 # FluidR3_GM.sf2: stereo samples linked to sample 0
  fluidsynth                         # renders FluidR3_GM.sf2 as the reference for ours
)
# Other sound engines that bench/peers/compare.py times on the same workload; installed only with
# --peers.
peers=(
  puredata-core
  supercollider-server
  csound
)
if [ "${1:-}" = --peers ]; then
  media+=("${peers[@]}")
fi
if [ "${1:-}" = --list ]; then
  printf '%s\n' "${pkgs[@]}"
  exit 0
fi
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
missing=()
for p in "${pkgs[@]}"; do installed "$p" || missing+=("$p"); done
missing_plugins=()
for p in "${plugins[@]}" "${media[@]}" "${xserver[@]}"; do installed "$p" || missing_plugins+=("$p"); done
localized() { locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; }
if [ $((${#missing[@]} + ${#missing_plugins[@]})) -eq 0 ] && localized; then
  exit 0
fi
# Installing needs root. sudo does not pass the environment on, so the non-interactive front end
# is given on its command line: a package that asks a question must not stop and wait.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1 && [ ${#missing[@]} -eq 0 ] && localized; then
    # What the build needs is there; only packages whose tests skip themselves are missing.
    echo "warning: without root or sudo, not installing ${missing_plugins[*]}; the tests that need them are skipped" >&2
    exit 0
  fi
  if ! command -v sudo >/dev/null 2>&1; then
    cat >&2 <<EOT
scripts/deps.sh: installing packages needs root, and this machine has no sudo.
Either run it once as root:
    su -c '$(cd "$(dirname "$0")" && pwd)/deps.sh'
or install sudo and join its group, as README.md's root step does (as root:
apt-get install sudo && usermod -aG sudo $(id -un); then log out and in again), and run the
command again.
EOT
    exit 1
  fi
  # sudo asks for the password on the terminal; without one (su -c, a CI runner, cron) it can
  # only fail, so say what to do before it tries.
  if ! sudo -n true 2>/dev/null && ! { : </dev/tty; } 2>/dev/null; then
    if [ ${#missing[@]} -eq 0 ] && localized; then
      echo "warning: sudo needs a password and there is no terminal to ask for it; not installing ${missing_plugins[*]}; the tests that need them are skipped" >&2
      exit 0
    fi
    cat >&2 <<EOT
scripts/deps.sh: the build needs what is not installed: ${missing[*]:-the de_DE.UTF-8 locale}
Installing them needs root: sudo would ask for your password, but there is no terminal to ask
on. Run scripts/deps.sh once from a terminal (it asks for the password), or as root:
    su -c '$(cd "$(dirname "$0")" && pwd)/deps.sh'
then run the command again.
EOT
    exit 1
  fi
  as_root=(sudo DEBIAN_FRONTEND=noninteractive)
fi
export DEBIAN_FRONTEND=noninteractive
if [ $((${#missing[@]} + ${#missing_plugins[@]})) -gt 0 ]; then
  "${as_root[@]}" apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
for p in "${missing_plugins[@]}"; do
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "$p" ||
    echo "warning: could not install $p; the tests that load its files are skipped" >&2
done
# A locale with a decimal comma, for the tests that number text ignores the process locale.
if ! localized; then
  "${as_root[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8" >&2
fi
