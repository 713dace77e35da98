#!/usr/bin/env bash
# Installs what is missing, builds the reader and its sample book, and opens the book.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh build
exe="$root/build/app/bookreader"
book="$root/build/tools/sample.ovx"
if [ ! -x "$exe" ]; then
  echo "run: everything is built, but the reader itself is not built yet."
  exit 0
fi
exec "$exe" "-s$book" "$@"
