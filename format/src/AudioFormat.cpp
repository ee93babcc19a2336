/*
 * Holds the state shared by audio formats (sample layout, play time, a byte offset into the data
 * and the file path) and the peak table ("pick data"): for each complete block of kPickBlockFrames
 * frames, a minimum and a maximum per channel, stored as 32-bit ints. GetPickDataBuffer finds one
 * channel's extremes in interleaved PCM, and PickTableBytes sizes the table from a frame count.
 * The table is kept in a cache file beside the audio file. FindPickDataFile finds that file
 * through a key taken from the audio file's modification time, and LoadPickData and SavePickData
 * read and write it. Serialize stores the layout fields, the path and the table, and on loading
 * reopens the audio file to check that it can still be found.
 */
#include "caskel/AudioFormat.h"
#include "platform/bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "platform/ui.h"
#include "platform/winpath.h"

namespace {

using platform::LE32;
using platform::PutLE32;

} // namespace

CAudioFormat::CAudioFormat() = default;
CAudioFormat::~CAudioFormat() = default;

// These base versions do no work and give a fixed result; CMP3Format defines its own Load,
// LoadHeader, readers, GetMinMaxData, Copy, SplitCopy and Close.
int CAudioFormat::LoadStreamData(char*, int, int, int, int) {
    return 1;
}
int CAudioFormat::LoadChannelStreamData(char*, int, int, int, double, double) {
    return 1;
}
int CAudioFormat::LoadStreamDataGeneral(char*, int, int) {
    return 1;
}
int CAudioFormat::GetStreamPick(int, int, int) {
    return 0;
}
int CAudioFormat::Load(const char*, E_FilelodeType) {
    return 1;
}
int CAudioFormat::LoadHeader(const char*) {
    return 0;
}
int CAudioFormat::GetMinMaxData(int, int, int, int&, int&) {
    return 1;
}
void CAudioFormat::Copy(const CAudioFormat*, int, int) {}
void CAudioFormat::Copy(const CAudioFormat*) {}
void CAudioFormat::SplitCopy(CAudioFormat*, int, int) {}
int CAudioFormat::Open(const char*, int) {
    return 0;
}
int CAudioFormat::SaveProperties(int, int, int) {
    return 1;
}
int CAudioFormat::SaveData(char*, int) {
    return 1;
}
int CAudioFormat::Close() {
    return 0;
}

// bits 0 means the object's own sample width; 16 and 32 give the largest unsigned value of that
// width, and any other width gives 255.
std::uint32_t CAudioFormat::GetMaxValue(int bits) const {
    if (bits == 0) bits = m_wBitsPerSample;
    switch (bits) {
    case 16:
        return 65535u;
    case 32:
        return 4294967295u;
    default:
        return 255u;
    }
}

// The file name is kept separately because Serialize rebuilds the path from m_strAltFolder plus
// this name when the stored path does not open.
void CAudioFormat::SetFilePath(const std::string& path) {
    m_strFilePath = path;
    m_strFileName = platform::FileNameOf(path);
}

// Only complete blocks count, at 16 bytes each in stereo and 8 otherwise; e.g. 1000 stereo frames
// in 256-frame blocks give 3 blocks, 48 bytes, and the last 232 frames get no entry here.
int CAudioFormat::PickTableBytes(int frameCount) const {
    if (frameCount <= 0) return 0;
    return frameCount / kPickBlockFrames * (m_nChannels == 2 ? 16 : 8);
}

