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
  KVN_LOG=info "$KVN_BIN_DIR/kavendel-signal" --listen 127.0.0.1:8787 --web-root "$KVN_ROOT/ui/dist" \
    >"$run_dir/signal.log" 2>&1 &
  pids+=($!)
  sleep 0.5
  if ! kill -0 "${pids[-1]}" 2>/dev/null; then
    kvn_log "the signaling server did not start (is port 8787 taken?):"; cat "$run_dir/signal.log" >&2; exit 1
  fi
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
# Started from the checkout so a development run finds the codec library in binaries/.
cd "$KVN_ROOT"
"$KVN_BIN_DIR/kavendel-lite" >"$run_dir/app.log" 2>&1 &
pids+=($!)
kvn_log "app started (log: $run_dir/app.log)"
[ -n "$signal_url" ] && kvn_log "web client: $signal_url"
# The server logs each registration; the app's device ID is the first one registered from loopback.
if [ -n "$signal_url" ]; then
  ( for _ in $(seq 300); do
      id=$(grep -o '\[register\] [0-9]\{9\} registered from 127.0.0.1' "$run_dir/signal.log" 2>/dev/null \
           | head -n 1 | grep -o '[0-9]\{9\}' || true)
      if [ -n "$id" ]; then kvn_log "device ID: ${id:0:3} ${id:3:3} ${id:6:3}"; break; fi
      sleep 0.2
    done ) &
fi
wait "${pids[-1]}"
