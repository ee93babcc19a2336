#pragma once
// Every parameter in the instrument's own terms: a name spelled out for people, the panel section
// it sits in, its unit and natural range, and the exact mapping between the engine's 0..1 value
// and that natural value. The editor's readouts, the LV2 description and the LV2 ports all read
// this one table, so what a host shows and what the panel shows cannot disagree.
#include <span>
#include <string>

namespace quillon {

enum class Unit { None, Hz, Seconds, Milliseconds, Decibels, Semitones, Cents, Percent };

// How the natural value follows the 0..1 value.
enum class Curve {
    Raw,         // no function: the 0..1 value itself
    Toggle,      // off 0, on 1 (any non-zero value is on)
    Linear,      // min + (max - min)·v
    Power,       // min + (max - min)·v^exponent
    DecayPower,  // max·(v + 0.1)^exponent / 1.1^exponent: the amplifier decay
    Octaves,     // max·2^(exponent·(v - 1)): the pitch envelope times
    Detune,      // cents of the ratio 1 + (2^(1/12) - 1)·v
    Gain,        // dB of the linear gain v, silence at min
    Steps,       // whole steps: round-down of steps·v (nudged as the engine does) + min
    Enumeration, // an item of a menu, numbered from 0
};

struct CEnumItem {
    int m_nValue;   // the port's integer value, what the engine decodes
    float m_fValue; // the 0..1 value the editor's menu writes for it
    const char* m_szLabel;
};

struct CParameterUnit {
    const char* m_szName;  // for people; the port symbol stays the host name
    const char* m_szGroup; // symbol of the panel section, see parameterGroups()
    Unit m_unit;
    Curve m_curve;
    double m_fMin, m_fMax;
    double m_fExponent; // Power, DecayPower, Octaves; the step count for Steps
    bool m_bLogarithmic;
    std::span<const CEnumItem> m_items; // Enumeration only
};

struct CParameterGroup {
    const char* m_szSymbol;
    const char* m_szLabel;
};

// The description of parameter 0..105 (a Raw, unnamed entry for those without a function).
const CParameterUnit& parameterUnit(int index) noexcept;
std::span<const CParameterGroup> parameterGroups() noexcept;

// The natural value of a 0..1 value and back. fromNatural clamps to the natural range and
// returns a value in 0..1; for integer kinds it rounds to the nearest item first.
double toNatural(int index, float value) noexcept;
float fromNatural(int index, double natural) noexcept;

// True for the kinds a host should show as whole numbers (steps and menus).
bool isInteger(const CParameterUnit& unit) noexcept;

// The unit's symbol for a readout ("Hz", "s", "%"...), "" for none.
const char* unitSymbol(Unit unit) noexcept;

} // namespace quillon
