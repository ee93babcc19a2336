#pragma once
// The host's side of the VST 2 interface: loading the instrument library,
// the host callback's answers, the start-up and shut-down calls, the render
// of one block on two inputs and two outputs whatever the instrument's own
// channel counts, and single MIDI messages sent outside the audio block.
#include <cstdint>
#include <string>
#include <vector>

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

    // Loads the library and calls its entry point (`main`, or `VSTPluginMain`
    // when there is no `main`); false (with the library freed and Error()
    // saying why) when the library, the entry or a valid effect is missing.
    bool Load(const std::string& path);
    const std::string& Error() const { return m_strError; }
    // effOpen, program 0, mains on, 48000 Hz, blocks of 4096, the editor
    // opened on `window` (when the instrument has one and a window is given)
    // and its rectangle read (null without one), and the product string (the
    // effect name, or the file name, when it gives none), which is returned.
    std::string StartUp(void* window, const vst2::ERect** editorRect);
    // Mains off and effClose, then the library is freed.
    void Unload();

    vst2::AEffect* Effect() const { return m_effect; }
    bool HasEditor() const { return m_effect && (m_effect->flags & vst2::effFlagsHasEditor); }
    std::intptr_t Dispatch(std::int32_t opcode, std::int32_t index = 0, std::intptr_t value = 0,
                           void* ptr = nullptr, float opt = 0.0f) const;
    // The audio callback's render: the events, then n frames from the two
    // inputs into the two (zeroed) outputs. Channels the instrument has
    // beyond two get silence in and are dropped out; a one-output instrument
    // is heard on both.
    void Process(vst2::VstEvents* events, float* const* inputs, float* const* outputs, int n);
    // One MIDI message as effProcessEvents with one event at delta 0.
    void SendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const;

private:
    void* m_library = nullptr;
    vst2::AEffect* m_effect = nullptr;
    std::string m_strPath;
    std::string m_strError;
    // Buffers for channels beyond the host's two, and the pointer lists.
    std::vector<std::vector<float>> m_spare;
    std::vector<float*> m_inputs, m_outputs;
};

} // namespace pellam
