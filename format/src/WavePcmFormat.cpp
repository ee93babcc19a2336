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

using platform::LE16;
using platform::LE32;
using platform::PutLE16;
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
    m_hmmio = RiffFile::Open(m_strFilePath, forRead == 0);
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

int CWavePcmFormat::Load(const char* path, E_FilelodeType type) {
    if (type != eFileLoadFull && type != eFileLoadNoPick) return 1;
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
    unsigned code = 0;
    if (!m_hmmio) return 0;
    m_ckRiff = RiffChunk{.fccType = kWave};
    if (!m_hmmio->Descend(m_ckRiff, nullptr, RiffFile::Find::Riff))
        return LoadPropertiesError(code);
    m_ckSub = RiffChunk{.ckid = kFmt};
    if (!m_hmmio->Descend(m_ckSub, &m_ckRiff, RiffFile::Find::Chunk))
        return LoadPropertiesError(code);
    if (m_ckSub.cksize < 14) {
        Close();
        return 0;
    }
    std::uint8_t rec[14];
    if (m_hmmio->Read(rec, 14) != 14) return LoadPropertiesMessage("Wave Format Read Failure.");
    m_WaveFormat = {LE16(rec), LE16(rec + 2), LE32(rec + 4), LE32(rec + 8), LE16(rec + 12)};
    if (m_WaveFormat.wFormatTag != 1) return 0;
    if (m_ckSub.cksize >= 16) {
        std::uint8_t bits[2];
        if (m_hmmio->Read(bits, 2) != 2) return LoadPropertiesMessage("Data Read Failure.");
        m_wBitsPerSample = LE16(bits);
    } else {
        // A 14-byte record has no bits field; the next bytes belong to
        // another chunk, so derive the width from the frame layout.
        m_wBitsPerSample =
            m_WaveFormat.nChannels
                ? std::uint16_t(8 * (m_WaveFormat.nBlockAlign / m_WaveFormat.nChannels))
                : 0;
    }
    if (!m_hmmio->Ascend(m_ckSub)) return LoadPropertiesError(code);
    return 1;
}

int CWavePcmFormat::LoadData(E_FilelodeType type) {
    if (m_pData) FreeBuffer();
    m_ckSub = RiffChunk{.ckid = kData};
    if (!m_hmmio || !m_hmmio->Descend(m_ckSub, &m_ckRiff, RiffFile::Find::Chunk) ||
        m_ckSub.dwDataOffset > INT_MAX || m_WaveFormat.nBlockAlign == 0) {
        Close();
        return 0;
    }
    // The data size is taken as what the file really holds: a size field
    // that runs past the end (a cut-off copy, or a streamed recording that
    // wrote a placeholder) keeps the bytes that exist. Sizes are 32-bit
    // signed throughout, so at most INT_MAX bytes are used.
    const std::int64_t present = std::max<std::int64_t>(0, m_hmmio->Size() - m_ckSub.dwDataOffset);
    const std::int64_t size = std::min<std::int64_t>({m_ckSub.cksize, present, INT_MAX});
    m_nTotalBytes = int(size);
    m_nDataOffset = int(m_ckSub.dwDataOffset);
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
    m_ckRiff = RiffChunk{.ckid = kRiff, .cksize = 0, .fccType = kWave};
    m_ckSub = RiffChunk{.ckid = kFmt, .cksize = 16};
    std::uint8_t rec[16];
    PutLE16(rec, m_WaveFormat.wFormatTag);
    PutLE16(rec + 2, m_WaveFormat.nChannels);
    PutLE32(rec + 4, m_WaveFormat.nSamplesPerSec);
    PutLE32(rec + 8, m_WaveFormat.nAvgBytesPerSec);
    PutLE16(rec + 12, m_WaveFormat.nBlockAlign);
    PutLE16(rec + 14, std::uint32_t(bitsPerSample));
    if (!m_hmmio->CreateChunk(m_ckRiff) || !m_hmmio->CreateChunk(m_ckSub) ||
        m_hmmio->Write(rec, 16) != 16 || !m_hmmio->Ascend(m_ckRiff))
        return 0;
    m_nDataChunkPos = int(m_hmmio->Position());
    return 1;
}

int CWavePcmFormat::SaveData(char* data, int length) {
    // A block that would take the data past the 32-bit size is refused
    // whole, so the file written so far stays valid.
    if (!m_hmmio || length < 0 || (length > 0 && !data) ||
        std::int64_t(m_nTotalBytes) + length > INT_MAX)
        return 0;
    m_nTotalBytes += length;
    CalcLength();
    std::uint8_t header[8];
    PutLE32(header, kData);
    PutLE32(header + 4, std::uint32_t(m_nTotalBytes));
    if (m_hmmio->Seek(m_nDataChunkPos, RiffFile::Whence::Begin) < 0 ||
        m_hmmio->Write(header, 8) != 8 || m_hmmio->Seek(0, RiffFile::Whence::End) < 0)
        return 0;
    const bool written = m_hmmio->Write(data, length) == length;
    m_mmioInfo.lDiskOffset = m_hmmio->Position();
    return written ? 1 : 0;
}
