#pragma once
// MPEG-1 Layer III files, decoded through an MpegDecoder into 16-bit
// interleaved PCM in the file's own channel count. The sample count is the
// number of audio frames times 1152: the encoder's delay and padding are part
// of the delivered samples. Every operation opens the stream and releases it
// before returning.
#include <memory>
#include <span>
#include <vector>

#include "caskel/AudioFormat.h"
#include "caskel/MpegDecoder.h"

class CASKEL_API CMP3Format : public CAudioFormat {
public:
    // Sample frames of one MPEG-1 Layer III frame.
    static constexpr int kFrameSamples = 1152;
    // Sample frames decoded per peak-table chunk (nine 256-frame blocks).
    static constexpr int kPickChunkFrames = 2 * kFrameSamples;
    // Initial size of the GetMinMaxData decode cache, in bytes.
    static constexpr int kDecodeCacheBytes = 12544;

    CMP3Format();
    // With another decoder (tests, or a replacement for libmpg123).
    explicit CMP3Format(std::shared_ptr<MpegDecoder> decoder);
    ~CMP3Format() override;

    const platform::RuntimeClass* GetRuntimeClass() const override;
    // MP3 objects are not stored in documents.
    void Serialize(platform::Archive& ar) override;

    // 16-bit stereo with one channel kept: leftOnly keeps the left (and
    // zeroes the right), rightOnly the right. Mono files give their samples
    // on the kept side. Without either flag nothing is produced.
    int LoadStreamData(char* buffer, int position, int length, int leftOnly,
                       int rightOnly) override;
    // Decoded PCM in the file's own layout; position and length count bytes
    // of it.
    int LoadStreamDataGeneral(char* buffer, int position, int length) override;
    int Load(const char* path, E_FilelodeType type) override;
    // Loads a file's bytes held in memory, which must outlive the object and
    // the views made of it; the peak table is built, never cached on disk.
    int LoadBytes(std::span<const std::uint8_t> bytes, E_FilelodeType type);
    int LoadHeader(const char* path) override;
    int GetMinMaxData(int channel, int startFrame, int frameCount, int& min, int& max) override;
    void Copy(const CAudioFormat* source, int fromMs, int toMs) override;
    void Copy(const CAudioFormat* source) override;
    void SplitCopy(CAudioFormat* source, int splitMs, int head) override;
    // Nothing is kept open.
    int Close() override;

    int GetPickDataFile(int blockFrames);

protected:
    // Opens the stream of path, reads the first header and sets the
    // properties from it; "No header found!" when there is none.
    int InitialMPEG(const char* path);
    // Byte count of the delivered stream to sample frames.
    void ByteToSample(int& n) const;

private:
    // Opens the stream of m_strFilePath and reads its first header, leaving
    // the properties as they are; false when it has no header or its
    // channel count is not the object's.
    bool OpenDecoder();
    // The stream of path, or of the bytes loaded with LoadBytes.
    std::unique_ptr<Ibitstream> OpenInput(const std::string& path);
    void ReleaseDecoder();
    // Decodes frames [first, first + frames) into out (frames * channels
    // samples); returns the frames written.
    long Decode(std::int64_t first, std::int64_t frames, std::int16_t* out);
    // Peak entries of the frames from firstFrame (a multiple of 256) to the
    // end, decoded in chunks of two MPEG frames; a trailing partial block
    // fills the slot after the last complete one.
    bool DecodePicks(std::int64_t firstFrame);
    void CopyStreamFrames(const CAudioFormat* source);

    std::shared_ptr<MpegDecoder> m_pDecoder;
    std::unique_ptr<MpegDecodeRecord> m_pRecord;
    std::unique_ptr<Ibitstream> m_pStream;
    std::unique_ptr<Header> m_pHeader;

    // Last GetMinMaxData decode: frames from m_nCacheStart up to the end of
    // the MPEG frame holding m_nCacheEnd.
    std::unique_ptr<std::int16_t[]> m_DecodeCache;
    std::size_t m_nDecodeCacheSamples = 0;
    std::int64_t m_nCacheStart = 0;
    std::int64_t m_nCacheEnd = 9999;
    bool m_bCacheValid = false;
    // Sample frames of the whole stream (a range view keeps its file's).
    std::int64_t m_nStreamFrames = 0;
    // The bytes of a file loaded with LoadBytes (and of views of it).
    std::span<const std::uint8_t> m_bytes;
    bool m_bFromBytes = false;
};
