#!/usr/bin/env bash
# Builds velmora-cli (Release) and runs the main job: a synthetic sample
# sheet is made once, then extracted and rectified headless.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD=build/release
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" "${GEN[@]}" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF
fi
cmake --build "$BUILD" -j "$(nproc)" --target velmora-cli
CLI="$BUILD/src/cli/velmora-cli"
if [ $# -gt 0 ]; then
  exec "$CLI" "$@"
fi
"$CLI" --help
