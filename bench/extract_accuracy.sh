#!/usr/bin/env bash
# Accuracy of the automatic extraction on synthetic sheets: for each sheet of
# the table, generate it with `velmora-cli synth`, run `velmora-cli extract`
# as a user would, and compare with the generator's truth.
#
# The table covers 1:10000, 1:25000 and 1:50000 at 200 and 300 dpi; at each
# scale and resolution three sheets in colour, grey and bilevel, with the
# rotations 0, 0.5 and 1.5 degrees and map content on or off rotated through
# them so that every depth meets every rotation and both kinds of sheet.
# FULL=1 runs the whole product (108 sheets).
#
# Goal per sheet: >= 99 % of the interior intersections within 1 px, RMS <= 0.3 px,
# corners within 1 px ("ok" / "MISS"), and no point more than 1 px off reported
# as found ("wrong-found 0"). Exit status 3 of extract (grid lines not found,
# or points doubtful) is shown after the figures.
set -euo pipefail
cd "$(dirname "$0")/.."
CLI=${VELMORA_CLI:-}
if [ -z "$CLI" ]; then
  BUILD=build/release
  GEN=()
  command -v ninja >/dev/null && GEN=(-G Ninja)
  [ -f "$BUILD/CMakeCache.txt" ] || cmake -S . -B "$BUILD" "${GEN[@]}" -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j "$(nproc)" --target velmora-cli >/dev/null
  CLI="$BUILD/src/cli/velmora-cli"
fi
WORK=${WORK:-build/extract_accuracy}
mkdir -p "$WORK"

declare -A SHEETS=([10000]=J50G040040 [25000]=J50F020020 [50000]=J50E010010)
DEPTHS=(24 8 1)
ROTATIONS=(0 0.5 1.5)
CONTENT=(yes no)

cases=()
i=0
for scale in 10000 25000 50000; do
  for dpi in 200 300; do
    if [ "${FULL:-0}" = 1 ]; then
      for d in "${DEPTHS[@]}"; do for r in "${ROTATIONS[@]}"; do for c in "${CONTENT[@]}"; do
        cases+=("$scale $dpi $d $r $c"); done; done; done
    else
      for j in 0 1 2; do
        cases+=("$scale $dpi ${DEPTHS[$j]} ${ROTATIONS[$(( (i + j) % 3 ))]} ${CONTENT[$(( (i + j) % 2 ))]}")
      done
    fi
    i=$((i + 1))
  done
done

printf '%-7s %-4s %-5s %-4s %-7s %-6s  %s\n' scale dpi depth rot content time result
seed=1
for c in "${cases[@]}"; do
  read -r scale dpi depth rot content <<<"$c"
  sheet=${SHEETS[$scale]}
  name="$WORK/s${scale}_${dpi}_${depth}_${rot}_${content}"
  flags=()
  [ "$content" = no ] && flags+=(--no-content)
  if [ ! -f "$name.tif" ]; then
    "$CLI" synth --sheet "$sheet" --dpi "$dpi" --depth "$depth" --rotate "$rot" --shrink 0.2 --seed "$seed" \
      "${flags[@]}" -o "$name.tif" --truth "$name.truth.json" 2>/dev/null
  fi
  seed=$((seed + 1))
  start=$(date +%s.%N)
  rc=0
  "$CLI" extract "$name.tif" --sheet "$sheet" --dpi "$dpi" -o "$name.points.json" 2>"$name.log" || rc=$?
  t=$(echo "$(date +%s.%N) - $start" | bc)
  if [ "$rc" = 0 ] || [ "$rc" = 3 ]; then
    # compare-points exits 3 on a miss; the line says so.
    result=$("$CLI" compare-points "$name.points.json" "$name.truth.json") || true
    if [ "$rc" = 3 ]; then
      missed=$(grep -c '找不到' "$name.log" || true)
      doubtful=$(sed -n 's/.*: \([0-9]*\) point(s) doubtful.*/\1/p' "$name.log")
      result="$result [${missed} line(s) not found, ${doubtful:-0} doubtful]"
    fi
  else
    result="extract failed: $(tail -n 1 "$name.log")"
  fi
  printf '%-7s %-4s %-5s %-4s %-7s %-6.2f  %s\n' "1:$scale" "$dpi" "$depth" "$rot" "$content" "$t" "$result"
done
