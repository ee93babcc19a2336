#include "caskel/AuFormat.h"
#include "platform/archive.h"
#include "platform/bytes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "platform/ui.h"

namespace {

using platform::Get16;
using platform::Put16;

const platform::ClassRegistration<CAuFormat> g_auFormatClass("CAuFormat", 0);

// Highest sampling rate accepted from a header, in Hz; anything above is
// taken as a damaged header.
constexpr std::uint32_t kMaxRate = 768000;
// Frames converted per file read while the peak table is built.
constexpr int kPickReadFrames = 64 * kPickBlockFrames;

std::uint32_t BE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

// G.711 mu-law: the code is stored complemented; bit 7 is the sign (set =
// negative after complementing), bits 6..4 the segment e, bits 3..0 the step
// m. The 14-bit magnitude is ((2m + 33) << e) - 33, at most 8031; it is
// delivered times 4 on the 16-bit scale.
std::int16_t CAuFormat::MuLawToLinear(std::uint8_t code) {
    const int u = ~code & 0xFF;
    const int segment = u >> 4 & 7;
    const int step = u & 15;
    const int magnitude = ((2 * step + 33) << segment) - 33;
    return std::int16_t((u & 0x80 ? -magnitude : magnitude) * 4);
}

// G.711 A-law: even bits are stored inverted (xor 0x55); bit 7 set is
// positive, bits 6..4 the segment e, bits 3..0 the step m. The 13-bit
// magnitude is 2m + 1 in segment 0 and (2m + 33) << (e - 1) above, at most
// 4032; it is delivered times 4.
std::int16_t CAuFormat::ALawToLinear(std::uint8_t code) {
    const int a = code ^ 0x55;
    const int segment = a >> 4 & 7;
    const int step = a & 15;
    const int magnitude = segment == 0 ? 2 * step + 1 : (2 * step + 33) << (segment - 1);
    return std::int16_t((a & 0x80 ? magnitude : -magnitude) * 4);
}

CAuFormat::CAuFormat() {
    m_nFormatKind = 2;
}
CAuFormat::~CAuFormat() = default;

const platform::RuntimeClass* CAuFormat::GetRuntimeClass() const {
    return g_auFormatClass.cls;
}

void CAuFormat::Serialize(platform::Archive&) {}

int CAuFormat::Close() {
    return 1;
}

int CAuFormat::LoadStreamDataGeneral(char*, int, int, int, int) {
    return 1;
}

bool CAuFormat::Supported() const {
    switch (m_nEncoding) {
    case kEncodingUnspecified:
    case kEncodingMuLaw:
    case kEncodingALaw:
    case kEncodingLinear8:
    case kEncodingLinear16:
        return (m_nChannels == 1 || m_nChannels == 2) && m_nBytesPerSample > 0;
    default:
        return false;
    }
}

int CAuFormat::SourceBytesPerSample() const {
    return m_nEncoding == kEncodingLinear16 ? 2 : 1;
}

void CAuFormat::WaveLengthToAuLength(int& n) const {
    if (m_nEncoding == kEncodingUnspecified || m_nEncoding == kEncodingMuLaw ||
        m_nEncoding == kEncodingALaw)
        n /= 2;
}

std::FILE* CAuFormat::OpenForRead() {
    std::FILE* f = nullptr;
    if (!m_bFromBytes)
        f = platform::OpenRegularFile(m_strFilePath);
    else if (!m_bytes.empty())
        f = ::fmemopen(const_cast<std::uint8_t*>(m_bytes.data()), m_bytes.size(), "rb");
    if (!f) {
        m_strErrorMessage = "File Open Failure.";
        platform::MessageBox(m_strErrorMessage + "\n" + m_strFilePath, {}, platform::MB_ICONERROR);
    }
    return f;
}

std::int64_t CAuFormat::FileLength(std::FILE* file) {
    struct stat st {};
    const int fd = ::fileno(file);
    if (fd >= 0) return ::fstat(fd, &st) == 0 ? std::int64_t(st.st_size) : -1;
    // A stream over bytes in memory has no descriptor: its end tells.
    const long at = std::ftell(file);
    if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    std::fseek(file, at, SEEK_SET);
    return end;
}

std::int64_t CAuFormat::DataBytes(std::FILE* file) const {
    const std::int64_t length = FileLength(file);
    return std::max<std::int64_t>(0, length - m_nDataOffset);
}

void CAuFormat::ShareBytes(const CAudioFormat& source) {
    if (const auto* au = dynamic_cast<const CAuFormat*>(&source)) {
        m_bytes = au->m_bytes;
        m_bFromBytes = au->m_bFromBytes;
    }
}

// ---------------------------------------------------------------- header

int CAuFormat::LoadHeader(const char* path) {
    const std::string name = path ? path : "";
    File file(platform::OpenRegularFile(name));
    if (!file) {
        m_strErrorMessage = "File Open Failure.";
        platform::MessageBox(m_strErrorMessage + "\n" + name, {}, platform::MB_ICONERROR);
        return 0;
    }
    SetFilePath(name);
    m_bFromBytes = false;
    m_bytes = {};
    return LoadHeader(file.get());
}

int CAuFormat::LoadHeaderBytes(std::span<const std::uint8_t> bytes) {
    SetFilePath("");
    m_bytes = bytes;
    m_bFromBytes = true;
    // Fewer bytes than the fixed header cannot be one.
    if (bytes.size() < std::size_t(kHeaderBytes)) return 0;
    File file(OpenForRead());
    return file ? LoadHeader(file.get()) : 0;
}

int CAuFormat::LoadHeader(std::FILE* file) {
    std::uint8_t h[kHeaderBytes];
    if (!file || std::fseek(file, 0, SEEK_SET) != 0 || std::fread(h, 1, sizeof h, file) != sizeof h)
        return 0;
    const std::int64_t fileLength = FileLength(file);
    if (fileLength < 0) return 0;
    const std::uint32_t dataOffset = BE32(h + 4);
    const std::uint32_t dataSize = BE32(h + 8);
    const std::uint32_t encoding = BE32(h + 12);
    const std::uint32_t rate = BE32(h + 16);
    const std::uint32_t channels = BE32(h + 20);
    // The data must start after the fixed header and inside the file; one
    // or two channels and a plausible rate are what the readers handle.
    if (dataOffset < kHeaderBytes || dataOffset > fileLength || channels < 1 || channels > 2 ||
        rate < 1 || rate > kMaxRate)
        return 0;
    // Files written with an unknown size (0xFFFFFFFF) or cut short carry a
    // size that disagrees with the file; the file's length wins.
    std::int64_t size = dataSize;
    if (fileLength - dataOffset != size) size = fileLength - dataOffset;

    const int code = encoding > INT_MAX ? -1 : int(encoding);
    std::int64_t frames = 0, total = 0;
    int bits = 0;
    switch (code) {
    case kEncodingUnspecified:
    case kEncodingMuLaw:
    case kEncodingALaw:
        bits = 16;
        frames = size / channels;
        total = size * 2;
        break;
    case kEncodingLinear8:
        bits = 8;
        frames = size / channels;
        total = size;
        break;
    case kEncodingLinear16:
        bits = 16;
        frames = size / channels / 2;
        total = size;
        break;
    default:
        // Not offered: no samples, and every read gives 0.
        break;
    }
    // Sizes and offsets are 32-bit signed throughout.
    if (total > INT_MAX || dataOffset > INT_MAX) return 0;

    m_nDataOffset = int(dataOffset);
    m_nSamplingRate = int(rate);
    m_nChannels = int(channels);
    m_nEncoding = code;
    m_wBitsPerSample = std::uint16_t(bits);
    m_nBytesPerSample = bits / 8;
    m_nSampleCount = int(frames);
    m_nTotalBytes = int(total);
    m_dPlayTime = bits ? double(total) / (double(channels) * m_nBytesPerSample * rate) : 0.0;
    return 1;
}

// ---------------------------------------------------------------- data

int CAuFormat::LoadData(std::FILE* file, char* out, int sourcePosition, int sourceLength) {
    if (!Supported() || !file || sourcePosition < 0 || sourceLength < 0 ||
        (sourceLength > 0 && !out))
        return 0;
    const std::int64_t have = DataBytes(file) - sourcePosition;
    const std::int64_t want = std::clamp<std::int64_t>(have, 0, sourceLength);
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(want));
    std::size_t got = 0;
    if (want > 0 &&
        std::fseek(file, long(std::int64_t(m_nDataOffset) + sourcePosition), SEEK_SET) == 0)
        got = std::fread(raw.data(), 1, raw.size(), file);

