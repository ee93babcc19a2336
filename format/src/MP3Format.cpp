/*
 * Reads MPEG audio through an MpegDecoder (by default the mpg123 one), either from a path or from
 * bytes in memory held only as a span, so those bytes must outlive the object and its views.
 * Loading runs InitialMPEG to read the first header and count the frames, builds or loads the peak
 * table while that stream is still open, then releases it. Each later read opens a fresh stream
 * with OpenDecoder, decodes a frame range into zeroed samples and releases the stream.
 * GetMinMaxData caches the last span it decoded, and the Copy views share the source's bytes and
 * stream length.
 */
#include "caskel/MP3Format.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "platform/ui.h"

namespace {

const platform::ClassRegistration<CMP3Format> g_mp3FormatClass("CMP3Format", 0);

// Most audio frames taken from a stream, so that the delivered byte count
// (frames * 1152 * 2 channels * 2 bytes) stays a 32-bit value: about 3 h 6 min
// at 48 kHz.
constexpr long kMaxFrames = INT_MAX / (CMP3Format::kFrameSamples * 4);

// n zeroed 16-bit samples, set by one memset: a loop over the samples (as a
// vector fills itself) runs sample by sample in coverage-instrumented builds
// such as the fuzz targets.
std::unique_ptr<std::int16_t[]> ZeroedSamples(std::size_t n) {
    auto samples = std::make_unique_for_overwrite<std::int16_t[]>(n);
    std::memset(samples.get(), 0, n * sizeof(std::int16_t));
    return samples;
}

} // namespace

CMP3Format::CMP3Format() : CMP3Format(MakeMpg123Decoder()) {}

CMP3Format::CMP3Format(std::shared_ptr<MpegDecoder> decoder)
    : m_pDecoder(std::move(decoder)), m_DecodeCache(ZeroedSamples(kDecodeCacheBytes / 2)),
      m_nDecodeCacheSamples(kDecodeCacheBytes / 2) {
    m_nFormatKind = 5;
}

CMP3Format::~CMP3Format() {
    ReleaseDecoder();
}

const platform::RuntimeClass* CMP3Format::GetRuntimeClass() const {
    return g_mp3FormatClass.cls;
}

void CMP3Format::Serialize(platform::Archive&) {}

int CMP3Format::Close() {
    return 1;
}

// Converts a byte count to frames: 4000 bytes of stereo 16-bit give 1000, and unset layout fields
// give 0.
void CMP3Format::ByteToSample(int& n) const {
    n = m_nBytesPerSample > 0 && m_nChannels > 0 ? n / m_nBytesPerSample / m_nChannels : 0;
}

// ---------------------------------------------------------------- decoder

int CMP3Format::InitialMPEG(const char* path) {
    ReleaseDecoder();
    if (!m_pDecoder) return 0;
    m_pStream = OpenInput(path ? path : "");
    if (!m_pStream) {
        m_strErrorMessage = "File Open Failure.";
        platform::MessageBox(m_strErrorMessage + "\n" + (path ? path : ""), {},
                             platform::MB_ICONERROR);
        return 0;
    }
    m_pHeader = std::make_unique<Header>();
    if (!m_pDecoder->read_header(*m_pStream, *m_pHeader)) {
        platform::MessageBox("No header found!");
        ReleaseDecoder();
        return 0;
    }
    m_pRecord = std::make_unique<MpegDecodeRecord>();
    m_pRecord->stream = m_pStream.get();
    m_pRecord->header = m_pHeader.get();

    // Sample counts are per channel; e.g. 1000 MPEG frames at 44100 Hz give 1152000 sample frames,
    // which are 4608000 bytes in stereo and a play time of about 26.1 s.
    const long frames = std::clamp(m_pDecoder->max_number_of_frames(*m_pStream), 0L, kMaxFrames);
    m_nSampleCount = int(frames * kFrameSamples);
    m_nSamplingRate = m_pHeader->frequency();
    m_nChannels = m_pHeader->mode() == Header::kSingleChannel ? 1 : 2;
    m_wBitsPerSample = 16;
    m_nBytesPerSample = 2;
    m_nTotalBytes = m_nChannels * m_nSampleCount * 2;
    m_dPlayTime = double(m_nTotalBytes) / (double(m_nSamplingRate) * m_nChannels * 2);
    // m_nStreamFrames keeps the whole stream's length even in views, where m_nSampleCount shrinks;
    // GetMinMaxData bounds spans by it.
    m_nStreamFrames = m_nSampleCount;
    m_bCacheValid = false;
    return 1;
}

