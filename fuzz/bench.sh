#!/usr/bin/env bash
# A long fuzzing run of each target, kept out of the test suite: builds both,
# runs each for SECONDS (default 600) from the seeds into a fresh corpus, and
# prints per target the inputs executed, the coverage reached, the slowest
# input seen and the findings (kept in build/fuzz/bench-findings/).
#   fuzz/bench.sh [SECONDS]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
source fuzz/options.sh
seconds="${1:-600}"

fuzz/build.sh spf_reader_fuzz engine_fuzz >/dev/null || exit 1
work="$(mktemp -d "${TMPDIR:-/tmp}/quarnix-fuzz-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
findings="build/fuzz/bench-findings"
mkdir -p "$findings"

for target in spf_reader_fuzz engine_fuzz; do
  fuzz_settings "$target" || exit 1
  mkdir -p "$work/corpus-$target"
  log="$work/$target.log"
  # Fork mode carries on past a finding, so one run reports them all.
  timeout -k 10 $((seconds + 300)) "build/fuzz/bin/$target" "$work/corpus-$target" "${seeds[@]}" \
    -dict=fuzz/ifc.dict -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" \
    -rss_limit_mb=4096 -report_slow_units=1 -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -artifact_prefix="$findings/$target-" -print_final_stats=1 >"$log" 2>&1
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1)
  ft=$(grep -oE 'ft: [0-9]+' "$log" | tail -1)
  # Fork mode keeps each job's own log, so a slow unit shows only when one
  # was reported there.
  slowest=$(grep -ohE 'Slowest unit: [0-9]+ s' "$log" "$work"/fork-*/*.log 2>/dev/null | sort -k3 -n | tail -1)
  found=$(ls "$findings" | grep -c "^$target-" || true)
  echo "$target: ${seconds} s, ${execs:-?} inputs, ${cov:-cov: ?}, ${ft:-ft: ?}, ${slowest:-no unit over 1 s reported}, findings: $found"
done
