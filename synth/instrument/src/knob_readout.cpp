/*
 * Builds a knob's readout from the engine's current value and sample rate, through the same
 * valueReadout that the engine-less editor uses.
 */
#include "quillon_instrument/instrument.h"
#include "quillon_instrument/readout.h"

namespace quillon {

std::string knobReadout(int index, const CQuillonEngine& engine) {
    return valueReadout(index, engine.getParameter(index), engine.getSampleRate());
}

} // namespace quillon