    switch (m_nEncoding) {
    case kEncodingLinear16:
        // Big-endian on disk; whole samples only.
        for (std::size_t i = 0; i + 1 < got; i += 2)
            Put16(out + i, std::int16_t(raw[i] << 8 | raw[i + 1]));
        break;
    case kEncodingLinear8:
        // Signed on disk, unsigned with 128 as zero when delivered.
        for (std::size_t i = 0; i < got; ++i)
            out[i] = char(std::uint8_t(raw[i] + 128));
        break;
    case kEncodingALaw:
        for (std::size_t i = 0; i < got; ++i)
            Put16(out + 2 * i, ALawToLinear(raw[i]));
        break;
    default: // mu-law
        for (std::size_t i = 0; i < got; ++i)
            Put16(out + 2 * i, MuLawToLinear(raw[i]));
        break;
    }
    return got == std::size_t(sourceLength) ? sourceLength : 0;
}

int CAuFormat::LoadStreamData(char* buffer, int position, int length, int leftOnly, int rightOnly) {
    if (leftOnly || rightOnly) return 1;
    if (!Supported() || position < 0 || length < 0 || (length > 0 && !buffer)) return 0;
    File file(OpenForRead());
    if (!file) return 0;
    // Whole output frames of 4 bytes, each one frame of the file.
    const int frames = length / 4;
    const int deliveredFrame = m_nBytesPerSample * m_nChannels;
    const int sourceFrame = SourceBytesPerSample() * m_nChannels;
    const std::int64_t first = std::int64_t(m_nRangeOffset) / deliveredFrame + position / 4;
    const std::int64_t sourcePosition = first * sourceFrame;
    if (sourcePosition > INT_MAX) return 1; // past the end: nothing to deliver
    std::vector<char> delivered(std::size_t(frames) * std::size_t(deliveredFrame), 0);
    LoadData(file.get(), delivered.data(), int(sourcePosition), frames * sourceFrame);

    const bool eight = m_nBytesPerSample == 1;
    for (int i = 0; i < frames; ++i) {
        std::int16_t sample[2];
        for (int c = 0; c < m_nChannels; ++c) {
            const std::size_t at = std::size_t(i) * std::size_t(deliveredFrame) +
                                   std::size_t(c) * std::size_t(m_nBytesPerSample);
            sample[c] = eight ? std::int16_t((int(std::uint8_t(delivered[at])) - 128) * 256)
                              : Get16(&delivered[at]);
        }
        Put16(buffer + 4 * i, sample[0]);
        Put16(buffer + 4 * i + 2, sample[m_nChannels - 1]);
    }
    return 1;
}

