#!/usr/bin/env bash
# Accuracy of the automatic extraction on synthetic sheets: for each sheet of
# the table, generate it with `velmora-cli synth`, run `velmora-cli extract`
# as a user would, and compare with the generator's truth.
#
# Two parts:
# - clean sheets: 1:10000, 1:25000 and 1:50000 at 200 and 300 dpi; at each
#   scale and resolution three sheets in colour, grey and bilevel, with the
#   rotations 0, 0.5 and 1.5 degrees and map content on or off rotated through
#   them so that every depth meets every rotation and both kinds of sheet;
# - sheets as real scans bring them: 150 dpi, lines of a pixel, JPEG quality
#   40-60, colour fills and labels across the grid, rotations up to 3 degrees,
#   1 mm of paper stretch, uneven light, a wide margin or a cut at the frame,
#   shuffled palettes, double and ornate outer frames, each sheet a mix.
# FULL=1 runs the whole product of the clean part (108 sheets) before the rest;
# ONLY=REGEX the cases whose line matches it, COARSE=0 leaves out the coarse scans.
# Runs under `nice`; the default set takes about two minutes on two cores.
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
  nice cmake --build "$BUILD" -j "$(nproc)" --target velmora-cli >/dev/null
  CLI="$BUILD/src/cli/velmora-cli"
fi
WORK=${WORK:-build/extract_accuracy}
mkdir -p "$WORK"

declare -A SHEETS=([10000]=J50G040040 [25000]=J50F020020 [50000]=J50E010010 [100000]=J50D006006)
DEPTHS=(24 8 1)
ROTATIONS=(0 0.5 1.5)
CONTENT=(yes no)

# scale dpi depth rotation content extras (synth options joined by commas;
# jpegQ writes a JPEG of quality Q)
cases=()
i=0
for scale in 10000 25000 50000; do
  for dpi in 200 300; do
    if [ "${FULL:-0}" = 1 ]; then
      for d in "${DEPTHS[@]}"; do for r in "${ROTATIONS[@]}"; do for c in "${CONTENT[@]}"; do
        cases+=("$scale $dpi $d $r $c -"); done; done; done
    else
      for j in 0 1 2; do
        cases+=("$scale $dpi ${DEPTHS[$j]} ${ROTATIONS[$(( (i + j) % 3 ))]} ${CONTENT[$(( (i + j) % 2 ))]} -")
      done
    fi
    i=$((i + 1))
  done
done
cases+=(
  "10000 150 24 3 yes jpeg50,--fills,--labels-on-lines"
  "10000 150 1 1.5 no --grid-width=0.1,--margin=0"
  "10000 150 8 -1.5 yes --illumination=0.5,--margin=60,--frame=double"
  "25000 150 8 2 yes jpeg40,--illumination=0.35,--frame=double"
  "25000 150 palette 1 yes --shuffle-palette,--fills,--margin=60"
  "50000 150 24 -2.5 yes --frame=ornate,--shrink=-0.2,--labels-on-lines"
  "50000 150 1 0.3 no --margin=0,--frame=ornate"
  "10000 200 palette 3 yes --shuffle-palette,--frame=ornate"
  "10000 200 8 0.8 yes --illumination=0.4,--fills,--labels-on-lines,--shrink=-0.2"
  "25000 200 1 3 yes --grid-width=0.08,--labels-on-lines,--margin=0"
  "50000 200 8 1.2 yes jpeg60,--fills,--frame=double"
  "25000 300 24 -3 yes jpeg45,--fills,--labels-on-lines,--illumination=0.3,--frame=ornate,--margin=60"
  "10000 150 palette -3 yes --shuffle-palette,--fills,--labels-on-lines,--margin=60"
  "10000 200 24 2.5 yes jpeg40,--illumination=0.5,--frame=double,--margin=0"
  "10000 300 1 -2 yes --grid-width=0.08,--fills,--frame=ornate"
  "25000 150 1 -0.7 yes --labels-on-lines,--illumination=0.3,--shrink=-0.2"
  "25000 200 palette -2.2 no --shuffle-palette,--frame=double,--margin=0"
  "25000 200 24 1.8 yes jpeg50,--grid-width=0.08,--fills,--labels-on-lines"
  "50000 150 8 3 yes jpeg55,--fills,--frame=double,--margin=60"
  "50000 200 1 -1 yes --labels-on-lines,--frame=ornate,--margin=0"
  "50000 300 palette 2.7 yes --shuffle-palette,--illumination=0.4,--labels-on-lines"
  "50000 300 24 -1.6 yes jpeg40,--shrink=-0.2,--frame=double"
  "10000 150 8 0.2 no jpeg60,--grid-width=0.1,--illumination=0.45,--frame=ornate,--margin=0"
  "25000 300 8 -2.8 yes --fills,--labels-on-lines,--margin=60"
)
# Across the zones: sheets at the edges of their zone, where the grid
# converges 1-3 degrees against the frame, made with synth's defaults at
# 200 dpi as a new user would (@NUMBER names the sheet), then some of them
# rotated against that convergence.
for s in J50G001001 J50G040024 J50G096025 J50G048096 H49G010024 K51G090001 \
         J50F001001 J50F048048 J50F040001 J50F010047 H51F024001 K49F001048 \
         J50E012011 J50E012012 J50E020003 J50E005005 J49E001001 J50E024024 K51E001024 H50E024001; do
  case "$s" in
    ???G*) scale=10000 ;; ???F*) scale=25000 ;; *) scale=50000 ;;
  esac
  cases+=("$scale 200 24 0 yes @$s")
