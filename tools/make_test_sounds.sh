#!/usr/bin/env bash
# Makes the wizard's speaker and headphone test sounds (22050 Hz, 16-bit
# stereo), spoken by espeak-ng and shaped with sox:
#   resources/168.wav  "Left" on the left channel only, then a pause (looped)
#   resources/167.wav  "Right" on the right channel only, then a pause
#   MutiCh_Sound/      the name of each speaker on that speaker's channel
#                      only, the others silent: the four-channel set
#                      (FL_4Ch.wav ... in the order FL FR BL BR) and the 5.1
#                      set (Frontleft.wav, Center.wav ... six channels in the
#                      order FL FR FC LFE BL BR)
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

mkdir -p "$out/resources" "$out/MutiCh_Sound"

say "$work/left.wav" "Left"
say "$work/right.wav" "Right"
sox "$work/left.wav" "${fmt[@]}" "$out/resources/168.wav" remix 1 0 pad 0 0.6
sox "$work/right.wav" "${fmt[@]}" "$out/resources/167.wav" remix 0 1 pad 0 0.6

# Speaker names, each on its own channel: $1 the words, $2 the file, $3 the
# channel count, $4 the channel (1-based).
name() {
    say "$work/name.wav" "$1"
    local spec=()
    for ((c = 1; c <= $3; ++c)); do
        spec+=("$([ "$c" -eq "$4" ] && echo 1 || echo 0)")
    done
    sox "$work/name.wav" -r 22050 -c "$3" -b 16 "$2" remix "${spec[@]}" pad 0 0.2
}
multi=$out/MutiCh_Sound
name "Front left" "$multi/FL_4Ch.wav" 4 1
name "Front right" "$multi/FR_4Ch.wav" 4 2
name "Rear left" "$multi/RL_4Ch.wav" 4 3
name "Rear right" "$multi/RR_4Ch.wav" 4 4
name "Front left" "$multi/Frontleft.wav" 6 1
name "Front right" "$multi/Frontright.wav" 6 2
name "Center" "$multi/Center.wav" 6 3
name "Rear left" "$multi/Rearleft.wav" 6 5
name "Rear right" "$multi/Rearright.wav" 6 6
