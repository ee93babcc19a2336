#!/usr/bin/env bash
# Listening check without ears: espeak-ng speech moved once around the listener
# by the sound-image filter (ahead, right, behind, left, ahead), then sox
# measures the left and right level in eight equal parts of the rendering.
# Fails unless the right ear leads where the voice passes the right and the
# left ear leads where it passes the left.
#
#   tools/spoken_circle.sh BRENNOR-RENDER DATA-FOLDER [KEEP-FOLDER]
set -euo pipefail

render=$1
data=$2
keep=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

text="One two three four five six seven eight nine ten. The voice walks once around\
 your head, from the front to the right, behind you, to the left and back to the front."
espeak-ng -s 150 -w "$work/speech.wav" "$text"
sox "$work/speech.wav" -c 1 -b 16 -e signed -t raw "$work/in.raw" gain -3 rate 44100
"$render" --circle "$work/in.raw" "$work/out.raw" "$data/"
sox -t raw -r 44100 -c 2 -b 16 -e signed "$work/out.raw" "$work/circle.wav"
if [ -n "$keep" ]; then
    cp "$work/circle.wav" "$keep/"
fi

length=$(soxi -D "$work/circle.wav")
# RMS level in dBFS of one channel of one part.
level() {
    sox "$work/circle.wav" -n trim "$1" "$2" remix "$3" stat 2>&1 |
        awk '/RMS +amplitude/ { v = $3; if (v < 1e-9) v = 1e-9; printf "%.1f", 20 * log(v) / log(10) }'
}

parts=8
fail=0
printf "%-8s %-16s %8s %8s %8s\n" part azimuth left right R-L
for ((i = 0; i < parts; i++)); do
    start=$(awk -v l="$length" -v i="$i" -v n="$parts" 'BEGIN { printf "%.3f", l * i / n }')
    dur=$(awk -v l="$length" -v n="$parts" 'BEGIN { printf "%.3f", l / n }')
    l=$(level "$start" "$dur" 1)
    r=$(level "$start" "$dur" 2)
    d=$(awk -v l="$l" -v r="$r" 'BEGIN { printf "%.1f", r - l }')
    printf "%-8s %3d..%3d deg %10s %8s %8s\n" "$((i + 1))/$parts" $((i * 45)) $(((i + 1) * 45)) "$l" "$r" "$d"
    # Parts 2 and 3 pass the right side (45..135 deg), 6 and 7 the left (225..315 deg).
    case $i in
    1 | 2) awk -v d="$d" 'BEGIN { exit !(d > 3) }' || fail=1 ;;
    5 | 6) awk -v d="$d" 'BEGIN { exit !(d < -3) }' || fail=1 ;;
    esac
done
if [ $fail -ne 0 ]; then
    echo "spoken_circle: the level difference does not follow the path" >&2
    exit 1
fi
echo "spoken_circle: left/right level follows the path"
