#!/usr/bin/env bash
# The main job: installs, builds, starts a local signaling server on loopback and the app against it.
# Without a display (a headless server) the app gets a virtual X display and we print how to reach it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

"$KVN_ROOT/scripts/setup.sh"
"$KVN_ROOT/scripts/build.sh"

run_dir="$KVN_ROOT/build/run"
mkdir -p "$run_dir"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

signal_url=""
if [ -x "$KVN_BIN_DIR/kavendel-signal" ]; then
  "$KVN_BIN_DIR/kavendel-signal" --listen 127.0.0.1:8787 --web-root "$KVN_ROOT/ui/dist" \
    >"$run_dir/signal.log" 2>&1 &
  pids+=($!)
  signal_url="http://127.0.0.1:8787/"
  kvn_log "signaling server on 127.0.0.1:8787 (log: $run_dir/signal.log)"
else
  kvn_log "no signaling server built yet: the app starts offline"
fi

if [ -z "${DISPLAY:-}" ]; then
  display_num=$(( 90 + RANDOM % 100 ))
  Xvfb ":$display_num" -screen 0 1920x1080x24 -nolisten tcp >"$run_dir/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY=":$display_num"
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  kvn_log "no display found: started a virtual X display $DISPLAY (screenshot: xwd -root -display $DISPLAY)"
fi

export KVN_LOG="${KVN_LOG:-info}"
"$KVN_BIN_DIR/kavendel-lite" 2>&1 | tee "$run_dir/app.log" &
pids+=($!)
kvn_log "app started (log: $run_dir/app.log)"
[ -n "$signal_url" ] && kvn_log "web client: $signal_url"
# The page logs its device ID once registered; show it as soon as it appears.
( for _ in $(seq 300); do
    id=$(grep -o 'device ID [0-9]\{9\}' "$run_dir/app.log" 2>/dev/null | tail -n 1 || true)
    if [ -n "$id" ]; then kvn_log "$id"; break; fi
    sleep 0.2
  done ) &
wait "${pids[-1]}"
