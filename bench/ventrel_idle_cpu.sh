#!/usr/bin/env bash
# CPU of the 3D demo while it plays a sound from a still source: the share of
# one core the process uses over a stretch of playing, its window on an X
# server (run under xvfb-run, or on a desktop), the sound paced by the null
# sink. The placement dialog's 3D view should draw only when something in it
# changes, so a still source costs little.
#
#   ventrel_idle_cpu.sh VENTREL SOUND.wav [SECONDS]
set -eu
ventrel=$1
sound=$2
seconds=${3:-10}
tick=$(getconf CLK_TCK)
config=$(mktemp -d)
WAVEOUT_SINK=null XDG_CONFIG_HOME=$config "$ventrel" "$sound" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$config"' EXIT
sleep 3 # the window is up and the sound plays
cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
before=$(cpu)
start=$(date +%s.%N)
sleep "$seconds"
after=$(cpu)
end=$(date +%s.%N)
awk -v b="$before" -v a="$after" -v s="$start" -v e="$end" -v t="$tick" \
    'BEGIN { printf "ventrel playing a still source: %.1f %% of a core over %.1f s\n", 100 * (a - b) / t / (e - s), e - s }'
