/*
 * Fills each new program record with the defaults from the parameter table, keeps its name in a
 * fixed NUL-padded character array, turns parameter values into short decimal text, and maps
 * delay-sync menu indices to labels and to lengths. Labels and lengths share one index order: 0 is
 * "No Sync" with length 0, and 14 ("1") gives q itself, while the other indices give multiples or
 * fractions of q.
 */
#include "quillon/parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillon {
namespace {

constexpr const char* kDelaySyncLabels[kNumDelaySyncs] = {
    "No Sync", "16 d", "16",  "16t",  "8d",   "8",   "8t",   "4d",   "4",
    "4t",      "2d",   "2",   "2t",   "1d",   "1",   "1t",   "1/2d", "1/2",
    "1/2t",    "1/4d", "1/4", "1/4t", "1/8d", "1/8", "1/8t",
};

} // namespace

CProgramRecord::CProgramRecord() noexcept {
    m_fSlots.fill(0.0f);
    // Entries with a negative slot are not stored in the record, and slots that no entry names
    // keep the 0 from the fill.
    for (const CParameterInfo& info : kParameterTable)
        if (info.m_nSlot >= 0) m_fSlots[static_cast<std::size_t>(info.m_nSlot)] = info.m_fDefault;
    setName("---");
}

std::string_view CProgramRecord::name() const noexcept {
    const auto end = std::find(m_szName.begin(), m_szName.end(), '\0');
    return {m_szName.data(), static_cast<std::size_t>(end - m_szName.begin())};
}

void CProgramRecord::setName(std::string_view name) noexcept {
    m_szName.fill('\0');
    // One byte is always left NUL so name() finds an end inside the array; longer names are cut
    // short.
    const std::size_t n = std::min(name.size(), m_szName.size() - 1);
    std::copy_n(name.begin(), n, m_szName.begin());
}

std::string formatParameterValue(float value, int decimals) {
    // Without this early return, zero would come out as an empty string, since neither the whole
    // part nor the fraction would be written.
    if (value == 0.0f) return "0";
    std::string text;
    double v = value;
    if (v < 0) {
        text += '-';
        v = -v;
    }
    const double whole = std::floor(v);
    if (whole >= 1.0) {
        char digits[64];
        std::snprintf(digits, sizeof digits, "%.0f", whole);
        text += digits;
    }
    double fraction = v - whole;
    // Digits are truncated rather than rounded, and values below 1 get no leading zero: 0.75 with
    // one decimal gives ".7".
    if (fraction > 0.0 && decimals > 0) {
        text += '.';
        for (int i = 0; i < decimals; ++i) {
            // The small bias keeps float representation error from turning 0.7 into ".6".
            fraction *= 10.0;
            const int digit = std::min(9, static_cast<int>(fraction + 1e-5));
            text += static_cast<char>('0' + digit);
            fraction = std::max(0.0, fraction - digit);
        }
    }
    return text;
}

const char* delaySyncLabel(int index) noexcept {
    if (index < 0 || index >= kNumDelaySyncs) return "";
    return kDelaySyncLabels[index];
}

std::int64_t delaySyncLength(int index, std::int64_t q) noexcept {
    const auto dotted = [](std::int64_t units) {
        // The product is truncated toward zero, so 5 units give 7.
        return static_cast<std::int64_t>(static_cast<double>(units) * 1.5);
    };
    switch (index) {
    case 1:
        return 24 * q;
    case 2:
        return 16 * q;
    case 3:
        // Multiplying before dividing keeps precision: q = 10 gives 320 / 3 = 106, where 32 * (10
        // / 3) would give 96.
        return 32 * q / 3;
    case 4:
        return 12 * q;
    case 5:
        return 8 * q;
    case 6:
        return 16 * q / 3;
    case 7:
        return 6 * q;
    case 8:
        return 4 * q;
    case 9:
        return 8 * q / 3;
    case 10:
        return 3 * q;
    case 11:
        return 2 * q;
    case 12:
        return 4 * q / 3;
    case 13:
        return dotted(q);
    case 14:
        return q;
    case 15:
        return 2 * q / 3;
    case 16:
        return dotted(q / 2);
    case 17:
        return q / 2;
    case 18:
        return q / 3;
    case 19:
        return dotted(q / 4);
    case 20:
        return q / 4;
    case 21:
        return q / 6;
    case 22:
        return dotted(q / 8);
    case 23:
        return q / 8;
    case 24:
        return q / 12;
    default:
        return 0;
    }
}

} // namespace quillon
