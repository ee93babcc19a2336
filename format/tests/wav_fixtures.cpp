/*
 * Builds WAV files byte by byte from a WavSpec, with helpers for little-endian fields, whole RIFF
 * chunks, file reading and writing, temporary folders and shell commands. MakeWav puts the fmt
 * chunk, any extra chunks and a data chunk under a RIFF header, and lets each field be bent so
 * tests can make malformed files.
 */
#include "wav_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

// Only the low 16 bits of v are written.
void Put16(Bytes& b, std::uint32_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

namespace {

void PutId(Bytes& b, const char id[4]) {
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(id[i]));
}

} // namespace

Bytes MakeChunk(const char id[4], const Bytes& payload) {
    Bytes b;
    PutId(b, id);
    Put32(b, std::uint32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    // RIFF chunks stay even-sized: the size field keeps the true payload length and a zero follows
    // an odd payload, so 19 bytes take 8 + 19 + 1 = 28.
    if (payload.size() % 2) b.push_back(0);
    return b;
}

Bytes MakeWav(const WavSpec& s, const Bytes& pcm) {
    const std::uint16_t align = s.blockAlign.value_or(std::uint16_t(s.channels * s.bits / 8));
    Bytes fmt;
    Put16(fmt, s.tag);
    Put16(fmt, s.channels);
    Put32(fmt, s.rate);
    Put32(fmt, s.avgBytes.value_or(s.rate * align));
    Put16(fmt, align);
    // Fields past fmtSize are cut: 16 bytes hold the bits field, 14 end before it, 12 also drop
    // block align, and 18 add a zero cbSize.
    if (s.fmtSize >= 16) Put16(fmt, s.bits);
    while (fmt.size() < s.fmtSize)
        fmt.push_back(0);
    fmt.resize(s.fmtSize);

    Bytes body;
    PutId(body, "WAVE");
    Bytes f = MakeChunk("fmt ", fmt);
    body.insert(body.end(), f.begin(), f.end());
    body.insert(body.end(), s.chunkBeforeData.begin(), s.chunkBeforeData.end());
    if (s.withData) {
        PutId(body, "data");
        // dataSize changes only the declared size; the PCM is appended in full and without a pad
        // byte, so files can claim more or less than they hold.
        Put32(body, s.dataSize.value_or(std::uint32_t(pcm.size())));
        body.insert(body.end(), pcm.begin(), pcm.end());
    }
    Bytes out;
    PutId(out, "RIFF");
    // The RIFF size is the file length minus its 8-byte header.
    Put32(out, std::uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Pcm16(const std::vector<std::int16_t>& samples) {
    Bytes b;
    for (std::int16_t v : samples)
        Put16(b, std::uint16_t(v));
    return b;
}

std::int16_t Sample16(const char* buffer, int index) {
    std::int16_t v;
    std::memcpy(&v, buffer + 2 * index, 2);
    return v;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    // The stream is a temporary, so the file is closed and flushed before WriteFile returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void WriteSineWav(const std::string& path, int channels, int rate, double seconds) {
    std::vector<std::int16_t> s;
    for (int i = 0; i < int(seconds * rate); ++i)
        for (int c = 0; c < channels; ++c)
            s.push_back(std::int16_t(9000 * std::sin(i * 0.05 + c)));
    WriteFile(path, MakeWav({.channels = std::uint16_t(channels), .rate = std::uint32_t(rate)},
                            Pcm16(s)));
}

Bytes ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

std::uint32_t LE32(const Bytes& b, std::size_t at) {
    // The top byte is widened first because a byte promoted to int and shifted by 24 can overflow
    // int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t LE16(const Bytes& b, std::size_t at) {
    return std::uint16_t(b[at] | b[at + 1] << 8);
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "caskel-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's writable buffer.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing.
    std::filesystem::remove_all(m_path, ec);
}

std::string RunCommand(const std::string& command) {
    std::string out;
    // stderr is merged into the output so a failure message shows everything the command printed.
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = ::pclose(p);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
}
