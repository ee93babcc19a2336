#!/usr/bin/env bash
# Motion-to-sound latency of Ventrel's head tracking: Ventrel plays white noise
# under Xvfb on a paced JACK server (dummy backend, 48 kHz, 256-frame periods)
# while head_turn_latency turns the head over OSC and records the server's
# monitor ports. With LOAD=N, N busy loops run meanwhile; with REALTIME=1
# the server runs with real-time priority.
#
#   [LOAD=N] [REALTIME=1] bench/head_turn_latency.sh BIN-FOLDER BENCH-FOLDER [TURNS] [PORT]
#
# BIN-FOLDER holds ventrel, BENCH-FOLDER head_turn_latency. Needs jackd,
# xvfb-run and sox.
set -euo pipefail
bin=$(cd "$1" && pwd)
bench=$(cd "$2" && pwd)
turns=${3:-20}
port=${4:-9124}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 1 -b 16 "$work/noise.wav" synth 60 whitenoise vol 0.3
cat >"$work/run.sh" <<SH
set -u
loads=()
for i in \$(seq 1 ${LOAD:-0}); do yes >/dev/null & loads+=(\$!); done
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
    "$bin/ventrel" --osc-port $port "$work/noise.wav" &
v=\$!
sleep 4
"$bench/head_turn_latency" $port $turns 1000
status=\$?
kill \$v "\${loads[@]}" 2>/dev/null
wait \$v 2>/dev/null
exit \$status
SH
WITH_JACK_REALTIME=${REALTIME:-0} WITH_JACK_PLAYBACK=2 WITH_JACK_TIMEOUT=$((turns + 40)) xvfb-run -a "$here/scripts/with-jack" bash "$work/run.sh"
