/*
 * Fills tone.samples with interleaved stereo frames carrying the same value on both channels, then
 * cuts them into equal headers that are prepared and written to the sink in order. The headers
 * point into samples, so neither vector may be resized until the sink is done with them.
 */
#pragma once

// Queues a half-scale sine on an open 16-bit stereo sink, split into buffers
// of equal length; the samples and headers must live while the sink plays.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/waveout.h"

struct QueuedTone {
    std::vector<std::int16_t> samples;
    std::vector<platform::WAVEHDR> headers;
};

inline void QueueTone(platform::HWAVEOUT out, QueuedTone& tone, unsigned rate, double hz,
                      double seconds, std::size_t buffers) {
    constexpr double kTwoPi = 6.28318530717958647692;
    const auto frames = std::size_t(rate * seconds);
    tone.samples.assign(frames * 2, 0);
    for (std::size_t i = 0; i < frames; ++i)
        tone.samples[2 * i] = tone.samples[2 * i + 1] =
            std::int16_t(std::lround(16384 * std::sin(kTwoPi * hz * double(i) / rate)));
    tone.headers.assign(buffers, platform::WAVEHDR{});
    // Bytes per buffer, rounded down to whole 4-byte frames: 24000 frames are 96000 bytes, which 7
    // buffers split into 13712 each, leaving 16 bytes unqueued.
    const std::size_t bytes = tone.samples.size() * 2 / buffers / 4 * 4;
    for (std::size_t h = 0; h < buffers; ++h) {
        tone.headers[h] =
            platform::WAVEHDR{reinterpret_cast<char*>(tone.samples.data()) + h * bytes,
                              std::uint32_t(bytes),
                              0,
                              0,
                              0,
                              0,
                              nullptr,
                              0};
        platform::waveOutPrepareHeader(out, &tone.headers[h]);
        platform::waveOutWrite(out, &tone.headers[h]);
    }
}
