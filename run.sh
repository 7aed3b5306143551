#!/usr/bin/env bash
# Builds everything and starts the quarnix desktop application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$root"
scripts/install-deps.sh
scripts/build.sh
app="$root/build/desktop/quarnix-desktop"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: no display to open a window on."
  echo "  On a machine without a screen, run it under a virtual one:  xvfb-run -a ./run.sh"
  echo "  The engine works headless too:  build/native/bin/quarnix manifest fixtures/synthetic-tower-1024p-8s.ifc"
  exit 1
fi
exec "$app"
