/*
 * Reads and writes the headers of RIFF WAVE files. ReadWavHeader descends into the RIFF form,
 * finds the fmt and data chunks wherever they lie, decodes the plain or extensible format record,
 * and caps the data size at what the file holds. MakeWavHeader lays out a header with the chosen
 * fmt form, an optional fact chunk and the data chunk header. It records where the size fields
 * sit, so SetSizes or PatchWavSizes can rewrite them once the data length is known.
 */
#include "platform/wav.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace platform {
namespace {

constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kWave = FourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kFmt = FourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kFact = FourCC('f', 'a', 'c', 't');
constexpr std::uint32_t kData = FourCC('d', 'a', 't', 'a');

// The sub-format identifiers of the extensible form are a format tag in the
// first two bytes followed by this fixed tail (written, not required).
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Size of the extensible record: 18 bytes, then valid bits, the channel mask
// and the 16-byte sub-format.
constexpr std::uint32_t kExtensibleBytes = 40;

// Finds the sub-chunk id of the RIFF form, wherever it lies in the form.
bool FindChunk(RiffFile& file, const RiffChunk& riff, std::uint32_t id, RiffChunk& ck) {
    // Each search restarts just past the 4-byte form type, so fmt and data are found in either
    // order.
    if (file.Seek(std::int64_t(riff.dwDataOffset) + 4, RiffFile::Whence::Begin) < 0) return false;
    ck = RiffChunk{.ckid = id};
    return file.Descend(ck, &riff, RiffFile::Find::Chunk);
}

WavStatus ReadFormat(RiffFile& file, const RiffChunk& fmt, WavFormat& f) {
    // 14 bytes is the smallest record that holds the tag, channels, rate, average rate and block
    // align.
    if (fmt.cksize < 14) return WavStatus::ShortFmt;
    std::uint8_t rec[kExtensibleBytes] = {};
    // At most the 40-byte extensible record is read; any further bytes of a longer chunk are
    // ignored.
    const std::int64_t want = std::min<std::int64_t>(fmt.cksize, sizeof rec);
    const std::int64_t got = file.Read(rec, want);
    if (got < 14) return WavStatus::FmtUnreadable;
    f = WavFormat{};
    f.tag = LE16(rec);
    f.channels = LE16(rec + 2);
    f.rate = LE32(rec + 4);
    f.avgBytes = LE32(rec + 8);
    f.blockAlign = LE16(rec + 12);
    // sampleTag is the coding of the samples. It is the plain tag, or for the extensible form the
    // sub-format's tag, staying 0 when the record is too short to name one.
    f.sampleTag = f.tag;
    if (fmt.cksize >= 16) {
        // A chunk that claims 16 or more bytes but reads short fails, whereas a true 14-byte chunk
        // just lacks bits.
        if (got < 16) return WavStatus::BitsUnreadable;
        f.bits = LE16(rec + 14);
        f.hasBits = true;
    }
    if (f.tag == kWaveFormatExtensible) {
        f.extensible = true;
        f.sampleTag = 0;
        // Only a whole extensible record names its samples.
        if (got >= kExtensibleBytes && LE16(rec + 16) >= 22) {
            f.validBits = LE16(rec + 18);
            f.channelMask = LE32(rec + 20);
            // The tag is the identifier's first two bytes; the fixed tail
            // is not checked, as other readers do not check it either.
            f.sampleTag = LE16(rec + 24);
        }
    }
    return WavStatus::Ok;
}

} // namespace

WavStatus ReadWavHeader(RiffFile& file, WavHeader& header) {
    // Reset first, so the fields a failed read never reached stay at their defaults.
    header = WavHeader{};
    if (file.Seek(0, RiffFile::Whence::Begin) < 0) return WavStatus::NoRiff;
    RiffChunk riff{.fccType = kWave};
    if (!file.Descend(riff, nullptr, RiffFile::Find::Riff)) return WavStatus::NoRiff;
    RiffChunk fmt;
    if (!FindChunk(file, riff, kFmt, fmt)) return WavStatus::NoFmt;
    header.fmtSize = fmt.cksize;
    header.fmtOffset = fmt.dwDataOffset;
    if (const WavStatus s = ReadFormat(file, fmt, header.format); s != WavStatus::Ok) return s;
    RiffChunk data;
    if (!FindChunk(file, riff, kData, data)) return WavStatus::NoData;
    header.dataOffset = data.dwDataOffset;
    header.dataSizeField = data.cksize;
    // A chunk claiming more than the file holds is cut: a 1000-byte data chunk at offset 44 in a
    // 500-byte file gives 456 bytes.
    const std::int64_t present = std::max<std::int64_t>(0, file.Size() - header.dataOffset);
    header.dataBytes = std::min<std::int64_t>(data.cksize, present);
    return WavStatus::Ok;
}

