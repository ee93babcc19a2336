/*
 * Loads a database file of little-endian floats into memory once and copies single records out of
 * it as COMPLEX spectra. Open fills m_data, and Record only reads it.
 */
#include "hrtf_database.h"

#include "brennor/audio_filter_image.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace brennor {

std::shared_ptr<const HrtfDatabase> HrtfDatabase::Open(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    auto db = std::make_shared<HrtfDatabase>();
    db->m_path = path;
    constexpr std::size_t kFloats =
        std::size_t(CAudioFilterImage::kRecordCount) * CAudioFilterImage::kFftSize * 2;
    db->m_data.assign(kFloats, 0.0f);
    // At most the expected size is read. Bytes past it are ignored, and a short file leaves the
    // remaining floats at zero.
    std::vector<std::uint8_t> bytes(kFloats * 4, 0);
    std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    for (std::size_t i = 0; i < got / 4; ++i) {
        std::uint32_t u = std::uint32_t(bytes[4 * i]) | std::uint32_t(bytes[4 * i + 1]) << 8 |
                          std::uint32_t(bytes[4 * i + 2]) << 16 |
                          std::uint32_t(bytes[4 * i + 3]) << 24;
        db->m_data[i] = std::bit_cast<float>(u);
    }
    return db;
}

void HrtfDatabase::Record(int nRecord, COMPLEX* pSpectrum) const noexcept {
    constexpr int n = CAudioFilterImage::kFftSize;
    if (nRecord < 0 || nRecord >= CAudioFilterImage::kRecordCount) {
        for (int k = 0; k < n; ++k)
            pSpectrum[k] = {0.0f, 0.0f};
        return;
    }
    // Record r starts at float 2*n*r and holds n real parts followed by n imaginary parts. For
    // example, record 2 starts at float 4n, and its imaginary parts start at 5n.
    const float* re = m_data.data() + std::size_t(nRecord) * 2 * n;
    const float* im = re + n;
    for (int k = 0; k < n; ++k)
        pSpectrum[k] = {re[k], im[k]};
}

} // namespace brennor
