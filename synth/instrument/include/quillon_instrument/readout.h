#pragma once
// What a parameter's value means in the instrument's own terms, worked out from the value alone
// (no engine), so the editor shows the same with or without an engine behind it. The units and
// mappings are those of parameter_units.h, which the LV2 ports use too.
#include <string>

namespace quillon {

// Hz, seconds, semitones, cents, dB or % where the parameter has a unit, the item of a menu,
// "On"/"Off" for a switch, else the value 0.00 to 1.00. sampleRate matters for the times the
// engine counts in samples.
std::string valueReadout(int index, float value, float sampleRate);

} // namespace quillon
