// Range views of the formats that deliver decoded data (AU, MP3). They work
// like the WAV views but never reopen the file, and size the range in bytes
// of the delivered 16-bit (or 8-bit) data.
#include <algorithm>
#include <climits>
#include <cmath>

#include "caskel/AudioFormat.h"

namespace {

// Truncates toward zero into the int range (non-finite values give 0).
int TruncInt(double v) {
    if (!std::isfinite(v)) return 0;
    return int(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

} // namespace

// Copies every layout field, including the range offset, and the whole peak table when the source
// has one; otherwise this object's table is left as it was.
void CAudioFormat::CopyViewOf(const CAudioFormat& source) {
    m_strFilePath = source.m_strFilePath;
    m_strFileName = source.m_strFileName;
    m_nSampleCount = source.m_nSampleCount;
    m_nTotalBytes = source.m_nTotalBytes;
    m_nChannels = source.m_nChannels;
    m_nSamplingRate = source.m_nSamplingRate;
    m_nBytesPerSample = source.m_nBytesPerSample;
    m_wBitsPerSample = source.m_wBitsPerSample;
    m_dPlayTime = source.m_dPlayTime;
    m_nRangeOffset = source.m_nRangeOffset;
    m_nDataOffset = source.m_nDataOffset;
    if (source.HasPickData()) CopyPickData(source, 0, PickTableBytes(m_nSampleCount));
}

void CAudioFormat::CopyRangeViewOf(const CAudioFormat& source, int fromMs, int toMs) {
    m_strFilePath = source.m_strFilePath;
    m_strFileName = source.m_strFileName;
    m_nChannels = source.m_nChannels;
    m_nSamplingRate = source.m_nSamplingRate;
    m_nBytesPerSample = source.m_nBytesPerSample;
    m_wBitsPerSample = source.m_wBitsPerSample;
    m_nDataOffset = source.m_nDataOffset;
    // E.g. a stereo 44100 Hz source with fromMs 1000 and toMs 3000 gives 2.0 s and 88200 frames.
    // The start frame 44100 makes the peak copy begin at PickTableBytes(44100), which with
    // 256-frame blocks is 172 blocks, byte 2752.
    m_dPlayTime = (double(toMs) - double(fromMs)) * 0.001;
    m_nSampleCount = TruncInt(m_nSamplingRate * m_dPlayTime);
    m_nTotalBytes = TruncInt(double(m_nSampleCount) * m_nBytesPerSample * m_nChannels);

    const int startFrame = TruncInt(double(m_nSamplingRate) * fromMs * 0.001);
    CopyPickData(source, PickTableBytes(startFrame), PickTableBytes(m_nSampleCount));

    // Not frame-aligned; the readers convert it to whole frames.
    const double fraction = source.m_dPlayTime > 0
                                ? double(source.m_nTotalBytes) * fromMs * 0.001 / source.m_dPlayTime
                                : 0;
    // The source's bytes per second times the start time, added to the source's own offset so that
    // a view of a view still points into the file's data.
    m_nRangeOffset = TruncInt(double(source.m_nRangeOffset) + TruncInt(fraction));
}

void CAudioFormat::SplitViewOf(const CAudioFormat& source, int splitMs, int head) {
    m_strFilePath = source.m_strFilePath;
    m_strFileName = source.m_strFileName;
    m_nDataOffset = source.m_nDataOffset;
    m_nChannels = source.m_nChannels;
    m_nSamplingRate = source.m_nSamplingRate;
    m_nBytesPerSample = source.m_nBytesPerSample;
    m_wBitsPerSample = source.m_wBitsPerSample;
    // A nonzero head keeps the first splitMs and zero keeps the rest; the tail takes the last
    // entries of the source's table and ends where the source ends. E.g. a 10 s stereo 16-bit
    // 44100 Hz source split at 4000 ms gives a 6 s tail of 1058400 bytes at offset 1764000 -
    // 1058400 = 705600 plus the source's offset.
    m_dPlayTime = head ? splitMs * 0.001 : source.m_dPlayTime - splitMs * 0.001;
    m_nSampleCount = TruncInt(m_nSamplingRate * m_dPlayTime);
    m_nTotalBytes = TruncInt(double(m_nSampleCount) * m_nBytesPerSample * m_nChannels);

    const int tableBytes = PickTableBytes(m_nSampleCount);
    const std::int64_t from =
        head ? 0 : std::int64_t(source.PickTableBytes(source.m_nSampleCount)) - tableBytes;
    CopyPickData(source, from, tableBytes);

    m_nRangeOffset =
        head ? source.m_nRangeOffset
             : TruncInt(double(source.m_nTotalBytes) - m_nTotalBytes + source.m_nRangeOffset);
}
