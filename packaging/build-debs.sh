#!/usr/bin/env bash
# Builds the Debian packages velmora-cli and velmora (Release, in
# build/release unless VELMORA_RELEASE_BUILD says otherwise) and prints
# where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD=${VELMORA_RELEASE_BUILD:-build/release}
GEN=()
command -v ninja >/dev/null && GEN=(-G Ninja)
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD" "${GEN[@]}" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF
fi
cmake --build "$BUILD" -j "$(nproc)" --target velmora-cli velmora
(cd "$BUILD" && cpack -G DEB -B "$PWD/packages" >&2)
ls -1 "$PWD/$BUILD"/packages/*.deb
