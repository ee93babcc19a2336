#!/usr/bin/env bash
# Interaural level and time differences of `ventrel --render` for a source
# at 90 degrees right and left, with the default head or a SOFA set.
#
#   bench/head_levels.sh VENTREL [FILE.sofa]
#
# Renders 2 s of white noise (sox) at (1,0,0) and (-1,0,0) and prints, for
# each, the level of the right ear over the left (dB) and the delay of the
# left ear behind the right (ms, the lag of the cross-correlation peak).
set -euo pipefail
ventrel=$1
sofa=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 1 -b 16 "$work/noise.wav" synth 2 whitenoise vol 0.3
for side in 1 -1; do
    args=(--render "$work/noise.wav" --out "$work/out$side.wav" --position "$side,0,0")
    [ -n "$sofa" ] && args+=(--sofa "$sofa")
    "$ventrel" "${args[@]}"
done
python3 - "$work" <<'PY'
import math, struct, sys, wave
for side, name in ((1, "right (+90)"), (-1, "left (-90)")):
    w = wave.open(f"{sys.argv[1]}/out{side}.wav")
    n = w.getnframes()
    s = struct.unpack(f"<{2 * n}h", w.readframes(n))
    l, r = s[0::2][22050:66150], s[1::2][22050:66150]
    ild = 10 * math.log10(sum(x * x for x in r) / sum(x * x for x in l))
    best, lag = -1e300, 0
    for k in range(-40, 41):  # lag k: left[i + k] against right[i]
        c = sum(r[i] * l[i + k] for i in range(40, len(r) - 40, 2))
        if c > best:
            best, lag = c, k
    print(f"{name}: ILD (right - left) {ild:+.1f} dB, ITD (left after right) {lag / 44.1:+.3f} ms ({lag:+d} samples)")
PY
