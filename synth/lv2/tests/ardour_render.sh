#!/bin/sh
# Renders a note of the LV2 bundle from a DAW's timeline (ardour_render.lua, run by the DAW's
# headless Lua interpreter on its dummy backend), loads the saved session again and renders once
# more. Checks with sox that the first render holds the note, that the second equals it, and
# that the plug-in's state saved after the reload still holds the preset's name and the edited
# volume in the program it plays.
# Not part of the test suite: the DAW's headless interpreter (7.3) often crashes while it adds a
# track or when it shuts down, with its own bundled synth in place of this one as well. A crash
# after the export and the save is reported and the checks go on; one before them fails the run.
# Usage: sh ardour_render.sh LV2_FOLDER WORK_FOLDER
set -u
here=$(dirname "$(realpath "$0")")
lv2_folder=$(realpath "$1")
work=$(realpath -m "$2")
rm -rf "$work"
mkdir -p "$work/home"
export LV2_PATH="$lv2_folder:/usr/lib/lv2" HOME="$work/home" QUILLON_ARDOUR_WORK="$work"
# The DAW's own settings and caches go to the work folder too.
export XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"

for step in create reload; do
    QUILLON_ARDOUR_STEP=$step timeout 120 ardour7-lua "$here/ardour_render.lua" \
        >"$work/$step.log" 2>&1
    status=$?
    cat "$work/$step.log"
    grep -q "^exported: " "$work/$step.log" || { echo "step $step: no export (exit $status)"; exit 1; }
    [ "$status" = 0 ] || echo "step $step: the DAW exited with status $status after the export"
done

created="$work/export/created.wav"
reloaded="$work/export/reloaded.wav"
stats=$(sox "$created" -n stat 2>&1)
echo "$stats"
peak=$(echo "$stats" | awk '/Maximum amplitude/ {print $3}')
echo "channels $(soxi -c "$created"), rate $(soxi -r "$created"), samples $(soxi -s "$created")"
[ "$(soxi -c "$created")" = 2 ] && [ "$(soxi -r "$created")" = 48000 ] || exit 1
awk -v p="$peak" 'BEGIN { exit !(p > 0.05) }' || { echo "no note in the render"; exit 1; }
# The note starts half a second in: the first 0.45 s are silent, the note's second is not.
lead=$(sox "$created" -n trim 0 0.45 stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
body=$(sox "$created" -n trim 0.5 1 stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "peak before the note $lead, during it $body"
awk -v l="$lead" -v b="$body" 'BEGIN { exit !(l < 0.001 && b > 0.05) }' || {
    echo "the note is not where the region puts it"; exit 1; }
# The reloaded session plays the same sound.
difference=$(sox -m -v 1 "$created" -v -1 "$reloaded" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "largest difference between the renders $difference"
awk -v d="$difference" 'BEGIN { exit !(d < 0.0001) }' || { echo "the reloaded session sounds different"; exit 1; }

# The plug-in's state as the reloaded session saved it: the bank chunk (zlib), the program number.
python3 - "$work/sess" "$here/../../engine/include/quillon/parameters.h" <<'EOF' || exit 1
import base64, glob, re, struct, sys, zlib
session = sys.argv[1]
# The record slot of the volume, from the engine's parameter table.
slot = int(re.search(r'\{"Volume", (\d+),', open(sys.argv[2]).read()).group(1))
snapshot = open(session + "/reloaded.ardour").read()
processor = re.search(r'<Processor id="(\d+)"[^>]*unique-id="urn:velmont:quillon-ii"', snapshot)
state_dir = re.search(r'<Processor id="%s".*?state-dir="([^"]+)"' % processor.group(1), snapshot, re.S)
ttl = open("%s/plugins/%s/%s/state.ttl" % (session, processor.group(1), state_dir.group(1))).read()
def value(name):
    m = re.search(r'<urn:velmont:quillon-ii#%s>\s+(?:"""(.*?)"""|"([^"]*)")' % name, ttl, re.S)
    return m.group(1) if m.group(1) is not None else m.group(2)
bank = zlib.decompress(base64.b64decode(re.sub(r"\s", "", value("bankChunk"))))
program = int(value("program"))
record = bank[program * 444:(program + 1) * 444]
name = record[420:444].split(b"\0")[0].decode()
volume = struct.unpack_from("<f", record, slot * 4)[0]
print("state after reload: %s, program %d \"%s\", volume %.3f" % (state_dir.group(1), program, name, volume))
sys.exit(0 if name == "Rubber Bass" and abs(volume - 0.5) < 1e-6 else 1)
EOF
