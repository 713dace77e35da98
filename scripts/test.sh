#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal build of everything,
# and a build with AddressSanitizer and UndefinedBehaviorSanitizer of the libraries that read
# outside input (the run-time library, the zip reader, the language files) and their tests.
# Last, every fuzz target runs once over each of its seeds and saved findings.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
jobs="$(nproc)"
werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi

# Both passes run even when the first has failing tests, so that one run shows everything.
failed=()

echo "== normal build =="
bash scripts/build.sh build -DREADER_WERROR=$werror
(cd build && ctest --output-on-failure --no-tests=error -j "$jobs") || failed+=(normal)

echo "== sanitizer build =="
bash scripts/build.sh build-asan -DREADER_WERROR=$werror -DREADER_SANITIZE=ON -DREADER_PLAYER=OFF \
  -DCMAKE_BUILD_TYPE=Debug
# A sanitizer report aborts the test that made it (ASAN_OPTIONS, -fno-sanitize-recover), so any
# report fails this pass.
(cd build-asan && ctest --output-on-failure --no-tests=error -j "$jobs" -LE gui-only) || failed+=(sanitizer)

echo "== fuzz targets, each input once =="
# Deterministic: no mutation, so a green run stays green; any sanitizer or fuzzer report fails it.
FUZZ_JOBS="$jobs" bash scripts/fuzz.sh --replay || failed+=(fuzz)

if [ ${#failed[@]} -gt 0 ]; then
  echo "test: failing tests in the ${failed[*]} pass(es) after $SECONDS s" >&2
  exit 1
fi
echo "test: all passes green in $SECONDS s"
