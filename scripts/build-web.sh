#!/usr/bin/env bash
# Builds the browser page into build/web: the page and its assets, the packaged sample
# models (the Vite build copies them) and the engine's WebAssembly module from
# build/wasm. Any static server of build/web then serves the whole viewer.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
viewer="$repo/viewer"
out="$repo/build/web"

cd "$viewer"
# Reinstall when node_modules is missing or older than the lock file.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund
fi
npx tsc --noEmit -p .
npx vite build --logLevel warn

wasm_glue="$repo/build/wasm/ifc_mesh_wasm.js"
wasm_module="$repo/build/wasm/ifc_mesh_wasm_bg.wasm"
if [[ -f "$wasm_glue" && -f "$wasm_module" ]]; then
  cp "$wasm_glue" "$wasm_module" "$out/"
else
  echo "build-web: no engine module in build/wasm yet; the page will report wasm_init" >&2
fi

echo "build-web: $out"
