#!/usr/bin/env bash
# Records Ventrel on a paced JACK server (dummy backend, under Xvfb) while a
# head tracker's OSC messages turn the head, and prints the level of the
# right ear over the left in each steady stretch: ahead, turned 90 degrees left,
# turned 90 degrees right, ahead again.
#
#   bench/head_tracking_recording.sh BIN-FOLDER OUT.wav [PORT]
#
# BIN-FOLDER holds ventrel; the sound is 20 s of white noise at the source
# position the placement dialog starts with. Needs jackd, jack_rec, xvfb-run,
# oscsend (liblo-tools), sox and python3.
set -euo pipefail
bin=$(cd "$1" && pwd)
out=$(realpath -m "$2")
port=${3:-9123}
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 1 -b 16 "$work/noise.wav" synth 20 whitenoise vol 0.3
cat >"$work/run.sh" <<SH
set -u
QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME=$work/config "$bin/ventrel" --osc-port $port "$work/noise.wav" &
v=\$!
sleep 3
jack_rec -f "$out" -d 13 system:monitor_1 system:monitor_2 &
r=\$!
sleep 1;  oscsend localhost $port /ypr fff 0 0 0
sleep 3;  oscsend localhost $port /ypr fff 90 0 0
sleep 3;  oscsend localhost $port /ypr fff -90 0 0
sleep 3;  oscsend localhost $port /ypr fff 0 0 0
wait \$r
kill \$v
wait \$v 2>/dev/null
exit 0
SH
WITH_JACK_PLAYBACK=2 xvfb-run -a "$here/scripts/with-jack" bash "$work/run.sh"
python3 - "$out" <<'PY'
import math, struct, sys, wave
w = wave.open(sys.argv[1])
rate, n = w.getframerate(), w.getnframes()
raw = w.readframes(n)
width = w.getsampwidth()
fmt = {2: "h", 4: "i"}[width]
s = struct.unpack(f"<{len(raw) // width}{fmt}", raw)
l, r = s[0::2], s[1::2]
# The balance every half second, then the steady stretches (three or more
# half seconds within 1 dB of each other): ahead, left, right, ahead again.
levels = []
step = rate // 2
for i in range(0, len(l) - step + 1, step):
    el = sum(x * x for x in l[i:i + step]); er = sum(x * x for x in r[i:i + step])
    levels.append(10 * math.log10((er + 1) / (el + 1)))
print("right - left every 0.5 s:", " ".join(f"{v:+.1f}" for v in levels))
stretches, run = [], [levels[0]]
for v in levels[1:]:
    if abs(v - run[-1]) < 1.0:
        run.append(v)
        continue
    if len(run) >= 3: stretches.append(run)
    run = [v]
if len(run) >= 3: stretches.append(run)
for k, run in enumerate(stretches):
    print(f"stretch {k + 1}: {len(run) / 2:.1f} s at right - left {sum(run) / len(run):+.1f} dB")
PY
