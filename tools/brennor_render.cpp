// Renders a mono sound to binaural stereo through the sound-image filter, in
// 16384-byte buffers as the players do.
//
//   brennor_render (--circle | --at X,Y,Z) IN.raw OUT.raw [DATA-FOLDER/]
//
// IN: raw mono 16-bit little-endian at 44100 Hz. OUT: raw stereo, same format.
// --circle moves the source once around the listener at distance 1, starting
// ahead and turning to the right (ahead, right, behind, left, ahead).
// DATA-FOLDER holds sefora.dat (default: the folder of this program).
#include "brennor/audio_filter_image.h"

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5 ||
        (std::string(argv[1]) != "--circle" && std::string(argv[1]) != "--at")) {
        std::fprintf(
            stderr,
            "usage: brennor_render (--circle | --at X,Y,Z) IN.raw OUT.raw [DATA-FOLDER/]\n");
        return 2;
    }
    CAudioFilterImage filter;
    int argi = 2;
    if (std::string(argv[1]) == "--at") {
        if (argc < 5 || std::sscanf(argv[2], "%f,%f,%f", &filter.m_posSource.x,
                                    &filter.m_posSource.y, &filter.m_posSource.z) != 3) {
            std::fprintf(stderr, "brennor_render: --at '%s': expected three numbers X,Y,Z\n",
                         argc > 2 ? argv[2] : "");
            return 2;
        }
        argi = 3;
    }
    const char* inPath = argv[argi];
    const char* outPath = argv[argi + 1];
    std::string data;
    if (argi + 2 < argc) {
        data = argv[argi + 2];
    } else {
        data = argv[0];
        data = data.substr(0, data.find_last_of('/') + 1);
    }

    std::FILE* in = std::fopen(inPath, "rb");
    if (!in) {
        std::fprintf(stderr, "brennor_render: input '%s': cannot open\n", inPath);
        return 1;
    }
    std::vector<std::int16_t> mono;
    std::int16_t chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 2, 4096, in)) > 0;)
        mono.insert(mono.end(), chunk, chunk + got);
    std::fclose(in);

    std::vector<std::int16_t> stereo(2 * mono.size());
    for (std::size_t i = 0; i < mono.size(); ++i)
        stereo[2 * i] = mono[i];

    filter.m_strPath = data;
    filter.m_nSampleCount = static_cast<int>(mono.size());
    filter.m_nSamplingRate = 44100;
    if (std::string(argv[1]) == "--circle") {
        std::vector<POS3D> circle;
        for (int a = 0; a <= 360; a += 10)
            circle.push_back({float(std::sin(a * std::numbers::pi / 180)),
                              float(std::cos(a * std::numbers::pi / 180)), 0.0f});
        filter.SetTrajectory(circle);
        filter.m_nMethod = 1;
    }
    constexpr int kBuffer = 16384;
    const int bytes = static_cast<int>(stereo.size() * 2);
    auto* p = reinterpret_cast<std::uint8_t*>(stereo.data());
    for (int offset = 0; offset < bytes; offset += kBuffer)
        filter.ApplyFilter(p + offset, std::min(kBuffer, bytes - offset), offset);

    std::FILE* out = std::fopen(outPath, "wb");
    if (!out || std::fwrite(stereo.data(), 2, stereo.size(), out) != stereo.size()) {
        std::fprintf(stderr, "brennor_render: output '%s': cannot write\n", outPath);
        if (out) std::fclose(out);
        return 1;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
