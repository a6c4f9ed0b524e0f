#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (non-interactive); a no-op when present.
set -euo pipefail
pkgs=(cmake ninja-build clang g++ ccache pkg-config
      libgtest-dev libgmock-dev libbenchmark-dev
      libpng-dev zlib1g-dev libcairo2-dev libx11-dev libfontconfig-dev
      sox locales)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A locale with a decimal comma, for the tests that number text ignores the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8" >&2
fi
