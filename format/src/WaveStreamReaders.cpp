// Sample readers of CWavePcmFormat: 16-bit stereo streams for the player
// (muted-channel, mono and panned modes), raw reads and min/max scans.
#include <algorithm>
#include <cstring>

#include "caskel/WavePcmFormat.h"
#include "platform/bytes.h"

namespace {

using platform::Get16;
using platform::Put16;

// 8-bit samples are unsigned with 128 as zero; the stream carries them as 16-bit.
inline std::int16_t From8(char c) {
    return std::int16_t((int(std::uint8_t(c)) - 128) * 256);
}

// Product of a sample and a gain, truncated toward zero and kept in 16 bits.
inline std::int16_t Scaled(int sample, double gain) {
    return std::int16_t(std::clamp(double(sample) * gain, -32768.0, 32767.0));
}

// Whole multiple of 4 toward zero: stream positions move in 4-byte steps.
constexpr std::int64_t RoundTo4(std::int64_t v) {
    return v / 4 * 4;
}

} // namespace

int CWavePcmFormat::LoadStreamData(char* buffer, int position, int length, int leftOnly,
                                   int rightOnly) {
    if (!EnsureOpen() || length < 0 || (length > 0 && !buffer)) return 0;
    const bool eight = m_nBytesPerSample == 1;
    const bool mono = !leftOnly && !rightOnly;
    const int divisor = mono ? (eight ? 4 : 2) : (eight ? 2 : 1);
    const std::int64_t source =
        RoundTo4(std::int64_t(position) / divisor + m_nRangeOffset) + m_nDataOffset;
    const int frames = length / 4;

    if (!mono && !eight) {
        if (!ReadAt(source, buffer, length)) return 0;
        // Silence the muted channel of every frame.
        const int muted = leftOnly ? 2 : 0;
        for (int i = 0; i < frames; ++i)
            Put16(buffer + 4 * i + muted, 0);
        return 1;
    }

    const int readBytes = length / divisor;
    char* block = Scratch(std::size_t(readBytes));
    std::memset(block, 0, std::size_t(readBytes));
    if (!ReadAt(source, block, readBytes)) return 0;
    for (int i = 0; i < frames; ++i) {
        std::int16_t left, right;
        if (mono) {
            left = right = eight ? From8(block[i]) : Get16(block + 2 * i);
        } else if (leftOnly) {
            left = From8(block[2 * i]);
            right = 0;
        } else {
            left = 0;
            right = From8(block[2 * i + 1]);
        }
        Put16(buffer + 4 * i, left);
        Put16(buffer + 4 * i + 2, right);
    }
    return 1;
}

int CWavePcmFormat::LoadChannelStreamData(char* buffer, int position, int length, int channel,
                                          double gainLeft, double gainRight) {
    if (channel < 0 || channel > 2) return 1;
    if (!EnsureOpen() || length < 0 || (length > 0 && !buffer)) return 0;
    const bool eight = m_nBytesPerSample == 1;
    const bool mono = channel == 2;
    const int divisor = mono ? (eight ? 4 : 2) : (eight ? 2 : 1);
    // Rounded relative to the data start so that a data chunk at an offset
    // that is not a multiple of 4 is still read on frame boundaries.
    const std::int64_t source =
        RoundTo4(std::int64_t(position) / divisor + m_nRangeOffset) + m_nDataOffset;
    const int frames = length / 4;

    if (!mono && !eight) {
        // In place: each frame's kept sample is read before the frame is written.
        if (!ReadAt(source, buffer, length)) return 0;
        for (int i = 0; i < frames; ++i) {
            char* frame = buffer + 4 * i;
            const int sample = Get16(frame + 2 * channel);
            Put16(frame, Scaled(sample, gainLeft));
            Put16(frame + 2, Scaled(sample, gainRight));
        }
        return 1;
    }

    const int readBytes = length / divisor;
    char* block = Scratch(std::size_t(readBytes));
    std::memset(block, 0, std::size_t(readBytes));
    if (!ReadAt(source, block, readBytes)) return 0;
    for (int i = 0; i < frames; ++i) {
        int sample;
        if (mono)
            sample = eight ? From8(block[i]) : Get16(block + 2 * i);
        else
            sample = From8(block[2 * i + channel]);
        Put16(buffer + 4 * i, Scaled(sample, gainLeft));
        Put16(buffer + 4 * i + 2, Scaled(sample, gainRight));
    }
    return 1;
}

int CWavePcmFormat::LoadStreamDataGeneral(char* buffer, int position, int length) {
    if (!EnsureOpen() || length < 0 || (length > 0 && !buffer)) return 0;
    const std::int64_t source = std::int64_t(m_nDataOffset) + m_nRangeOffset + position;
    return ReadAt(source, buffer, length) ? 1 : 0;
}

int CWavePcmFormat::GetMinMaxData(int channel, int startFrame, int frameCount, int& min, int& max) {
    const std::int64_t frameBytes = std::int64_t(m_nBytesPerSample) * m_nChannels;
    const std::int64_t bytes = frameBytes * frameCount;
    if (bytes <= 0 || !EnsureOpen()) return 0;
    const std::int64_t source =
        std::int64_t(m_nDataOffset) + m_nRangeOffset + frameBytes * startFrame;
    // A span past the end of the file would be a short read: refuse it
    // before sizing a buffer by it.
    if (source < 0 || source + bytes > m_hmmio->Size()) return 0;
    char* block = Scratch(std::size_t(bytes));
    if (!ReadAt(source, block, bytes)) return 0;
    return GetPickDataBuffer(channel, block, frameCount, min, max);
}
