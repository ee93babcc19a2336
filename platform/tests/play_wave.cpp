// Plays WAV files once each, one after the other, through the one-shot sound
// manager on the sink WAVEOUT_SINK chooses, as the speaker test pages do.
// Prints the channel count of each file; fails when a file cannot be read or
// played, or does not end.
//
//   play_wave FILE.wav...
#include <chrono>
#include <cstdio>

#include "platform/sound.h"

using namespace platform;
using namespace std::chrono_literals;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: play_wave FILE.wav...\n");
        return 2;
    }
    CSoundManager manager;
    if (manager.Initialize(nullptr, DSSCL_PRIORITY, 2, 22050, 16) != MMSYSERR_NOERROR) {
        std::fprintf(stderr, "play_wave: no output device\n");
        return 1;
    }
    for (int i = 1; i < argc; ++i) {
        std::unique_ptr<CSound> sound;
        if (MMRESULT r = manager.Create(sound, argv[i], DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME); r) {
            std::fprintf(stderr, "play_wave: %s: cannot read (%u)\n", argv[i], r);
            return 1;
        }
        if (sound->Play(0, 0) != MMSYSERR_NOERROR) {
            std::fprintf(stderr, "play_wave: %s: the device did not open\n", argv[i]);
            return 1;
        }
        std::printf("play_wave: %s: %d channels\n", argv[i], sound->Format().nChannels);
        if (!MessageQueue::Current().PumpUntil([&] { return !sound->IsSoundPlaying(); }, 30s)) {
            std::fprintf(stderr, "play_wave: %s: did not end\n", argv[i]);
            return 1;
        }
    }
    // What is still queued plays out before the device closes.
    MessageQueue::Current().PumpUntil([] { return false; }, 500ms);
    return 0;
}
