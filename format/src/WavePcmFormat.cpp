#include "caskel/WavePcmFormat.h"
#include "platform/bytes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

using platform::FourCC;
using platform::RiffChunk;
using platform::RiffFile;

namespace {

using platform::PutLE32;

const platform::ClassRegistration<CWavePcmFormat> g_wavePcmFormatClass("CWavePcmFormat", 0);

constexpr std::uint32_t kWave = FourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kFmt = FourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kData = FourCC('d', 'a', 't', 'a');
constexpr std::uint32_t kRiff = FourCC('R', 'I', 'F', 'F');

} // namespace

CWavePcmFormat::CWavePcmFormat() {
    m_nFormatKind = 1;
}

CWavePcmFormat::~CWavePcmFormat() {
    Close();
}

const platform::RuntimeClass* CWavePcmFormat::GetRuntimeClass() const {
    return g_wavePcmFormatClass.cls;
}

void CWavePcmFormat::Serialize(platform::Archive& ar) {
    CAudioFormat::Serialize(ar);
}

// ---------------------------------------------------------------- files

int CWavePcmFormat::Open(const char* path, int forRead) {
    SetFilePath(path ? path : "");
    // An object loaded from bytes reads them again; it never writes.
    if (m_bFromBytes && forRead == 0) m_bFromBytes = false;
    m_hmmio =
        m_bFromBytes ? RiffFile::OpenMemory(m_bytes) : RiffFile::Open(m_strFilePath, forRead == 0);
    if (!m_hmmio) {
        m_strErrorMessage = "File Open Failure.";
        return 0;
    }
    return 1;
}

int CWavePcmFormat::Close() {
    if (m_hmmio) {
        // Ascending a RIFF chunk that was written makes its size final.
        if (m_ckRiff.dwFlags & platform::kChunkDirty) m_hmmio->Ascend(m_ckRiff);
        m_ckRiff.dwFlags = 0;
        m_hmmio.reset();
    }
    return 1;
}

bool CWavePcmFormat::EnsureOpen() {
    return m_hmmio || Open(m_strFilePath.c_str(), 1);
}

bool CWavePcmFormat::ReadAt(std::int64_t offset, void* data, std::int64_t size) {
    if (offset < 0 || size < 0 || m_hmmio->Seek(offset, RiffFile::Whence::Begin) < 0) return false;
    return m_hmmio->Read(data, size) == size;
}

char* CWavePcmFormat::Scratch(std::size_t bytes) {
    if (m_scratch.size() < bytes) m_scratch.resize(bytes);
    return m_scratch.data();
}

// ---------------------------------------------------------------- loading

int CWavePcmFormat::LoadBytes(std::span<const std::uint8_t> bytes, E_FilelodeType type) {
    if (type != eFileLoadFull && type != eFileLoadNoPick) return 1;
    Close();
    m_bytes = bytes;
    m_bFromBytes = true;
    return LoadOpened("", type);
}

int CWavePcmFormat::Load(const char* path, E_FilelodeType type) {
    if (type != eFileLoadFull && type != eFileLoadNoPick) return 1;
    // A path is read from the file system, whatever was loaded before.
    m_bFromBytes = false;
    m_bytes = {};
    return LoadOpened(path, type);
}

int CWavePcmFormat::LoadOpened(const char* path, E_FilelodeType type) {
    if (!Open(path, 1)) return 0;
    if (!LoadProperties()) return 0;
    // Reject layouts the readers cannot walk: no channels, no frame size, a
    // frame size that is not whole samples, samples wider than 16 bits, or
    // no rate.
    const WaveFormatRecord& wf = m_WaveFormat;
    if (wf.nChannels == 0 || wf.nBlockAlign == 0 || wf.nBlockAlign % wf.nChannels != 0 ||
        wf.nBlockAlign / wf.nChannels > 2 || wf.nSamplesPerSec == 0 ||
        wf.nSamplesPerSec > INT_MAX || wf.nAvgBytesPerSec == 0) {
        Close();
        return 0;
    }
    // The stream readers deliver one or two channels; a file of more would
    // play as if mono, at the wrong pitch and speed.
    if (wf.nChannels > 2)
        return LoadPropertiesMessage("Only mono and stereo sounds can be played; this file has " +
                                     std::to_string(wf.nChannels) + " channels.");
    m_nSamplingRate = int(wf.nSamplesPerSec);
    m_nChannels = wf.nChannels;
    m_nBytesPerSample = wf.nBlockAlign / wf.nChannels;
    if (!LoadData(type)) return 0;
    CalcLength();
    Close();
    return 1;
}

