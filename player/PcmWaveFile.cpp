/*
 * Reads and writes WAV files, keeping the samples in an owned buffer (m_hData, with m_pData as its
 * raw view) and the header fields in m_WaveFormat. Load parses the header with
 * platform::ReadWavHeader and accepts only 8- and 16-bit PCM. In mode 2 it also reads the samples,
 * then derives the sample rate, channel, sample width and frame counts. Save writes a generated
 * header followed by the buffer, and SetFormat makes a zeroed buffer of a given shape. Failures
 * leave text in m_strErrorMessage; Refuse and ReportError also show it. The file handle m_hmmio is
 * released before Load and Save return.
 */
#include "PcmWaveFile.h"
#include "platform/bytes.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/ui.h"
#include "platform/wav.h"
#include "platform/waveout.h"

using platform::FourCC;
using platform::RiffChunk;
using platform::RiffFile;

namespace {

// What the samples of a format this reader cannot take are, for the user.
std::string SampleKind(const platform::WavFormat& f) {
    // The extensible form's sample tag takes precedence over the outer tag.
    switch (f.sampleTag ? f.sampleTag : f.tag) {
    case platform::kWaveFormatPcm:
        return std::to_string(f.bits) + "-bit PCM";
    case platform::kWaveFormatFloat:
        return std::to_string(f.bits) + "-bit floating point";
    case 6:
        return "A-law";
    case 7:
        return "\u00B5-law";
    case 2:
    case 0x11:
        return "ADPCM";
    default: {
        char text[48];
        // Unknown tags are shown as four hex digits; for example, tag 0x55 gives "of format tag
        // 0x0055".
        std::snprintf(text, sizeof text, "of format tag 0x%04X", unsigned(f.tag));
        return text;
    }
    }
}

using platform::LE16;
using platform::PutLE16;
using platform::PutLE32;

constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kWave = FourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kData = FourCC('d', 'a', 't', 'a');
// Result code of a chunk search that found nothing.
constexpr unsigned kChunkNotFound = 265;

} // namespace

CPcmWaveFile::CPcmWaveFile() = default;
CPcmWaveFile::~CPcmWaveFile() = default;

// The system text replaces the message only for codes 1 to 20. For other codes, such as
// kChunkNotFound, the box shows whatever m_strErrorMessage already holds, and nothing when it is
// empty.
void CPcmWaveFile::ReportError(unsigned code) {
    const std::string text = platform::MmErrorText(code);
    if (code >= 1 && code <= 20) m_strErrorMessage = text;
    if (!m_strErrorMessage.empty()) platform::MessageBox(m_strErrorMessage);
}

// Closes the file and keeps the message without showing it. It always returns 0, so callers can
// return its result directly.
int CPcmWaveFile::Fail(const std::string& text) {
    Close();
    m_strErrorMessage = text;
    return 0;
}

int CPcmWaveFile::Refuse(const std::string& text) {
    Fail(text);
    platform::MessageBox(m_strErrorMessage);
    return 0;
}

void CPcmWaveFile::FreeData() {
    m_hData.reset();
    m_pData = nullptr;
}

// Freeing first means a failed request leaves no buffer at all. The limit is INT_MAX because sizes
// are held in int. A size of 0 succeeds with an empty, non-null buffer.
bool CPcmWaveFile::Allocate(std::int64_t bytes) {
    FreeData();
    if (bytes < 0 || bytes > INT_MAX) return false;
    m_hData.reset(new (std::nothrow) char[std::size_t(bytes)]());
    m_pData = m_hData.get();
    return m_pData != nullptr;
}

void CPcmWaveFile::UpdateDuration() {
    // For example, 176400 bytes at 176400 bytes per second give 1.0 s; non-PCM tags give 0.
    m_dDuration = m_WaveFormat.wFormatTag == 1 && m_WaveFormat.nAvgBytesPerSec
                      ? double(m_nDataSize) / m_WaveFormat.nAvgBytesPerSec
                      : 0.0;
}

void CPcmWaveFile::Close() {
    m_hmmio.reset();
}

