#!/usr/bin/env bash
# Makes the wizard's speaker and headphone test sounds (22050 Hz, 16-bit
# stereo), spoken by espeak-ng and shaped with sox:
#   resources/168.wav  "Left" on the left channel only, then a pause (looped)
#   resources/167.wav  "Right" on the right channel only, then a pause
#   MutiCh_Sound/      the name of each speaker, panned to its side: the
#                      four-channel set (FL_4Ch.wav ...) and the 5.1 set
#                      (Frontleft.wav, Center.wav ...)
#
#   tools/make_test_sounds.sh OUTPUT-FOLDER
set -euo pipefail
out=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fmt=(-r 22050 -c 2 -b 16)

# Speech as mono 22050 Hz; $1 the file, $2 the words.
say() {
    espeak-ng -s 150 -p 45 -w "$work/raw.wav" "$2"
    sox "$work/raw.wav" -r 22050 -c 1 -b 16 "$1" norm -3 rate -v 22050
}

# Mono to stereo with a gain per side; extra arguments are sox effects.
place() {
    local in=$1 out=$2 left=$3 right=$4
    shift 4
    sox "$in" "${fmt[@]}" "$out" remix "1v$left" "1v$right" "$@"
}

mkdir -p "$out/resources" "$out/MutiCh_Sound"

say "$work/left.wav" "Left"
say "$work/right.wav" "Right"
sox "$work/left.wav" "${fmt[@]}" "$out/resources/168.wav" remix 1 0 pad 0 0.6
sox "$work/right.wav" "${fmt[@]}" "$out/resources/167.wav" remix 0 1 pad 0 0.6

# Speaker names: front speakers clear, rear ones a little dull, the centre
# on both sides.
name() {
    say "$work/name.wav" "$1"
    shift
    place "$work/name.wav" "$@" pad 0 0.2
}
name "Front left" "$out/MutiCh_Sound/Frontleft.wav" 1.0 0.15
name "Front right" "$out/MutiCh_Sound/Frontright.wav" 0.15 1.0
name "Rear left" "$out/MutiCh_Sound/Rearleft.wav" 0.9 0.1 lowpass 2500
name "Rear right" "$out/MutiCh_Sound/Rearright.wav" 0.1 0.9 lowpass 2500
name "Center" "$out/MutiCh_Sound/Center.wav" 0.7 0.7
cp "$out/MutiCh_Sound/Frontleft.wav" "$out/MutiCh_Sound/FL_4Ch.wav"
cp "$out/MutiCh_Sound/Frontright.wav" "$out/MutiCh_Sound/FR_4Ch.wav"
cp "$out/MutiCh_Sound/Rearleft.wav" "$out/MutiCh_Sound/RL_4Ch.wav"
cp "$out/MutiCh_Sound/Rearright.wav" "$out/MutiCh_Sound/RR_4Ch.wav"
