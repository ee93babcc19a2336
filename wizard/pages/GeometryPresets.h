#pragma once
// Named presets of the listening geometry in "Trans.ini": under section
// "TRANS DIALOG SECTION" each key is a preset name and its value holds the
// two distances, the two angles and the band as "%f,%f,%d,%d,%d,%d". The
// output gain and the symmetric flag are not part of a preset.
#include <optional>
#include <string>
#include <string_view>

#include "ListeningGeometry.h"

namespace geometry {

inline constexpr const char* kPresetFile = "Trans.ini";
inline constexpr const char* kPresetSection = "TRANS DIALOG SECTION";

// Ranges of the band ends, Hz.
inline constexpr int kMaxBandStart = 1200;
inline constexpr int kMinBandEnd = 1200;
inline constexpr int kMaxBandEnd = 22050;

struct GeometryPreset {
    SpeakerGeometry speakers;
    int nBandStart = 700; // Hz
    int nBandEnd = 6000;  // Hz
    bool operator==(const GeometryPreset&) const = default;
};

// "0.680000,0.680000,-20,20,700,6000", whatever the process's locale.
std::string FormatPreset(const GeometryPreset& preset);
// The six values of a preset, each brought into its control's range;
// nothing when a value is missing or not a finite number.
std::optional<GeometryPreset> ParsePreset(std::string_view text);

// A name that can be stored as a key: not empty, no '=' or line break, not
// starting with '[' or ';'. Surrounding blanks are dropped first.
std::optional<std::string> PresetKey(std::string_view name);

} // namespace geometry
