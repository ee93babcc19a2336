#pragma once
// Headless rendering: the demo's agents and sound-image filters, run over the
// sound in the player's buffer size as fast as the machine allows, into a WAV
// file exactly as long as the sound. A stereo sound has an agent and a filter
// per channel, mixed at half level each.
#include <functional>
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
    std::optional<std::string> strSofa;       // the listener's head from a SOFA file
    // Told, in one line, what the render goes on despite (an input whose
    // data ends early); none: not told.
    std::function<void(const std::string&)> warn;
};

// Renders; on failure (unreadable input, full disk, unusable output name)
// returns a one-line message naming the problem and leaves no output file
// behind. Throws nothing.
std::optional<std::string> RenderToFile(const RenderRequest& request);
