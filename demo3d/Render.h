#pragma once
// Headless rendering: the demo's agent, player and sound-image filter chain
// played into the WAV-file sink as fast as the machine allows.
#include <optional>
#include <string>
#include <vector>

#include "brennor/audio_filter_image.h" // POS3D

struct RenderRequest {
    std::string strInput;
    std::string strOutput;
    std::optional<POS3D> position;            // a fixed place
    std::optional<std::string> strTrajectory; // or a path spread over the sound
    std::string strDataPath;                  // folder of sefora.dat, with its separator
};

// Renders; on failure returns a one-line message naming the problem and
// leaves no output file behind.
std::optional<std::string> RenderToFile(const RenderRequest& request);
