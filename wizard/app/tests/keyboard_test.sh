#!/usr/bin/env bash
# Walks the real wizard from the start screen to page 13 with the keyboard
# alone (xdotool keys on an X server; run it under xvfb-run): Return on the
# start screen, Alt+N, Tab out of page 2's radio groups to Next and Space on
# it, the arrows choosing "Speaker", Return as Next, Alt+B, and Escape, which
# asks before the wizard closes (No stays, Yes leaves). The pointer never
# moves. Screenshots go to the folder given second.
#
#   keyboard_test.sh ORVANE [SCREENSHOT-FOLDER]
set -u
orvane=$1
shots=${2:-}
[ -z "$shots" ] || mkdir -p "$shots"
for tool in xdotool import; do
    command -v "$tool" >/dev/null || { echo "keyboard_test: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
pid=
cleanup() {
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        kill "$pid"
        wait "$pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    [ -n "$shots" ] && import -window root "$shots/keyboard-failed.png"
    cat "$work/orvane.log"
    exit 1
}
shot() { [ -z "$shots" ] || import -window root "$shots/keyboard-$1.png"; }

# Runs a command until it succeeds, for at most $1 seconds.
until_ok() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}

# Visible windows named "Orvane" of 650 x 730 (the start screen or the
# sheet), or of any other size (a message box the sheet asks with).
orvane_windows() {
    local w
    for w in $(xdotool search --onlyvisible --name '^Orvane$' 2>/dev/null); do
        local size
        size=$(xdotool getwindowgeometry "$w" | awk '/Geometry/ { print $2 }')
        if [ "$1" = big ]; then [ "$size" = 650x730 ] && echo "$w"; else [ "$size" != 650x730 ] && echo "$w"; fi
    done
}
find_sheet() {
    local list
    list=$(orvane_windows big)
    [ "$(echo "$list" | grep -c .)" = 1 ] || return 1
    sheet=$list
    IFS=, read -r sx sy <<<"$(xdotool getwindowgeometry "$sheet" | awk '/Position/ { print $2 }')"
}
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        awk 'NR == 2 { print substr($3, 1, 7) }'
}
# The side panel marks step $1 (0-based) as current with a yellow disc.
on_step() { find_sheet && [ "$(pixel $((sx + 40)) $((sy + 104 + 46 * $1)))" = "#FFC840" ]; }
wait_step() { until_ok 30 on_step "$1" || fail "step $(($1 + 1)) did not come up: $2"; }
asking() { [ -n "$(orvane_windows small)" ]; }
# Keys as a user types them, with time for the program to take each one.
keys() {
    local k
    for k in "$@"; do
        xdotool key "$k"
        sleep 0.3
    done
}

for f in "$(dirname "$orvane")"/*; do ln -s "$f" "$work/"; done
rm -f "$work/orvane"
cp "$orvane" "$work/orvane"
export QT_QPA_PLATFORM=xcb MIXER_DEVICE=simulated WAVEOUT_SINK=null XDG_CONFIG_HOME=$work/config
# The pointer stays in a corner, away from every window.
xdotool mousemove 0 0
"$work/orvane" >"$work/orvane.log" 2>&1 &
pid=$!

start_drawn() { find_sheet && [ "$(pixel $((sx + 472)) $((sy + 684)))" != "#000000" ]; }
until_ok 30 start_drawn || fail "no start screen"
start=$sheet
sleep 0.5
shot start
keys Return
until_ok 30 eval '[ "$(orvane_windows big)" != "$start" ]' || fail "Return did not start the wizard"
wait_step 0 "page 1 after Return on the start screen"
sleep 0.5
shot page1
keys alt+n
wait_step 1 "page 2 after Alt+N"
# From Next: Cancel, then round to the page's "Headphone"; Down chooses
# "Speaker"; Tab goes on through the channel group and Back to Next.
keys Tab Tab Down Tab Tab Tab
shot page2-next-focused
keys space
wait_step 2 "page 4 (two speakers) after choosing Speaker and Space on Next"
keys Return
wait_step 3 "page 5 after Return"
keys Return
wait_step 4 "page 6 after Return"
keys Return
wait_step 5 "page 7 after Return"
keys alt+b
wait_step 4 "page 6 after Alt+B"
keys alt+n
wait_step 5 "page 7 after Alt+N"
keys Escape
until_ok 10 asking || fail "Escape did not ask before leaving"
shot page7-asking
keys Escape
until_ok 10 eval '! asking' || fail "No did not close the question"
on_step 5 || fail "No left page 7"
kill -0 "$pid" 2>/dev/null || fail "No ended the program"
keys Return
wait_step 6 "page 13 after Return"
sleep 1 # the 3D view draws its first frames
shot page13
keys Escape
until_ok 10 asking || fail "Escape on page 13 did not ask"
keys Return
until_ok 30 eval '! kill -0 "$pid" 2>/dev/null' || fail "Yes did not end the program"
wait "$pid"
status=$?
pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "keyboard test passed"
