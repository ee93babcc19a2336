// Peak table of CWavePcmFormat: built in one pass over the data, cached
// beside the audio file, and read back as level-meter values.
#include <algorithm>

#include "caskel/WavePcmFormat.h"

namespace {

// Min and max of one channel over interleaved frames, with the values of
// GetPickDataBuffer (signed 16-bit, or 128 - u for 8-bit). The layout is a
// template parameter so the common layouts compile to tight loops.
template <int Bytes>
inline void ChannelMinMax(const std::uint8_t* p, int frames, int stride, std::int32_t& lo,
                          std::int32_t& hi) {
    int mn = 999999, mx = -999999;
    for (int i = 0; i < frames; ++i, p += stride) {
        int v;
        if constexpr (Bytes == 1)
            v = 128 - int(p[0]);
        else
            v = std::int16_t(std::uint16_t(p[0] | p[1] << 8));
        mn = std::min(mn, v);
        mx = std::max(mx, v);
    }
    lo = mn;
    hi = mx;
}

template <int Bytes, int Channels>
void BlockMinMaxFixed(const std::uint8_t* p, int frames, std::int32_t* entry) {
    ChannelMinMax<Bytes>(p, frames, Bytes * Channels, entry[0], entry[1]);
    if constexpr (Channels == 2)
        ChannelMinMax<Bytes>(p + Bytes, frames, Bytes * Channels, entry[2], entry[3]);
}

// Stores the entry of one block: channel 0, and channel 1 for stereo.
void BlockMinMax(const std::uint8_t* p, int frames, int bytes, int channels, std::int32_t* entry) {
    if (bytes == 2 && channels == 2)
        return BlockMinMaxFixed<2, 2>(p, frames, entry);
    if (bytes == 2 && channels == 1)
        return BlockMinMaxFixed<2, 1>(p, frames, entry);
    if (bytes == 1 && channels == 2)
        return BlockMinMaxFixed<1, 2>(p, frames, entry);
    if (bytes == 1 && channels == 1)
        return BlockMinMaxFixed<1, 1>(p, frames, entry);
    // More than two channels: only channel 0 has an entry.
    if (bytes == 1)
        ChannelMinMax<1>(p, frames, channels, entry[0], entry[1]);
    else
        ChannelMinMax<2>(p, frames, 2 * channels, entry[0], entry[1]);
}

// Blocks read per file read while building: about 64 KiB at a time.
constexpr int kReadBytes = 65536;

} // namespace

int CWavePcmFormat::GetPickDataFile(int /*blockFrames: always 256*/) {
    int loaded = 0;
    int key = 1;
    std::string saveName;
    if (FindPickDataFile(loaded, saveName, key)) {
        // The cache holds complete blocks only; the partial block's slot is
        // recomputed so a cached table equals a freshly built one.
        if (loaded)
            ComputeTailPick();
        return loaded;
    }
    if (!BuildPickData())
        return 0;
    SavePickData(saveName, key);
    SendProgress(100);
    return 1;
}

bool CWavePcmFormat::BuildPickData() {
    const int bytes = m_nBytesPerSample;
    const int channels = m_nChannels;
    const int blockBytes = bytes * kPickBlockFrames * channels;
    const int entryInts = channels == 2 ? 4 : 2;
    AllocPickData(PickTableBytes(m_nSampleCount));
    if (blockBytes <= 0 || !m_hmmio || m_hmmio->Seek(m_nDataOffset, platform::RiffFile::Whence::Begin) < 0)
        return false;
    const int blocks = m_nTotalBytes / blockBytes;
    const int blocksPerRead = std::max(1, kReadBytes / blockBytes);
    char* buffer = Scratch(std::size_t(blocksPerRead) * std::size_t(blockBytes));
    const auto* data = reinterpret_cast<const std::uint8_t*>(buffer);

    for (int block = 0; block < blocks;) {
        const int count = std::min(blocksPerRead, blocks - block);
        const std::int64_t want = std::int64_t(count) * blockBytes;
        if (m_hmmio->Read(buffer, want) != want) {
            m_strErrorMessage = "Read Data Failure.";
            return false;
        }
        for (int i = 0; i < count; ++i, ++block) {
            BlockMinMax(data + std::size_t(i) * std::size_t(blockBytes), kPickBlockFrames, bytes,
                        channels, &m_pPickData[std::size_t(block) * std::size_t(entryInts)]);
            if (m_hProgressWnd)
                SendProgress(int(double(block) * blockBytes / m_nTotalBytes * 100.0));
        }
    }
    if (!ComputeTailPick()) {
        m_strErrorMessage = "Read Data Failure.";
        return false;
    }
    return true;
}

bool CWavePcmFormat::ComputeTailPick() {
    const int bytes = m_nBytesPerSample;
    const int channels = m_nChannels;
    const int blockBytes = bytes * kPickBlockFrames * channels;
    if (blockBytes <= 0 || !m_hmmio || m_pPickData.empty())
        return false;
    const int blocks = m_nTotalBytes / blockBytes;
    const int remaining = m_nTotalBytes % blockBytes;
    if (remaining == 0)
        return true;
    char* buffer = Scratch(std::size_t(remaining));
    if (!ReadAt(std::int64_t(m_nDataOffset) + std::int64_t(blocks) * blockBytes, buffer,
                remaining))
        return false;
    const std::size_t slot = std::size_t(blocks) * (channels == 2 ? 4 : 2);
    if (slot + 4 > m_pPickData.size())
        return false;
    BlockMinMax(reinterpret_cast<const std::uint8_t*>(buffer), remaining / bytes / channels, bytes,
                channels, &m_pPickData[slot]);
    return true;
}

int CWavePcmFormat::GetStreamPick(int channel, int position, int length) {
    if (m_pPickData.empty())
        return 0;
    const std::int64_t s = position / 256;
    std::int64_t e = s + length / 256;
    if (e == s)
        e = s + 1;
    // The table read as one flat run of values, as the meters expect.
    const std::int64_t shift = channel == 2 ? 0 : 2 * std::int64_t(channel);
    const std::int64_t size = std::int64_t(m_pPickData.size());
    int best = 0;
    for (std::int64_t i = std::max<std::int64_t>(s + 1 + shift, 0);
         i <= e + shift && i < size; ++i)
        best = std::max(best, m_pPickData[std::size_t(i)]);
    return best;
}
