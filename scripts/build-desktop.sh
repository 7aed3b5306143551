#!/usr/bin/env bash
# Builds the desktop application into build/desktop/quarnix-desktop.
# The page packaged into it is build/web when the viewer page has been built
# (scripts/build-web.sh), else the host's own placeholder page.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$root/desktop" -B "$root/build/desktop" -DCMAKE_BUILD_TYPE=Release \
  -DQUARNIX_ASSET_DIR=auto >/dev/null
cmake --build "$root/build/desktop" -j2 "$@"
echo "built $root/build/desktop/quarnix-desktop"
