#!/usr/bin/env bash
# Builds the desktop application and runs its tests: the shell front's unit tests, the
# host's unit tests, then the real window under a virtual display (Xvfb) with a
# scripted open dialog.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build-desktop.sh" >/dev/null
(cd "$root/desktop" && npx vitest run --config vitest.config.mts)
cd "$root/build/desktop"
./desktop_unit_tests --gtest_brief=1
# No accessibility bus under Xvfb; without this GTK waits for one and warns.
export NO_AT_BRIDGE=1
# Nor a settings service: the file chooser keeps its settings in memory.
export GSETTINGS_BACKEND=memory
timeout 300 xvfb-run -a -s "-screen 0 1600x1000x24" ./desktop_window_harness --gtest_brief=1
