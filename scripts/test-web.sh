#!/usr/bin/env bash
# Viewer tests: the unit tests (Vitest), then the browser tests of the built page in
# Chromium. The page is rebuilt first so that it carries the current engine module.
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$repo/scripts/build-web.sh"
cd "$repo/viewer"
npx vitest run
node browser-tests/run.mjs
node browser-tests/tools.mjs