int CPcmWaveFile::Load(const std::string& fileName, int mode) {
    using platform::WavStatus;
    m_strFileName = fileName.substr(0, 255);
    m_hmmio = RiffFile::Open(m_strFileName, false);
    if (!m_hmmio) {
        m_strErrorMessage = "File Open Failure.";
        return 0;
    }
    platform::WavHeader header;
    const WavStatus status = platform::ReadWavHeader(*m_hmmio, header);
    const platform::WavFormat& f = header.format;
    switch (status) {
    // A missing RIFF or fmt chunk is reported as a chunk that was not found.
    case WavStatus::NoRiff:
    case WavStatus::NoFmt:
        Close();
        ReportError(kChunkNotFound);
        return 0;
    // Returns 0 with the file closed and no new message set.
    case WavStatus::ShortFmt:
        Close();
        return 0;
    case WavStatus::FmtUnreadable:
        return Fail("Wave Format Read Failure.");
    case WavStatus::BitsUnreadable:
    case WavStatus::Ok:
    case WavStatus::NoData:
        break;
    }
    // The extensible form of PCM reads as PCM.
    m_WaveFormat.wFormatTag = f.sampleTag ? f.sampleTag : f.tag;
    m_WaveFormat.nChannels = f.channels;
    m_WaveFormat.nSamplesPerSec = f.rate;
    m_WaveFormat.nAvgBytesPerSec = f.avgBytes;
    m_WaveFormat.nBlockAlign = f.blockAlign;
    if (f.IsPcm() && !f.hasBits) return Fail("Data Read Failure.");
    // Every sample is read and written as 8- or 16-bit PCM: anything else
    // would turn into noise or silence.
    if (!f.IsPcm() || (f.bits != 8 && f.bits != 16))
        return Refuse("The samples of \"" + m_strFileName + "\" are " + SampleKind(f) +
                      "; only 8- and 16-bit PCM files can be read.");
    m_WaveFormat.wBitsPerSample = f.bits;
    // No channels or no frame size would make every count below a division
    // by zero: such a file is refused.
    if (m_WaveFormat.nChannels == 0 || m_WaveFormat.nBlockAlign == 0 ||
        m_WaveFormat.nBlockAlign % m_WaveFormat.nChannels != 0)
        return Fail("Wave Format Read Failure.");
    // The RIFF chunk description holds only its id, form type and offset here.
    m_ckRiff = RiffChunk{.ckid = kRiff, .fccType = kWave, .dwDataOffset = 8};

    FreeData();
    // This check comes after format validation, so a file with both a bad format and no data
    // reports the format.
    if (status == WavStatus::NoData) {
        Close();
        ReportError(kChunkNotFound);
        return 0;
    }
    // A data chunk cut off by the end of the file holds the bytes that are
    // there, as every other reader of WAV files takes it.
    m_ckSub = RiffChunk{.ckid = kData,
                        .cksize = header.dataSizeField,
                        .dwDataOffset = std::uint32_t(header.dataOffset)};
    if (header.dataBytes > INT_MAX) return Fail("Read Data Failure.");
    m_nDataSize = int(header.dataBytes);
    // Only mode 2 reads the samples. Other modes keep just the format and sizes, with the buffer
    // already freed.
    if (mode == 2) {
        if (!Allocate(m_nDataSize)) return Fail("Memory Allocation Failure.");
        if (m_hmmio->Seek(header.dataOffset, RiffFile::Whence::Begin) < 0 ||
            m_hmmio->Read(m_pData, m_nDataSize) != m_nDataSize) {
            FreeData();
            return Fail("Read Data Failure.");
        }
    }
    UpdateDuration();
    Close();
    m_nSampleRate = int(m_WaveFormat.nSamplesPerSec);
    m_nChannels = m_WaveFormat.nChannels;
    // The checks above make both divisions safe. For 16-bit stereo, 4 / 2 gives 2 bytes per
    // sample, and 176400 bytes make 44100 frames.
    m_nBytesPerSample = m_WaveFormat.nBlockAlign / m_WaveFormat.nChannels;
    m_nFrameCount = m_nDataSize / m_WaveFormat.nBlockAlign;
    return 1;
}

