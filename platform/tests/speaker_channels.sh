#!/usr/bin/env bash
# Plays the speaker test files with play_wave and checks, with sox, on which
# channels of the output each one is heard: only on its own speaker's
# channel, or on both front channels at -3 dB when the device is stereo.
#
#   speaker_channels.sh file PLAY_WAVE SOUND_DIR
#       into the WAV-file sink, which takes the file's own channel count;
#   speaker_channels.sh jack PLAY_WAVE SOUND_DIR PORTS
#       on a JACK server with PORTS playback ports and their monitor ports
#       (run by scripts/with-jack with WITH_JACK_PLAYBACK=PORTS), recorded
#       from the monitor ports with jack_rec.
set -u
mode=$1 play=$2 sounds=$3 ports=${4:-0}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# RMS level in dB of channel $2 of the WAV file $1 ("-inf" for silence).
level() {
    sox "$1" -n remix "$2" stats 2>&1 | awk '/RMS lev dB/ { print $4 }'
}

# check OUTPUT FILE CHANNELS LOUD...: the output has CHANNELS channels and
# only the LOUD ones carry sound.
check() {
    local out=$1 name=$2 channels=$3
    shift 3
    local got
    got=$(soxi -c "$out" 2>/dev/null)
    if [ "$got" != "$channels" ]; then
        echo "FAIL $name: $got channels, expected $channels"
        failed=1
        return
    fi
    local line="$name:"
    for ((c = 1; c <= channels; ++c)); do
        local l loud=0
        l=$(level "$out" "$c")
        line+=" $c=$l"
        for k in "$@"; do [ "$k" = "$c" ] && loud=1; done
        if [ "$loud" = 1 ] && ! awk -v l="$l" 'BEGIN { exit !(l != "-inf" && l > -45) }'; then
            echo "FAIL $name: channel $c is silent ($l dB)"
            failed=1
        elif [ "$loud" = 0 ] && [ "$l" != "-inf" ]; then
            echo "FAIL $name: channel $c is heard ($l dB)"
            failed=1
        fi
    done
    echo "$line"
}

# The two front channels of a stereo mix-down carry the same level.
same_level() {
    local a b
    a=$(level "$1" 1)
    b=$(level "$1" 2)
    if ! awk -v a="$a" -v b="$b" 'BEGIN { d = a - b; exit !(d < 0.1 && d > -0.1) }'; then
        echo "FAIL $2: front levels differ ($a, $b dB)"
        failed=1
    fi
}

# Each file and the channels it must be heard on: by the file's own
# channels (FL FR BL BR; FL FR FC LFE BL BR).
own=("FL_4Ch 4 1" "FR_4Ch 4 2" "RL_4Ch 4 3" "RR_4Ch 4 4"
     "Frontleft 6 1" "Frontright 6 2" "Center 6 3" "Rearleft 6 5" "Rearright 6 6")

# Records the monitor ports while play_wave plays $1.
record() {
    local file=$1 out=$2
    local monitors=()
    for ((p = 1; p <= ports; ++p)); do monitors+=("system:monitor_$p"); done
    # 6 s: the sound lasts about 1 s; the rest leaves room for a slow start on a
    # loaded machine (the recording must not end before the sound does).
    jack_rec -f "$out" -d 6 "${monitors[@]}" >"$work/rec.log" 2>&1 &
    local rec=$!
    # Wait until the recorder listens to the ports, then play.
    for _ in $(seq 100); do
        jack_lsp -c system:monitor_1 2>/dev/null | grep -q "^ " && break
        sleep 0.1
    done
    "$play" "$file" || failed=1
    wait "$rec"
}

case $mode in
file)
    for entry in "${own[@]}"; do
        read -r name channels loud <<<"$entry"
        rm -f "$work/out.wav"
        WAVEOUT_SINK="file:$work/out.wav" "$play" "$sounds/$name.wav" >/dev/null || failed=1
        check "$work/out.wav" "$name.wav" "$channels" "$loud"
    done
    ;;
jack)
    if [ "$ports" = 6 ]; then
        # 5.1 files on their own speakers; the four-channel set's back pair
        # on the back pair of the 5.1 device, not on its centre and LFE.
        cases=("Center 3" "Rearleft 5" "Frontright 2" "RL_4Ch 5" "RR_4Ch 6" "FL_4Ch 1")
        for entry in "${cases[@]}"; do
            read -r name loud <<<"$entry"
            record "$sounds/$name.wav" "$work/$name.wav"
            check "$work/$name.wav" "$name.wav" 6 "$loud"
        done
    else
        # A stereo device: the centre on both sides, a rear speaker on its side.
        record "$sounds/Center.wav" "$work/Center.wav"
        check "$work/Center.wav" Center.wav 2 1 2
        same_level "$work/Center.wav" Center.wav
        record "$sounds/RR_4Ch.wav" "$work/RR_4Ch.wav"
        check "$work/RR_4Ch.wav" RR_4Ch.wav 2 2
    fi
    ;;
*)
    echo "usage: speaker_channels.sh file|jack PLAY_WAVE SOUND_DIR [PORTS]" >&2
    exit 2
    ;;
esac
exit $failed
