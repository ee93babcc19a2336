#pragma once
// The WAV layout every reader and writer of the bundle shares: the header of a
// RIFF "WAVE" file parsed from a file or from bytes in memory, and the header
// a writer puts before its samples, with the offsets of the sizes it patches
// as the data grows.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/riff.h"

namespace platform {

constexpr std::uint16_t kWaveFormatPcm = 1;
constexpr std::uint16_t kWaveFormatFloat = 3;
constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

// The "fmt " chunk. For the extensible form, sampleTag is the tag its
// sub-format names (PCM or float), so readers test sampleTag alone.
struct WavFormat {
    std::uint16_t tag = 0; // as stored
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint32_t avgBytes = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bits = 0;        // 0 when the chunk has no bits field (14 bytes)
    bool hasBits = false;          // the chunk holds the bits field
    std::uint16_t sampleTag = 0;   // tag, or the extensible sub-format's; 0 if unknown
    std::uint16_t validBits = 0;   // extensible form only
    std::uint32_t channelMask = 0; // extensible form only
    bool extensible = false;       // stored in the extensible form

    bool IsPcm() const { return sampleTag == kWaveFormatPcm; }
};

// Why a header could not be read, in the order of the steps.
enum class WavStatus {
    Ok,
    NoRiff,         // no RIFF chunk of form "WAVE"
    NoFmt,          // no "fmt " chunk
    ShortFmt,       // a "fmt " chunk under 14 bytes
    FmtUnreadable,  // the chunk's first 14 bytes are not in the file
    BitsUnreadable, // the chunk says 16 bytes or more but the bits field is missing
    NoData,         // no "data" chunk (the format is filled in)
};

struct WavHeader {
    WavFormat format;
    std::uint32_t fmtSize = 0;       // size field of the "fmt " chunk
    std::int64_t fmtOffset = 0;      // file offset of its first byte
    std::int64_t dataOffset = 0;     // file offset of the first sample byte
    std::uint32_t dataSizeField = 0; // the "data" chunk's size field
    std::int64_t dataBytes = 0;      // that size cut to the bytes the file holds
};

// Reads the header: the RIFF "WAVE" form, then its "fmt " and "data" chunks
// wherever they lie in it (in either order, other chunks and their pad bytes
// skipped). The search is not cut at the RIFF chunk's stated size, so a
// recording whose sizes were never made final still reads. Leaves the file
// position unspecified.
WavStatus ReadWavHeader(RiffFile& file, WavHeader& header);
WavStatus ReadWavHeader(std::span<const std::uint8_t> bytes, WavHeader& header);

// What a writer puts in front of its samples.
struct WavWriteFormat {
    std::uint16_t tag = kWaveFormatPcm;
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint32_t avgBytes = 0;   // 0: rate * blockAlign
    std::uint16_t blockAlign = 0; // 0: channels * bits / 8
    std::uint16_t bits = 16;
    enum class Fmt {
        Plain,      // 16 bytes
        WithCbSize, // 18 bytes: the record and an empty extra size
        Extensible, // 40 bytes: tag 0xFFFE naming tag as the sub-format
    } fmt = Fmt::Plain;
    std::uint32_t channelMask = 0; // extensible form only
    bool fact = false;             // a "fact" chunk after "fmt "
    std::uint32_t factValue = 0;
};

// A header's bytes and where its sizes are.
struct WavHeaderBytes {
    std::vector<std::uint8_t> bytes;
    std::uint32_t riffSizeAt = 4;
    std::uint32_t dataSizeAt = 0; // the "data" size field; bytes.size() - 4
    std::uint32_t factAt = 0;     // the "fact" value; 0 without one

    std::uint32_t DataOffset() const { return std::uint32_t(bytes.size()); }
    // The RIFF size of a file with dataBytes of samples after this header
    // (no pad byte is counted: the writers never write one).
    std::uint32_t RiffSize(std::uint64_t dataBytes) const {
        return std::uint32_t(bytes.size() - 8 + dataBytes);
    }
    // Sets both size fields in the bytes for dataBytes of samples.
    void SetSizes(std::uint32_t dataBytes);
};

// "RIFF" size "WAVE", "fmt " and its record, the optional "fact" chunk and
// the "data" chunk header, with sizes for dataBytes of samples. The canonical
// PCM header is 44 bytes.
WavHeaderBytes MakeWavHeader(const WavWriteFormat& format, std::uint32_t dataBytes);

// Rewrites the RIFF and "data" sizes of a header written at the start of
// file for dataBytes of samples; the file position is kept.
bool PatchWavSizes(RiffFile& file, const WavHeaderBytes& header, std::uint32_t dataBytes);

} // namespace platform
