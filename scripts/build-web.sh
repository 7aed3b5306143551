#!/usr/bin/env bash
# Builds the browser page into build/web: the page and its assets, the engine's
# WebAssembly module (from build/wasm) and the packaged sample models. Any static
# server of build/web then serves the whole viewer.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
viewer="$repo/viewer"
out="$repo/build/web"
samples="$repo/../shared/samples"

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

shopt -s nullglob
for f in "$repo"/fixtures/*.ifc "$repo"/fixtures/README.md "$repo"/fixtures/NOTICE.md; do
  if [[ -f "$f" ]]; then cp "$f" "$out/"; fi
done
if [[ -d "$samples" ]]; then
  for f in "$samples"/*.ifc; do
    if [[ -f "$f" ]]; then cp "$f" "$out/"; fi
  done
fi
echo "build-web: $out"
