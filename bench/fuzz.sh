#!/usr/bin/env bash
# Usage: bench/fuzz.sh SECONDS [TARGET...]
# (VELMORA_FUZZ_RUNS=N also ends each target after N runs, whichever comes first.)
# VELMORA_FUZZ_FULL_SIZE=1 builds in build/fuzz-full without the 1 MiB image
# cap and runs the image readers at the real limits: inputs up to 64 KiB,
# 256 MB and 1 s each. On a loaded machine a unit can pass 1 s for want of a
# core, and a timeout ends the session: VELMORA_FUZZ_TIMEOUT=S runs it with
# an S-second limit instead, keeps every unit slower than 1 s (slow-unit-*)
# and, like a timeout, only one that is still over 1 s when run alone.
# VELMORA_FUZZ_SANITIZERS=undefined builds in build/fuzz-undefined without the
# address sanitizer: for targets whose runs go to its allocator (libgeotiff
# callocs 256 KB per file, each a fresh mapping under ASan: 8x the runs).
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz, runs
# each target SECONDS long over its kept corpus and the generated seeds,
# merges what it found into fuzz/corpus/<target> and keeps every crash, leak
# or timeout input under fuzz/regressions/<target>. Prints one row per target:
# runs, runs per second, coverage (edges), crash inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:?usage: bench/fuzz.sh SECONDS [TARGET...]}
shift
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(tiff geotiff jpeg png gif bmp pcx pointfile pointsjson sheet panel)
FULL=${VELMORA_FUZZ_FULL_SIZE:-0}
SANITIZERS=${VELMORA_FUZZ_SANITIZERS:-address,undefined}
if [ "$FULL" = 1 ]; then DEFAULT_BUILD=build/fuzz-full; else DEFAULT_BUILD=build/fuzz; fi
[ "$SANITIZERS" = address,undefined ] || DEFAULT_BUILD=$DEFAULT_BUILD-${SANITIZERS//,/-}
BUILD=${VELMORA_FUZZ_BUILD:-$DEFAULT_BUILD}
# The cap is a definition of the fuzz build; an -U after it lifts it.
CAP_FLAGS=()
[ "$FULL" = 1 ] && CAP_FLAGS=(-DCMAKE_CXX_FLAGS=-UVELMORA_MAX_IMAGE_BYTES)
NICE=${VELMORA_FUZZ_NICE:-10}
export CCACHE_DIR=${CCACHE_DIR:-/work/.ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD/..} CCACHE_NOHASHDIR=1

GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_FUZZ=ON -DVELMORA_FUZZ_SANITIZERS="$SANITIZERS" -DVELMORA_TESTS=OFF -DVELMORA_BENCH=OFF -DVELMORA_GUI=OFF -DVELMORA_WERROR=OFF \
    "${CAP_FLAGS[@]}" >/dev/null
fi
nice -n "$NICE" cmake --build "$BUILD" -j "${VELMORA_FUZZ_JOBS:-2}" --target fuzz_seeds \
  $(printf 'fuzz_%s ' "${TARGETS[@]}") >/dev/null
SEEDS="$BUILD/fuzz/seeds"
rm -rf "$SEEDS"
"$BUILD/fuzz/fuzz_seeds" "$SEEDS"

# The readers refuse what a file cannot fill: an input of max_len bytes can
# claim at most max_len times the largest expansion (32768 for rare TIFF
# codecs), 512 MiB for 16 KiB, well inside the limits; a run over them is a
# find. Smaller inputs also keep the runs per second up. A unit's time limit
# is generous: on a shared machine a load spike must not pass for a hang.
IMAGE_LIMITS=(-max_len=16384 -rss_limit_mb=2560 -malloc_limit_mb=2560 -timeout=30)
# At the real limits no input under 64 KiB may cost more than 256 MB or 1 s.
# ASan's quarantine of freed blocks would count against the 256 MB itself.
STRICT_TIMEOUT=30
if [ "$FULL" = 1 ]; then
  STRICT_TIMEOUT=1
  IMAGE_LIMITS=(-max_len=65535 -rss_limit_mb=256 -malloc_limit_mb=256 -timeout="${VELMORA_FUZZ_TIMEOUT:-1}"
                -report_slow_units=1)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=8}
fi
TEXT_LIMITS=(-max_len=8192 -rss_limit_mb=1024 -timeout=30)

printf '%-11s %10s %8s %6s %8s %8s\n' target runs runs/s cov corpus crashes
for t in "${TARGETS[@]}"; do
  corpus=fuzz/corpus/$t
  # Finds of the full-size runs (up to 64 KiB each) stay out of the kept corpus.
  extra=()
  if [ "$FULL" = 1 ]; then
    [ -d "$corpus" ] && extra=("$corpus")  # a target may have no kept corpus yet
    corpus=$BUILD/fuzz/corpus/$t
  fi
  regress=fuzz/regressions/$t
  work=$BUILD/fuzz/run/$t
  mkdir -p "$corpus" "$regress" "$work/new" "$work/artifacts"
  case $t in
    tiff|geotiff|jpeg|png|gif|bmp|pcx) limits=("${IMAGE_LIMITS[@]}"); dict= ;;
    *) limits=("${TEXT_LIMITS[@]}"); dict=fuzz/dict/$t.dict ;;
  esac
  args=("${limits[@]}" -max_total_time="$SECONDS_PER_TARGET" -print_final_stats=1
        -artifact_prefix="$work/artifacts/" -close_fd_mask=1)
  [ -n "$dict" ] && [ -f "$dict" ] && args+=(-dict="$dict")
  [ -n "${VELMORA_FUZZ_RUNS:-}" ] && args+=(-runs="$VELMORA_FUZZ_RUNS")
  log=$work/log.txt
  # New finds go to a scratch folder first; the kept corpus only grows by a merge.
  nice -n "$NICE" "$BUILD/fuzz/fuzz_$t" "${args[@]}" -fork=0 "$work/new" "$corpus" "${extra[@]}" "$SEEDS/$t" "$regress" \
    >"$log" 2>&1 || true
  # What the merge finds lands with the session's finds and is checked alike,
  # not in the current folder.
  nice -n "$NICE" "$BUILD/fuzz/fuzz_$t" "${limits[@]}" -artifact_prefix="$work/artifacts/" -merge=1 "$corpus" "$work/new" \
    >"$work/merge.txt" 2>&1 || true
  rm -rf "$work/new"
  crashes=0
  for a in "$work"/artifacts/*; do
    [ -e "$a" ] || continue
    # On a busy machine a unit can pass the time limit only for want of a
    # core: a timeout or slow unit is kept only if it still times out run alone.
    if [[ $(basename "$a") == timeout-* || $(basename "$a") == slow-unit-* ]] &&
       "$BUILD/fuzz/fuzz_$t" "${limits[@]}" -timeout="$STRICT_TIMEOUT" -runs=1 "$a" >/dev/null 2>&1; then
      echo "$t: $(basename "$a") ran within the limit alone; not kept" >&2
      continue
    fi
    cp "$a" "$regress/" && crashes=$((crashes + 1))
  done
  rm -f "$work"/artifacts/*
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  files=$(find "$corpus" -type f | wc -l)
  printf '%-11s %10s %8s %6s %8s %8s\n' "$t" "${runs:-0}" "${rate:-0}" "${cov:-0}" "$files" "$crashes"
done
