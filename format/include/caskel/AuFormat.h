#pragma once
// AU sound files (big-endian header; G.711 mu-law and A-law, 8-bit and 16-bit
// linear samples), read only. Samples are delivered as little-endian PCM:
// companded samples expanded to 16 bits, 8-bit linear samples as unsigned
// bytes with 128 as zero. Every reading operation opens the file and closes
// it again.
#include <cstdio>
#include <span>

#include "caskel/AudioFormat.h"

class CASKEL_API CAuFormat : public CAudioFormat {
public:
    // Encoding codes of the AU header that this class reads.
    enum : int {
        kEncodingUnspecified = 0, // read as mu-law
        kEncodingMuLaw = 1,
        kEncodingLinear8 = 2,
        kEncodingLinear16 = 3,
        kEncodingALaw = 27,
    };
    // Fixed part of the header: six big-endian 32-bit fields.
    static constexpr int kHeaderBytes = 24;

    CAuFormat();
    ~CAuFormat() override;

    const platform::RuntimeClass* GetRuntimeClass() const override;
    // AU objects are not stored in documents.
    void Serialize(platform::Archive& ar) override;

    // 16-bit stereo from the file's frames: mono files give left = right.
    // With leftOnly or rightOnly set nothing is produced (result 1).
    int LoadStreamData(char* buffer, int position, int length, int leftOnly,
                       int rightOnly) override;
    // Builds or reads the peak table of the file named by LoadHeader; path
    // and type are not used.
    int Load(const char* path, E_FilelodeType type) override;
    // Reads the header of path and sets the properties.
    int LoadHeader(const char* path) override;
    // The same for the bytes of an AU file held in memory: every later read
    // (Load, the readers, range views made from this object) takes those
    // bytes, which must outlive them all. The peak table is built every time
    // (there is no file to keep a cache beside).
    int LoadHeaderBytes(std::span<const std::uint8_t> bytes);
    int GetMinMaxData(int channel, int startFrame, int frameCount, int& min, int& max) override;
    void Copy(const CAudioFormat* source, int fromMs, int toMs) override;
    void Copy(const CAudioFormat* source) override;
    void SplitCopy(CAudioFormat* source, int splitMs, int head) override;
    // Nothing is kept open.
    int Close() override;

    using CAudioFormat::LoadStreamDataGeneral;
    // Playing in the file's own format is not offered; does nothing.
    virtual int LoadStreamDataGeneral(char* buffer, int position, int length, int, int);

    // Delivered value of one companded byte (16-bit scale).
    static std::int16_t MuLawToLinear(std::uint8_t code);
    static std::int16_t ALawToLinear(std::uint8_t code);

    int m_nEncoding = 0;

protected:
    int LoadHeader(std::FILE* file);
    // Reads sourceLength file bytes at sourcePosition of the data and
    // converts them into out (twice as many bytes for companded encodings).
    // Returns sourceLength, or 0 on a short read (what was read is still
    // converted) or an unsupported encoding.
    int LoadData(std::FILE* file, char* out, int sourcePosition, int sourceLength);
    int GetPickDataFile(int blockFrames);
    // Delivered byte count to file byte count (halved for companded data).
    void WaveLengthToAuLength(int& n) const;

private:
    bool Supported() const;
    // File bytes of one delivered sample (2 for 16-bit linear, else 1).
    int SourceBytesPerSample() const;
    // Opens m_strFilePath for reading; on failure tells the user.
    std::FILE* OpenForRead();
    // Data bytes the open file holds after m_nDataOffset.
    std::int64_t DataBytes(std::FILE* file) const;
    // Peak entries for frames [firstFrame, firstFrame + frames) stored from
    // table slot firstFrame / 256; a partial block fills its own slot.
    bool ComputePicks(std::FILE* file, std::int64_t firstFrame, std::int64_t frames);
    // Length of an open file (or of the bytes it reads).
    static std::int64_t FileLength(std::FILE* file);
    // Takes the bytes a range view's source reads.
    void ShareBytes(const CAudioFormat& source);

    std::span<const std::uint8_t> m_bytes;
    bool m_bFromBytes = false;
};
