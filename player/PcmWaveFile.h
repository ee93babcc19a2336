#pragma once
// A WAV file held whole in memory: load, save, sample access and conversion
// between 8 and 16 bits. The resampler reads and writes through it.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/riff.h"

struct PcmWaveFormat {
    std::uint16_t wFormatTag = 1;
    std::uint16_t nChannels = 2;
    std::uint32_t nSamplesPerSec = 44100;
    std::uint32_t nAvgBytesPerSec = 176400;
    std::uint16_t nBlockAlign = 4;
    std::uint16_t wBitsPerSample = 16;
};

class CPcmWaveFile {
public:
    CPcmWaveFile();
    virtual ~CPcmWaveFile();
    CPcmWaveFile(const CPcmWaveFile&) = delete;
    CPcmWaveFile& operator=(const CPcmWaveFile&) = delete;

    // Mode 2 reads the whole data block; other modes only locate it.
    int Load(const std::string& fileName, int mode);
    // Writes the file; 0 on failure, with errno telling why (the file may
    // then hold part of the data: callers that must not leave one save to a
    // temporary name first).
    int Save(const std::string& fileName);
    // Replaces the data by a zeroed block of frameCount frames in this format.
    int SetFormat(int channels, int bitsPerSample, int sampleRate, int frameCount);
    int GetSample(int channel, int frame) const;
    void SetSample(int channel, int frame, int value);
    // Converts the data between 8 and 16 bits.
    void ChangeBits(int newBits);
    int GetFrameCount() const;
    void GetFormat(PcmWaveFormat& out) const;
    std::uint32_t GetMaxValue(int bits) const;
    void Close();

    const char* GetData() const { return m_pData; }
    int GetDataSize() const { return m_nDataSize; }

    std::string m_strFileName;
    std::string m_strTitle;
    std::string m_strFolder;
    std::string m_strErrorMessage;
    PcmWaveFormat m_WaveFormat;
    platform::RiffChunk m_ckRiff;
    platform::RiffChunk m_ckSub;
    std::int64_t m_mmioInfo = 0; // write position of the last save
    std::unique_ptr<char[]> m_hData;
    char* m_pData = nullptr;
    std::unique_ptr<platform::RiffFile> m_hmmio;
    double m_dDuration = 0.0;
    int m_nFrameCount = 0;
    int m_nDataSize = 0;
    int m_nChannels = 2;
    int m_nSampleRate = 44100;
    int m_nBytesPerSample = 2;

private:
    // Sets the error text of a multimedia code (1..20) and shows any error
    // text in a message box.
    void ReportError(unsigned code);
    int Fail(const std::string& text);
    // Fail, and the text shown in a message box.
    int Refuse(const std::string& text);
    void FreeData();
    bool Allocate(std::int64_t bytes);
    void UpdateDuration();
};
