#pragma once
// RIFF WAVE PCM files: loading, streaming, peak tables, range views and
// recording block by block.
#include <memory>
#include <span>

#include "caskel/AudioFormat.h"
#include "platform/riff.h"
#include "platform/wav.h"

// The start of a WAV fmt chunk, field by field.
struct WaveFormatRecord {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
};

// Buffered-I/O state noted after each recorded block.
struct RiffIoInfo {
    std::int64_t lDiskOffset = 0; // file position after the block
};

class CASKEL_API CWavePcmFormat : public CAudioFormat {
public:
    CWavePcmFormat();
    ~CWavePcmFormat() override;

    const platform::RuntimeClass* GetRuntimeClass() const override;
    void Serialize(platform::Archive& ar) override;

    int LoadStreamData(char* buffer, int position, int length, int leftOnly,
                       int rightOnly) override;
    int LoadChannelStreamData(char* buffer, int position, int length, int channel, double gainLeft,
                              double gainRight) override;
    int LoadStreamDataGeneral(char* buffer, int position, int length) override;
    int GetStreamPick(int channel, int position, int length) override;
    int Load(const char* path, E_FilelodeType type) override;
    int GetMinMaxData(int channel, int startFrame, int frameCount, int& min, int& max) override;
    void Copy(const CAudioFormat* source, int fromMs, int toMs) override;
    void Copy(const CAudioFormat* source) override;
    void SplitCopy(CAudioFormat* source, int splitMs, int head) override;
    int Open(const char* path, int forRead) override;
    int SaveProperties(int channels, int samplingRate, int bitsPerSample) override;
    int SaveData(char* data, int length) override;
    int Close() override;

    // Load from the bytes of a WAV file held in memory rather than from a
    // path: the readers and the range views made from this object read the
    // same bytes, which must outlive them all. The peak table is built every
    // time (there is no file to keep a cache beside).
    int LoadBytes(std::span<const std::uint8_t> bytes, E_FilelodeType type);

    int LoadProperties();
    int LoadData(E_FilelodeType type);
    int CalcLength();
    int LoadPropertiesError(unsigned& code);
    int LoadPropertiesMessage(const std::string& text);
    int AllocBuffer();
    int FreeBuffer();
    // Finds a matching cache file and loads it, or builds the table from the
    // data (the file position must be at the first data byte) and saves it.
    int GetPickDataFile(int blockFrames);

    int m_nDataChunkPos = 0;
    WaveFormatRecord m_WaveFormat;
    char* m_pData = nullptr;
    platform::RiffChunk m_ckRiff;
    platform::RiffChunk m_ckSub;
    RiffIoInfo m_mmioInfo;
    std::unique_ptr<char[]> m_hData;
    std::unique_ptr<platform::RiffFile> m_hmmio;

private:
    // Load's steps after the choice between a path and bytes.
    int LoadOpened(const char* path, E_FilelodeType type);
    // Opens m_strFilePath for reading when no file is open.
    bool EnsureOpen();
    // Seeks to an absolute offset and reads exactly size bytes.
    bool ReadAt(std::int64_t offset, void* data, std::int64_t size);
    // Reusable block for readers that convert (never shrinks).
    char* Scratch(std::size_t bytes);
    // Fills the slot after the last complete block from the trailing partial
    // block of the data; the file position must be at the first data byte.
    bool ComputeTailPick();
    bool BuildPickData();
    // Starts a range view: same file, own format record.
    void BeginRangeView(const CAudioFormat& source);

    std::vector<char> m_scratch;
    // The header LoadProperties read; LoadData takes the data chunk from it.
    platform::WavHeader m_header;
    platform::WavStatus m_headerStatus = platform::WavStatus::NoRiff;
    // The bytes of a file loaded with LoadBytes; empty for a file on disk.
    std::span<const std::uint8_t> m_bytes;
    bool m_bFromBytes = false;
    // The header of a file being recorded.
    platform::WavHeaderBytes m_writeHeader;
};
