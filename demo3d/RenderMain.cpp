/*
 * Reads the render mode's command line into a RenderRequest and runs it through RenderToFile.
 * Every problem is reported as one stderr line starting with "ventrel:", and the exit code
 * separates usage errors (2) from failed renders (1).
 */
#include "RenderMain.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "Render.h"
#include "platform/winpath.h"

namespace {

void Usage() {
    std::fprintf(stderr, "usage: ventrel [FILE.wav]\n"
                         "       ventrel --render IN.wav --out OUT.wav "
                         "[--trajectory FILE.trj | --position X,Y,Z] [--sofa FILE.sofa]\n");
}

std::optional<POS3D> ParsePosition(const std::string& text) {
    std::istringstream in(text);
    POS3D p;
    char c1 = 0, c2 = 0;
    // Wants exactly three numbers split by commas: "1,2,3" passes, while "1,2" or "1,2,3 " fails,
    // the last because text is left after z so eof is not set.
    if (!(in >> p.x >> c1 >> p.y >> c2 >> p.z) || c1 != ',' || c2 != ',' || !in.eof())
        return std::nullopt;
    return p;
}

} // namespace

bool IsRenderCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--render") == 0) return true;
    return false;
}

int RenderMain(int argc, char** argv) {
    RenderRequest request;
    request.strDataPath = platform::ProgramDirectory();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option given last has no value and falls to the unexpected-argument branch; an option
        // given twice keeps its last value.
        const bool hasValue = i + 1 < argc;
        if (arg == "--render" && hasValue) {
            request.strInput = argv[++i];
        } else if (arg == "--out" && hasValue) {
            request.strOutput = argv[++i];
        } else if (arg == "--sofa" && hasValue) {
            request.strSofa = argv[++i];
        } else if (arg == "--trajectory" && hasValue) {
            request.strTrajectory = argv[++i];
        } else if (arg == "--position" && hasValue) {
            request.position = ParsePosition(argv[++i]);
            if (!request.position) {
                std::fprintf(stderr, "ventrel: --position wants X,Y,Z (three numbers), got '%s'\n",
                             argv[i]);
                return 2;
            }
        } else {
            std::fprintf(stderr, "ventrel: unexpected argument '%s'\n", arg.c_str());
            Usage();
            return 2;
        }
    }
    if (request.strInput.empty() || request.strOutput.empty()) {
        std::fprintf(stderr, "ventrel: --render needs an input file and --out an output file\n");
        Usage();
        return 2;
    }
    // Checked after the loop so the options may come in any order.
    if (request.strTrajectory && request.position) {
        std::fprintf(stderr, "ventrel: give --trajectory or --position, not both\n");
        return 2;
    }
    request.warn = [](const std::string& text) {
        std::fprintf(stderr, "ventrel: warning: %s\n", text.c_str());
    };
    // RenderToFile throws nothing, so its message or its absence alone decides the exit code.
    if (auto error = RenderToFile(request)) {
        std::fprintf(stderr, "ventrel: %s\n", error->c_str());
        return 1;
    }
    return 0;
}