int CPcmWaveFile::Save(const std::string& fileName) {
    m_strFileName = fileName.substr(0, 255);
    m_hmmio = RiffFile::Open(m_strFileName, true);
    if (!m_hmmio) {
        m_strErrorMessage = "File Open Failure.";
        return 0;
    }
    const platform::WavHeaderBytes header =
        platform::MakeWavHeader({.tag = m_WaveFormat.wFormatTag,
                                 .channels = m_WaveFormat.nChannels,
                                 .rate = m_WaveFormat.nSamplesPerSec,
                                 .avgBytes = m_WaveFormat.nAvgBytesPerSec,
                                 .blockAlign = m_WaveFormat.nBlockAlign,
                                 .bits = m_WaveFormat.wBitsPerSample},
                                std::uint32_t(m_nDataSize));
    m_ckRiff = RiffChunk{.ckid = kRiff,
                         .cksize = header.RiffSize(std::uint32_t(m_nDataSize)),
                         .fccType = kWave,
                         .dwDataOffset = 8};
    m_ckSub = RiffChunk{
        .ckid = kData, .cksize = std::uint32_t(m_nDataSize), .dwDataOffset = header.DataOffset()};
    // Cleared so that any value found later comes from these writes.
    errno = 0;
    const std::int64_t headerBytes = std::int64_t(header.bytes.size());
    const bool ok = m_hmmio->Write(header.bytes.data(), headerBytes) == headerBytes &&
                    m_hmmio->Write(m_pData, m_nDataSize) == m_nDataSize;
    m_mmioInfo = m_hmmio->Position();
    // A full disk may only show at the close; errno keeps the first cause for the caller.
    const int error = ok ? 0 : (errno ? errno : ENOSPC);
    // Buffered data may fail only at the close, so its result counts as well.
    const bool closed = m_hmmio->Close();
    Close();
    if (!ok || !closed) {
        m_strErrorMessage = "Write Data Failure.";
        // Restores the write error the close may have overwritten; when only the close failed,
        // errno stays as the close left it.
        if (!ok) errno = error;
        return 0;
    }
    return 1;
}

int CPcmWaveFile::SetFormat(int channels, int bitsPerSample, int sampleRate, int frameCount) {
    FreeData();
    // Bits are rounded down to whole bytes: 16 bits in 2 channels give 4, and 12 bits give 1 byte
    // per sample.
    const int align = bitsPerSample / 8 * channels;
    m_WaveFormat.wFormatTag = 1;
    m_WaveFormat.nChannels = std::uint16_t(channels);
    m_WaveFormat.nSamplesPerSec = std::uint32_t(sampleRate);
    m_WaveFormat.nBlockAlign = std::uint16_t(align);
    m_WaveFormat.nAvgBytesPerSec = std::uint32_t(align * sampleRate);
    m_WaveFormat.wBitsPerSample = std::uint16_t(bitsPerSample);
    m_nChannels = channels;
    m_nSampleRate = sampleRate;
    m_nBytesPerSample = channels ? align / channels : 0;
    // A negative frame count gives an empty buffer. The 64-bit product lets Allocate reject sizes
    // over INT_MAX instead of wrapping.
    const std::int64_t bytes = std::int64_t(align) * std::max(frameCount, 0);
    m_nDataSize = Allocate(bytes) ? int(bytes) : 0;
    m_nFrameCount = align ? m_nDataSize / align : 0;
    UpdateDuration();
    // The result is 1 in every case; a buffer that could not be made shows as a data size and
    // frame count of 0.
    return 1;
}

int CPcmWaveFile::GetSample(int channel, int frame) const {
    const int bits = m_WaveFormat.wBitsPerSample;
    // For 16-bit stereo, channel 1 of frame 10 is at 4 × 10 + 16 × 1 / 8 = 42.
    const std::int64_t offset =
        std::int64_t(m_WaveFormat.nBlockAlign) * frame + std::int64_t(bits) * channel / 8;
    // Reads outside the buffer, or with no buffer, give 0.
    if (!m_pData || offset < 0 || offset + bits / 8 > m_nDataSize) return 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(m_pData + offset);
    // Mirrors SetSample's 8-bit coding: 100 is stored as 28 and read back as 100, while -100 is
    // stored as 228 and read back as -100.
    if (bits == 8) return p[0] < 128 ? 128 - p[0] : -(p[0] - 128);
    if (bits == 16) return std::int16_t(LE16(p));
    return 0;
}

