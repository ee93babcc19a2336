/*
 * Converts a speaker geometry preset to and from one comma-separated line of six fields: left and
 * right distance, left and right angle, band start and band end. FormatPreset writes the distances
 * with six fixed decimals and the four integers as plain decimals. ParsePreset needs exactly six
 * fields, reads each through Number, and clamps in-range rather than rejecting out-of-range
 * values. PresetKey trims a name and refuses it when empty, when it starts with '[' or ';', or
 * when it holds '=', CR or LF.
 */
#include "GeometryPresets.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace geometry {

namespace {

// Strips only spaces and tabs, so a trailing CR or other whitespace stays in the field and makes
// Number fail.
std::string_view Trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Takes an optional leading '+', which from_chars alone refuses, and needs the whole trimmed field
// consumed: " +12 " gives 12, "12x", "" and "+" give nullopt.
template <class T> std::optional<T> Number(std::string_view field) {
    field = Trim(field);
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    T value{};
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size() || field.empty())
        return std::nullopt;
    // from_chars accepts "inf" and "nan" for floats, so non-finite results are refused here.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) return std::nullopt;
    return value;
}

void AppendFixed(std::string& out, float value) {
    std::array<char, 64> buffer{};
    // Fixed format with precision 6 writes 1.5f as "1.500000".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 6);
    out.append(buffer.data(), result.ptr);
}

} // namespace

std::string FormatPreset(const GeometryPreset& preset) {
    std::string text;
    AppendFixed(text, preset.speakers.fDistanceLeft);
    text += ',';
    AppendFixed(text, preset.speakers.fDistanceRight);
    for (int v : {preset.speakers.nAngleLeft, preset.speakers.nAngleRight, preset.nBandStart,
                  preset.nBandEnd})
        text += ',' + std::to_string(v);
    return text;
}

std::optional<GeometryPreset> ParsePreset(std::string_view text) {
    std::array<std::string_view, 6> fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t comma = text.find(',');
        // Each of the first five fields must end at a comma and the sixth must not: "1,2,3,4,5"
        // fails at the fifth field, and a seventh field fails at the sixth.
        if ((comma == std::string_view::npos) != (i + 1 == fields.size())) return std::nullopt;
        fields[i] = text.substr(0, comma);
        text.remove_prefix(comma == std::string_view::npos ? text.size() : comma + 1);
    }
    const auto d1 = Number<float>(fields[0]), d2 = Number<float>(fields[1]);
    const auto a1 = Number<int>(fields[2]), a2 = Number<int>(fields[3]);
    const auto b1 = Number<int>(fields[4]), b2 = Number<int>(fields[5]);
    if (!d1 || !d2 || !a1 || !a2 || !b1 || !b2) return std::nullopt;
    GeometryPreset p;
    // Values that parse but lie outside the limits are pulled to the nearest bound, so a distance
    // of -3 becomes 0.
    p.speakers.fDistanceLeft = std::clamp(*d1, 0.0f, kMaxDistance);
    p.speakers.fDistanceRight = std::clamp(*d2, 0.0f, kMaxDistance);
    p.speakers.nAngleLeft = std::clamp(*a1, -kMaxAngle, kMaxAngle);
    p.speakers.nAngleRight = std::clamp(*a2, -kMaxAngle, kMaxAngle);
    p.nBandStart = std::clamp(*b1, 0, kMaxBandStart);
    p.nBandEnd = std::clamp(*b2, kMinBandEnd, kMaxBandEnd);
    return p;
}

std::optional<std::string> PresetKey(std::string_view name) {
    name = Trim(name);
    if (name.empty() || name.front() == '[' || name.front() == ';' ||
        name.find_first_of("=\r\n") != std::string_view::npos)
        return std::nullopt;
    return std::string(name);
}

} // namespace geometry