done
cases+=(
  "25000 250 palette 1 yes @J50F040001,--shuffle-palette"
  "25000 200 8 -1.5 yes @J50F001001,--fills"
  "50000 150 24 2 yes @J49E001001,jpeg50,--fills"
  "50000 300 1 -2 yes @J50E020003,--labels-on-lines"
  "10000 300 8 1.5 no @J50G040024"
)
# Coarse scans of 1:100 000 sheets (a 2 km grid): 50 to 100 dpi, JPEG,
# fills over the grid, lines of a pixel or two.
if [ "${COARSE:-1}" = 1 ]; then
cases+=(
  "100000 50 24 0 yes @J50D006006,jpeg50,--fills"
  "100000 50 24 1 yes @J49D012001,jpeg40,--fills,--margin=0"
  "100000 60 24 -1.5 yes @J50D001012,jpeg60,--fills,--frame=ornate"
  "100000 75 8 0.5 yes @K50D003007,jpeg45,--fills"
  "100000 100 24 2 yes @J50D012001,jpeg30,--fills,--labels-on-lines"
  "50000 75 24 0.5 yes @J50E012012,jpeg50,--fills"
  "25000 100 8 -1 yes @J50F010047,jpeg55,--fills"
)
fi

# More sheets at the edges of their zones turned against their convergence
# (last, so that the seeds above stay those of the earlier tables).
cases+=(
  "25000 200 24 -2.5 yes @K49F001048"
  "25000 150 8 3 yes @H51F024001,jpeg50,--fills"
  "50000 200 24 1.5 yes @J50E012011,--labels-on-lines"
  "10000 300 1 -2 yes @K51G090001"
)
# Coarse scans with the outer frame cut off on one or two sides.
if [ "${COARSE:-1}" = 1 ]; then
cases+=(
  "100000 50 24 1.5 yes @J49D006006,jpeg40,--fills,--cut-sides=lt"
  "100000 60 8 -2 yes @J50D001001,jpeg35,--fills,--frame=ornate,--minute-band,--cut-sides=r"
)
fi

