#pragma once
// The host's side of the VST 2 interface: loading the instrument library,
// the host callback's answers, the start-up and shut-down calls, and single
// MIDI messages sent outside the audio block.
#include <cstdint>
#include <string>

#include "vst2/abi.h"

namespace pellam {

// Answers of the host callback (the effect may still be null while `main` runs).
std::intptr_t HostCallback(vst2::AEffect* effect, std::int32_t opcode, std::int32_t index,
                           std::intptr_t value, void* ptr, float opt);

class PluginHost {
public:
    PluginHost() = default;
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Loads the library and calls its `main`; false (with the library freed)
    // when the library, `main` or a valid effect is missing.
    bool Load(const std::string& path);
    // effOpen, program 0, mains on, 48000 Hz, blocks of 4096, the editor
    // opened on `window` and its rectangle read (null when it has none), and
    // the product string, which is returned.
    std::string StartUp(void* window, const vst2::ERect** editorRect);
    // Mains off and effClose, then the library is freed.
    void Unload();

    vst2::AEffect* Effect() const { return m_effect; }
    std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f) const;
    // One MIDI message as effProcessEvents with one event at delta 0.
    void SendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const;

private:
    void* m_library = nullptr;
    vst2::AEffect* m_effect = nullptr;
};

} // namespace pellam