int CAuFormat::GetMinMaxData(int channel, int startFrame, int frameCount, int& min, int& max) {
    const std::int64_t frameBytes = std::int64_t(m_nBytesPerSample) * m_nChannels;
    if (frameBytes * frameCount <= 0 || !Supported()) return 0;
    File file(OpenForRead());
    if (!file) return 0;
    const int sourceFrame = SourceBytesPerSample() * m_nChannels;
    const std::int64_t first = std::int64_t(m_nRangeOffset) / frameBytes + startFrame;
    // A span outside the data is refused before a buffer is sized by it.
    if (first < 0 || (first + frameCount) * sourceFrame > DataBytes(file.get())) return 0;
    std::vector<char> block(std::size_t(frameBytes * frameCount), 0);
    LoadData(file.get(), block.data(), int(first * sourceFrame), frameCount * sourceFrame);
    return GetPickDataBuffer(channel, block.data(), frameCount, min, max);
}

// ---------------------------------------------------------------- peaks

int CAuFormat::Load(const char*, E_FilelodeType) {
    // Without a readable header (LoadHeader failed or was not called) there
    // is nothing to load.
    if ((m_strFilePath.empty() && !m_bFromBytes) || !Supported()) return 0;
    GetPickDataFile(kPickBlockFrames);
    return 1;
}

