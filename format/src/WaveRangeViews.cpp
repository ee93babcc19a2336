// Range views of CWavePcmFormat: an object that plays a time range of
// another object's file, sharing the file and copying only peak entries.
#include <algorithm>
#include <climits>
#include <cmath>

#include "caskel/WavePcmFormat.h"

namespace {

// Truncates toward zero into the int range (non-finite values give 0).
int TruncInt(double v) {
    if (!std::isfinite(v)) return 0;
    // Clamping before the cast keeps the conversion defined: 3e9 becomes INT_MAX instead of an
    // out-of-range int.
    return int(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

} // namespace

// Takes the source's path, name and, for a wave source, its in-memory bytes, then rereads the
// header into this object's format record and closes again. The view holds no handle afterwards,
// and the stream readers reopen it through EnsureOpen. If Open fails, the header fields keep their
// previous values.
void CWavePcmFormat::BeginRangeView(const CAudioFormat& source) {
    m_strFilePath = source.m_strFilePath;
    m_strFileName = source.m_strFileName;
    // A view of bytes in memory reads the same bytes.
    if (const auto* wav = dynamic_cast<const CWavePcmFormat*>(&source)) {
        m_bytes = wav->m_bytes;
        m_bFromBytes = wav->m_bFromBytes;
    }
    if (Open(m_strFilePath.c_str(), 1)) {
        LoadProperties();
        Close();
    }
}

// A whole copy takes the source's range offset as it is, so a copy of a view plays the same span.
void CWavePcmFormat::Copy(const CAudioFormat* source) {
    if (!source) return;
    BeginRangeView(*source);
    m_nSampleCount = source->m_nSampleCount;
    m_nTotalBytes = source->m_nTotalBytes;
    m_nChannels = source->m_nChannels;
    m_nSamplingRate = source->m_nSamplingRate;
    m_nBytesPerSample = source->m_nBytesPerSample;
    m_wBitsPerSample = source->m_wBitsPerSample;
    m_dPlayTime = source->m_dPlayTime;
    m_nRangeOffset = source->m_nRangeOffset;
    m_nDataOffset = source->m_nDataOffset;
    if (source->HasPickData()) CopyPickData(*source, 0, PickTableBytes(m_nSampleCount));
}

void CWavePcmFormat::Copy(const CAudioFormat* source, int fromMs, int toMs) {
    if (!source) return;
    BeginRangeView(*source);
    m_nChannels = source->m_nChannels;
    m_nSamplingRate = source->m_nSamplingRate;
    m_nBytesPerSample = source->m_nBytesPerSample;
    m_wBitsPerSample = source->m_wBitsPerSample;
    m_nDataOffset = source->m_nDataOffset;
    // For example, fromMs 1000 and toMs 2500 give 1.5 s; at 44100 Hz that is 66150 frames, and
    // 264600 bytes for 16-bit stereo.
    m_dPlayTime = (double(toMs) - double(fromMs)) * 0.001;
    m_nSampleCount = TruncInt(m_nSamplingRate * m_dPlayTime);
    m_nTotalBytes = TruncInt(double(m_nBytesPerSample) * m_nChannels * m_nSampleCount);

    const int startFrame = TruncInt(double(m_nSamplingRate) * fromMs * 0.001);
    CopyPickData(*source, PickTableBytes(startFrame), PickTableBytes(m_nSampleCount));

    // Not frame-aligned; the readers round stream positions to whole frames.
    const double fraction = source->m_dPlayTime > 0 ? double(source->m_nTotalBytes) * fromMs *
                                                          0.001 / source->m_dPlayTime
                                                    : 0;
    // Byte offset of fromMs in the source, added to the source's own offset so views of views
    // stack. A 10 s source of 1764000 bytes with fromMs 1000 gives 176400.
    m_nRangeOffset = TruncInt(double(source->m_nRangeOffset) + TruncInt(fraction));
}

void CWavePcmFormat::SplitCopy(CAudioFormat* source, int splitMs, int head) {
    if (!source) return;
    m_nDataOffset = source->m_nDataOffset;
    BeginRangeView(*source);
    m_nChannels = source->m_nChannels;
    m_nSamplingRate = source->m_nSamplingRate;
    m_nBytesPerSample = source->m_nBytesPerSample;
    m_wBitsPerSample = source->m_wBitsPerSample;
    m_dPlayTime = head ? splitMs * 0.001 : source->m_dPlayTime - splitMs * 0.001;
    m_nSampleCount = TruncInt(m_nSamplingRate * m_dPlayTime);
    m_nTotalBytes = TruncInt(double(m_nBytesPerSample) * m_nChannels * m_nSampleCount);

    const int tableBytes = PickTableBytes(m_nSampleCount);
    // A tail's entries are the last tableBytes of the source table, counted back from its end.
    const std::int64_t from =
        head ? 0 : std::int64_t(source->PickTableBytes(source->m_nSampleCount)) - tableBytes;
    CopyPickData(*source, from, tableBytes);

    // Tail example: 1764000 source bytes split at 4 s keeps 1058400 bytes, which start 705600
    // bytes into the source range.
    m_nRangeOffset =
        head ? source->m_nRangeOffset
             : TruncInt(double(source->m_nTotalBytes) - m_nTotalBytes + source->m_nRangeOffset);
}