int CWavePcmFormat::LoadPropertiesError(unsigned& /*code*/) {
    Close();
    return 0;
}

int CWavePcmFormat::LoadPropertiesMessage(const std::string& text) {
    Close();
    m_strErrorMessage = text;
    return 0;
}

int CWavePcmFormat::LoadProperties() {
    using platform::WavStatus;
    unsigned code = 0;
    if (!m_hmmio) return 0;
    m_headerStatus = platform::ReadWavHeader(*m_hmmio, m_header);
    switch (m_headerStatus) {
    case WavStatus::NoRiff:
    case WavStatus::NoFmt:
        return LoadPropertiesError(code);
    case WavStatus::ShortFmt:
        Close();
        return 0;
    case WavStatus::FmtUnreadable:
        return LoadPropertiesMessage("Wave Format Read Failure.");
    case WavStatus::BitsUnreadable:
        // The PCM test comes before the bits field is read.
        if (!m_header.format.IsPcm()) return 0;
        return LoadPropertiesMessage("Data Read Failure.");
    case WavStatus::Ok:
    case WavStatus::NoData: // LoadData reports it
        break;
    }
    const platform::WavFormat& f = m_header.format;
    m_ckRiff = RiffChunk{.ckid = kRiff, .fccType = kWave, .dwDataOffset = 8};
    m_ckSub = RiffChunk{.ckid = kFmt,
                        .cksize = m_header.fmtSize,
                        .dwDataOffset = std::uint32_t(m_header.fmtOffset)};
    // The extensible form of PCM reads as PCM: the record keeps tag 1.
    m_WaveFormat = {f.sampleTag, f.channels, f.rate, f.avgBytes, f.blockAlign};
    if (!f.IsPcm()) return 0;
    // A 14-byte record has no bits field; derive the width from the frame
    // layout.
    m_wBitsPerSample = f.hasBits    ? f.bits
                       : f.channels ? std::uint16_t(8 * (f.blockAlign / f.channels))
                                    : 0;
    return 1;
}

int CWavePcmFormat::LoadData(E_FilelodeType type) {
    if (m_pData) FreeBuffer();
    if (!m_hmmio || m_headerStatus != platform::WavStatus::Ok || m_header.dataOffset > INT_MAX ||
        m_WaveFormat.nBlockAlign == 0) {
        Close();
        return 0;
    }
    m_ckSub = RiffChunk{.ckid = kData,
                        .cksize = m_header.dataSizeField,
                        .dwDataOffset = std::uint32_t(m_header.dataOffset)};
    // The data size is taken as what the file really holds: a size field
    // that runs past the end (a cut-off copy, or a streamed recording that
    // wrote a placeholder) keeps the bytes that exist. Sizes are 32-bit
    // signed throughout, so at most INT_MAX bytes are used.
    m_nTotalBytes = int(std::min<std::int64_t>(m_header.dataBytes, INT_MAX));
    m_nDataOffset = int(m_header.dataOffset);
    m_nSampleCount = m_nTotalBytes / m_WaveFormat.nBlockAlign;
    if (type != eFileLoadNoPick) GetPickDataFile(kPickBlockFrames);
    return 1;
}

