#!/usr/bin/env bash
# Installs, builds and runs every suite: native (CTest, under a virtual X display), page units (Vitest)
# and end-to-end (Playwright with Debian's Chromium). Ends with one "N passed, N failed" line.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

"$KVN_ROOT/scripts/setup.sh" || exit 1
"$KVN_ROOT/scripts/build.sh" || exit 1
(cd "$KVN_ROOT" && kvn_log "Windows cross build (compile only)" && { [ -f build/win-cross/build.ninja ] || cmake --preset win-cross >/dev/null; } && cmake --build --preset win-cross) || exit 1

reports="$KVN_ROOT/build/reports"
rm -rf "$reports"
mkdir -p "$reports"

kvn_log "native tests (CTest)"
# One shared virtual display for tests that only need "a" display; tests that need a special screen
# layout start their own Xvfb.
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  ctest --test-dir "$KVN_BUILD_DIR" --output-on-failure --timeout 300 -j2 \
  --output-junit "$reports/ctest.xml"

cd "$KVN_ROOT/ui"
kvn_log "page unit tests (Vitest)"
npx vitest run --passWithNoTests --reporter=default --reporter=junit --outputFile.junit="$reports/vitest.xml"

kvn_log "end-to-end tests (Playwright)"
PLAYWRIGHT_JUNIT_OUTPUT_NAME="$reports/e2e.xml" npx playwright test --pass-with-no-tests --reporter=line,junit

node "$KVN_ROOT/scripts/summarize.mjs" "$reports/ctest.xml" "$reports/vitest.xml" "$reports/e2e.xml"