// min and max keep the sentinels 999999 and -999999 when the arguments are refused or frameCount
// is 0. One-byte samples are mapped to 128 minus the byte, so 0 gives 128 and 255 gives -127; any
// other width is read as little-endian signed 16-bit from the sample's first two bytes.
int CAudioFormat::GetPickDataBuffer(int channel, const char* data, int frameCount, int& min,
                                    int& max) const {
    min = 999999;
    max = -999999;
    if (channel < 0 || channel >= m_nChannels || m_nBytesPerSample <= 0 || !data) return 1;
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    const std::size_t frameBytes = std::size_t(m_nChannels) * std::size_t(m_nBytesPerSample);
    p += std::size_t(channel) * std::size_t(m_nBytesPerSample);
    int lo = min, hi = max;
    if (m_nBytesPerSample == 1) {
        for (int i = 0; i < frameCount; ++i, p += frameBytes) {
            int v = 128 - int(*p);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    } else {
        for (int i = 0; i < frameCount; ++i, p += frameBytes) {
            int v = std::int16_t(std::uint16_t(p[0] | p[1] << 8));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    min = lo;
    max = hi;
    return 1;
}

// entry counts pairs, so entry 3 with which 1 reads index 7; an index outside the table gives 0.
int CAudioFormat::GetPickSample(int entry, int which) const {
    const std::int64_t index = std::int64_t(entry) * 2 + which;
    if (index < 0 || index >= std::int64_t(m_pPickData.size())) return 0;
    return m_pPickData[std::size_t(index)];
}

void CAudioFormat::AllocPickData(int tableBytes) {
    // Sized for the table plus kPickSpareBytes, in zeroed 4-byte entries; DecodePicks can place
    // the entry of a trailing partial block in the spare room.
    m_pPickData.assign(std::size_t(std::max(tableBytes, 0) + kPickSpareBytes) / 4, 0);
}

void CAudioFormat::CopyPickData(const CAudioFormat& source, std::int64_t from, int tableBytes) {
    // Entries the source does not have read as 0, so the table is allocated
    // only as far as the source's entries reach and never beyond the
    // source's own size: a range that lies partly outside its source does
    // not size memory by its length.
    const std::int64_t first = from / 4;
    const std::int64_t have = std::int64_t(source.m_pPickData.size());
    // first may be negative; e.g. with a 12-entry source, from -16 and tableBytes 48 give first -4
    // and count 12, so entries 0-3 stay 0 and entries 4-11 take source entries 0-7.
    const std::int64_t count =
        std::clamp<std::int64_t>(std::min<std::int64_t>(tableBytes / 4, have - first), 0, have);
    const std::size_t needed = std::size_t(count) + kPickSpareBytes / 4;
    // The table only grows, and is zeroed whole so that entries past count, left from earlier use,
    // read as 0.
    if (m_pPickData.size() < needed) m_pPickData.assign(needed, 0);
    std::fill(m_pPickData.begin(), m_pPickData.end(), 0);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t s = first + i;
        if (s >= 0) m_pPickData[std::size_t(i)] = source.m_pPickData[std::size_t(s)];
    }
}

void CAudioFormat::SendProgress(int percent) const {
    platform::SendMessage(m_hProgressWnd, WM_PICKDATA_PROGRESS, platform::WPARAM(percent), 0);
}

// The file must be exactly a 4-byte key plus the table for the current sample count; the key is
// skipped because FindPickDataFile has already compared it. If opening fails, the size is wrong or
// a read is short, the old table stays and 0 is returned.
int CAudioFormat::LoadPickData(const std::string& path) {
    std::FILE* f = platform::OpenRegularFile(path);
    if (!f) return 0;
    const int tableBytes = PickTableBytes(m_nSampleCount);
    int result = 0;
    struct stat st {};
    if (::fstat(fileno(f), &st) == 0 && st.st_size == std::int64_t(tableBytes) + 4 &&
        std::fseek(f, 4, SEEK_SET) == 0) {
        std::vector<std::int32_t> table(std::size_t(tableBytes + kPickSpareBytes) / 4, 0);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(tableBytes));
        if (std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size()) {
            for (std::size_t i = 0; i < bytes.size() / 4; ++i)
                table[i] = std::int32_t(LE32(&bytes[4 * i]));
            m_pPickData = std::move(table);
            result = 1;
        }
    }
    std::fclose(f);
    return result;
}

// The key is written first, then each entry, both little-endian; entries the table lacks are
// written as 0, so the file size always matches what LoadPickData expects.
int CAudioFormat::SavePickData(const std::string& path, int key) {
    if (m_pPickData.empty()) return 0;
    const std::size_t tableBytes = std::size_t(PickTableBytes(m_nSampleCount));
    std::vector<std::uint8_t> bytes(4 + tableBytes, 0);
    PutLE32(bytes.data(), std::uint32_t(key));
    const std::size_t entries = std::min(tableBytes / 4, m_pPickData.size());
    for (std::size_t i = 0; i < entries; ++i)
        PutLE32(&bytes[4 + 4 * i], std::uint32_t(m_pPickData[i]));
    // Written whole under a temporary name, so no reader ever sees a cache
    // file with a valid key and a half-written table.
    return platform::WriteFileBytes(path, bytes, /*durable=*/false) ? 1 : 0;
}

// The extension is replaced only when its dot lies in the last path component: "dir/song.mp3" with
// "~pk" gives "dir/song.~pk", while "dir.x/song" gives "dir.x/song.~pk".
std::string PickDataFileName(const std::string& audioPath, const std::string& suffix) {
    const auto sep = audioPath.find_last_of("\\/");
    const auto dot = audioPath.find_last_of('.');
    const bool dotInName = dot != std::string::npos && (sep == std::string::npos || dot > sep);
    return (dotInName ? audioPath.substr(0, dot) : audioPath) + "." + suffix;
}

// key is the modification time cut to 32 bits, or 1 when it cannot be read. Names are tried in
// order, "~pk" then "1pk", "2pk" and so on, until one does not exist; files whose stored key
// differs are left untouched, and the first free name becomes saveName.
bool CAudioFormat::FindPickDataFile(int& loadResult, std::string& saveName, int& key) {
    key = 1;
    if (std::FILE* audio = platform::OpenRegularFile(m_strFilePath)) {
        struct stat st {};
        if (::fstat(fileno(audio), &st) == 0) key = std::int32_t(std::uint32_t(st.st_mtime));
        std::fclose(audio);
    }
    // Beside the audio file, or in the user's cache when that folder is read-only.
    std::string name = platform::CacheFileFor(PickDataFileName(m_strFilePath, "~pk"));
    for (int number = 1;; ++number) {
        std::FILE* cache = platform::OpenRegularFile(name);
        if (!cache) break;
        std::uint8_t stored[4];
        const bool readKey = std::fread(stored, 1, 4, cache) == 4;
        std::fclose(cache);
        if (readKey && std::int32_t(LE32(stored)) == key) {
            loadResult = LoadPickData(name);
            return true;
        }
        name =
            platform::CacheFileFor(PickDataFileName(m_strFilePath, std::to_string(number) + "pk"));
    }
    saveName = name;
    return false;
}

// The two branches must keep the same order: nine layout fields, the path as a 32-bit length
// followed by its raw bytes, then the table's byte count and its entries.
void CAudioFormat::Serialize(platform::Archive& ar) {
    if (ar.IsStoring()) {
        if (m_nDataOffset == 0) m_nDataOffset = 44;
        ar << std::int32_t(m_nSampleCount) << std::int32_t(m_nTotalBytes)
           << std::int32_t(m_nChannels) << std::int32_t(m_nSamplingRate)
           << std::int32_t(m_nBytesPerSample) << m_wBitsPerSample << m_dPlayTime
           << std::int32_t(m_nRangeOffset) << std::int32_t(m_nDataOffset);
        ar << std::int32_t(m_strFilePath.size());
        ar.Write(m_strFilePath.data(), m_strFilePath.size());
        const int tableBytes = PickTableBytes(m_nSampleCount);
        ar << std::int32_t(tableBytes);
        // A missing table (or missing entries) is stored as zeros.
        for (int i = 0; i < tableBytes / 4; ++i)
            ar << std::int32_t(std::size_t(i) < m_pPickData.size() ? m_pPickData[std::size_t(i)]
                                                                   : 0);
        return;
    }

    ar >> m_nSampleCount >> m_nTotalBytes >> m_nChannels >> m_nSamplingRate >> m_nBytesPerSample >>
        m_wBitsPerSample >> m_dPlayTime >> m_nRangeOffset >> m_nDataOffset;
    std::int32_t pathLength = 0;
    ar >> pathLength;
    // The length is checked against the bytes left in the archive before the string is allocated,
    // so a corrupt length fails the archive instead of sizing memory.
    if (ar.Failed() || pathLength < 0 || std::size_t(pathLength) > ar.Remaining()) {
        ar.Fail();
        return;
    }
    std::string path(std::size_t(pathLength), '\0');
    ar.Read(path.data(), path.size());
    SetFilePath(path);
    // A stored path that does not open is retried in m_strAltFolder. If that also fails, a message
    // names the file and loading goes on with the alternative path.
    if (Open(m_strFilePath.c_str(), 1)) {
        Close();
    } else if (!m_strAltFolder.empty()) {
        m_strFilePath = m_strAltFolder + m_strFileName;
        if (Open(m_strFilePath.c_str(), 1)) {
            Close();
        } else {
            char text[1024];
            std::snprintf(text, sizeof text, "Not exist audio file ( %s )", m_strFilePath.c_str());
            platform::MessageBox(text);
        }
    }
    std::int32_t tableBytes = 0;
    ar >> tableBytes;
    if (ar.Failed() || tableBytes < 0 || std::size_t(tableBytes) > ar.Remaining()) {
        ar.Fail();
        return;
    }
    AllocPickData(tableBytes);
    for (std::int32_t i = 0; i < tableBytes / 4; ++i)
        ar >> m_pPickData[std::size_t(i)];
    // Trailing bytes of a table size that is not a multiple of 4.
    std::uint8_t rest[4];
    ar.Read(rest, std::size_t(tableBytes % 4));
}
