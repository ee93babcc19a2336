#include "quillon_instrument/instrument.h"

#include <cmath>
#include <cstdio>

namespace quillon {

std::string knobReadout(int index, const CQuillonEngine& engine) {
    const CDerivedValues& d = engine.derived();
    const float v = engine.getParameter(index);
    const double ms = 1000.0 / engine.getSampleRate(); // per sample
    char text[32];
    switch (index) {
    case kFrequency:
        if (d.m_fBaseCutoff >= 1000.0f)
            std::snprintf(text, sizeof text, "%.2f kHz", d.m_fBaseCutoff / 1000.0);
        else
            std::snprintf(text, sizeof text, "%.0f Hz", double(d.m_fBaseCutoff));
        break;
    case kLfo1Rate:
    case kLfo2Rate:
    case kLfo3Rate: {
        const std::size_t k = index == kLfo1Rate ? 0 : index == kLfo2Rate ? 1 : 2;
        std::snprintf(text, sizeof text, "%.2f Hz", double(d.m_fLfoHz[k]));
        break;
    }
    case kTranspose:
        std::snprintf(text, sizeof text, "%+d st", d.m_nTranspose);
        break;
    case kPitchBendRange:
        std::snprintf(text, sizeof text, "%d st", d.m_nBendRange);
        break;
    case kTableShift:
        std::snprintf(text, sizeof text, "%+d", d.m_nTableShift);
        break;
    case kMainTune:
        std::snprintf(text, sizeof text, "%+.0f ct", (2.0 * v - 1.0) * 100.0);
        break;
    case kDetune:
        std::snprintf(text, sizeof text, "%.0f ct", 1200.0 * std::log2(double(d.m_fDetuneRatio)));
        break;
    case kPortamentoTime:
        std::snprintf(text, sizeof text, "%.0f ms", d.m_fGlideSamples * ms);
        break;
    case kDelayTimeL:
    case kDelayTimeR:
        std::snprintf(text, sizeof text, "%.0f ms",
                      (index == kDelayTimeL ? engine.effectParams().m_nDelayLeft
                                            : engine.effectParams().m_nDelayRight) *
                          ms);
        break;
    case kStereoSpread:
        std::snprintf(text, sizeof text, "%.1f ms", engine.effectParams().m_nSpreadSamples * ms);
        break;
    case kEqLoGain:
        std::snprintf(text, sizeof text, "%+.1f dB",
                      40.0 * std::log10(double(engine.effectParams().m_fEqShelfA)));
        break;
    case kEqLoFreq:
        std::snprintf(text, sizeof text, "%.0f Hz", double(engine.effectParams().m_fEqFrequency));
        break;
    case kVolume:
        if (v <= 0.0f)
            std::snprintf(text, sizeof text, "-inf dB");
        else
            std::snprintf(text, sizeof text, "%.1f dB", 20.0 * std::log10(double(v)));
        break;
    default:
        std::snprintf(text, sizeof text, "%.2f", double(v));
        break;
    }
    return text;
}

} // namespace quillon
