#pragma once
// What a parameter's value means in the instrument's own terms, worked out from the value alone
// (no engine): for an editor that shows the instrument without holding it (the LV2 UI). It
// follows the engine's own mappings; a test holds it to the engine's readout.
#include <string>

namespace quillon {

// Hz, semitones, cents, ms or dB where the parameter has a unit, else the value 0.00 to 1.00.
// sampleRate matters for the times the engine counts in samples.
std::string valueReadout(int index, float value, float sampleRate);

} // namespace quillon
