#!/usr/bin/env bash
# Builds a fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for SECONDS (default 60):
#   fuzz/run.sh [SECONDS] [spf_reader_fuzz|engine_fuzz]
# The corpus grows in build/fuzz/corpus-TARGET and is kept between runs;
# findings land in build/fuzz/findings/. With FUZZ_KEEP_GOING=1 libFuzzer
# runs in fork mode and carries on past crashes, hangs and out-of-memory
# inputs (each is still saved), for long unattended runs. Extra arguments
# after the target go to libFuzzer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
target="${2:-spf_reader_fuzz}"
shift $(($# < 2 ? $# : 2))
cd "$root"
source fuzz/options.sh
fuzz_settings "$target"
fuzz/build.sh "$target"
corpus="build/fuzz/corpus-$target"
mkdir -p "$corpus" build/fuzz/findings
keep_going=()
[ "${FUZZ_KEEP_GOING:-0}" = 1 ] && keep_going=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
exec "build/fuzz/bin/$target" "$corpus" "${seeds[@]}" -dict=fuzz/ifc.dict \
  -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -report_slow_units=2 \
  -rss_limit_mb="${FUZZ_RSS_LIMIT_MB:-4096}" -artifact_prefix="build/fuzz/findings/$target-" \
  -print_final_stats=1 "${keep_going[@]}" "$@"
