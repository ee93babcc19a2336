// Writes the HRTF database "sefora.dat" from a SOFA file, through the filter
// library's conversion (brennor/head_data.h), the same one a set chosen at
// run time takes.
//
//   make_sefora [SOFA-FILE [OUTPUT]]
//
// Defaults: /usr/share/libmysofa/default.sofa and ./sefora.dat. The output holds
// 361 records of 8192 bytes: for each direction of the filter's grid, the
// 1024-point DFT (forward, unscaled) of the left-ear response, as 1024
// little-endian float real parts followed by 1024 imaginary parts.
#include "brennor/head_data.h"

#include <cstdio>
#include <string>

namespace {

void Write(const std::string& outPath, const std::vector<std::uint8_t>& bytes) {
    // Write beside the target and rename, so a reader never sees half a database.
    const std::string temp = outPath + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        throw brennor::HeadDataError("output '" + temp +
                                     "': cannot create, expected a writable folder");
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), outPath.c_str()) != 0) {
        std::remove(temp.c_str());
        throw brennor::HeadDataError("output '" + outPath + "': write failed");
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string sofa = argc > 1 ? argv[1] : "/usr/share/libmysofa/default.sofa";
    const std::string out = argc > 2 ? argv[2] : "sefora.dat";
    if (argc > 3 || (argc > 1 && std::string(argv[1]).starts_with("-"))) {
        std::fprintf(stderr, "usage: make_sefora [SOFA-FILE [OUTPUT]]\n");
        return 2;
    }
    try {
        const brennor::HeadDatabaseBuild build = brennor::ConvertSofaFile(sofa);
        Write(out, build.bytes);
        std::printf("make_sefora: %zu records from %s (%d directions at %.0f Hz, radius %.2f m, "
                    "%d taps at 44100 Hz, %d leading samples cut) -> %s\n"
                    "  front broadband gain %.2f dB, loudest bin %+.2f dB,"
                    " energy in the faded last taps %.4f %%\n",
                    build.bytes.size() / 8192, sofa.c_str(), build.directions, build.sampleRate,
                    build.radius, build.taps, build.leadTrimmed, out.c_str(), build.frontGainDb,
                    build.peakDb, build.tailPercent);
    } catch (const brennor::HeadDataError& e) {
        std::fprintf(stderr, "make_sefora: %s\n", e.what());
        return 1;
    }
    return 0;
}
