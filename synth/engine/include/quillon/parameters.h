#pragma once
// The flat list of automatable parameters, the 444-byte program record and the value formatter
// used for the host's parameter display.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// Parameter indices as the host sees them (0..105). 80 and 95..105 have no function.
enum ParameterIndex : int {
    kWave1 = 0,
    kWave2 = 1,
    kDetune = 2,
    kTranspose = 3,
    kMulti1On = 4,
    kMulti2On = 5,
    kMulti1Detune = 6,
    kMulti2Detune = 7,
    kPitchStartLevel = 8,    // "pSL"
    kPitchAttackTime = 9,    // "pAT"
    kPitchAttackLevel = 10,  // "pAL"
    kPitchDecayTime = 11,    // unnamed
    kPitchReleaseTime = 12,  // "pRT"
    kPitchReleaseLevel = 13, // "pRL"
    kPitchEnvAmount = 14,    // "pEnv"
    kPitchVelocity = 15,     // "pVelocity"
    kLfo1On = 16,
    kLfo1Rate = 17,
    kLfo1Depth = 18,
    kLfo1AfterTouch = 19,
    kLfo1Modulation = 20,
    kLfo1PwmOn = 21,
    kLfo1PwmDepth = 22,
    kPortamentoOn = 23,
    kPortamentoTime = 24,
    kPitchBendRange = 25,
    kRandomPitch = 26,
    kMainTune = 27,
    kFrequency = 28,
    kQ = 29,
    kFilterAttack = 30,    // "fA"
    kFilterDecay = 31,     // "fD"
    kFilterSustain = 32,   // "fS"
    kFilterRelease = 33,   // "fR"
    kFilterEnvAmount = 34, // "fEnv"
    kFilterKeyboard = 35,  // "fKeyb"
    kFilterVelocity = 36,
    kFilterAfterTouch = 37,
    kFilterModulation = 38,
    kLfo2On = 39,
    kLfo2Rate = 40,
    kLfo2Depth = 41,
    kLfo2AfterTouch = 42,
    kLfo2Modulation = 43,
    kFilterType = 44,
    kDriveOn = 45,
    kVolume = 46,
    kStereoSpread = 47,
    kOsc1Level = 48,
    kOsc2Level = 49,
    kSubLevel = 50,
    kNoise = 51,
    kAttack = 52,
    kDecay = 53,
    kSustain = 54,
    kRelease = 55,
    kVelocity = 56,
    kAfterTouch = 57,
    kLfo3On = 58,
    kLfo3Rate = 59,
    kLfo3Depth = 60,
    kLfo3AfterTouch = 61,
    kLfo3Modulation = 62,
    kPan = 63,
    kChorusOn = 64,
    kChorusWet = 65,
    kChorusDepth = 66,
    kChorusSpeed = 67,
    kChorusDelay = 68,
    kChorusFeedback = 69,
    kDelayOn = 70,
    kDelayMode = 71,
    kDelayWet = 72,
    kDelayTimeL = 73,
    kDelayTimeR = 74,
    kDelayFeedback = 75,
    kVerbOn = 76,
    kVerbWet = 77,
    kVerbSize = 78,
    kVerbDamp = 79,
    kUnused80 = 80,
    kDecimatorOn = 81,
    kEqOn = 82,
    kEqLoGain = 83,
    kEqLoFreq = 84,
    kLegatoMode = 85,
    kSyncOn = 86,
    kDcBurstOn = 87,
    kVerbQuality = 88,
    kDelaySync = 89,
    kPortamentoMode = 90,
    kTableShift = 91,
    kPortamentoBend = 92,
    kChorusMode = 93,
    kChorusEg = 94,
};

inline constexpr int kNumParameters = 106;       // announced to the host
inline constexpr int kNumDefinedParameters = 95; // 0..94 carry a function (except 80)
inline constexpr int kNumSlots = 105;            // float slots of a program record
inline constexpr int kNumPrograms = 128;
inline constexpr int kProgramNameSize = 24; // NUL-terminated, at most 23 characters
// Index the editor receives when the current program changed.
inline constexpr int kProgramChangedIndex = 10018;

