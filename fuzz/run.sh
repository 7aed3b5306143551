#!/usr/bin/env bash
# Builds the reader fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for SECONDS (default 60), seeded
# with the project's fixtures, the samples and a few hand-made inputs.
# Findings land in build/fuzz/findings/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target spf_reader_fuzz -j"$(nproc)"
corpus="build/fuzz/corpus"
mkdir -p "$corpus" build/fuzz/findings
for f in fixtures/*.ifc ../shared/samples/*.ifc; do
  [ -f "$f" ] && [ "$(stat -c %s "$f")" -lt 200000 ] && cp -n "$f" "$corpus/" || true
done
printf "ISO-10303-21;HEADER;ENDSEC;DATA;#1=IFCX('a\\\\X2\\\\00E9\\\\X0\\\\',(1.,2,.T.),\$,*,#2);ENDSEC;END-ISO-10303-21;" >"$corpus/escapes.ifc"
exec build/fuzz/bin/spf_reader_fuzz "$corpus" -max_total_time="$seconds" -max_len=65536 \
  -timeout=10 -rss_limit_mb=4096 -artifact_prefix=build/fuzz/findings/ -print_final_stats=1
