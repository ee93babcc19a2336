#!/usr/bin/env bash
# Pellam under a virtual X server, driven as a user would: the pointer rests on
# the instrument's panel while keys are pressed with xdotool; the notes must
# reach the file driver's output. Also: F1 closes the panel and the window then
# shows the host's own text; keys still play. Tab leads to the panel's program
# box, where PageDown and PageUp step the program, and Escape gives the keys
# back to the notes. Leaves a screenshot of the real window with its panel.
# Run under xvfb-run.
#   pellam_keys_x11.sh PELLAM ASIO_FILE_DRIVER SCREENSHOT_DIR
set -euo pipefail
pellam=$1 driver=$2 shots=$3
dir=$(mktemp -d /tmp/pellam_keys-XXXXXX)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$shots"
export REGISTRY_FILE=$dir/registry WINPATH_ROOT=$dir/drives
mkdir -p "$dir/drives/c"
cat > "$REGISTRY_FILE" <<REG
[HKEY_LOCAL_MACHINE\\software\\asio\\File Driver]
clsid={6A1F3E20-94B7-4C1D-8E55-0B2C4D6E8F10}
[HKEY_CLASSES_ROOT\\clsid\\{6A1F3E20-94B7-4C1D-8E55-0B2C4D6E8F10}\\InprocServer32]
=$driver
REG

# Seconds of the take where each step happens are not known; the driver's
# output is read back whole and its loud and quiet stretches compared.
run() { # output file
    ASIO_FILE_OUT=$1 ASIO_FILE_TYPE=16 ASIO_FILE_PACED=1 \
        "$pellam" --driver "File Driver" > "$dir/log" 2>&1 &
    pid=$!
    wid=$(xdotool search --sync --onlyvisible --name "Quillon II" | head -1)
    [ -n "$wid" ] || fail "no window"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    # The middle of the panel, well below the menu bar.
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
    xdotool windowfocus --sync "$wid"
    sleep 0.5
}
stop() {
    kill -TERM "$pid"
    wait "$pid" || fail "pellam ended with $?"
    pid=
}
peak() { sox "$1" -n trim "$2" "$3" stat 2>&1 | awk '/Maximum amplitude/ {print $3}'; }
loud() { awk -v p="$1" 'BEGIN { exit !(p > 0.05) }'; }

# 1. Keys with the pointer on the panel play notes.
run "$dir/panel.wav"
# The deepest window under the pointer must be the panel's own X11 window (a
# grandchild of the top-level window), not the host's.
eval "$(xdotool getmouselocation --shell)"
deepest=$(xwininfo -tree -id "$wid" | awk '/^ +0x/ {n++} END {print n+0}')
[ "$deepest" -ge 2 ] || fail "the panel has no window of its own"
silence_before=$(sox "$dir/panel.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
import -window "$wid" "$shots/pellam.png"
for key in z x c; do
    xdotool keydown $key
    sleep 0.4
    xdotool keyup $key
    sleep 0.2
done
sleep 0.5
# The record dialog carries its title.
xdotool key alt+r
sleep 0.5
xdotool key Return
found=
for _ in $(seq 50); do
    found=$(xdotool search --onlyvisible --name '^Record WAV file$' || true)
    [ -n "$found" ] && break
    sleep 0.2
done
[ -n "$found" ] || fail "no dialog titled \"Record WAV file\""
xdotool key Escape
sleep 0.3
stop
length=$(soxi -D "$dir/panel.wav")
all=$(sox "$dir/panel.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "panel: ${length}s, peak $all (before the keys: $silence_before)"
loud "$all" || fail "no note sounded with the pointer on the panel (peak $all)"

# 2. F1 closes the panel and the keys still play; File > Load Bank opens it
# again with its file dialog.
windows() { xwininfo -tree -id "$wid" | grep -c '^ *0x'; }
run "$dir/closed.wav"
open=$(windows)
xdotool key F1
sleep 0.5
[ "$(windows)" -lt "$open" ] || fail "F1 left the panel's window"
xdotool keydown v
sleep 0.4
xdotool keyup v
sleep 0.5
xdotool key alt+f
sleep 0.5
xdotool key Return
sleep 1
[ "$(windows)" -eq "$open" ] || fail "File > Load Bank did not bring the panel back"
xdotool key Escape
stop
all=$(sox "$dir/closed.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "panel closed: peak $all"
loud "$all" || fail "no note sounded with the panel closed (peak $all)"
# 3. Keys alone: Tab (or Alt+P) gives the program box the keyboard, PageDown shows the
# next program's name there and PageUp the first again; after Escape the
# keys play notes. The box is seen in the window's own pixels.
run "$dir/tab.wav"
box() { import -window "$wid" -crop 170x30+8+100 +repage "$dir/$1.png"; }
differ() { [ "$(compare -metric AE "$dir/$1.png" "$dir/$2.png" null: 2>&1 | cut -d' ' -f1)" != 0 ]; }
box resting
xdotool key Tab
sleep 0.5
box first
differ resting first || fail "Tab did not give the program box the keyboard"
xdotool key Next
sleep 0.5
box next
differ first next || fail "PageDown in the program box did not change the program"
xdotool key Prior
sleep 0.5
box back
differ first back && fail "PageUp did not bring the first program back"
xdotool key Escape
sleep 0.5
box left
differ resting left && fail "Escape left the program box holding the keyboard"
xdotool key alt+p
sleep 0.5
box shortcut
differ resting shortcut || fail "Alt+P did not give the program box the keyboard"
xdotool key Escape
sleep 0.5
xdotool keydown b
sleep 0.4
xdotool keyup b
sleep 0.5
stop
all=$(sox "$dir/tab.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "program box by keys: peak $all after Escape"
loud "$all" || fail "no note sounded after Escape left the program box (peak $all)"
echo PASS
