// The sound players' WAV reader, on the RIFF file functions.
#include <algorithm>
#include <bit>

#include "platform/bytes.h"
#include "platform/riff.h"
#include "platform/sound.h"

namespace platform {
namespace {

constexpr std::uint32_t kWave = FourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kFmt = FourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kData = FourCC('d', 'a', 't', 'a');

// Finds the sub-chunk `id` of the RIFF form, wherever it lies in the form.
bool FindChunk(RiffFile& file, const RiffChunk& riff, std::uint32_t id, RiffChunk& ck) {
    file.Seek(std::int64_t(riff.dwDataOffset) + 4, RiffFile::Whence::Begin);
    ck = RiffChunk{.ckid = id};
    return file.Descend(ck, &riff, RiffFile::Find::Chunk);
}

MMRESULT ReadFormat(RiffFile& file, const RiffChunk& fmt, WAVEFORMATEX& format,
                    std::uint32_t& mask) {
    std::uint8_t rec[40] = {};
    const std::int64_t size = std::min<std::int64_t>(fmt.cksize, sizeof rec);
    if (fmt.cksize < 16 || file.Read(rec, size) != size) return MMIOERR_CANNOTREAD;
    format = WAVEFORMATEX{
        LE16(rec), LE16(rec + 2), LE32(rec + 4), LE32(rec + 8), LE16(rec + 12), LE16(rec + 14), 0};
    mask = DefaultChannelMask(format.nChannels);
    // The extensible form names its real format in the first two bytes of
    // the sub-format identifier (after cbSize, valid bits and channel mask).
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && size >= 26 && LE16(rec + 16) >= 22) {
        format.wFormatTag = LE16(rec + 24);
        const std::uint32_t named = LE32(rec + 20);
        if (std::popcount(named) == format.nChannels) mask = named;
    }
    const WAVEFORMATEX& f = format;
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > kMaxWaveChannels ||
        (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nSamplesPerSec < 1000 ||
        f.nSamplesPerSec > 384000 || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return WAVERR_BADFORMAT;
    format.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT ReadWaveFile(const std::string& path, WaveSound& sound) {
    auto file = RiffFile::Open(path, false);
    if (!file) return MMIOERR_FILENOTFOUND;
    RiffChunk riff{.fccType = kWave};
    if (!file->Descend(riff, nullptr, RiffFile::Find::Riff)) return MMIOERR_CHUNKNOTFOUND;
    RiffChunk fmt, data;
    if (!FindChunk(*file, riff, kFmt, fmt)) return MMIOERR_CHUNKNOTFOUND;
    WaveSound out;
    if (MMRESULT r = ReadFormat(*file, fmt, out.format, out.channelMask); r != MMSYSERR_NOERROR)
        return r;
    if (!FindChunk(*file, riff, kData, data)) return MMIOERR_CHUNKNOTFOUND;
    // Never more than the file holds, whatever the chunk claims.
    const std::int64_t available = std::max<std::int64_t>(0, file->Size() - file->Position());
    std::int64_t size = std::min<std::int64_t>(data.cksize, available);
    size -= size % out.format.nBlockAlign;
    out.data.resize(std::size_t(size));
    if (file->Read(out.data.data(), size) != size) return MMIOERR_CANNOTREAD;
    sound = std::move(out);
    return MMSYSERR_NOERROR;
}

} // namespace platform
