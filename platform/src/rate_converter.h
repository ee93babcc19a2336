#pragma once
// Rate conversion of 16-bit interleaved frames for the sound-card sink, when
// the device does not run at the sound's rate. Band-limited (libsoxr, high
// quality): images and aliases stay more than 100 dB down. The converter pulls
// its input frame by frame through a function, so the audio callback feeds it
// straight from the queued buffers; it allocates only in Open.
#include <cstdint>
#include <vector>

struct soxr;

namespace platform {

class RateConverter {
public:
    // Next source frame into frame[0 .. channels-1]; false when there is none
    // (silence is used instead).
    using Pull = bool (*)(void* context, std::int16_t* frame);

    RateConverter() = default;
    ~RateConverter();
    RateConverter(const RateConverter&) = delete;
    RateConverter& operator=(const RateConverter&) = delete;

    bool Open(unsigned sourceRate, unsigned deviceRate, int channels, Pull pull, void* context);
    void Close();
    bool IsOpen() const { return m_soxr != nullptr; }
    // Fills `frames` device frames.
    void Render(std::int16_t* out, unsigned frames);
    // Forgets the signal so far (the stream must be stopped).
    void Clear();

private:
    static std::size_t Input(void* self, const void** data, std::size_t frames);

    soxr* m_soxr = nullptr;
    int m_channels = 0;
    Pull m_pull = nullptr;
    void* m_context = nullptr;
    std::vector<std::int16_t> m_input;
    unsigned m_sourceRate = 0, m_deviceRate = 0;
};

} // namespace platform
