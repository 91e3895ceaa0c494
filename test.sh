#!/usr/bin/env bash
# Builds everything once with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
# Cache hits from any clone: paths relative to the checkout, not where it lies.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
./scripts/install-deps.sh
BUILD=${VELMORA_TEST_BUILD:-build/test}
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" "${GEN[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_SANITIZE=ON -DVELMORA_BENCH=OFF
fi
cmake --build "$BUILD" -j "$(nproc)"
cd "$BUILD"
ctest --output-on-failure -j "$(nproc)" --timeout 600