std::unique_ptr<Ibitstream> CMP3Format::OpenInput(const std::string& path) {
    return m_bFromBytes ? m_pDecoder->OpenMemory(m_bytes) : m_pDecoder->OpenStream(path);
}

bool CMP3Format::OpenDecoder() {
    ReleaseDecoder();
    // m_nChannels must be 1 or 2, as a load sets it. A stream whose first header now gives another
    // channel count is refused, so a file changed since loading is not decoded into the old
    // layout.
    if (!m_pDecoder || (m_nChannels != 1 && m_nChannels != 2)) return false;
    m_pStream = OpenInput(m_strFilePath);
    if (!m_pStream) return false;
    m_pHeader = std::make_unique<Header>();
    if (!m_pDecoder->read_header(*m_pStream, *m_pHeader) ||
        (m_pHeader->mode() == Header::kSingleChannel ? 1 : 2) != m_nChannels) {
        ReleaseDecoder();
        return false;
    }
    m_pRecord = std::make_unique<MpegDecodeRecord>();
    m_pRecord->stream = m_pStream.get();
    m_pRecord->header = m_pHeader.get();
    return true;
}

void CMP3Format::ReleaseDecoder() {
    // The record points at the stream and the header, so it is reset first.
    m_pRecord.reset();
    m_pHeader.reset();
    m_pStream.reset();
}

long CMP3Format::Decode(std::int64_t first, std::int64_t frames, std::int16_t* out) {
    // The last frame index must fit in 32 bits. The return value is the number of frames
    // delivered, or 0 if the call is refused; callers ignore it and rely on their zeroed buffers.
    if (!m_pRecord || frames <= 0 || first < 0 || first + frames - 1 > INT32_MAX) return 0;
    MpegDecodeRecord& r = *m_pRecord;
    r.args.set_stop(0);
    r.args.set_done(0);
    r.args.set_desired_position(0);
    r.args.set_position_change(0);
    r.args.SetDecodingRange(long(first), long(first + frames - 1));
    r.output = out;
    r.outputFrames = frames;
    r.channels = m_nChannels;
    return m_pDecoder->maplay(r);
}

// ---------------------------------------------------------------- loading

int CMP3Format::LoadHeader(const char* path) {
    // Clearing the bytes makes OpenInput use the path; only the header and frame count are read,
    // with no peak table.
    m_bytes = {};
    m_bFromBytes = false;
    SetFilePath(path ? path : "");
    const int found = InitialMPEG(path);
    ReleaseDecoder();
    return found;
}

int CMP3Format::LoadBytes(std::span<const std::uint8_t> bytes, E_FilelodeType type) {
    SetFilePath("");
    m_bytes = bytes;
    m_bFromBytes = true;
    const int found = InitialMPEG("");
    // Peaks are built here too, but GetPickDataFile keeps no cache file for bytes in memory.
    if (found && type != eFileLoadNoPick) GetPickDataFile(kPickBlockFrames);
    ReleaseDecoder();
    return found;
}

int CMP3Format::Load(const char* path, E_FilelodeType type) {
    m_bytes = {};
    m_bFromBytes = false;
    SetFilePath(path ? path : "");
    const int found = InitialMPEG(path);
    // GetPickDataFile decodes through the stream InitialMPEG left open, so ReleaseDecoder must
    // come after it.
    if (found && type != eFileLoadNoPick) GetPickDataFile(kPickBlockFrames);
    ReleaseDecoder();
    return found;
}

// ---------------------------------------------------------------- readers

int CMP3Format::LoadStreamDataGeneral(char* buffer, int position, int length) {
    // position is a byte offset in the view; adding the range offset and dividing by the frame
    // size gives the file frame, e.g. byte 4000 of stereo data is frame 1000. Bytes past the last
    // whole frame and frames that are not decoded read as 0, and 1 is returned either way.
    if (position < 0 || length < 0 || (length > 0 && !buffer) || !OpenDecoder()) return 0;
    int frames = length;
    ByteToSample(frames);
    const std::int64_t first = (std::int64_t(position) + m_nRangeOffset) / (2 * m_nChannels);
    std::memset(buffer, 0, std::size_t(length));
    // Decoded into an aligned block, then copied: the caller's buffer is a
    // char array of unknown alignment.
    const std::size_t samples = std::size_t(frames) * std::size_t(m_nChannels);
    const auto pcm = ZeroedSamples(samples);
    Decode(first, frames, pcm.get());
    std::memcpy(buffer, pcm.get(), samples * 2);
    ReleaseDecoder();
    return 1;
}