WavStatus ReadWavHeader(std::span<const std::uint8_t> bytes, WavHeader& header) {
    const auto file = RiffFile::OpenMemory(bytes);
    return ReadWavHeader(*file, header);
}

void WavHeaderBytes::SetSizes(std::uint32_t dataBytes) {
    PutLE32(bytes.data() + riffSizeAt, RiffSize(dataBytes));
    PutLE32(bytes.data() + dataSizeAt, dataBytes);
}

WavHeaderBytes MakeWavHeader(const WavWriteFormat& format, std::uint32_t dataBytes) {
    using Fmt = WavWriteFormat::Fmt;
    // Zero block align or average rate means they are derived: 2 channels of 16 bits give an align
    // of 4, and at 44100 Hz an average of 176400.
    const std::uint16_t align =
        format.blockAlign ? format.blockAlign : std::uint16_t(format.channels * format.bits / 8);
    const std::uint32_t avg = format.avgBytes ? format.avgBytes : format.rate * align;
    const std::uint32_t fmtSize = format.fmt == Fmt::Extensible   ? kExtensibleBytes
                                  : format.fmt == Fmt::WithCbSize ? 18
                                                                  : 16;
    WavHeaderBytes h;
    std::vector<std::uint8_t>& b = h.bytes;
    // The buffer holds 12 bytes of RIFF header, 8 of fmt chunk header, the record, 12 for a fact
    // chunk, and 8 of data chunk header; a plain 16-byte record gives 44 bytes.
    b.assign(12 + 8 + fmtSize + (format.fact ? 12 : 0) + 8, 0);
    PutLE32(b.data(), kRiff);
    PutLE32(b.data() + 8, kWave);
    PutLE32(b.data() + 12, kFmt);
    PutLE32(b.data() + 16, fmtSize);
    std::uint8_t* rec = b.data() + 20;
    // The extensible form writes its own tag here and moves format.tag into the sub-format
    // identifier.
    PutLE16(rec, format.fmt == Fmt::Extensible ? kWaveFormatExtensible : format.tag);
    PutLE16(rec + 2, format.channels);
    PutLE32(rec + 4, format.rate);
    PutLE32(rec + 8, avg);
    PutLE16(rec + 12, align);
    PutLE16(rec + 14, format.bits);
    if (format.fmt == Fmt::Extensible) {
        // 22 extra bytes follow the 18-byte base: valid bits, channel mask and the 16-byte
        // sub-format.
        PutLE16(rec + 16, 22);
        PutLE16(rec + 18, format.bits);
        PutLE32(rec + 20, format.channelMask);
        PutLE16(rec + 24, format.tag);
        std::memcpy(rec + 26, kSubFormatTail, sizeof kSubFormatTail);
    }
    // The fmt record starts at byte 20, so the next chunk follows it directly.
    std::size_t at = 20 + fmtSize;
    if (format.fact) {
        PutLE32(b.data() + at, kFact);
        PutLE32(b.data() + at + 4, 4);
        h.factAt = std::uint32_t(at + 8);
        PutLE32(b.data() + h.factAt, format.factValue);
        at += 12;
    }
    PutLE32(b.data() + at, kData);
    h.dataSizeAt = std::uint32_t(at + 4);
    // The size fields are written through SetSizes, so a header can be rewritten the same way once
    // the real data length is known.
    h.SetSizes(dataBytes);
    return h;
}

bool PatchWavSizes(RiffFile& file, const WavHeaderBytes& header, std::uint32_t dataBytes) {
    std::uint8_t riff[4], data[4];
    PutLE32(riff, header.RiffSize(dataBytes));
    PutLE32(data, dataBytes);
    // The position is restored even when a write fails, so a writer appending data carries on
    // where it was.
    const std::int64_t keep = file.Position();
    const bool ok =
        file.Seek(header.riffSizeAt, RiffFile::Whence::Begin) >= 0 && file.Write(riff, 4) == 4 &&
        file.Seek(header.dataSizeAt, RiffFile::Whence::Begin) >= 0 && file.Write(data, 4) == 4;
    file.Seek(keep, RiffFile::Whence::Begin);
    return ok;
}

} // namespace platform