void CPcmWaveFile::SetSample(int channel, int frame, int value) {
    const int bits = m_WaveFormat.wBitsPerSample;
    const std::int64_t offset =
        std::int64_t(m_WaveFormat.nBlockAlign) * frame + std::int64_t(bits) * channel / 8;
    if (!m_pData || offset < 0 || offset + bits / 8 > m_nDataSize) return;
    auto* p = reinterpret_cast<std::uint8_t*>(m_pData + offset);
    if (bits == 8)
        p[0] = value >= 0 ? std::uint8_t(128 - value) : std::uint8_t((-value & 255) | 128);
    else if (bits == 16)
        PutLE16(p, std::uint32_t(value));
    else if (bits == 32)
        PutLE32(p, std::uint32_t(value));
}

void CPcmWaveFile::ChangeBits(int newBits) {
    const int oldBits = m_WaveFormat.wBitsPerSample;
    // Only 8-to-16 and 16-to-8 conversions are made; any other request leaves the data as it is.
    if (newBits == oldBits || !((oldBits == 8 && newBits == 16) || (oldBits == 16 && newBits == 8)))
        return;
    // 16 to 8 halves the byte count and 8 to 16 doubles it.
    const std::int64_t newSize = std::int64_t(m_nDataSize) * newBits / oldBits;
    auto block = std::unique_ptr<char[]>(new (std::nothrow) char[std::size_t(newSize)]());
    // If the new buffer cannot be had, the old data and format stay unchanged.
    if (!block) return;
    const auto* in = reinterpret_cast<const std::uint8_t*>(m_pData);
    auto* out = reinterpret_cast<std::uint8_t*>(block.get());
    if (oldBits == 16) {
        for (std::int64_t i = 0; i < newSize; ++i)
            out[i] = std::uint8_t(128 - (LE16(in + 2 * i) >> 8));
    } else {
        for (std::int64_t i = 0; i < m_nDataSize; ++i)
            PutLE16(out + 2 * i, std::uint32_t((int(in[i]) - 128) * 256));
    }
    m_hData = std::move(block);
    m_pData = m_hData.get();
    m_nDataSize = int(newSize);
    m_WaveFormat.wBitsPerSample = std::uint16_t(newBits);
    m_nBytesPerSample = newBits == 8 ? 1 : 2;
    // Block alignment and bytes per second follow from the new sample width, so duration and frame
    // counts stay consistent.
    m_WaveFormat.nBlockAlign = std::uint16_t(m_nBytesPerSample * m_WaveFormat.nChannels);
    m_WaveFormat.nAvgBytesPerSec = m_WaveFormat.nBlockAlign * m_WaveFormat.nSamplesPerSec;
    UpdateDuration();
}

int CPcmWaveFile::GetFrameCount() const {
    // Derived from the data size each time; it is 0 when no block alignment is set.
    return m_WaveFormat.nBlockAlign ? m_nDataSize / m_WaveFormat.nBlockAlign : 0;
}

// Copies every header field except the bits per sample.
void CPcmWaveFile::GetFormat(PcmWaveFormat& out) const {
    out.wFormatTag = m_WaveFormat.wFormatTag;
    out.nChannels = m_WaveFormat.nChannels;
    out.nSamplesPerSec = m_WaveFormat.nSamplesPerSec;
    out.nAvgBytesPerSec = m_WaveFormat.nAvgBytesPerSec;
    out.nBlockAlign = m_WaveFormat.nBlockAlign;
}

std::uint32_t CPcmWaveFile::GetMaxValue(int bits) const {
    if (bits == 0) bits = m_WaveFormat.wBitsPerSample;
    // Bits of 0 mean the current width; any width other than 16 or 32 gives 255.
    return bits == 16 ? 65535u : bits == 32 ? 0xFFFFFFFFu : 255u;
}
