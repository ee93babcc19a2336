#!/usr/bin/env bash
# The sound-card sink on a PipeWire server that restarts under it: a private
# session (its own D-Bus and XDG_RUNTIME_DIR, PipeWire with WirePlumber and
# its PulseAudio service, a null sink that drives the graph) plays a long
# tone with play_wave; the three servers are stopped and started again, and
# the tone must be heard at the new sink's monitor within 5 s of the return.
# Skips (exit 77) when a PipeWire program is not installed.
#   pipewire_restart.sh PLAY_WAVE
set -u
play=$1
for program in pipewire wireplumber pipewire-pulse dbus-run-session pactl parec sox; do
    if ! command -v "$program" >/dev/null; then
        echo "SKIP: $program is not installed (PipeWire restart not tried)"
        exit 77
    fi
done
if [ -z "${PIPEWIRE_RESTART_SESSION:-}" ]; then
    exec env PIPEWIRE_RESTART_SESSION=1 dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d)
[ -n "${PIPEWIRE_RESTART_KEEP:-}" ] && echo "work: $work"
export XDG_RUNTIME_DIR=$work/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset PIPEWIRE_REMOTE PULSE_SERVER JACK_DEFAULT_SERVER WAVEOUT_SINK
servers=()
player=
cleanup() {
    [ -n "$player" ] && kill "$player" 2>/dev/null
    stop_servers
    [ -n "${PIPEWIRE_RESTART_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

start_servers() {
    pipewire >"$work/pipewire.log" 2>&1 &
    servers+=($!)
    # WirePlumber gives up at once when PipeWire's socket is not there yet.
    for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.05; done
    wireplumber >"$work/wireplumber.log" 2>&1 &
    servers+=($!)
    pipewire-pulse >"$work/pulse.log" 2>&1 &
    servers+=($!)
    # The PulseAudio service answers before it can make sinks (a restarted
    # one on a busy machine says "Not supported" for a while), and a new sink
    # shows a moment after it was made: try each for 10 s.
    local made=
    for _ in $(seq 100); do
        pactl load-module module-null-sink sink_name=bundle_null \
            sink_properties=node.driver=true >/dev/null 2>&1 && made=1 && break
        sleep 0.1
    done
    [ -n "$made" ] || return 1
    for _ in $(seq 100); do
        pactl set-default-sink bundle_null 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
stop_servers() {
    local pid
    for pid in "${servers[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${servers[@]}"; do wait "$pid" 2>/dev/null; done
    servers=()
}

# Records the sink's monitor for $2 seconds of wall time into $1 (parec
# keeps what it recorded only when stopped by SIGINT) and prints how long
# the recording is: less, by the time the recorder took to start.
record() {
    timeout -s INT "$2" parec -d bundle_null.monitor --file-format=wav "$1" 2>/dev/null
    soxi -D "$1" 2>/dev/null || echo 0
}
# Seconds from the start of $1 to the first sample above -40 dBFS ("none").
first_sound() {
    sox "$1" -t dat - 2>/dev/null | awk '!/^;/ {
        for (i = 2; i <= NF; ++i) { v = $i + 0; if (v > 0.01 || v < -0.01) { print $1; found = 1; exit } } }
        END { if (!found) print "none" }'
}

sox -n -r 48000 -c 2 -b 16 "$work/tone.wav" synth 40 sine 440 vol 0.5
start_servers || fail "the PipeWire session did not start"
"$play" "$work/tone.wav" >"$work/play.log" 2>&1 &
player=$!
sleep 1
record "$work/before.wav" 4 >/dev/null
before=$(first_sound "$work/before.wav")
echo "before the restart: sound at ${before} s of the recording"
[ "$before" != none ] || fail "no sound reached the null sink before the restart"

stop_servers
sleep 1
kill -0 "$player" 2>/dev/null || fail "play_wave ended when the server went away"
start_servers || fail "the PipeWire session did not start again"
# 8 s of wall time from the return; the recorder's own start is what the
# recording lacks of them, so the sound came back at (8 - length) + first.
length=$(record "$work/after.wav" 8)
after=$(first_sound "$work/after.wav")
[ "$after" != none ] || fail "no sound at the sink within 8 s of the server's return"
back=$(awk -v l="$length" -v f="$after" 'BEGIN { printf "%.2f", 8 - l + f }')
echo "after the restart: sound back ${back} s after the servers (recording ${length} s)"
awk -v b="$back" 'BEGIN { exit !(b <= 5) }' || fail "the sound came back after more than 5 s"
echo PASS
