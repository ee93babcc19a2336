#pragma once
// Audio mixer stand-in: devices with destination lines (speakers), their
// source lines (wave output) and the lines' controls (volume, mute), whose
// values are read and written per channel. Control changes, whoever made
// them, are posted to the window a mixer handle was opened with as
// MM_MIXM_CONTROL_CHANGE (wParam: the handle, lParam: the control id).
//
// Devices come from ALSA's simple mixer ("Master" is the speakers' line,
// "PCM" the wave output under it) or, for tests, from a simulated device set
// with SetSimulatedMixer. The environment variable MIXER_DEVICE set to
// "simulated" gives a program one simulated sound card (StandardMixerLines),
// set to "none" no mixer at all, whatever the system has.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/message.h"

namespace platform {

constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;

// Line component types.
constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
constexpr std::uint32_t MIXERLINE_COMPONENTTYPE_SRC_ANALOG = 0x100A;
// Asking for this source type means the destination line itself.
constexpr std::uint32_t kMixerNoSourceLine = 0x100B;

// Control types: class in bits 28–31, units in bits 16–23.
constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001;
constexpr std::uint32_t MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002;
constexpr std::uint32_t MIXERCONTROL_CT_CLASS_SWITCH = 2;
constexpr std::uint32_t MIXERCONTROL_CT_CLASS_FADER = 5;
constexpr std::uint32_t MIXERCONTROL_CT_CLASS_LIST = 7;
constexpr std::uint32_t MIXERCONTROL_CT_UNITS_BOOLEAN = 1;
constexpr std::uint32_t MIXERCONTROL_CT_UNITS_SIGNED = 2;
constexpr std::uint32_t MIXERCONTROL_CT_UNITS_UNSIGNED = 3;
constexpr std::uint32_t MIXERCONTROL_CT_UNITS_DECIBELS = 4;
constexpr std::uint32_t MIXERCONTROL_CT_UNITS_PERCENT = 5;
constexpr std::uint32_t MIXERCONTROL_CONTROLF_UNIFORM = 1;
constexpr std::uint32_t MIXERCONTROL_CONTROLF_MULTIPLE = 2;

inline std::uint32_t MixerControlClass(std::uint32_t type) {
    return type >> 28;
}
inline std::uint32_t MixerControlUnits(std::uint32_t type) {
    return (type >> 16) & 0xFF;
}

struct MixerControl {
    std::uint32_t id = 0;
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t items = 0; // multiple-item controls; 0 otherwise
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::uint32_t steps = 0;
    std::string name;
};

struct MixerLine {
    std::uint32_t componentType = 0;
    std::string name;
    std::string shortName;
    int channels = 1;
    std::vector<MixerControl> controls;
    std::vector<MixerLine> sources; // destinations only
};

// One device: its lines, and the values of its controls (channel-major,
// one value per channel, or per channel and item for multiple-item controls).
class MixerDevice {
public:
    virtual ~MixerDevice() = default;
    virtual std::string Name() const = 0;
    virtual std::vector<MixerLine> Destinations() const = 0;
    virtual bool GetValues(std::uint32_t controlId, std::vector<std::int32_t>& values) = 0;
    virtual bool SetValues(std::uint32_t controlId, const std::vector<std::int32_t>& values) = 0;
};

// A device whose lines and values live in memory (tests, and machines
// without a mixer). Values written are clamped to each control's range.
class SimulatedMixer : public MixerDevice {
public:
    explicit SimulatedMixer(std::vector<MixerLine> destinations, std::string name = "Simulated");
    std::string Name() const override { return m_name; }
    std::vector<MixerLine> Destinations() const override { return m_destinations; }
    bool GetValues(std::uint32_t controlId, std::vector<std::int32_t>& values) override;
    bool SetValues(std::uint32_t controlId, const std::vector<std::int32_t>& values) override;
    // How many times SetValues was called.
    int Writes() const { return m_nWrites; }

private:
    const MixerControl* Find(std::uint32_t id) const;
    std::string m_name;
    std::vector<MixerLine> m_destinations;
    std::vector<std::pair<std::uint32_t, std::vector<std::int32_t>>> m_values;
    int m_nWrites = 0;
};

// A typical sound card: speakers (volume 0..65535 in steps of 1, and a
// uniform mute) with a wave-output source that has the same two controls.
std::vector<MixerLine> StandardMixerLines(int channels = 2);

// Replaces the system's devices by these (empty: back to the system's).
void SetSimulatedMixer(std::vector<std::shared_ptr<MixerDevice>> devices);

// --- the handle-based calls -------------------------------------------------

struct MixerHandle;
using HMIXER = MixerHandle*;

unsigned mixerGetNumDevs();
// Opens device `device`; control changes are posted to `window` (may be null).
// 0 on success, else an error code (MMSYSERR_BADDEVICEID 2).
unsigned mixerOpen(HMIXER* mixer, unsigned device, HWND window);
void mixerClose(HMIXER mixer);
MixerDevice* MixerDeviceOf(HMIXER mixer);
// Reads or writes the values of control `controlId` and, on a write, posts
// the change notice to every handle open on the device.
bool mixerGetControlDetails(HMIXER mixer, std::uint32_t controlId,
                            std::vector<std::int32_t>& values);
bool mixerSetControlDetails(HMIXER mixer, std::uint32_t controlId,
                            const std::vector<std::int32_t>& values);

} // namespace platform
