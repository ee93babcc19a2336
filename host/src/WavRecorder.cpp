#include "WavRecorder.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"

namespace pellam {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;

} // namespace

int WavRecorder::Open(const std::string& path, int rate, int bits, int channels) {
    Close();
    if (path.empty() || (bits != 16 && bits != 32) || channels != 2 || rate <= 0) return 1;
    m_file = std::fopen(path.c_str(), "w+b");
    if (!m_file) return 2;
    m_nBits = bits;
    // 32-bit recordings hold floats and say so: tag 3 with the extended
    // 18-byte format record.
    const bool isFloat = bits == 32;
    const std::uint16_t blockAlign = std::uint16_t(2 * bits / 8);
    std::vector<std::uint8_t> h;
    auto put = [&](const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        h.insert(h.end(), b, b + n);
    };
    auto put32 = [&](std::uint32_t v) {
        std::uint8_t b[4];
        platform::PutLE32(b, v);
        put(b, 4);
    };
    auto put16 = [&](std::uint32_t v) {
        std::uint8_t b[2];
        platform::PutLE16(b, v);
        put(b, 2);
    };
    put("RIFF", 4);
    put32(0);
    put("WAVE", 4);
    put("fmt ", 4);
    put32(isFloat ? 18 : 16);
    put16(isFloat ? kFormatFloat : kFormatPcm);
    put16(2);
    put32(std::uint32_t(rate));
    put32(std::uint32_t(rate) * blockAlign);
    put16(blockAlign);
    put16(std::uint32_t(bits));
    if (isFloat) put16(0);
    put("fact", 4);
    put32(4);
    m_nFactValue = long(h.size());
    put32(0xFFFFFFFFu);
    put("data", 4);
    m_nDataSize = long(h.size());
    put32(0);
    if (std::fwrite(h.data(), 1, h.size(), m_file) != h.size()) {
        std::fclose(m_file);
        m_file = nullptr;
        return 3;
    }
    m_nDataBytes = 0;
    m_buffer.assign(kBufferBytes, 0);
    m_nFill = 0;
    return 0;
}

void WavRecorder::Write(const float* left, const float* right, int n) {
    if (!m_file) return;
    const std::size_t frameBytes = m_nBits == 32 ? 8 : 4;
    for (int i = 0; i < n; ++i) {
        if (m_nFill + frameBytes > m_buffer.size()) Flush();
        std::uint8_t* p = m_buffer.data() + m_nFill;
        if (m_nBits == 32) {
            const float l = left[i] * 32768.0f, r = right[i] * 32768.0f;
            std::memcpy(p, &l, 4);
            std::memcpy(p + 4, &r, 4);
        } else {
            auto to16 = [](float v) {
                return std::uint32_t(
                    std::int32_t(std::clamp(double(v) * 30000.0, -32768.0, 32767.0)));
            };
            platform::PutLE16(p, to16(left[i]));
            platform::PutLE16(p + 2, to16(right[i]));
        }
        m_nFill += frameBytes;
    }
}

void WavRecorder::Flush() {
    if (!m_file || m_nFill == 0) return;
    std::fwrite(m_buffer.data(), 1, m_nFill, m_file);
    m_nDataBytes += std::uint32_t(m_nFill);
    m_nFill = 0;
}

void WavRecorder::Close() {
    if (!m_file) return;
    Flush();
    std::uint8_t b[4];
    // The data chunk's size, a pad byte when odd (never, with whole frames),
    // the RIFF size, and the fact value 0.
    platform::PutLE32(b, m_nDataBytes);
    std::fseek(m_file, m_nDataSize, SEEK_SET);
    std::fwrite(b, 1, 4, m_file);
    platform::PutLE32(b, std::uint32_t(m_nDataSize + 4 + long(m_nDataBytes) - 8));
    std::fseek(m_file, 4, SEEK_SET);
    std::fwrite(b, 1, 4, m_file);
    platform::PutLE32(b, 0);
    std::fseek(m_file, m_nFactValue, SEEK_SET);
    std::fwrite(b, 1, 4, m_file);
    std::fclose(m_file);
    m_file = nullptr;
}

} // namespace pellam
