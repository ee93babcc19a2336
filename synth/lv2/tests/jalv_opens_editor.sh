#!/bin/sh
# Opens the bundle's editor in a real host under a virtual X server: jalv's GTK front end on a
# JACK server with the dummy backend embeds the X11 UI. The editor's window must appear at the
# panel's size, and a click on its "next program" button must reach the panel (the program's
# name changes on screen, read back by comparing screenshots).
# Usage (inside xvfb-run): jalv_opens_editor.sh LV2_FOLDER WORK_FOLDER
set -u
lv2_folder=$(realpath "$1")
work=$2
server="quillon_lv2_ui_$$"
export JACK_DEFAULT_SERVER="$server"
export LV2_PATH="$lv2_folder:/usr/lib/lv2"
mkdir -p "$work"
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids="$!"
jack_wait -w -t 20 >/dev/null || { echo "jackd did not start"; cat "$work/jackd.log"; exit 1; }

jalv.gtk3 -x -n quillon_ui urn:velmont:quillon-ii >"$work/jalv_gtk.log" 2>&1 &
pids="$! $pids"
window=""
for i in $(seq 1 150); do
    window=$(xdotool search --name "^Quillon II$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || { echo "no editor window"; cat "$work/jalv_gtk.log"; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "editor window $window at $X,$Y size ${WIDTH}x$HEIGHT"
[ "$WIDTH" = 682 ] && [ "$HEIGHT" = 435 ] || { echo "wrong size"; exit 1; }

# The program name field, once drawn (an unpainted window has a single colour).
name_field() {
    import -window root -crop 116x16+"$((X + 14))"+"$((Y + 87))" "$1"
}
colours=0
for i in $(seq 1 100); do
    name_field "$work/name_before.png"
    colours=$(identify -format "%k" "$work/name_before.png")
    [ "$colours" -gt 4 ] && break
    sleep 0.2
done
[ "$colours" -gt 4 ] || { echo "the editor did not draw"; exit 1; }
import -window root -crop 682x435+"$X"+"$Y" "$work/editor.png"

# "next program": the name field shows another name.
xdotool mousemove "$((X + 158))" "$((Y + 94))"
sleep 0.3
xdotool click 1
differing=0
for i in $(seq 1 50); do
    sleep 0.2
    name_field "$work/name_after.png"
    differing=$(compare -metric AE "$work/name_before.png" "$work/name_after.png" null: 2>&1)
    differing=${differing%% *}
    [ "$differing" -gt 20 ] 2>/dev/null && break
done
echo "name field pixels changed by the click: $differing"
[ "$differing" -gt 20 ] 2>/dev/null || { echo "the click did not reach the editor"; exit 1; }
import -window root -crop 682x435+"$X"+"$Y" "$work/editor_next.png"