struct CParameterInfo {
    const char* m_szName; // host-visible name ("" for index 11)
    int m_nSlot;          // float slot in the program record (byte offset / 4), -1 if none
    float m_fDefault;
    int m_nDecimals; // decimals of the host display, -1 when the display is left untouched
};

// Index, name, record slot, default and display decimals of every parameter 0..94.
// Display decimals: one for the level and time knobs, none elsewhere, -1 where the host text is
// left untouched (the unnamed pitch-decay knob, the chorus feedback and index 80).
inline constexpr CParameterInfo kParameterTable[kNumDefinedParameters] = {
    {"Wave1", 0, 0.0f, 1},
    {"Wave2", 1, 0.26f, 1},
    {"Detune", 2, 0.25f, 0},
    {"Transpose", 3, 0.5f, 0},
    {"Multi1On", 4, 0.0f, 0},
    {"Multi2On", 5, 0.0f, 0},
    {"Multi1Detune", 6, 0.3f, 0},
    {"Multi2Detune", 7, 0.0f, 0},
    {"pSL", 8, 0.5f, 1},
    {"pAT", 9, 0.5f, 1},
    {"pAL", 10, 0.5f, 1},
    {"", 11, 0.5f, -1},
    {"pRT", 12, 0.5f, 1},
    {"pRL", 13, 0.5f, 1},
    {"pEnv", 14, 0.0f, 1},
    {"pVelocity", 15, 0.0f, 1},
    {"LFO1On/Off", 45, 1.0f, 0},
    {"LFO1Rate", 46, 0.65f, 0},
    {"LFO1Depth", 47, 0.0f, 0},
    {"LFO1AfterTouch", 48, 0.3f, 0},
    {"LFO1Modulation", 49, 0.0f, 0},
    {"LFO1PWMOn/Off", 50, 0.0f, 0},
    {"kLFO1PWMDepth", 51, 0.0f, 0},
    {"PortamentoOn/Off", 43, 0.0f, 0},
    {"PortamentoTime", 42, 0.0f, 0},
    {"PitchBendRange", 41, 0.18f, 0},
    {"RandomPitch", 44, 0.0f, 0},
    {"Main Tune", 40, 0.5f, 1},
    {"Frequency", 16, 0.5f, 1},
    {"Q", 18, 0.1f, 1},
    {"fA", 19, 0.0f, 1},
    {"fD", 20, 0.5f, 1},
    {"fS", 21, 0.5f, 1},
    {"fR", 22, 0.5f, 1},
    {"fEnv", 23, 0.0f, 1},
    {"fKeyb", 24, 0.0f, 1},
    {"fVelocity", 25, 0.0f, 1},
    {"fAfterTouch", 26, 0.6f, 1},
    {"fModulation", 27, 0.0f, 1},
    {"LFO2On/Off", 56, 0.0f, 0},
    {"LFO2Rate", 52, 0.2f, 0},
    {"LFO2Depth", 53, 0.0f, 0},
    {"LFO2AfterTouch", 54, 0.0f, 0},
    {"LFO2Modulation", 55, 0.0f, 0},
    {"Type", 17, 0.0f, 0},
    {"DriveOn", 76, 0.0f, 0},
    {"Volume", 38, 0.75f, 1},
    {"StereoSpread", 39, 0.0f, 1},
    {"Osc1Level", 28, 0.7f, 1},
    {"Osc2Level", 29, 0.7f, 1},
    {"SubLevel", 30, 0.7f, 1},
    {"Noise", 31, 0.0f, 1},
    {"A", 32, 0.1f, 1},
    {"D", 33, 0.5f, 1},
    {"S", 34, 0.5f, 1},
    {"R", 35, 0.22f, 1},
    {"Velocity", 36, 0.5f, 1},
    {"AfterTouch", 37, 0.0f, 1},
    {"LFO3On/Off", 61, 0.0f, 0},
    {"LFO3Rate", 57, 0.2f, 0},
    {"LFO3Depth", 58, 0.0f, 0},
    {"LFO3AfterTouch", 59, 0.0f, 0},
    {"LFO3Modulation", 60, 0.0f, 0},
    {"Pan", 62, 0.0f, 0},
    {"ChorusOn", 63, 0.0f, 0},
    {"ChorusWet", 64, 0.6f, 0},
    {"ChorusDepth", 65, 0.6f, 0},
    {"ChorusSpeed", 66, 0.3f, 0},
    {"ChorusDelay", 67, 0.2f, 0},
    {"ChorusFeedback", 68, 0.2f, -1},
    {"DelayOn/Off", 74, 0.0f, 0},
    {"DelayMode", 70, 0.0f, 0},
    {"DelayWet", 69, 0.2f, 0},
    {"DelayTimeL", 71, 0.5f, 0},
    {"DelayTimeR", 72, 0.5f, 0},
    {"Feedback", 73, 0.2f, 0},
    {"VerbOn", 77, 0.0f, 0},
    {"VerbWet", 78, 0.5f, 0},
    {"VerbSize", 79, 0.6f, 0},
    {"VerbDamp", 80, 0.0f, 0},
    {"", -1, 0.0f, -1}, // 80: no function
    {"DecimatorOn/Off", 81, 0.0f, 0},
    {"EqOn/Off", 82, 0.0f, 0},
    {"EqLoGain", 83, 0.5f, 0},
    {"EqLoFreq", 84, 0.3f, 0},
    {"LegatoMode", 75, 1.0f, 0},
    {"SyncOn", 85, 0.0f, 0},
    {"DCBurstOn/Off", 86, 0.0f, 0},
    {"VerbQuality", 87, 0.0f, 0},
    {"DelaySync", 88, 0.0f, 0},
    {"PortamentoMode", 89, 0.0f, 0},
    {"TableShift", 90, 0.0f, 0},
    {"PortamentoBend", 91, 0.0f, 0},
    {"ChorusMode", 92, 0.0f, 0},
    {"ChorusEG", 93, 0.0f, 0},
};