int CWavePcmFormat::CalcLength() {
    if (m_WaveFormat.wFormatTag == 1) {
        m_dPlayTime = m_WaveFormat.nAvgBytesPerSec
                          ? double(m_nTotalBytes) / double(m_WaveFormat.nAvgBytesPerSec)
                          : 0.0;
        return 1;
    }
    m_dPlayTime = 0.0;
    return 0;
}

int CWavePcmFormat::AllocBuffer() {
    FreeBuffer();
    m_hData.reset(new (std::nothrow) char[std::size_t(std::max(m_nTotalBytes, 0))]);
    m_pData = m_hData.get();
    return m_pData ? 1 : 0;
}

int CWavePcmFormat::FreeBuffer() {
    m_hData.reset();
    m_pData = nullptr;
    return 1;
}

// ---------------------------------------------------------------- recording

int CWavePcmFormat::SaveProperties(int channels, int samplingRate, int bitsPerSample) {
    const int bytesPerSample = bitsPerSample / 8;
    m_WaveFormat.wFormatTag = 1;
    m_WaveFormat.nChannels = std::uint16_t(channels);
    m_WaveFormat.nSamplesPerSec = std::uint32_t(samplingRate);
    m_WaveFormat.nAvgBytesPerSec = std::uint32_t(bytesPerSample * channels * samplingRate);
    m_WaveFormat.nBlockAlign = std::uint16_t(bytesPerSample * channels);
    if (!m_hmmio) return 0;
    m_writeHeader = platform::MakeWavHeader({.tag = m_WaveFormat.wFormatTag,
                                             .channels = m_WaveFormat.nChannels,
                                             .rate = m_WaveFormat.nSamplesPerSec,
                                             .avgBytes = m_WaveFormat.nAvgBytesPerSec,
                                             .blockAlign = m_WaveFormat.nBlockAlign,
                                             .bits = std::uint16_t(bitsPerSample)},
                                            0);
    // "RIFF", "WAVE" and "fmt " now; the "data" chunk header comes with the
    // first block. Until then the RIFF size covers what is written.
    const std::uint32_t dataChunk = m_writeHeader.dataSizeAt - 4;
    std::vector<std::uint8_t> head(m_writeHeader.bytes.begin(),
                                   m_writeHeader.bytes.begin() + dataChunk);
    PutLE32(head.data() + m_writeHeader.riffSizeAt, dataChunk - 8);
    if (m_hmmio->Seek(0, RiffFile::Whence::Begin) < 0 ||
        m_hmmio->Write(head.data(), std::int64_t(head.size())) != std::int64_t(head.size()))
        return 0;
    m_ckRiff = RiffChunk{.ckid = kRiff,
                         .cksize = dataChunk - 8,
                         .fccType = kWave,
                         .dwDataOffset = 8,
                         .dwFlags = platform::kChunkDirty};
    m_ckSub = RiffChunk{.ckid = kFmt, .cksize = 16, .dwDataOffset = 20};
    m_nDataChunkPos = int(m_hmmio->Position());
    return 1;
}

int CWavePcmFormat::SaveData(char* data, int length) {
    // A block that would take the data past the 32-bit size is refused
    // whole, so the file written so far stays valid.
    if (!m_hmmio || length < 0 || (length > 0 && !data) ||
        std::int64_t(m_nTotalBytes) + length > INT_MAX || m_writeHeader.bytes.empty())
        return 0;
    m_nTotalBytes += length;
    CalcLength();
    // The "data" chunk header always carries the total written so far.
    m_writeHeader.SetSizes(std::uint32_t(m_nTotalBytes));
    const std::uint8_t* header = m_writeHeader.bytes.data() + m_writeHeader.dataSizeAt - 4;
    if (m_hmmio->Seek(m_nDataChunkPos, RiffFile::Whence::Begin) < 0 ||
        m_hmmio->Write(header, 8) != 8 || m_hmmio->Seek(0, RiffFile::Whence::End) < 0)
        return 0;
    const bool written = m_hmmio->Write(data, length) == length;
    m_mmioInfo.lDiskOffset = m_hmmio->Position();
    return written ? 1 : 0;
}
