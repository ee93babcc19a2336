// Reads arbitrary bytes as a profile (INI) file: lists its sections and keys,
// reads every value (and reads it as a listening-geometry preset too), then
// writes, deletes and reads again, checking that a value written is the value
// read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "GeometryPresets.h"
#include "fuzz_support.h"
#include "platform/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string file = fuzz::WriteInput(data, size, "input.ini");
    for (const std::string& section : platform::GetProfileSectionNames(file)) {
        for (const std::string& key : platform::GetProfileKeyNames(section, file)) {
            platform::GetProfileString(section, key, "", file);
            platform::GetProfileInt(section, key, 0, file);
            // A preset read is in range and written so that it reads again.
            const std::string value = platform::GetProfileString(section, key, "", file);
            if (const auto preset = geometry::ParsePreset(value)) {
                const auto& g = preset->speakers;
                if (g.fDistanceLeft < 0 || g.fDistanceLeft > geometry::kMaxDistance ||
                    g.nAngleRight < -geometry::kMaxAngle || g.nAngleRight > geometry::kMaxAngle ||
                    preset->nBandEnd > geometry::kMaxBandEnd ||
                    !geometry::ParsePreset(geometry::FormatPreset(*preset)))
                    std::abort();
            }
        }
    }
    const std::string section = size > 0 ? std::string(1, char('A' + data[0] % 26)) : "A";
    if (platform::WriteProfileString(section, "Key", "value 1", file) &&
        platform::GetProfileString(section, "key", "", file) != "value 1")
        std::abort();
    platform::DeleteProfileKey(section, "Key", file);
    if (platform::GetProfileString(section, "Key", "gone", file) != "gone") std::abort();
    platform::DeleteProfileSection("LastData", file);
    platform::GetProfileSectionNames(file);
    return 0;
}
