#!/usr/bin/env bash
# Drives the real wizard on an X server (run it under xvfb-run) with xdotool,
# as a user would: the pointer clicks the buttons, keys go to the focused
# field, and window positions are read from X. Checks that
#   - the sheet keeps its place when page 13 first shows its OpenGL view, and
#     the guide stays beside it;
#   - after Save has been used on page 6, Enter in a distance field only takes
#     the value (no "Get Preset Name" prompt), and the value is the one saved
#     next;
#   - Cancel ends the program.
# Screenshots of pages 5, 6, 7 and 13 go to the folder given second.
#
#   window_test.sh ORVANE [SCREENSHOT-FOLDER]
set -u
orvane=$1
shots=${2:-}
[ -z "$shots" ] || mkdir -p "$shots"
for tool in xdotool import; do
    command -v "$tool" >/dev/null || { echo "window_test: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        until_ok 10 eval '! kill -0 "$pid" 2>/dev/null' || kill -KILL "$pid"
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [ -n "$shots" ] && import -window root "$shots/window-failed.png"
    cat "$work/orvane.log"
    exit 1
}

# Runs a command until it succeeds, for at most $1 seconds.
until_ok() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}

# The visible windows of 650 x 730 named "Orvane": the start screen or the
# sheet.
big_windows() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null); do
        [ "$(xdotool getwindowgeometry "$w" | awk '/Geometry/ { print $2 }')" = 650x730 ] &&
            echo "$w"
    done
}
position() { xdotool getwindowgeometry "$1" | awk '/Position/ { print $2 }'; }

# Colour of the screen's pixel at $1,$2, as #RRGGBB.
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        awk 'NR == 2 { print substr($3, 1, 7) }'
}

# The sheet's window and place, read again (its X window may be new).
find_sheet() {
    local list
    list=$(big_windows)
    [ "$(echo "$list" | grep -c .)" = 1 ] || return 1
    sheet=$list
    IFS=, read -r sx sy <<<"$(position "$sheet")"
}

# The side panel marks step $1 (0-based) as current with a yellow disc.
on_step() {
    find_sheet && [ "$(pixel $((sx + 40)) $((sy + 104 + 46 * $1)))" = "#FFC840" ]
}
wait_step() {
    until_ok 30 on_step "$1" || fail "step $(($1 + 1)) did not come up: $2"
}

# A click at $1,$2 of the sheet, the pointer arriving first.
click() {
    xdotool mousemove $((sx + $1)) $((sy + $2)) sleep 0.1 mousemove_relative 1 1 sleep 0.1 click 1
}

prompt_up() { xdotool search --onlyvisible --name '^Get Preset Name$' >/dev/null 2>&1; }
prompt_gone() { ! prompt_up; }
shot() { [ -z "$shots" ] || import -window root "$shots/window-$1.png"; }

# Places on the sheet (its page area starts at 190,62).
next=(364 695)
back=(256 695)
cancel=(580 695)
speaker=(240 179)       # page 2: "Speaker"
left_distance=(290 489) # page 6
save=(579 495)          # page 6

# The program in a folder of its own with its data beside it, its settings
# (the presets of Trans.ini) in a settings folder of its own; a simulated
# sound card's mixer, so that every machine shows the same pages, and no sound.
for f in "$(dirname "$orvane")"/*; do ln -s "$f" "$work/"; done
rm -f "$work/orvane" "$work/config/orvane/Trans.ini"
cp "$orvane" "$work/orvane"
export QT_QPA_PLATFORM=xcb MIXER_DEVICE=simulated WAVEOUT_SINK=null XDG_CONFIG_HOME=$work/config
"$work/orvane" >"$work/orvane.log" 2>&1 &
pid=$!

# The start screen, drawn: its Start button is blue.
start_drawn() { find_sheet && [ "$(pixel $((sx + 472)) $((sy + 684)))" != "#000000" ]; }
until_ok 30 start_drawn || fail "no start screen"
start=$sheet
click 472 695
until_ok 30 eval '[ "$(big_windows)" != "$start" ]' || fail "Start did not open the wizard"
wait_step 0 "page 1"
read -r x1 y1 <<<"$sx $sy"
echo "page 1: sheet at $x1,$y1"

click "${next[@]}"
wait_step 1 "page 2"
click "${speaker[@]}"
click "${next[@]}"
wait_step 2 "page 4"
click "${next[@]}"
wait_step 3 "page 5"
shot page5
click "${next[@]}"
wait_step 4 "page 6"
shot page6

# Save once, so that Save has been used.
click "${save[@]}"
until_ok 30 prompt_up || fail "Save did not ask for a name"
xdotool type --delay 20 first
xdotool key Return
until_ok 30 prompt_gone || fail "the name prompt did not close"
# A distance typed and taken with Enter.
click "${left_distance[@]}"
xdotool key ctrl+a
xdotool type --delay 20 0.75
xdotool key Return
# Back must reach page 5: a prompt opened by Enter would hold the sheet.
click "${back[@]}"
until_ok 30 on_step 3
prompt_up && fail "Enter in the distance field opened \"Get Preset Name\""
on_step 3 || fail "Back did not reach page 5"
click "${next[@]}"
wait_step 4 "page 6 again"
click "${save[@]}"
until_ok 30 prompt_up || fail "Save did not ask for a name the second time"
xdotool type --delay 20 typed
xdotool key Return
until_ok 30 prompt_gone || fail "the name prompt did not close"
until_ok 10 grep -q '^typed=' "$work/config/orvane/Trans.ini" || fail "no preset written"
grep -q '^typed=0\.750000,0\.680000,-19,19,700,6000$' "$work/config/orvane/Trans.ini" ||
    fail "Enter did not take 0.75: $(grep '^typed=' "$work/config/orvane/Trans.ini")"
echo "page 6: Enter took the distance, no prompt; saved $(grep '^typed=' "$work/config/orvane/Trans.ini")"

click "${next[@]}"
wait_step 5 "page 7"
shot page7
click "${next[@]}"
wait_step 6 "page 13"
at_first_place() { find_sheet && [ "$sx,$sy" = "$x1,$y1" ]; }
until_ok 10 at_first_place || fail "the sheet moved from $x1,$y1 to $sx,$sy on page 13"
guide=$(xdotool search --onlyvisible --name '^Merlin$' | head -1)
[ -n "$guide" ] || fail "the guide is not shown"
[ "$(position "$guide")" = "$((x1 - 140)),$((y1 + 100))" ] ||
    fail "the guide is at $(position "$guide"), not beside the sheet"
echo "page 13: sheet at $sx,$sy, guide at $(position "$guide")"
sleep 1 # the 3D view draws its first frames
shot page13

click "${cancel[@]}"
until_ok 30 eval '! kill -0 "$pid" 2>/dev/null' || fail "Cancel did not end the program"
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "window test passed"
