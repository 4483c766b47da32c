#!/usr/bin/env bash
# Builds the page, then the native core (which embeds the page). Incremental on a second run.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

cd "$KVN_ROOT/ui"
stamp=dist/.kvn-build-stamp
if [ ! -f "$stamp" ] || [ -n "$(find src public index.html package.json vite.config.ts tsconfig.json \
     ../config/deployment.json -newer "$stamp" -print -quit 2>/dev/null)" ]; then
  kvn_log "building the page"
  npm run --silent build
  touch "$stamp"
fi

cd "$KVN_ROOT"
if [ ! -f "$KVN_BUILD_DIR/build.ninja" ]; then
  kvn_log "configuring preset $KVN_PRESET"
  cmake --preset "$KVN_PRESET" >/dev/null
fi
kvn_log "building native targets ($KVN_PRESET)"
cmake --build --preset "$KVN_PRESET"
