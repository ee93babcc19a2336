#pragma once
// Small WAV files made byte by byte, temporary folders, and file helpers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Everything a test may want to bend in a WAV file.
struct WavSpec {
    std::uint16_t tag = 1;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    std::optional<std::uint16_t> blockAlign; // default channels * bits / 8
    std::optional<std::uint32_t> avgBytes;   // default rate * blockAlign
    std::uint32_t fmtSize = 16;              // 14 drops the bits field, 18 adds cbSize
    Bytes chunkBeforeData;                   // whole chunks inserted after "fmt "
    std::optional<std::uint32_t> dataSize;   // default: the PCM size
    bool withData = true;
};

// Appends a little-endian 16- or 32-bit value.
void Put16(Bytes& b, std::uint32_t v);
void Put32(Bytes& b, std::uint32_t v);

Bytes MakeWav(const WavSpec& spec, const Bytes& pcm);
// A complete chunk: id, size, payload and a pad byte after odd payloads.
Bytes MakeChunk(const char id[4], const Bytes& payload);

// 16-bit little-endian PCM from sample values.
Bytes Pcm16(const std::vector<std::int16_t>& samples);
std::int16_t Sample16(const char* buffer, int index);

void WriteFile(const std::string& path, const Bytes& bytes);
// Writes a 16-bit WAV file of a sine (a different phase per channel) at
// 9000 of full scale.
void WriteSineWav(const std::string& path, int channels, int rate, double seconds);
Bytes ReadFile(const std::string& path);
std::uint32_t LE32(const Bytes& b, std::size_t at);
std::uint16_t LE16(const Bytes& b, std::size_t at);

// A fresh folder under the system temp folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Runs a shell command and returns what it printed; fails the test on a
// non-zero exit.
std::string RunCommand(const std::string& command);
