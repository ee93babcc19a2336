#!/bin/sh
# Plays a note through the LV2 bundle in a real host: jalv on the JACK server of
# scripts/with-jack, a looping MIDI sequence into the plug-in, its outputs recorded to a WAV file,
# and sox measuring the recording. Everything started here is stopped by its process id.
# Usage: scripts/with-jack sh jalv_plays_note.sh LV2_FOLDER WORK_FOLDER
set -u
lv2_folder=$(realpath "$1")
work=$2
export LV2_PATH="$lv2_folder:/usr/lib/lv2"
mkdir -p "$work"
wav="$work/jalv_note.wav"
rm -f "$wav"
pids=""
cleanup() {
    exec 3>&-
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do wait "$pid" 2>/dev/null; done
}
trap cleanup EXIT

# jalv reads commands from standard input and stops at its end: a FIFO that this script holds
# open keeps it running.
rm -f "$work/jalv.in"
mkfifo "$work/jalv.in"
jalv -x -n quillon urn:velmont:quillon-ii <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
pids="$! $pids"
exec 3>"$work/jalv.in"
for i in $(seq 1 100); do
    jack_lsp 2>/dev/null | grep -qx "quillon:out_right" && break
    sleep 0.2
done
jack_lsp 2>/dev/null | grep -qx "quillon:out_right" || { echo "jalv did not come up"; cat "$work/jalv.log"; exit 1; }

# Middle C held for a quarter second of every half second.
jack_midiseq seq 24000 0 60 12000 >/dev/null 2>&1 &
pids="$! $pids"
for i in $(seq 1 50); do
    jack_lsp 2>/dev/null | grep -qx "seq:out" && break
    sleep 0.2
done
jack_connect seq:out quillon:midi_in || exit 1

jack_rec -f "$wav" -d 2 quillon:out_left quillon:out_right >"$work/jack_rec.log" 2>&1 || {
    echo "jack_rec failed"; cat "$work/jack_rec.log"; exit 1; }

stats=$(sox "$wav" -n stat 2>&1)
echo "$stats"
peak=$(echo "$stats" | awk '/Maximum amplitude/ {print $3}')
channels=$(soxi -c "$wav")
rate=$(soxi -r "$wav")
echo "channels $channels, rate $rate, peak $peak"
[ "$channels" = 2 ] && [ "$rate" = 48000 ] || exit 1
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || { echo "no note in the recording"; exit 1; }
