#!/usr/bin/env bash
# Starts a JACK server with its dummy backend (a real, paced audio server
# without a sound card), runs the given program against it, and stops the
# server by its process id. The server runs at 48 kHz, so the 44.1 kHz player
# also goes through the device's rate conversion.
set -u
program=$1
export JACK_NO_AUDIO_RESERVATION=1
export JACK_DEFAULT_SERVER="bundle-test-$$"
unset WAVEOUT_SINK
jackd --no-realtime -d dummy -r 48000 -p 256 >/tmp/jackd-$$.log 2>&1 &
jack=$!
trap 'kill $jack 2>/dev/null; wait $jack 2>/dev/null; rm -f /tmp/jackd-$$.log' EXIT
if ! timeout 10 jack_wait -w >/dev/null 2>&1; then
    echo "jack_integration: the JACK server did not start" >&2
    cat /tmp/jackd-$$.log >&2
    exit 1
fi
timeout 60 "$program"
