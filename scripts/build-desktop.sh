#!/usr/bin/env bash
# Builds the desktop application into build/desktop/quarnix-desktop.
#
# First the desktop page, into build/desktop-web: the viewer's page with the desktop
# shell front (desktop/src) as its entry, the samples, and the engine module from
# build/wasm. Then the native host, which compresses that folder into the executable.
# Without the viewer's packages (viewer/node_modules) and with no way to install them,
# the host packages its own placeholder page instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
viewer="$root/viewer"
page="$root/build/desktop-web"

build_page() {
  if [[ ! -f "$viewer/node_modules/.package-lock.json" ||
        "$viewer/package-lock.json" -nt "$viewer/node_modules/.package-lock.json" ]]; then
    (cd "$viewer" && npm ci --no-audit --no-fund)
  fi
  # The desktop page's sources resolve the viewer's packages through this link.
  ln -sfn ../viewer/node_modules "$root/desktop/node_modules"
  cd "$root/desktop"
  npx tsc --noEmit -p .
  npx vite build --config vite.config.mts --logLevel warn
  local glue="$root/build/wasm/ifc_mesh_wasm.js" module="$root/build/wasm/ifc_mesh_wasm_bg.wasm"
  if [[ -f "$glue" && -f "$module" ]]; then
    cp "$glue" "$module" "$page/"
  else
    echo "build-desktop: no engine module in build/wasm yet; the page will report wasm_init" >&2
  fi
}

(build_page)
cmake -S "$root/desktop" -B "$root/build/desktop" -DCMAKE_BUILD_TYPE=Release \
  -DQUARNIX_ASSET_DIR=auto >/dev/null
cmake --build "$root/build/desktop" -j2 "$@"
echo "built $root/build/desktop/quarnix-desktop"