inline constexpr CParameterInfo kUndefinedParameter{"", -1, 0.0f, -1};

// Description of a parameter index; indices 80 and outside 0..94 return an entry with slot -1.
constexpr const CParameterInfo& parameterInfo(int index) noexcept {
    if (index < 0 || index >= kNumDefinedParameters) return kUndefinedParameter;
    return kParameterTable[index];
}

// True for indices that store a value (0..94 except 80).
constexpr bool isDefinedParameter(int index) noexcept {
    return parameterInfo(index).m_nSlot >= 0;
}

// One program: 105 little-endian float slots and a 24-byte name, 444 bytes in memory and on disk.
struct CProgramRecord {
    std::array<float, kNumSlots> m_fSlots;
    std::array<char, kProgramNameSize> m_szName;

    // Every slot at its default, reserved slots 0.0, name "---".
    CProgramRecord() noexcept;

    std::string_view name() const noexcept;
    // Copies name, truncated to 23 characters.
    void setName(std::string_view name) noexcept;
};
static_assert(sizeof(CProgramRecord) == 444, "program record must be 444 bytes");

using CProgramBank = std::array<CProgramRecord, kNumPrograms>;
static_assert(sizeof(CProgramBank) == 56832, "bank must be 56,832 bytes");

// The host display formatter: "0" for exactly 0, "-" for negatives, integer digits only when the
// value is at least 1, then "." and `decimals` truncated digits when a fraction remains. With no
// decimals the lone "." is dropped, so 0.35 shows as "" and with one decimal as ".3".
std::string formatParameterValue(float value, int decimals);

// Delay-sync table: the label of index 0..24 and its length in units of Q (samples per minute).
inline constexpr int kNumDelaySyncs = 25;
const char* delaySyncLabel(int index) noexcept;
// Synced delay length in samples-per-minute units for index 1..24 (0 for index 0 or out of range):
// divide by the tempo in beats per minute to get samples. q = 60·fs rounded.
std::int64_t delaySyncLength(int index, std::int64_t q) noexcept;

} // namespace quillon
