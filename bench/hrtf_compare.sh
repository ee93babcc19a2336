#!/usr/bin/env bash
# Renders 60 s of mono 44.1 kHz white noise to binaural with the sound-image
# filter (hrtf_bench, which also times the same scheme on FFTW) and with
# ffmpeg's sofalizer on the same input and SOFA set, and prints the CPU times.
#
#   bench/hrtf_compare.sh [BENCH-FOLDER]     (default: build-bench/bench/bin, as `make bench`
#                                             builds it; sefora.dat is linked beside the program)
set -euo pipefail

bin=${1:-build-bench/bench/bin}
sofa=${SOFA:-/usr/share/libmysofa/default.sofa}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -n -r 44100 -c 1 -b 16 -e signed -t raw "$work/noise.raw" synth 60 whitenoise vol 0.5

"$bin/hrtf_bench" "$work/noise.raw" "$bin/" | tee "$work/ours.txt"

# CPU seconds (user + system) of one ffmpeg run with the given audio filter.
ffmpeg_cpu() {
    /usr/bin/time -f "%U %S" -o "$work/time.txt" \
        ffmpeg -hide_banner -nostats -loglevel error -filter_threads 1 -threads 1 \
        -f s16le -ar 44100 -ac 1 -i "$work/noise.raw" -af "$1" -f null -
    awk '{ printf "%.3f", $1 + $2 }' "$work/time.txt"
}

best() { # best of three
    local b=999 t
    for _ in 1 2 3; do
        t=$(ffmpeg_cpu "$1")
        b=$(awk -v a="$b" -v c="$t" 'BEGIN { print (c < a) ? c : a }')
    done
    echo "$b"
}

sofalizer=$(best "sofalizer=sofa=$sofa:type=freq")
baseline=$(best "anull")
ours=$(awk '/^brennor static/ { print $4 / 1000 }' "$work/ours.txt")

awk -v s="$sofalizer" -v b="$baseline" -v o="$ours" 'BEGIN {
    printf "sofalizer      : %8.2f ms CPU  (%6.0fx real time; ffmpeg without a filter: %.2f ms)\n",
           1000 * s, 60 / s, 1000 * b
    printf "sofalizer/brennor: %.1f (whole ffmpeg run), %.1f (less the run without a filter)\n",
           s / o, (s - b) / o
}'
