// Builds Quillon II's "default.fxb" from a readable list of programs (quillon_default_bank.txt;
// the engine's readProgramList reads it).
//
// Usage: make_default_bank LIST OUTPUT.fxb
#include "quillon/program_list.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Writes `v` big-endian into four existing bytes from `at`, so 0x12345678 becomes 12 34 56 78; the
// vector must already hold `at + 4` bytes.
void putBe32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIST OUTPUT.fxb\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        // Parse errors propagate as exceptions to the handler below, which exits with 1.
        const quillon::CProgramBank bank = quillon::readProgramList(in);

        // Bank file: 160-byte header, then the bank as one zlib stream.
        std::vector<std::uint8_t> stream(compressBound(sizeof bank));
        // `compressBound` gives the worst-case compressed size, so `compress` cannot run out of
        // room; `length` enters as the capacity and comes back as the compressed size.
        uLongf length = static_cast<uLongf>(stream.size());
        if (compress(stream.data(), &length, reinterpret_cast<const Bytef*>(bank.data()),
                     sizeof bank) != Z_OK)
            throw std::runtime_error("compression failed");
        // Header bytes this code does not set stay zero from this fill.
        std::vector<std::uint8_t> file(160, 0);
        std::memcpy(file.data(), "CcnK", 4);
        std::memcpy(file.data() + 8, "FBCh", 4);
        putBe32(file, 12, 1);
        std::memcpy(file.data() + 16, "kQw2", 4);
        putBe32(file, 20, 1);
        // Offset 24 holds the program count, and offset 156 holds the byte length of the
        // compressed stream that follows.
        putBe32(file, 24, quillon::kNumPrograms);
        putBe32(file, 156, static_cast<std::uint32_t>(length));
        // Only the first `length` bytes of the buffer are appended, not its full worst-case
        // capacity.
        file.insert(file.end(), stream.begin(),
                    stream.begin() + static_cast<std::ptrdiff_t>(length));

        const std::filesystem::path out = argv[2];
        if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
        std::ofstream o(out, std::ios::binary | std::ios::trunc);
        o.write(reinterpret_cast<const char*>(file.data()),
                static_cast<std::streamsize>(file.size()));
        // A failed write or flush is turned into an error message and exit status 1.
        if (!o.flush()) throw std::runtime_error("cannot write " + out.string());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_default_bank: %s\n", e.what());
        return 1;
    }
}
