#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh <build-dir> [extra cmake options...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$1"; shift
jobs="$(nproc)"
# Node packages (the player engine) are pinned in package-lock.json.
if [ -f "$root/package-lock.json" ] && [ ! -d "$root/node_modules/@ruffle-rs/ruffle" ]; then
  (cd "$root" && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake -S "$root" -B "$root/$dir" -G Ninja "$@" >/dev/null
cmake --build "$root/$dir" -j "$jobs"
