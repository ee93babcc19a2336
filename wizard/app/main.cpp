// Orvane: the 3D sound set-up wizard.
//
//   orvane [--quit-after MS]
#include <cstdlib>
#include <cstring>

#include "OrvaneApp.h"
#include "platform/waveout.h"

int main(int argc, char** argv) {
    int quitAfterMs = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--quit-after") == 0) quitAfterMs = std::atoi(argv[i + 1]);

    platform::UseFileSinkWithoutDevice("orvane");
    COrvaneApp app(argc, argv);
    return app.Run(quitAfterMs);
}