int CMP3Format::LoadStreamData(char* buffer, int position, int length, int leftOnly,
                               int rightOnly) {
    // With neither channel wanted, nothing is written and 1 is returned.
    if (!leftOnly && !rightOnly) return 1;
    if (position < 0 || length < 0 || (length > 0 && !buffer) || !OpenDecoder()) return 0;
    // Output frames of 16-bit stereo; each is one frame of the file.
    const int frames = length / 4;
    int offset = m_nRangeOffset;
    ByteToSample(offset);
    // The output is always stereo 16-bit, 4 bytes per frame, whatever the file's channel count, so
    // position/4 is the output frame; the range offset is converted to frames on its own.
    const std::int64_t first = offset + std::int64_t(position / 4);
    const auto pcm = ZeroedSamples(std::size_t(frames) * std::size_t(m_nChannels));
    Decode(first, frames, pcm.get());
    for (int i = 0; i < frames; ++i) {
        const std::int16_t left = pcm[std::size_t(i) * std::size_t(m_nChannels)];
        const std::int16_t right =
            pcm[std::size_t(i) * std::size_t(m_nChannels) + std::size_t(m_nChannels - 1)];
        // leftOnly puts the left sample in the left slot and zero in the right; otherwise only the
        // right slot gets the right sample, and for mono both indices read the same sample.
        const std::int16_t frame[2] = {leftOnly ? left : std::int16_t(0),
                                       leftOnly ? std::int16_t(0) : right};
        std::memcpy(buffer + 4 * i, frame, 4);
    }
    ReleaseDecoder();
    return 1;
}

int CMP3Format::GetMinMaxData(int channel, int startFrame, int frameCount, int& min, int& max) {
    const std::int64_t frameBytes = 2 * std::int64_t(m_nChannels);
    if (frameBytes * frameCount <= 0) return 0;
    int offset = m_nRangeOffset;
    ByteToSample(offset);
    const std::int64_t first = std::int64_t(startFrame) + offset;
    const std::int64_t last = first + frameCount - 1;
    // A span outside the stream is refused before the cache is sized by it.
    if (first < 0 || last >= m_nStreamFrames) return 0;
    // A hit needs the span to start at or after the cached start and to end in the same MPEG frame
    // as the cached end, because the cache reaches to that frame's last sample.
    const bool cached = m_bCacheValid && first >= m_nCacheStart &&
                        last / kFrameSamples == m_nCacheEnd / kFrameSamples;
    std::int64_t from = 0;
    if (cached) {
        from = first - m_nCacheStart;
    } else {
        if (!OpenDecoder()) return 0;
        // Up to the end of the MPEG frame holding last, so that later
        // requests inside that frame need no decoding. A range larger than
        // the usual cache gets a cache of its own size, released again by
        // the next smaller one.
        const std::int64_t end = last - last % kFrameSamples + kFrameSamples - 1;
        // E.g. with 1152-sample frames, a last frame of 2000 gives end 2303.
        const std::size_t samples = std::size_t(end - first + 1) * std::size_t(m_nChannels);
        const std::size_t size = std::max<std::size_t>(samples, kDecodeCacheBytes / 2);
        if (m_nDecodeCacheSamples != size) {
            m_DecodeCache = ZeroedSamples(size);
            m_nDecodeCacheSamples = size;
        } else {
            // A cache of the same size is zeroed so that frames the decoder does not deliver read
            // as 0 rather than as an earlier span's samples.
            std::memset(m_DecodeCache.get(), 0, size * sizeof(std::int16_t));
        }
        Decode(first, end - first + 1, m_DecodeCache.get());
        ReleaseDecoder();
        m_nCacheStart = first;
        m_nCacheEnd = last;
        m_bCacheValid = true;
    }
    return GetPickDataBuffer(
        channel, reinterpret_cast<const char*>(m_DecodeCache.get() + from * m_nChannels),
        frameCount, min, max);
}

