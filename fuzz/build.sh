#!/usr/bin/env bash
# Builds the named libFuzzer targets (default: both) with clang 14 under the
# `fuzz` preset, and nothing else. Compiles go through ccache with paths taken
# relative to the checkout, so a fresh clone elsewhere on the same machine
# reuses the objects of an earlier build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
targets=("$@")
((${#targets[@]})) || targets=(spf_reader_fuzz engine_fuzz)
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
cmake --preset fuzz -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build/fuzz --target "${targets[@]}" -j"${FUZZ_BUILD_JOBS:-2}"
