#!/usr/bin/env bash
# Builds the project. With no argument, everything in order:
#   native   the engine, the quarnix CLI, unit tests and benchmarks (build/native)
#   wasm     the engine as build/wasm/ifc_mesh_wasm.js + ifc_mesh_wasm_bg.wasm
#   web      the browser page with the module and samples (build/web)
#   desktop  the desktop application (build/desktop/quarnix-desktop)
# Name one or more of them to build only those.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
# emscripten's tools are Node scripts that need Debian's acorn.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
jobs="$(nproc)"

build_native() {
  cmake --preset native >/dev/null
  cmake --build build/native -j"$jobs"
}
build_wasm() {
  cmake --preset wasm >/dev/null
  cmake --build build/wasm-cmake -j"$jobs"
}
build_web() { scripts/build-web.sh; }
build_desktop() { scripts/build-desktop.sh; }

targets=("$@")
((${#targets[@]})) || targets=(native wasm web desktop)
for t in "${targets[@]}"; do
  case "$t" in
    native | wasm | web | desktop) echo "== build $t" && "build_$t" ;;
    *) echo "usage: scripts/build.sh [native|wasm|web|desktop]..." >&2 && exit 2 ;;
  esac
done
