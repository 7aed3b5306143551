#!/usr/bin/env bash
# The test suite's fuzz stage: builds both fuzz targets (and nothing else)
# and runs each for a short while from a fresh corpus seeded with the shared
# sample files, where present. A crash, a sanitizer report, an input that
# runs past its time limit (a hang) or past the memory limit fails the
# stage; the input that did it is kept in build/fuzz/ci-findings/.
#   fuzz/ci.sh [SECONDS_READER] [SECONDS_ENGINE]   (default 20 and 40)
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source fuzz/options.sh

fuzz/build.sh spf_reader_fuzz engine_fuzz || exit 1

work="$(mktemp -d "${TMPDIR:-/tmp}/quarnix-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
findings="build/fuzz/ci-findings"
rm -rf "$findings"
mkdir -p "$findings"

failed=0
run_target() {
  local target="$1" seconds="$2"
  fuzz_settings "$target" || return 1
  mkdir -p "$work/corpus-$target"
  local log="$work/$target.log"
  # The outer limit only matters if libFuzzer itself stops answering; its
  # own -timeout catches a slow input.
  timeout -k 10 $((seconds + 180)) "build/fuzz/bin/$target" "$work/corpus-$target" "${seeds[@]}" \
    -dict=fuzz/ifc.dict -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" \
    -report_slow_units="$timeout" -rss_limit_mb=4096 -artifact_prefix="$findings/$target-" \
    -print_final_stats=1 >"$log" 2>&1
  local rc=$?
  # The random seed (to repeat the run with -seed=N), the seeds' coverage,
  # the last progress line and the final figures.
  grep -E '^INFO: Seed:' "$log"
  grep -E '^#[0-9]+[[:space:]]+INITED' "$log" | tail -1
  grep -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|DONE)' "$log" | tail -1
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log"
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $target failed (exit $rc); last lines of its log:"
    tail -n 60 "$log"
    ls -l "$findings" | sed 's/^/fuzz: /'
    failed=1
  else
    echo "fuzz: $target ran ${seconds}s with no finding"
  fi
}

run_target spf_reader_fuzz "${1:-20}"
run_target engine_fuzz "${2:-40}"
exit "$failed"
