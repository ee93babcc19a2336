// Orvane: the 3D sound set-up wizard.
//
//   orvane [--quit-after MS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "OrvaneApp.h"
#include "platform/waveout.h"

int main(int argc, char** argv) {
    int quitAfterMs = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--quit-after") == 0) quitAfterMs = std::atoi(argv[i + 1]);

    // Without a sound device the sound goes to a WAV file, so nothing is lost.
    if (!std::getenv("WAVEOUT_SINK") && platform::waveOutGetNumDevs() == 0) {
        const auto file = std::filesystem::temp_directory_path() / "orvane-output.wav";
        ::setenv("WAVEOUT_SINK", ("file:" + file.string()).c_str(), 1);
        std::printf("orvane: no audio device; playing into %s\n", file.c_str());
        std::fflush(stdout);
    }
    COrvaneApp app(argc, argv);
    return app.Run(quitAfterMs);
}
