#!/usr/bin/env bash
# Usage: bench/tsan.sh [GTEST_FILTER]
# Builds the rectifier tests and velmora-cli with ThreadSanitizer in
# build/tsan, runs the tests that fill rows in bands on several threads, then
# a batch of three sheets on three threads (one of them a cut-short scan).
# Kept out of ./test.sh: a second full build would double its time. Exits
# non-zero on any report.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${VELMORA_TSAN_BUILD:-build/tsan}
FILTER=${1:-Rectifier.*:Facets.*:Resampling.*}
export CCACHE_DIR=${CCACHE_DIR:-/work/.ccache} CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD/..} CCACHE_NOHASHDIR=1
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BENCH=OFF -DVELMORA_GUI=OFF \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_C_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
fi
nice -n "${VELMORA_TSAN_NICE:-10}" cmake --build "$BUILD" -j "${VELMORA_TSAN_JOBS:-2}" --target test_rectify velmora-cli
# halt_on_error: the first race fails the run; second_deadlock_stack for lock reports.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
cd "$BUILD/tests"
./test_rectify --gtest_filter="$FILTER" --gtest_brief=1
echo "ThreadSanitizer: no reports in test_rectify ($FILTER)"

cli=$PWD/../src/cli/velmora-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cli" synth --sheet J50F020020 --dpi 150 --no-content --seed 5 -o "$work/scan.tif" --truth "$work/truth.json" >/dev/null
head -c 200000 "$work/scan.tif" >"$work/broken.tif"
printf 'scan,sheet,dpi,method,output\nscan.tif,J50F020020,150,,one.tif\nbroken.tif,J50F020020,150,,bad.tif\nscan.tif,J50F020020,150,affine,two.tif\n' \
  >"$work/list.csv"
# The cut-short scan fails its row (exit 2); a race would end the run first.
status=0
"$cli" batch "$work/list.csv" -j 3 --quiet || status=$?
[ "$status" -eq 2 ] && [ -f "$work/one.tif" ] && [ -f "$work/two.tif" ]
echo "ThreadSanitizer: no reports in velmora-cli batch -j 3"
