#pragma once
// Little-endian fields of file formats, and 16-bit samples in buffers.
#include <cstdint>
#include <cstring>

namespace platform {

inline std::uint16_t LE16(const std::uint8_t* p) {
    return std::uint16_t(p[0] | p[1] << 8);
}

inline std::uint32_t LE32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline void PutLE16(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

inline void PutLE32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// The 16 bytes of a PCM "fmt " chunk from any record with the wave-format
// fields.
template <class Format> void PutPcmFormat(std::uint8_t* rec, const Format& f) {
    PutLE16(rec, f.wFormatTag);
    PutLE16(rec + 2, f.nChannels);
    PutLE32(rec + 4, f.nSamplesPerSec);
    PutLE32(rec + 8, f.nAvgBytesPerSec);
    PutLE16(rec + 12, f.nBlockAlign);
    PutLE16(rec + 14, f.wBitsPerSample);
}

// A 16-bit sample at any byte address of a sample buffer (buffers hold the
// host's byte order, which the stream formats share: little-endian).
inline std::int16_t Get16(const char* p) {
    std::int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void Put16(char* p, std::int16_t v) {
    std::memcpy(p, &v, 2);
}

} // namespace platform
