#!/bin/sh
# The bundle's editor in a real host under a virtual X server: jalv's GTK front end on the JACK
# server of scripts/with-jack embeds the X11 UI and prints every message between the UI and the
# plug-in (-d). Driven with the real pointer and keyboard (xdotool):
# - the editor's window appears at the panel's size and draws;
# - "next program" goes to the plug-in as a MIDI program change, and the plug-in answers with the
#   values of program 2 that the host's control ports lack, and the name field shows its name;
# - a name typed into the field reaches the plug-in, which answers with that name and with no
#   values left to send: the UI wrote program 2's values to the control ports;
# - a key of the on-screen keyboard held for a second sounds in the recorded outputs.
# Usage (inside xvfb-run): scripts/with-jack sh jalv_opens_editor.sh LV2_FOLDER WORK_FOLDER
set -u
lv2_folder=$(realpath "$1")
work=$2
export LV2_PATH="$lv2_folder:/usr/lib/lv2"
mkdir -p "$work"
dump="$work/jalv_gtk.log"
pids=""
cleanup() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT
fail() {
    echo "$1"
    tail -n 60 "$dump"
    exit 1
}

# Line-buffered, so the dump can be read while jalv runs.
stdbuf -oL jalv.gtk3 -d -x -n quillon_ui urn:velmont:quillon-ii >"$dump" 2>&1 &
pids="$!"
window=""
for i in $(seq 1 150); do
    window=$(xdotool search --name "^Quillon II$" 2>/dev/null | head -1)
    [ -n "$window" ] && break
    sleep 0.2
done
[ -n "$window" ] || fail "no editor window"
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "editor window $window at $X,$Y size ${WIDTH}x$HEIGHT"
[ "$WIDTH" = 682 ] && [ "$HEIGHT" = 463 ] || fail "wrong size"

# The program name field, once drawn (an unpainted window has a single colour).
name_field() {
    import -window root -crop 150x16+"$((X + 15))"+"$((Y + 87))" "$1"
}
colours=0
for i in $(seq 1 100); do
    name_field "$work/name_before.png"
    colours=$(identify -format "%k" "$work/name_before.png")
    [ "$colours" -gt 4 ] && break
    sleep 0.2
done
[ "$colours" -gt 4 ] || fail "the editor did not draw"
import -window root -crop 682x463+"$X"+"$Y" "$work/editor.png"

# The body of the last message of the dump that holds PATTERN (sratom's Turtle, one message
# between two "## ... ##" headers), waited for up to ten seconds.
last_message() {
    for i in $(seq 1 50); do
        found=$(awk -v pattern="$1" '
            /^## / { if (hit) last = body; body = ""; hit = 0; next }
            { body = body $0 "\n"; if (index($0, pattern)) hit = 1 }
            END { if (hit) last = body; printf "%s", last }' "$dump")
        [ -n "$found" ] && { printf "%s" "$found"; return 0; }
        sleep 0.2
    done
    return 1
}

# "next program" (the right step button).
xdotool mousemove "$((X + 158))" "$((Y + 74))"
sleep 0.3
xdotool click 1
answer=$(last_message '#program> "1"') || fail "no answer of the plug-in to program 2"
echo "the plug-in's answer to the program change:"
echo "$answer" | head -n 30
[ "$(echo "$answer" | grep -c '"[0-9]*"^^xsd:int')" -gt 1 ] || fail "program 2 brought no values"
differing=0
for i in $(seq 1 50); do
    name_field "$work/name_after.png"
    differing=$(compare -metric AE "$work/name_before.png" "$work/name_after.png" null: 2>&1)
    differing=${differing%% *}
    [ "$differing" -gt 20 ] 2>/dev/null && break
    sleep 0.2
done
echo "name field pixels changed by the click: $differing"
[ "$differing" -gt 20 ] 2>/dev/null || fail "the name field did not follow"
import -window root -crop 682x463+"$X"+"$Y" "$work/editor_next.png"

# A new name typed into the field.
xdotool mousemove "$((X + 90))" "$((Y + 94))"
sleep 0.3
xdotool click 1
sleep 0.3
xdotool key End
for i in $(seq 1 30); do xdotool key BackSpace; done
xdotool type --delay 20 "Typed in jalv"
xdotool key Return
answer=$(last_message '#programName> "Typed in jalv"') || fail "the plug-in did not take the name"
echo "the plug-in's answer to the new name:"
echo "$answer"
echo "$answer" | grep -q '#program> "1"' || fail "the name went to another program"
# The answer lists the parameters whose ports differ from the plug-in's values: none now.
[ "$(echo "$answer" | grep -c '"[0-9]*"^^xsd:int')" = 1 ] ||
    fail "the control ports still lack program 2's values"
import -window root -crop 682x463+"$X"+"$Y" "$work/editor_named.png"

# A key of the on-screen keyboard held while the outputs are recorded.
wav="$work/keyboard.wav"
rm -f "$wav"
jack_rec -f "$wav" -d 3 quillon_ui:out_left quillon_ui:out_right >"$work/jack_rec.log" 2>&1 &
rec=$!
pids="$rec $pids"
sleep 0.5
xdotool mousemove "$((X + 300))" "$((Y + 430))"
xdotool mousedown 1
sleep 1
xdotool mouseup 1
wait "$rec" || fail "jack_rec failed"
peak=$(sox "$wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "peak of the keyboard's note: $peak"
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || fail "the keyboard's note did not sound"
grep -q '"90.*"^^<http://lv2plug.in/ns/ext/midi#MidiEvent>' "$dump" ||
    fail "no note-on from the keyboard in the dump"
