/*
 * Provides a Windows-style mixer API over a list of MixerDevice objects. The list is either set by
 * SetSimulatedMixer or probed once from the MIXER_DEVICE environment variable, which selects a
 * simulated device, no device, or the ALSA devices. mixerOpen hands out heap-allocated
 * MixerHandles that are tracked in g_handles. After a successful set, MM_MIXM_CONTROL_CHANGE is
 * posted to the window of every handle on the same device. SimulatedMixer keeps each control's
 * values in memory and clamps them to the control's range.
 */
#include "platform/mixer.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "mixer_alsa.h"

namespace platform {

// ------------------------------------------------------------------ simulated

SimulatedMixer::SimulatedMixer(std::vector<MixerLine> destinations, std::string name)
    : m_name(std::move(name)), m_destinations(std::move(destinations)) {
    // Each control gets channels × items values, where 0 items counts as 1. A stereo volume
    // therefore gets 2 values, each starting at the control's minimum.
    auto add = [this](const MixerLine& line) {
        for (const MixerControl& c : line.controls) {
            const std::size_t count =
                std::size_t(line.channels) * std::max<std::size_t>(1, c.items);
            m_values.push_back({c.id, std::vector<std::int32_t>(count, c.minimum)});
        }
    };
    for (const MixerLine& d : m_destinations) {
        add(d);
        for (const MixerLine& s : d.sources)
            add(s);
    }
}

// Searches each destination and then its sources, returning the first control with a matching id.
const MixerControl* SimulatedMixer::Find(std::uint32_t id) const {
    auto search = [&](const MixerLine& line) -> const MixerControl* {
        for (const MixerControl& c : line.controls)
            if (c.id == id) {
                return &c;
            }
        return nullptr;
    };
    for (const MixerLine& d : m_destinations) {
        if (const MixerControl* c = search(d)) return c;
        for (const MixerLine& s : d.sources)
            if (const MixerControl* c = search(s)) return c;
    }
    return nullptr;
}

bool SimulatedMixer::GetValues(std::uint32_t controlId, std::vector<std::int32_t>& values) {
    for (const auto& [id, stored] : m_values)
        if (id == controlId) {
            values = stored;
            return true;
        }
    return false;
}

bool SimulatedMixer::SetValues(std::uint32_t controlId, const std::vector<std::int32_t>& values) {
    const MixerControl* control = Find(controlId);
    if (!control) return false;
    for (auto& [id, stored] : m_values) {
        if (id != controlId) continue;
        // A uniform control's single value stands for every channel.
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // Values shorter than the store repeat their last entry: storing into 2 channels with
            // {500} sets both to 500. An empty list gives 0 before clamping.
            const std::int32_t v = values.empty() ? 0 : values[std::min(i, values.size() - 1)];
            // Out-of-range values are clamped: 70000 written to a volume control becomes 65535.
            stored[i] = std::clamp(v, control->minimum, control->maximum);
        }
        ++m_nWrites;
        return true;
    }
    return false;
}

std::vector<MixerLine> StandardMixerLines(int channels) {
    // Volume takes firstId and mute takes firstId + 1, so the speakers use 1 and 2 and the wave
    // line uses 3 and 4.
    auto controls = [](std::uint32_t firstId) {
        return std::vector<MixerControl>{
            {firstId, MIXERCONTROL_CONTROLTYPE_VOLUME, 0, 0, 0, 65535, 65535, "Volume"},
            {firstId + 1, MIXERCONTROL_CONTROLTYPE_MUTE, MIXERCONTROL_CONTROLF_UNIFORM, 0, 0, 1, 1,
             "Mute"}};
    };
    MixerLine wave{MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, "Wave", "Wave", channels, controls(3), {}};
    MixerLine speakers{MIXERLINE_COMPONENTTYPE_DST_SPEAKERS,
                       "Speakers",
                       "Speakers",
                       channels,
                       controls(1),
                       {wave}};
    return {speakers};
}

// ------------------------------------------------------------------ devices and handles

struct MixerHandle {
    std::shared_ptr<MixerDevice> device;
    HWND window = nullptr;
};

namespace {

std::mutex g_mutex;
bool g_simulated = false;
std::vector<std::shared_ptr<MixerDevice>> g_devices;
bool g_systemProbed = false;
std::vector<MixerHandle*> g_handles;

std::vector<std::shared_ptr<MixerDevice>>& Devices() {
    // Probed only once; after SetSimulatedMixer with a non-empty list, the environment is not
    // read.
    if (!g_simulated && !g_systemProbed) {
        const char* choice = std::getenv("MIXER_DEVICE");
        const std::string device = choice ? choice : "";
        // "simulated" gives one stereo SimulatedMixer, "none" gives no devices, and anything else,
        // including unset, uses ALSA.
        if (device == "simulated")
            g_devices = {std::make_shared<SimulatedMixer>(StandardMixerLines(2))};
        else if (device == "none")
            g_devices.clear();
        else
            g_devices = AlsaMixerDevices();
        g_systemProbed = true;
    }
    return g_devices;
}

} // namespace

void SetSimulatedMixer(std::vector<std::shared_ptr<MixerDevice>> devices) {
    std::lock_guard lock(g_mutex);
    // An empty list brings back probing on the next call.
    g_simulated = !devices.empty();
    g_systemProbed = false;
    g_devices = std::move(devices);
}

unsigned mixerGetNumDevs() {
    std::lock_guard lock(g_mutex);
    return unsigned(Devices().size());
}

unsigned mixerOpen(HMIXER* mixer, unsigned device, HWND window) {
    if (!mixer) return 11; // MMSYSERR_INVALPARAM
    *mixer = nullptr;
    std::lock_guard lock(g_mutex);
    auto& devices = Devices();
    if (device >= devices.size()) return 2; // MMSYSERR_BADDEVICEID
    *mixer = new MixerHandle{devices[device], window};
    // Every open handle is tracked so mixerSetControlDetails can notify its window.
    g_handles.push_back(*mixer);
    return 0;
}

void mixerClose(HMIXER mixer) {
    if (!mixer) return;
    std::lock_guard lock(g_mutex);
    // The handle leaves the list under the lock before it is deleted, so the notify loop never
    // reads a freed handle.
    g_handles.erase(std::remove(g_handles.begin(), g_handles.end(), mixer), g_handles.end());
    delete mixer;
}

MixerDevice* MixerDeviceOf(HMIXER mixer) {
    return mixer ? mixer->device.get() : nullptr;
}

bool mixerGetControlDetails(HMIXER mixer, std::uint32_t controlId,
                            std::vector<std::int32_t>& values) {
    return mixer && mixer->device->GetValues(controlId, values);
}

bool mixerSetControlDetails(HMIXER mixer, std::uint32_t controlId,
                            const std::vector<std::int32_t>& values) {
    if (!mixer || !mixer->device->SetValues(controlId, values)) return false;
    // Targets are collected under the lock and posted after it is released.
    std::vector<std::pair<HWND, HMIXER>> notify;
    {
        std::lock_guard lock(g_mutex);
        for (MixerHandle* h : g_handles)
            if (h->device == mixer->device && h->window) notify.push_back({h->window, h});
    }
    for (const auto& [window, handle] : notify)
        PostMessage(window, MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(handle),
                    LPARAM(controlId));
    return true;
}

} // namespace platform
