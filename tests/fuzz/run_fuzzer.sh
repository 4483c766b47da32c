#!/usr/bin/env bash
# Runs a libFuzzer target for a bounded time: run_fuzzer.sh FUZZER WORK_DIR SEED_DIR SECONDS [args...]
# New inputs are written to WORK_DIR only; SEED_DIR (the checked-in corpus) is read, never changed.
set -euo pipefail
fuzzer=$1 work=$2 seeds=$3 seconds=$4
shift 4
mkdir -p "$work"
exec "$fuzzer" "$work" "$seeds" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@"
