#!/usr/bin/env bash
# Builds velmora-cli (Release, in build/release) and runs the main job: a
# synthetic sample sheet is made once, then its corners and kilometre grid are
# extracted and it is rectified headless; with a display the desktop program
# opens it instead. With arguments, runs velmora-cli
# with them instead, in the directory run.sh was called from, so relative
# paths mean what the caller meant. Build output goes to stderr: standard
# output is velmora-cli's alone (`./run.sh sheet X --json | python3 -m json.tool`).
# VELMORA_CLI=/path/to/velmora-cli skips the build and runs that one.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD="$HERE/build/release"
CLI=${VELMORA_CLI:-"$BUILD/src/cli/velmora-cli"}
if [ -z "${VELMORA_CLI:-}" ]; then
  (
    cd "$HERE"
    ./scripts/install-deps.sh
    GEN=()
    command -v ninja >/dev/null && GEN=(-G Ninja)
    if [ ! -f "$BUILD/CMakeCache.txt" ]; then
      cmake -S . -B "$BUILD" "${GEN[@]}" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF
    fi
    cmake --build "$BUILD" -j "$(nproc)" --target velmora-cli
  ) >&2
fi
if [ $# -gt 0 ]; then
  exec "$CLI" "$@"
fi

SHEET=J50G040040
DPI=300
OUT="$BUILD/sample"
mkdir -p "$OUT"
if [ ! -f "$OUT/scan.tif" ] || [ ! -f "$OUT/truth.json" ]; then
  echo "Generating the sample sheet $SHEET at $DPI dpi ..."
  "$CLI" synth --sheet "$SHEET" --dpi "$DPI" --rotate 0.5 --shrink 0.2 --seed 7 \
    -o "$OUT/scan.tif" --truth "$OUT/truth.json"
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && cmake --build "$BUILD" -j "$(nproc)" --target velmora; then
  echo "Starting the desktop program on the sample sheet ($SHEET, $DPI dpi) ..."
  exec "$BUILD/src/gui/velmora" "$OUT/scan.tif"
fi
echo "(The desktop program needs a display: DISPLAY is not set, so the job runs headless.)"
echo "Extracting and rectifying ..."
"$CLI" rectify "$OUT/scan.tif" --sheet "$SHEET" --dpi "$DPI" \
  -o "$OUT/rectified.tif" --points-out "$OUT/points.json" --report "$OUT/report.txt"
echo
echo "Accuracy of the extracted points against the generator's truth:"
"$CLI" compare-points "$OUT/points.json" "$OUT/truth.json" || true
echo
echo "Results in $OUT:"
echo "  scan.tif, truth.json     synthetic scan and its exact control points"
echo "  points.json              extracted corners and kilometre-grid points"
echo "  rectified.tif, .tfw      rectified image (GeoTIFF) and its world file"
echo "  rectified.prj            its coordinate system (ESRI WKT)"
echo "  report.txt               rectification report (GBK)"
