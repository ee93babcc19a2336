// Peak table of CWavePcmFormat: built in one pass over the data, cached
// beside the audio file, and read back as level-meter values.
#include <algorithm>
#include <bit>
#include <cstring>

#include "caskel/WavePcmFormat.h"

namespace {

// Min and max of one channel over interleaved frames, with the values of
// GetPickDataBuffer (signed 16-bit, or 128 - u for 8-bit).
template <int Bytes>
void ChannelMinMax(const std::uint8_t* p, int frames, int stride, std::int32_t& lo,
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

// Stores the entry of any run of frames: channel 0, and channel 1 for stereo.
void FramesMinMax(const std::uint8_t* p, int frames, int bytes, int channels, std::int32_t* entry) {
    const int stride = bytes * channels;
    if (bytes == 1)
        ChannelMinMax<1>(p, frames, stride, entry[0], entry[1]);
    else
        ChannelMinMax<2>(p, frames, stride, entry[0], entry[1]);
    if (channels == 2) {
        if (bytes == 1)
            ChannelMinMax<1>(p + 1, frames, stride, entry[2], entry[3]);
        else
            ChannelMinMax<2>(p + 2, frames, stride, entry[2], entry[3]);
    }
}

// Whole blocks of one or two channels go through 16-byte vectors: the
// interleaved samples are reduced lane by lane, and for stereo the even lanes
// hold channel 0 and the odd lanes channel 1. This keeps the build close to
// the speed of reading the file.
using I16x8 = std::int16_t __attribute__((vector_size(16)));
using U8x16 = std::uint8_t __attribute__((vector_size(16)));

template <class V> V Load(const std::uint8_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void BlockMinMax16(const std::uint8_t* p, int channels, std::int32_t* entry) {
    I16x8 lo = Load<I16x8>(p), hi = lo;
    const int bytes = kPickBlockFrames * channels * 2;
    for (int at = 16; at < bytes; at += 16) {
        const I16x8 v = Load<I16x8>(p + at);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    int mn[2] = {lo[0], lo[1]}, mx[2] = {hi[0], hi[1]};
    for (int k = 2; k < 8; ++k) {
        mn[k & 1] = std::min<int>(mn[k & 1], lo[k]);
        mx[k & 1] = std::max<int>(mx[k & 1], hi[k]);
    }
    if (channels == 2) {
        entry[0] = mn[0], entry[1] = mx[0], entry[2] = mn[1], entry[3] = mx[1];
    } else {
        entry[0] = std::min(mn[0], mn[1]), entry[1] = std::max(mx[0], mx[1]);
    }
}

void BlockMinMax8(const std::uint8_t* p, int channels, std::int32_t* entry) {
    U8x16 lo = Load<U8x16>(p), hi = lo;
    const int bytes = kPickBlockFrames * channels;
    for (int at = 16; at < bytes; at += 16) {
        const U8x16 v = Load<U8x16>(p + at);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    int mn[2] = {lo[0], lo[1]}, mx[2] = {hi[0], hi[1]};
    for (int k = 2; k < 16; ++k) {
        mn[k & 1] = std::min<int>(mn[k & 1], lo[k]);
        mx[k & 1] = std::max<int>(mx[k & 1], hi[k]);
    }
    // 8-bit values count as 128 - u, so the largest byte gives the minimum.
    if (channels == 2) {
        entry[0] = 128 - mx[0], entry[1] = 128 - mn[0];
        entry[2] = 128 - mx[1], entry[3] = 128 - mn[1];
    } else {
        entry[0] = 128 - std::max(mx[0], mx[1]), entry[1] = 128 - std::min(mn[0], mn[1]);
    }
}

// Entry of one complete block of 256 frames.
void BlockMinMax(const std::uint8_t* p, int bytes, int channels, std::int32_t* entry) {
    static_assert(std::endian::native == std::endian::little, "vector path reads LE samples");
    if (channels <= 2 && bytes == 2)
        BlockMinMax16(p, channels, entry);
    else if (channels <= 2 && bytes == 1)
        BlockMinMax8(p, channels, entry);
    else
        FramesMinMax(p, kPickBlockFrames, bytes, channels, entry);
}

// Blocks read per file read while building: about 64 KiB at a time.
constexpr int kReadBytes = 131072;

} // namespace

int CWavePcmFormat::GetPickDataFile(int /*blockFrames: always 256*/) {
    if (m_bFromBytes) return BuildPickData() ? 1 : 0;
    int loaded = 0;
    int key = 1;
    std::string saveName;
    if (FindPickDataFile(loaded, saveName, key)) {
        // The cache holds complete blocks only; the partial block's slot is
        // recomputed so a cached table equals a freshly built one.
        if (loaded) ComputeTailPick();
        return loaded;
    }
    if (!BuildPickData()) return 0;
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
    if (blockBytes <= 0 || !m_hmmio ||
        m_hmmio->Seek(m_nDataOffset, platform::RiffFile::Whence::Begin) < 0)
        return false;
    const int blocks = m_nTotalBytes / blockBytes;
    // No larger a buffer than the data needs: short sounds are common.
    const int blocksPerRead = std::max(1, std::min(kReadBytes / blockBytes, blocks));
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
            BlockMinMax(data + std::size_t(i) * std::size_t(blockBytes), bytes, channels,
                        &m_pPickData[std::size_t(block) * std::size_t(entryInts)]);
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
    if (blockBytes <= 0 || !m_hmmio || m_pPickData.empty()) return false;
    const int blocks = m_nTotalBytes / blockBytes;
    const int remaining = m_nTotalBytes % blockBytes;
    if (remaining == 0) return true;
    char* buffer = Scratch(std::size_t(remaining));
    if (!ReadAt(std::int64_t(m_nDataOffset) + std::int64_t(blocks) * blockBytes, buffer, remaining))
        return false;
    const std::size_t slot = std::size_t(blocks) * (channels == 2 ? 4 : 2);
    if (slot + 4 > m_pPickData.size()) return false;
    FramesMinMax(reinterpret_cast<const std::uint8_t*>(buffer), remaining / bytes / channels, bytes,
                 channels, &m_pPickData[slot]);
    return true;
}

int CWavePcmFormat::GetStreamPick(int channel, int position, int length) {
    if (m_pPickData.empty()) return 0;
    const std::int64_t s = position / 256;
    std::int64_t e = s + length / 256;
    if (e == s) e = s + 1;
    // The table read as one flat run of values, as the meters expect.
    const std::int64_t shift = channel == 2 ? 0 : 2 * std::int64_t(channel);
    const std::int64_t size = std::int64_t(m_pPickData.size());
    int best = 0;
    for (std::int64_t i = std::max<std::int64_t>(s + 1 + shift, 0); i <= e + shift && i < size; ++i)
        best = std::max(best, m_pPickData[std::size_t(i)]);
    return best;
}
