#!/usr/bin/env bash
# Builds the fuzz targets (tests/fuzz, clang's libFuzzer with ASan and UBSan) in build-fuzz,
# writes their seeds, and runs them.
#
#   bash scripts/fuzz.sh 600       # explore: every target for 600 s, at most 6 at once (FUZZ_JOBS)
#   bash scripts/fuzz.sh --replay  # every seed and saved finding once per target; fails on a report
#
# FUZZ_FLAGS adds libFuzzer flags to an exploration (say -use_value_profile=1).
#
# An exploration run keeps its growing corpus in build-fuzz/explore/<target> and writes what it
# finds to build-fuzz/findings/<target>; a finding, once fixed, is saved (small) under
# tests/fuzz/findings/<target>, so that every replay runs it again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
mode="${1:-600}"
build="$root/build-fuzz"
corpus="$root/../shared/corpus"
targets=(directory extract stream_roads unshrink unreduce explode split)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed (scripts/install-deps.sh installs it); nothing to run" >&2
  [ "${CI:-}" = "true" ] && exit 1
  exit 0
fi

werror=OFF
if [ "${CI:-}" = "true" ]; then werror=ON; fi
CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" -G Ninja -DREADER_WERROR=$werror >/dev/null
cmake --build "$build" -j "${FUZZ_JOBS:-6}"
rm -rf "$build/seeds"
if [ -d "$corpus" ]; then
  "$build/make_fuzz_seeds" "$build/seeds" "$corpus"
else
  "$build/make_fuzz_seeds" "$build/seeds"
fi

# The inputs of a target: its seeds, the corpus for the targets that read whole archives, and the
# saved findings.
inputs() {
  local t="$1"
  case "$t" in
    directory|extract|stream_roads)
      echo "$build/seeds/archives"
      if [ -d "$corpus" ]; then find "$corpus" -mindepth 1 -maxdepth 1 -type d | sort; fi ;;
    *) echo "$build/seeds/$t" ;;
  esac
  if [ -d "tests/fuzz/findings/$t" ]; then echo "$root/tests/fuzz/findings/$t"; fi
}

dict() {
  case "$1" in directory|extract|stream_roads|split) echo "-dict=$root/tests/fuzz/zip.dict" ;; esac
}

# A hostile input must not crash, spin or allocate without bound.
limits=(-rss_limit_mb=1536 -malloc_limit_mb=256)
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/logs"

if [ "$mode" = "--replay" ]; then
  failed=()
  for t in "${targets[@]}"; do
    mapfile -t dirs < <(inputs "$t")
    log="$build/logs/$t-replay.log"
    if "$build/${t}_fuzzer" -runs=0 -max_len=8388608 -timeout=120 "${limits[@]}" \
        "${dirs[@]}" >"$log" 2>&1; then
      echo "fuzz replay: $t: $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1)"
    else
      tail -40 "$log" >&2
      failed+=("$t")
    fi
  done
  if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz replay: reports from ${failed[*]} (logs in $build/logs)" >&2
    exit 1
  fi
  exit 0
fi

seconds="$mode"
# One worker process per target (-fork=1) that goes on after a finding, so that a known fault
# does not end the target's time early; every finding is kept. Inputs are cut to 256 KB, which
# keeps the rate up and still holds every structure of an archive.
explore() {
  local t="$1"
  mkdir -p "$build/explore/$t" "$build/findings/$t"
  mapfile -t dirs < <(inputs "$t")
  "$build/${t}_fuzzer" -max_total_time="$seconds" -max_len=262144 -timeout=10 "${limits[@]}" \
    -fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 ${FUZZ_FLAGS:-} \
    $(dict "$t") -artifact_prefix="$build/findings/$t/" \
    "$build/explore/$t" "${dirs[@]}" >"$build/logs/$t-explore.log" 2>&1 || true
}
export -f explore inputs dict
export build corpus root seconds
export limits_text="${limits[*]}"
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-6}" -I{} bash -c \
  'limits=($limits_text); explore {}'

# A worker that crashed left its scratch folder behind; those of live processes stay.
for d in /dev/shm/reader-fuzz-* "${TMPDIR:-/tmp}"/reader-fuzz-*; do
  [ -d "$d" ] || continue
  pid="${d##*/reader-fuzz-}"; pid="${pid%%-*}"
  [ -d "/proc/$pid" ] || rm -rf "$d"
done

status=0
for t in "${targets[@]}"; do
  log="$build/logs/$t-explore.log"
  last="$(grep -E '^#[0-9]+' "$log" | tail -1)"
  runs="$(echo "$last" | grep -oE '^#[0-9]+' | tr -d '#')"
  last="$(echo "$last" | grep -oE 'cov: [0-9]+ ft: [0-9]+')"
  found="$(find "$build/findings/$t" -type f | wc -l)"
  echo "fuzz: $t: ${runs:-?} executions, ${last:-no coverage line}, $found finding(s)"
  [ "$found" -eq 0 ] || status=1
done
exit $status
