#pragma once
// One object per audio file: its sample layout, 16-bit stereo streaming for the
// player, per-block peak tables with their cache files, range views and
// recording.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/archive.h"
#include "platform/message.h"

#define CASKEL_API __attribute__((visibility("default")))

// Second argument of Load: what to load besides the file's properties.
enum E_FilelodeType {
    eFileLoadFull = 3,   // properties, data location and the peak table
    eFileLoadNoPick = 4, // the same without the peak table
};

// Sent to m_hProgressWnd while a peak table is built; wParam is the percentage
// done (0..100), lParam 0.
constexpr platform::UINT WM_PICKDATA_PROGRESS = platform::WM_USER + 0x100;

// Frames summarised by one peak-table entry.
constexpr int kPickBlockFrames = 256;
// Spare bytes allocated after every peak table (the slot of a trailing
// partial block lives there).
constexpr int kPickSpareBytes = 1024;

class CASKEL_API CAudioFormat : public platform::Object {
public:
    CAudioFormat();
    ~CAudioFormat() override;
    CAudioFormat(const CAudioFormat&) = delete;
    CAudioFormat& operator=(const CAudioFormat&) = delete;

    void Serialize(platform::Archive& ar) override;

    // Sample readers. position and length count bytes of the 16-bit stereo
    // output stream (whole 4-byte frames) unless stated otherwise.
    virtual int LoadStreamData(char* buffer, int position, int length, int leftOnly, int rightOnly);
    virtual int LoadChannelStreamData(char* buffer, int position, int length, int channel,
                                      double gainLeft, double gainRight);
    // Raw bytes in the file's own format; position counts bytes of the data.
    virtual int LoadStreamDataGeneral(char* buffer, int position, int length);
    // Level-meter value from the peak table for a span of the output stream.
    virtual int GetStreamPick(int channel, int position, int length);
    virtual int Load(const char* path, E_FilelodeType type);
    virtual int LoadHeader(const char* path);
    virtual int GetMinMaxData(int channel, int startFrame, int frameCount, int& min, int& max);
    // Range views: the object describes a time range of source without copying audio.
    virtual void Copy(const CAudioFormat* source, int fromMs, int toMs);
    virtual void Copy(const CAudioFormat* source);
    virtual void SplitCopy(CAudioFormat* source, int splitMs, int head);
    // Recording.
    virtual int Open(const char* path, int forRead);
    virtual int SaveProperties(int channels, int samplingRate, int bitsPerSample);
    virtual int SaveData(char* data, int length);
    virtual int Close();

    int GetSampleCount() const { return m_nSampleCount; }
    int GetTotalBytes() const { return m_nTotalBytes; }
    int GetAudioChannels() const { return m_nChannels; }
    int GetSamplingRate() const { return m_nSamplingRate; }
    int GetBytesPerSample() const { return m_nBytesPerSample; }
    // Bytes per sample (not bits).
    int GetResolution() const { return m_nBytesPerSample; }
    double GetPlayTime() const { return m_dPlayTime; }
    std::string GetFilePath() const { return m_strFilePath; }
    // Largest unsigned sample value of a resolution in bits (0: this file's).
    std::uint32_t GetMaxValue(int bits) const;

    // Min and max of one channel over frameCount interleaved frames of raw PCM.
    int GetPickDataBuffer(int channel, const char* data, int frameCount, int& min, int& max) const;
    // Peak table entry entry * 2 + which (which 0 = min, 1 = max).
    int GetPickSample(int entry, int which) const;
    int LoadPickData(const std::string& path);
    int SavePickData(const std::string& path, int key);

    // Bytes of the peak table of frameCount frames (the cache file holds
    // exactly these after its key).
    int PickTableBytes(int frameCount) const;
    bool HasPickData() const { return !m_pPickData.empty(); }

    int m_nSampleCount = 0;
    int m_nTotalBytes = 0;
    int m_nChannels = 0;
    int m_nSamplingRate = 0;
    int m_nBytesPerSample = 0;
    std::uint16_t m_wBitsPerSample = 0;
    double m_dPlayTime = 0.0;
    int m_nRangeOffset = 0;
    int m_nDataOffset = 0;
    std::string m_strFilePath;
    std::string m_strFileName;
    std::string m_strErrorMessage;
    std::string m_strAltFolder;
    // Peak table: table bytes plus kPickSpareBytes; empty when there is none.
    std::vector<std::int32_t> m_pPickData;
    platform::HWND m_hProgressWnd = nullptr;
    int m_nFormatKind = 0;

protected:
    // Sets m_strFilePath and m_strFileName.
    void SetFilePath(const std::string& path);
    // Replaces the peak table by a zero-filled one for tableBytes.
    void AllocPickData(int tableBytes);
    // Makes the table the tableBytes of source's table from byte offset
    // `from`; entries the source does not have read as 0 (and are not
    // allocated).
    void CopyPickData(const CAudioFormat& source, std::int64_t from, int tableBytes);
    void SendProgress(int percent) const;

    // The shared cache search. Returns true when a cache file with the
    // current key exists; it has then been loaded and loadResult holds
    // LoadPickData's result. Otherwise returns false with the key and the name
    // under which a newly built table is to be saved.
    bool FindPickDataFile(int& loadResult, std::string& saveName, int& key);

    // Range views for formats that deliver decoded data and keep no file
    // open (AU, MP3): the path, the numeric fields and the peak entries of
    // the whole source, of the range fromMs..toMs, or of its head (head != 0)
    // or tail before/after splitMs. m_nTotalBytes counts delivered bytes.
    void CopyViewOf(const CAudioFormat& source);
    void CopyRangeViewOf(const CAudioFormat& source, int fromMs, int toMs);
    void SplitViewOf(const CAudioFormat& source, int splitMs, int head);
};

// Cache file name for an audio file: the path cut at the last '.' of its file
// name, then '.' and suffix ("~pk", "1pk", ...).
CASKEL_API std::string PickDataFileName(const std::string& audioPath, const std::string& suffix);
