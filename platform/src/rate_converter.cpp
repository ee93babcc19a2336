/*
 * Wraps a libsoxr resampler in pull mode for 16-bit interleaved frames. Open creates it and
 * registers Input, which soxr calls for source frames; Input fetches each frame through m_pull
 * into the fixed m_input buffer. Render asks soxr for device frames and pads any shortfall with
 * silence. Clear rebuilds the converter with the stored settings.
 */
#include "rate_converter.h"

#include <soxr.h>

#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// This is both the size of m_input in frames and the most that Input hands over per call.
constexpr std::size_t kInputFrames = 256;

} // namespace

RateConverter::~RateConverter() {
    Close();
}

bool RateConverter::Open(unsigned sourceRate, unsigned deviceRate, int channels, Pull pull,
                         void* context) {
    Close();
    m_sourceRate = sourceRate;
    m_deviceRate = deviceRate;
    m_channels = channels;
    m_pull = pull;
    m_context = context;
    // m_input is allocated only here; Input reuses it on every call.
    m_input.assign(kInputFrames * std::size_t(channels), 0);
    // No dither: digital silence (a speaker test's other channels) stays silent.
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error = nullptr;
    m_soxr = soxr_create(double(sourceRate), double(deviceRate), unsigned(channels), &error, &io,
                         &quality, nullptr);
    if (error || !m_soxr) {
        Close();
        return false;
    }
    // soxr_set_input_fn returns null on success; on an error the converter is closed.
    if (soxr_set_input_fn(m_soxr, &Input, this, kInputFrames) != nullptr) {
        Close();
        return false;
    }
    // A first run on silence makes the converter set up its buffers here
    // rather than in the audio callback.
    m_pull = nullptr;
    std::vector<std::int16_t> scratch(1024 * std::size_t(channels));
    Render(scratch.data(), 1024);
    m_pull = pull;
    return true;
}

void RateConverter::Close() {
    if (m_soxr) soxr_delete(m_soxr);
    m_soxr = nullptr;
}

std::size_t RateConverter::Input(void* self, const void** data, std::size_t frames) {
    auto* c = static_cast<RateConverter*>(self);
    // soxr may ask for more frames than m_input holds, so the request is capped.
    frames = std::min(frames, kInputFrames);
    std::int16_t* p = c->m_input.data();
    for (std::size_t i = 0; i < frames; ++i, p += c->m_channels)
        if (!c->m_pull || !c->m_pull(c->m_context, p))
            std::memset(p, 0, std::size_t(c->m_channels) * 2);
    *data = c->m_input.data();
    return frames;
}

void RateConverter::Render(std::int16_t* out, unsigned frames) {
    std::size_t done = 0;
    while (done < frames) {
        const std::size_t n =
            soxr_output(m_soxr, out + done * std::size_t(m_channels), frames - done);
        // When soxr returns no output, the loop stops and the rest of the output is zeroed.
        if (n == 0) break;
        done += n;
    }
    if (done < frames)
        std::memset(out + done * std::size_t(m_channels), 0,
                    (frames - done) * std::size_t(m_channels) * 2);
}

void RateConverter::Clear() {
    // Clear does nothing when the converter is closed; otherwise Open deletes and recreates it,
    // which also allocates.
    if (m_soxr) Open(m_sourceRate, m_deviceRate, m_channels, m_pull, m_context);
}

} // namespace platform
