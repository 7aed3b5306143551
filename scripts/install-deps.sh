#!/usr/bin/env bash
# Installs what building and testing need on a Debian 12 machine, as root (or
# through sudo). Packages already present are left alone, so a second run
# costs a few seconds.
set -euo pipefail

packages=(
  cmake g++ make ccache pkg-config
  googletest libgtest-dev libbenchmark-dev nlohmann-json3-dev
  emscripten clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev brotli libxtst-dev
  chromium xvfb xauth
  # Japanese labels on a machine that has no other CJK font (the page names it).
  fonts-noto-cjk
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "install-deps: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
