#!/usr/bin/env bash
# Installs every dependency on a Debian 12 machine: the apt packages listed in scripts/deps/*.apt and the
# page's npm packages. Idempotent: a second run installs nothing and takes a second or two.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

mapfile -t packages < <(cat "$KVN_ROOT"/scripts/deps/*.apt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  kvn_log "installing ${#missing[@]} Debian packages: ${missing[*]}"
  kvn_as_root apt-get update -q
  kvn_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Node.js: the machine's own (20 or later) when it has one; Debian's otherwise.
if ! command -v node >/dev/null 2>&1; then
  kvn_log "installing Node.js from Debian"
  kvn_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends nodejs npm
fi
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt 20 ]; then
  kvn_log "warning: Node.js $(node --version) is older than 20; the page build needs 20 or later"
fi

# npm ci only when the lock file changed since the last install.
cd "$KVN_ROOT/ui"
stamp=node_modules/.kvn-lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  kvn_log "installing the page's npm packages"
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
