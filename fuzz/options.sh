# Sourced by run.sh and ci.sh: per-target libFuzzer settings and seed folders.
#   max_len   longest input tried; seeds beyond it are cut to this length
#   timeout   seconds one input may take before it counts as a hang
# The engine target takes whole files (a 1 MiB IFC is a small real model);
# the reader target stays on short inputs, where it runs thousands of
# inputs a second.
fuzz_settings() {
  case "$1" in
    spf_reader_fuzz) max_len=65536 timeout=10 ;;
    engine_fuzz) max_len=1048576 timeout=30 ;;
    *) echo "unknown fuzz target $1" >&2; return 1 ;;
  esac
  # Seeds are read where they are; new inputs go to the corpus folder only.
  seeds=()
  local dir
  local dirs=(../shared/robustness ../shared/corpus ../shared/samples ../shared/geometry-cases)
  [ "$1" = spf_reader_fuzz ] && dirs+=(fixtures)
  for dir in "${dirs[@]}"; do
    [ -d "$dir" ] && seeds+=("$dir")
  done
  return 0
}

# Undefined behaviour stops the run like a crash does.
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
