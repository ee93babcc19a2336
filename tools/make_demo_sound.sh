#!/usr/bin/env bash
# Makes the demo's bundled sound: a mono 44.1 kHz 16-bit clip of speech
# (espeak-ng) and a few percussive hits (sox), made so that movement around
# the listener is easy to hear. Also writes circle.trj, a path once around the
# listener at distance 1, starting ahead and turning to the right.
#
#   tools/make_demo_sound.sh OUTPUT-FOLDER
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

espeak-ng -s 145 -p 45 -w "$work/voice.wav" \
    "Hello. I am walking around your head. Now I am on your right. Now behind you. Now on your left. And back in front."
sox "$work/voice.wav" -r 44100 -c 1 -b 16 "$work/voice44.wav" rate -v 44100

# Hits: short noise bursts with a fast decay, then a low drum-like tone.
sox -n -r 44100 -c 1 -b 16 "$work/hit.wav" synth 0.12 pinknoise fade q 0.001 0.12 0.11 gain -4
sox -n -r 44100 -c 1 -b 16 "$work/drum.wav" synth 0.25 sine 90-50 fade q 0.002 0.25 0.24 gain -2
sox -n -r 44100 -c 1 -b 16 "$work/gap.wav" trim 0 0.18
sox "$work/hit.wav" "$work/gap.wav" "$work/hit.wav" "$work/gap.wav" "$work/drum.wav" \
    "$work/gap.wav" "$work/hit.wav" "$work/hit.wav" "$work/gap.wav" "$work/drum.wav" "$work/beats.wav"

sox "$work/beats.wav" "$work/voice44.wav" "$work/beats.wav" "$work/demo.wav" norm -3
mkdir -p "$out"
mv "$work/demo.wav" "$out/demo.wav"

# 72 points, 5 degrees apart: ahead (0, 1, 0), right (1, 0, 0), behind, left.
awk 'BEGIN { pi = atan2(0, -1); for (i = 0; i <= 72; i++) {
    a = i * 5 * pi / 180; printf "%.4f %.4f 0\n", sin(a), cos(a) } }' >"$out/circle.trj"