int CAuFormat::GetPickDataFile(int /*blockFrames: always 256*/) {
    int loaded = 0;
    int key = 1;
    std::string saveName;
    if (!m_bFromBytes && FindPickDataFile(loaded, saveName, key)) {
        // The cache holds complete blocks only; the partial block's slot is
        // recomputed so a cached table equals a freshly built one.
        if (loaded && m_nSampleCount % kPickBlockFrames) {
            File file(OpenForRead());
            if (file)
                ComputePicks(file.get(),
                             std::int64_t(m_nSampleCount) / kPickBlockFrames * kPickBlockFrames,
                             m_nSampleCount % kPickBlockFrames);
        }
        return loaded;
    }
    File file(OpenForRead());
    if (!file || !LoadHeader(file.get()) || !Supported()) return 0;
    AllocPickData(PickTableBytes(m_nSampleCount));
    if (!ComputePicks(file.get(), 0, m_nSampleCount)) {
        m_strErrorMessage = "Read Data Failure.";
        return 0;
    }
    if (!m_bFromBytes) SavePickData(saveName, key);
    return 1;
}

bool CAuFormat::ComputePicks(std::FILE* file, std::int64_t firstFrame, std::int64_t frames) {
    const int deliveredFrame = m_nBytesPerSample * m_nChannels;
    const int sourceFrame = SourceBytesPerSample() * m_nChannels;
    const std::size_t entryInts = m_nChannels == 2 ? 4 : 2;
    // No larger a buffer than the frames need: short sounds are common.
    const std::int64_t bufferFrames = std::clamp<std::int64_t>(frames, 0, kPickReadFrames);
    std::vector<char> block(std::size_t(bufferFrames) * std::size_t(deliveredFrame));
    for (std::int64_t done = 0; done < frames;) {
        const int count = int(std::min<std::int64_t>(kPickReadFrames, frames - done));
        const std::int64_t frame = firstFrame + done;
        std::fill(block.begin(), block.end(), 0);
        if (!LoadData(file, block.data(), int(frame * sourceFrame), count * sourceFrame))
            return false;
        for (int at = 0; at < count; at += kPickBlockFrames) {
            const std::size_t slot = std::size_t((frame + at) / kPickBlockFrames) * entryInts;
            if (slot + entryInts > m_pPickData.size()) return false;
            const int n = std::min(kPickBlockFrames, count - at);
            const char* p = block.data() + std::size_t(at) * std::size_t(deliveredFrame);
            for (int c = 0; c < m_nChannels; ++c)
                GetPickDataBuffer(c, p, n, m_pPickData[slot + 2 * c],
                                  m_pPickData[slot + 2 * c + 1]);
        }
        done += count;
    }
    return true;
}

// ---------------------------------------------------------------- views

void CAuFormat::Copy(const CAudioFormat* source) {
    if (!source) return;
    CopyViewOf(*source);
    ShareBytes(*source);
    if (const auto* au = dynamic_cast<const CAuFormat*>(source)) m_nEncoding = au->m_nEncoding;
}

void CAuFormat::Copy(const CAudioFormat* source, int fromMs, int toMs) {
    if (!source) return;
    CopyRangeViewOf(*source, fromMs, toMs);
    ShareBytes(*source);
    if (const auto* au = dynamic_cast<const CAuFormat*>(source)) m_nEncoding = au->m_nEncoding;
}

void CAuFormat::SplitCopy(CAudioFormat* source, int splitMs, int head) {
    if (!source) return;
    SplitViewOf(*source, splitMs, head);
    ShareBytes(*source);
    if (const auto* au = dynamic_cast<const CAuFormat*>(source)) m_nEncoding = au->m_nEncoding;
}