# Coarse scans of 1:100 000 sheets at the edges of their zones, whose grid
# runs 1.7-2.3 degrees against the frame (the meridians' convergence), with
# ornate frames and minute bands, at 50 to 100 dpi.
if [ "${COARSE:-1}" = 1 ]; then
cases+=(
  "100000 50 24 0.5 yes @K49D001001,jpeg45,--fills,--frame=ornate,--minute-band"
  "100000 50 24 -1 yes @N50D001001,jpeg50,--fills,--cut-sides=b"
  "100000 60 24 -1 yes @J49D012012,jpeg50,--fills,--frame=ornate,--minute-band"
  "100000 75 8 1.5 yes @N50D001012,jpeg40,--fills,--frame=ornate,--minute-band,--cut-sides=tl"
  "100000 100 24 -2 yes @M51D012012,jpeg35,--fills,--labels-on-lines,--frame=ornate,--minute-band"
)
fi
# Further sheets across the zones, north to row N, at every scale: near the
# zone's edges (the grid converging 2-2.5 degrees against the frame) with the
# frame turned either way, and some near the central meridian.
cases+=(
  "10000 200 24 1.5 yes @K50G001001"
  "10000 300 8 -2 yes @M51G096096,--fills"
  "10000 150 1 1 no @N50G050002"
  "25000 200 24 -2 yes @M50F001048,--labels-on-lines"
  "25000 250 8 2.5 yes @N49F048001,jpeg50,--fills"
  "25000 200 palette 0.5 yes @J51F024048,--shuffle-palette"
  "50000 200 24 -1.5 yes @M50E024024"
  "50000 200 8 2 yes @N51E001001,--fills,--frame=double"
  "50000 300 1 -3 yes @K49E012024,--labels-on-lines"
  "50000 150 24 1 yes @H50E001012,jpeg45"
)
if [ "${COARSE:-1}" = 1 ]; then
cases+=(
  "100000 60 24 2 yes @M50D012012,jpeg45,--fills,--frame=ornate,--minute-band"
  "100000 75 24 -2.5 yes @N49D001012,jpeg40,--fills,--cut-sides=r"
)
fi
printf '%-7s %-4s %-7s %-4s %-7s %-6s  %s\n' scale dpi depth rot content time result
seed=1
for c in "${cases[@]}"; do
  read -r scale dpi depth rot content extras <<<"$c"
  # ONLY=REGEX runs the cases whose line matches (seeds stay those of the full run).
  if [ -n "${ONLY:-}" ] && ! [[ "$c" =~ $ONLY ]]; then seed=$((seed + 1)); continue; fi
  sheet=${SHEETS[$scale]}
  if [ "${extras#@}" != "$extras" ]; then
    sheet=${extras%%,*}; sheet=${sheet#@}
    extras=${extras#@"$sheet"}; extras=${extras#,}; [ -z "$extras" ] && extras=-
    tagsheet=_$sheet
  else
    tagsheet=""
  fi
  flags=() ext=tif tag="" shrink=(--shrink 0.2)
  [ "$content" = no ] && flags+=(--no-content)
  if [ "$extras" != - ]; then
    IFS=, read -r -a parts <<<"$extras"
    for p in "${parts[@]}"; do
      case "$p" in
        jpeg*) ext=jpg; flags+=(--jpeg-quality "${p#jpeg}") ;;
        --shrink=*) shrink=() flags+=("$p") ;;
        *) flags+=("$p") ;;
      esac
    done
    tag="_$(echo "$extras" | tr -d '-' | tr ',=' '__')"
  fi
  name="$WORK/s${scale}_${dpi}_${depth}_${rot}_${content}${tagsheet}${tag}"
  if [ ! -f "$name.$ext" ]; then
    nice "$CLI" synth --sheet "$sheet" --dpi "$dpi" --depth "$depth" --rotate="$rot" "${shrink[@]}" --seed "$seed" \
      "${flags[@]}" -o "$name.$ext" --truth "$name.truth.json" 2>/dev/null
  fi
  seed=$((seed + 1))
  start=$(date +%s.%N)
  rc=0
  nice "$CLI" extract "$name.$ext" --sheet "$sheet" --dpi "$dpi" -o "$name.points.json" 2>"$name.log" || rc=$?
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
  [ "$extras" != - ] && result="$result  {$extras}"
  [ -n "$tagsheet" ] && result="$result  ${tagsheet#_}"
  printf '%-7s %-4s %-7s %-4s %-7s %-6.2f  %s\n' "1:$scale" "$dpi" "$depth" "$rot" "$content" "$t" "$result"
done