// ---------------------------------------------------------------- peaks

int CMP3Format::GetPickDataFile(int /*blockFrames: always 256*/) {
    // The block size argument is unused, and cache files on disk are used only for audio read from
    // a path.
    int loaded = 0;
    int key = 1;
    std::string saveName;
    // e.g. a loaded table for 1000 frames has its partial-block slot decoded again from frame 768.
    if (!m_bFromBytes && FindPickDataFile(loaded, saveName, key)) {
        // The cache holds complete blocks only; the partial block's slot is
        // decoded again so a cached table equals a freshly built one.
        if (loaded && m_pRecord) DecodePicks(m_nSampleCount / kPickBlockFrames * kPickBlockFrames);
        return loaded;
    }
    if (!m_pRecord) return 0;
    // A fresh table is decoded from frame 0 and saved under the free name and key that
    // FindPickDataFile chose.
    AllocPickData(PickTableBytes(m_nSampleCount));
    if (!DecodePicks(0)) return 0;
    if (!m_bFromBytes) SavePickData(saveName, key);
    return 1;
}

bool CMP3Format::DecodePicks(std::int64_t firstFrame) {
    // Each entry holds a min and a max per channel, 4 ints in stereo and 2 in mono, with channel c
    // at slot+2c and slot+2c+1.
    const std::size_t entryInts = m_nChannels == 2 ? 4 : 2;
    const std::size_t chunkSamples = std::size_t(kPickChunkFrames) * std::size_t(m_nChannels);
    const auto chunk = ZeroedSamples(chunkSamples);
    // Chunks of two MPEG frames decoded in order; every block of 256 frames
    // gets its entry, and a trailing partial block the slot after the last
    // complete one.
    for (std::int64_t start = firstFrame; start < m_nSampleCount; start += kPickChunkFrames) {
        // firstFrame must be a multiple of kPickBlockFrames, and a chunk must be a whole number of
        // blocks (2304 frames hold nine 256-frame blocks), so that each step of at starts a block;
        // both callers pass such a frame.
        const int frames = int(std::min<std::int64_t>(kPickChunkFrames, m_nSampleCount - start));
        std::memset(chunk.get(), 0, chunkSamples * sizeof(std::int16_t));
        Decode(start, frames, chunk.get());
        for (int at = 0; at < frames; at += kPickBlockFrames) {
            const std::size_t slot = std::size_t((start + at) / kPickBlockFrames) * entryInts;
            // A block past the table and its spare room stops the build with false; the entries
            // before it are already filled.
            if (slot + entryInts > m_pPickData.size()) return false;
            const int n = std::min(kPickBlockFrames, frames - at);
            const char* p = reinterpret_cast<const char*>(
                chunk.get() + std::size_t(at) * std::size_t(m_nChannels));
            for (int c = 0; c < m_nChannels; ++c)
                GetPickDataBuffer(c, p, n, m_pPickData[slot + 2 * std::size_t(c)],
                                  m_pPickData[slot + 2 * std::size_t(c) + 1]);
        }
    }
    return true;
}

// ---------------------------------------------------------------- views

void CMP3Format::CopyStreamFrames(const CAudioFormat* source) {
    // A source that is not an MP3 format gives 0 stream frames, so GetMinMaxData refuses every
    // span; the cache is invalidated because this object's range has changed.
    const auto* mp3 = dynamic_cast<const CMP3Format*>(source);
    m_nStreamFrames = mp3 ? mp3->m_nStreamFrames : 0;
    m_bytes = mp3 ? mp3->m_bytes : std::span<const std::uint8_t>();
    m_bFromBytes = mp3 && mp3->m_bFromBytes;
    m_bCacheValid = false;
}

void CMP3Format::Copy(const CAudioFormat* source) {
    // A null source leaves the object unchanged; the view fields are copied before the MP3 stream
    // state.
    if (!source) return;
    CopyViewOf(*source);
    CopyStreamFrames(source);
}

void CMP3Format::Copy(const CAudioFormat* source, int fromMs, int toMs) {
    if (!source) return;
    CopyRangeViewOf(*source, fromMs, toMs);
    CopyStreamFrames(source);
}

void CMP3Format::SplitCopy(CAudioFormat* source, int splitMs, int head) {
    if (!source) return;
    SplitViewOf(*source, splitMs, head);
    CopyStreamFrames(source);
}
