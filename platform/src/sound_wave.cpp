// The sound players' WAV reader, on the shared WAV header reader.
#include <algorithm>
#include <bit>

#include "platform/sound.h"
#include "platform/wav.h"

namespace platform {
namespace {

// Maps header failures onto MMRESULT codes and checks that the sound is 8- or 16-bit PCM with 1 to
// kMaxWaveChannels channels, 1000 to 384000 Hz, and a block size equal to channels times bytes per
// sample. It then reads the data; sound is replaced only on success.
MMRESULT ReadSound(RiffFile& file, WaveSound& sound) {
    WavHeader header;
    const WavStatus status = ReadWavHeader(file, header);
    switch (status) {
    case WavStatus::NoRiff:
    case WavStatus::NoFmt:
        return MMIOERR_CHUNKNOTFOUND;
    case WavStatus::ShortFmt:
    case WavStatus::FmtUnreadable:
    case WavStatus::BitsUnreadable:
        return MMIOERR_CANNOTREAD;
    case WavStatus::Ok:
    case WavStatus::NoData:
        break;
    }
    const WavFormat& w = header.format;
    // A 14-byte fmt record has no bit depth, so the format cannot be checked.
    if (!w.hasBits) return MMIOERR_CANNOTREAD;
    WaveSound out;
    out.format = WAVEFORMATEX{w.sampleTag, w.channels, w.rate, w.avgBytes, w.blockAlign, w.bits, 0};
    out.channelMask = DefaultChannelMask(w.channels);
    // The extensible form's mask names the speakers when it has one per channel.
    if (w.extensible && std::popcount(w.channelMask) == w.channels) out.channelMask = w.channelMask;
    const WAVEFORMATEX& f = out.format;
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > kMaxWaveChannels ||
        (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) || f.nSamplesPerSec < 1000 ||
        f.nSamplesPerSec > 384000 || f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8)
        return WAVERR_BADFORMAT;
    // The average rate is recomputed, not taken from the file: 22050 Hz with a block of 4 bytes
    // gives 88200.
    out.format.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    // Checked only after the format, so a file with a bad format and no data reports
    // WAVERR_BADFORMAT.
    if (status == WavStatus::NoData) return MMIOERR_CHUNKNOTFOUND;
    // Never more than the file holds, whatever the chunk claims; whole frames.
    const std::int64_t size = header.dataBytes - header.dataBytes % f.nBlockAlign;
    out.data.resize(std::size_t(size));
    if (file.Seek(header.dataOffset, RiffFile::Whence::Begin) < 0 ||
        file.Read(out.data.data(), size) != size)
        return MMIOERR_CANNOTREAD;
    sound = std::move(out);
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT ReadWaveFile(const std::string& path, WaveSound& sound) {
    auto file = RiffFile::Open(path, false);
    if (!file) return MMIOERR_FILENOTFOUND;
    return ReadSound(*file, sound);
}

MMRESULT ReadWaveBytes(std::span<const std::uint8_t> bytes, WaveSound& sound) {
    const auto file = RiffFile::OpenMemory(bytes);
    return ReadSound(*file, sound);
}

} // namespace platform
