# Shared by the scripts in this folder: paths and small helpers. Source it, do not run it.
KVN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KVN_PRESET="${KVN_PRESET:-ci}"
KVN_BUILD_DIR="$KVN_ROOT/build/$KVN_PRESET"
KVN_BIN_DIR="$KVN_ROOT/build/bin"
export KVN_ROOT KVN_PRESET KVN_BUILD_DIR KVN_BIN_DIR

kvn_log() { printf '\033[1m[kvn]\033[0m %s\n' "$*" >&2; }

# Runs a command as root: directly when we are root, through sudo otherwise.
kvn_as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}
