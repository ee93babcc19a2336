#!/usr/bin/env bash
# A JACK server killed outright keeps its slot in JACK's registry of 8
# servers. Nine servers in a row are each killed with SIGKILL under
# with-jack; every next one must still start, and at the end no slot of a
# dead test server may be left.
# Usage: with_jack_slots.sh PATH/TO/with-jack
set -u
with_jack=$1
registry=/dev/shm/jack-shm-registry
prefix="jack-$(id -u):bundle-test-"

# Slots of our test servers whose process is gone.
stale_slots() {
    [ -r "$registry" ] || return 0
    local i offset pid name
    for i in 0 1 2 3 4 5 6 7; do
        offset=$((24 + 264 * i))
        pid=$(od -An -t d4 -j "$offset" -N 4 "$registry" | tr -d ' ')
        [ "${pid:-0}" -gt 0 ] || continue
        name=$(dd if="$registry" bs=1 skip=$((offset + 4)) count=260 2>/dev/null | tr -d '\0')
        case $name in "$prefix"*) ;; *) continue ;; esac
        [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = jackd ] || echo "$name (pid $pid)"
    done
}

fail=0
for round in 1 2 3 4 5 6 7 8 9; do
    # The server is killed from under its script, which then ends.
    if ! "$with_jack" bash -c 'jack_lsp >/dev/null && kill -KILL "$WITH_JACK_PID" &&
                                while kill -0 "$WITH_JACK_PID" 2>/dev/null; do sleep 0.05; done'; then
        echo "round $round: the server did not start" >&2
        fail=1
        break
    fi
    if [ "$round" = 1 ] && [ -z "$(stale_slots)" ]; then
        echo "a killed server left no slot behind: the registry is not the one this test knows" >&2
        fail=1
        break
    fi
done
# One more that stops normally clears what the last killed one left.
if ! ports=$("$with_jack" jack_lsp) || ! grep -qx 'system:playback_1' <<<"$ports"; then
    echo "the last server did not start or has no playback port" >&2
    fail=1
fi
left=$(stale_slots)
if [ -n "$left" ]; then
    echo "slots of dead test servers are left: $left" >&2
    fail=1
fi
[ "$fail" = 0 ] && echo "ten servers started, nine of them killed; no stale slot left"
exit $fail
