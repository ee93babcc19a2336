// Loads arbitrary bytes as a WAV file (from memory), with and without the peak
// table, then streams it in every mode and queries peaks, min/max and range
// views; then once from a file, for the peak cache beside it. The sound players' own reader gets
// the same bytes and must hand back a format it can play and whole frames only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "caskel/WavePcmFormat.h"
#include "fuzz_support.h"
#include "platform/sound.h"

namespace {

void Exercise(CWavePcmFormat& wav) {
    std::vector<char> buf(8192);
    const int total = wav.GetTotalBytes();
    for (int position : {0, 4, total, total * 2 - 4}) {
        wav.LoadStreamData(buf.data(), position, 4096, 0, 0);
        wav.LoadStreamData(buf.data(), position, 4096, 1, 0);
        wav.LoadStreamData(buf.data(), position, 4096, 0, 1);
        for (int channel = 0; channel < 4; ++channel)
            wav.LoadChannelStreamData(buf.data(), position, 4096, channel, 1.0, 0.5);
        wav.LoadStreamDataGeneral(buf.data(), position, 4096);
        int mn, mx;
        wav.GetMinMaxData(position & 1, position / 4, 300, mn, mx);
        wav.GetStreamPick(position % 3, position, 1024);
    }
    for (int e = -1; e < 8; ++e)
        wav.GetPickSample(e, 1);
    CWavePcmFormat head, tail, part;
    head.SplitCopy(&wav, 10, 1);
    tail.SplitCopy(&wav, 10, 0);
    part.Copy(&wav, 5, 50);
    tail.LoadStreamData(buf.data(), 0, 4096, 0, 0);
    part.LoadChannelStreamData(buf.data(), 0, 4096, 2, 1.0, 1.0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (E_FilelodeType type : {eFileLoadNoPick, eFileLoadFull}) {
        CWavePcmFormat wav;
        if (wav.LoadBytes(bytes, type)) Exercise(wav);
    }

    // The peak cache lives beside a file: one object builds and saves it, a
    // second finds and reads it (recomputing the partial block from the
    // file), and both tables must agree.
    const std::string path = fuzz::WriteInput(data, size, "input.wav");
    CWavePcmFormat built, cached;
    if (built.Load(path.c_str(), eFileLoadFull) && built.HasPickData()) {
        if (!cached.Load(path.c_str(), eFileLoadFull) || cached.m_pPickData != built.m_pPickData)
            std::abort();
    }

    platform::WaveSound sound;
    if (platform::ReadWaveBytes(bytes, sound) == platform::MMSYSERR_NOERROR) {
        const auto& f = sound.format;
        if (f.nChannels < 1 || f.nChannels > platform::kMaxWaveChannels ||
            (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) ||
            f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8 ||
            sound.data.size() % f.nBlockAlign != 0 || sound.data.size() > size)
            std::abort();
    }
    return 0;
}
