#!/bin/sh
# The desktop program as a person drives it, under Xvfb with a window manager:
# open a sheet whose kilometre line is erased, describe it, extract, place one
# missing node in the magnifier, confirm another, close (the question must
# come), kill the program after the edit, start again: the restore offer must
# bring the edit back.
#   x11-session.sh VELMORA VELMORA_CLI
# Exit 77 (skipped) where Xvfb, xdotool, openbox or ImageMagick is missing.
set -eu
velmora=$1
cli=$2
for tool in Xvfb xdotool openbox convert; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=""
cleanup() {
    for p in $pids; do kill -9 "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
shots=${VELMORA_X11_SHOTS:-}
# With VELMORA_X11_SHOTS set, the screen at the moments worth showing goes there.
shot() { [ -z "$shots" ] || import -window root "$shots/$1.png" 2>/dev/null || true; }
fail() { echo "FAIL: $*"; shot x11-fail; exit 1; }
step() { echo "-- $*"; }
now() { date +%s.%N; }

# A fresh user: no settings, no recent files, no state folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The magnifier as a user left it: enlarged, at 1:5.
mkdir -p "$XDG_CONFIG_HOME/Velmora"
printf '[Magnifier]\nzoom=5\nsize=@Size(420 445)\n' >"$XDG_CONFIG_HOME/Velmora/Velmora.conf"
unset QT_QPA_PLATFORM
export QT_QPA_PLATFORM=xcb ASAN_OPTIONS=detect_leaks=0

# Xvfb picks a free display itself and writes its number once it takes
# connections, so a second X server on the machine cannot collide with it.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids="$pids $!"
i=0
until [ -s "$work/display" ] && grep -q '^[0-9]' "$work/display"; do
    i=$((i + 1)); [ $i -lt 100 ] || fail "Xvfb did not start"; sleep 0.1
done
export DISPLAY=":$(head -n 1 "$work/display")"
openbox >/dev/null 2>&1 &
pids="$pids $!"
sleep 0.5

# The sheet: a synthetic 1:10 000 scan with the 453 km easting line erased.
step "making the sheet"
scan="$work/J50G040040.tif"
"$cli" synth --sheet J50G040040 --dpi 150 --rotate 0.5 --seed 3 -o "$work/clean.tif" --truth "$work/truth.json" >/dev/null
convert "$work/clean.tif" -fill white -stroke none -draw "polygon 1447,255 1474,255 1494,2975 1469,2975" \
    -compress none "$scan"
autosave="$scan.autosave"

# Waits up to $2 seconds for a window whose name matches $1; prints its id.
window() {
    timeout "${2:-30}" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}
# Clicks at ($2, $3) inside window $1.
click_in() {
    xdotool mousemove --window "$1" "$2" "$3" sleep 0.2 click 1
    sleep 0.3
}

start() {
    "$velmora" "$scan" >"$work/velmora.log" 2>&1 &
    app=$!
    pids="$pids $app"
}

step "opening the sheet"
start
main=$(window "J50G040040.tif - Velmora" 40) || true
[ -n "$main" ] || fail "the main window did not show the scan"
sleep 2  # the splash goes
xdotool windowactivate --sync "$main" 2>/dev/null || true
eval "$(xdotool getwindowgeometry --shell "$main")"

# The sheet-number field has the focus after opening: type, then leave it.
step "describing the sheet"
xdotool type --delay 40 "J50G040040"
xdotool key Tab
sleep 1

# The panel's buttons, at their places in the dock of a fresh window.
step "extracting corners and grid"
click_in "$main" "${VELMORA_X11_CORNERS_X:-110}" "${VELMORA_X11_CORNERS_Y:-458}"
sleep "${VELMORA_X11_CORNERS_WAIT:-12}"
click_in "$main" "${VELMORA_X11_GRID_X:-110}" "${VELMORA_X11_GRID_Y:-490}"
# The message naming the line not found ends the extraction.
message=$(window "^Velmora$" 90) || true
[ -n "$message" ] || fail "no word of the erased line"
sleep 0.5
shot x11-line-not-found
xdotool windowactivate --sync "$message" 2>/dev/null || true
xdotool key Return
sleep 1
# The table has selected its first point, the upper-left corner: the magnifier shows it.
shot x11-magnifier-corner

# N goes to the first node left at its prediction; the magnifier shows it.
# Timed as a person works: N, a second and a half to look, one click.
step "placing a missing node in the magnifier"
rm -f "$autosave"
t0=$(now)
xdotool key n
sleep 1.5
mag=$(window "选取像点坐标" 10) || true
[ -n "$mag" ] || fail "no magnifier after N"
shot x11-missing-node
eval "$(xdotool getwindowgeometry --shell "$mag" | sed 's/^/MAG_/')"
# 4 scan pixels right of the predicted place (20 screen pixels at 1:5).
click_in "$mag" $((MAG_WIDTH / 2 + 20)) $(((MAG_HEIGHT - 22) / 2))
i=0
until [ -s "$autosave" ]; do i=$((i + 1)); [ $i -lt 50 ] || fail "no autosave after placing a node"; sleep 0.1; done
t1=$(now)
echo "correcting a point: 2 actions (N, one click), $(awk "BEGIN { printf \"%.1f\", $t1 - $t0 }") s with the pauses"
shot x11-node-placed
xdotool search --name "J50G040040.tif\\* - Velmora" >/dev/null || fail "no modified mark in the title"

step "confirming the next doubtful point"
xdotool windowactivate --sync "$main" 2>/dev/null || true
xdotool key n
sleep 0.5
before=$(md5sum <"$autosave")
xdotool key c
sleep 1
[ "$(md5sum <"$autosave")" != "$before" ] || fail "C did not confirm the point"
cp "$autosave" "$work/edited.autosave"

step "closing: the question must come"
xdotool key --window "$main" alt+F4
question=$(window "^Velmora$" 10) || true
[ -n "$question" ] || fail "closing with edits did not ask"
sleep 0.5
shot x11-close-question

step "killing the program after the edit"
kill -9 "$app"
wait "$app" 2>/dev/null || true
[ -s "$autosave" ] || fail "the autosave did not survive the kill"

step "starting again: the restore offer"
start
window "J50G040040.tif - Velmora" 40 >/dev/null || fail "the scan did not open again"
offer=$(window "^Velmora$" 20) || true
[ -n "$offer" ] || fail "no restore offer after the crash"
sleep 1
shot x11-restore-offer
xdotool windowactivate --sync "$offer" 2>/dev/null || true
xdotool key Return
main=$(window "J50G040040.tif\\* - Velmora" 10) || true
[ -n "$main" ] || fail "the restored edit is not in the window"
sleep 0.5
cmp -s "$autosave" "$work/edited.autosave" || {
    diff "$work/edited.autosave" "$autosave" | head -n 8
    fail "the restored points differ from the edited ones"
}
shot x11-restored
echo "ok"
