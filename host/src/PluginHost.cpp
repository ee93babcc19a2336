/*
 * Loads a VST 2 instrument library with dlopen, checks the effect its entry point returns, and
 * sizes the buffers for channels beyond the host's two. Load must succeed before StartUp sends the
 * opening calls; Process then renders each block, and SendMidi passes single messages between
 * blocks. Unload, run by a new Load and by the destructor, undoes both in reverse order.
 */
#include "PluginHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>

#include "asio_engine.h"

namespace pellam {

using namespace vst2;

// The effect may be null while the entry point runs; idle and display-update requests are answered
// by running the editor's idle at once, from inside the callback.
std::intptr_t HostCallback(AEffect* effect, std::int32_t opcode, std::int32_t, std::intptr_t,
                           void* ptr, float) {
    switch (opcode) {
    case audioMasterVersion:
        return 7;
    case audioMasterCurrentId:
        return 0x41415348;
    case audioMasterIdle:
    case audioMasterUpdateDisplay:
        if (effect) effect->dispatcher(effect, effEditIdle, 0, 0, nullptr, 0.0f);
        return 0;
    case audioMasterGetProductString:
        if (ptr) std::strcpy(static_cast<char*>(ptr), "Cubase VST");
        return 0;
    case audioMasterGetVendorVersion:
        return 5000;
    case audioMasterVendorSpecific:
        return 1;
    case audioMasterGetLanguage:
        return 1;
    default:
        return 0;
    }
}

PluginHost::~PluginHost() {
    Unload();
}

bool PluginHost::Load(const std::string& path) {
    // A second Load first drops the current instrument, so after a failed Load no instrument stays
    // loaded.
    Unload();
    m_strError.clear();
    m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) {
        const char* why = ::dlerror();
        m_strError = why ? why : "cannot open " + path;
        return false;
    }
    using Main = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Main>(::dlsym(m_library, "main"));
    if (!entry) entry = reinterpret_cast<Main>(::dlsym(m_library, "VSTPluginMain"));
    AEffect* effect = entry ? entry(&HostCallback) : nullptr;
    // Channel counts must lie from 0 to 64 and the effect needs at least one render function.
    if (!effect || effect->magic != kEffectMagic || effect->numInputs < 0 ||
        effect->numOutputs < 0 || effect->numInputs > 64 || effect->numOutputs > 64 ||
        (!effect->processReplacing && !effect->process)) {
        // The message names the first missing step: no entry symbol, no effect from it, or an
        // effect that failed the checks.
        m_strError = !entry    ? path + " is not a VST 2 plug-in (it has no main or VSTPluginMain)"
                     : !effect ? path + " made no plug-in"
                               : path + " did not give a valid VST 2 plug-in";
        ::dlclose(m_library);
        // Cleared so a later Unload does not close the library a second time.
        m_library = nullptr;
        return false;
    }
    m_effect = effect;
    m_strPath = path;
    const int channels = std::max(effect->numInputs, effect->numOutputs);
    // Spare buffers serve inputs and outputs beyond two alike: 2 inputs and 6 outputs give 6
    // channels, so 4 buffers of kHostBufferFrames each.
    m_spare.assign(std::size_t(std::max(0, channels - 2)),
                   std::vector<float>(std::size_t(kHostBufferFrames), 0.0f));
    m_inputs.assign(std::size_t(effect->numInputs), nullptr);
    m_outputs.assign(std::size_t(effect->numOutputs), nullptr);
    return true;
}

std::string PluginHost::StartUp(void* window, const ERect** editorRect) {
    Dispatch(effOpen);
    // Program 0 and mains on come before the rate and block size are set.
    Dispatch(effSetProgram, 0, 0);
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    Dispatch(effSetBlockSize, 0, 4096);
    ERect* rect = nullptr;
    if (window && HasEditor()) {
        Dispatch(effEditOpen, 0, 0, window);
        Dispatch(effEditGetRect, 0, 0, &rect);
    }
    if (editorRect) *editorRect = rect;
    char product[256] = {};
    Dispatch(effGetProductString, 0, 0, product);
    if (!product[0]) Dispatch(effGetEffectName, 0, 0, product);
    // Cuts an overlong answer at the VST limit; the buffer is larger than that limit.
    product[kVstMaxProductStrLen] = '\0';
    // With no name from the instrument, "/a/b/synth.so" gives "synth".
    if (!product[0]) return std::filesystem::path(m_strPath).stem().string();
    return product;
}

void PluginHost::Process(VstEvents* events, float* const* inputs, float* const* outputs, int n) {
    // The spare buffers hold kHostBufferFrames frames, so longer blocks are skipped rather than
    // rendered.
    if (!m_effect || n <= 0 || n > kHostBufferFrames) return;
    m_effect->dispatcher(m_effect, effProcessEvents, 0, 0, events, 0.0f);
    // Channels beyond the host's two: silence in, and what comes out is
    // dropped (the accumulating render adds to what is there).
    for (std::vector<float>& spare : m_spare)
        std::fill_n(spare.data(), n, 0.0f);
    for (std::size_t c = 0; c < m_inputs.size(); ++c)
        m_inputs[c] = c < 2 ? inputs[c] : m_spare[c - 2].data();
    for (std::size_t c = 0; c < m_outputs.size(); ++c)
        m_outputs[c] = c < 2 ? outputs[c] : m_spare[c - 2].data();
    // The replacing render is used only when the flag and the function are both present; otherwise
    // the accumulating one adds to the outputs.
    if ((m_effect->flags & effFlagsCanReplacing) && m_effect->processReplacing)
        m_effect->processReplacing(m_effect, m_inputs.data(), m_outputs.data(), n);
    else if (m_effect->process)
        m_effect->process(m_effect, m_inputs.data(), m_outputs.data(), n);
    // One output channel is copied to the right so it plays on both sides.
    if (m_outputs.size() == 1) std::copy_n(outputs[0], n, outputs[1]);
}

void PluginHost::Unload() {
    if (m_effect) {
        // Mains off comes before effClose, and both only for a loaded effect.
        Dispatch(effMainsChanged, 0, 0);
        Dispatch(effClose);
        m_effect = nullptr;
    }
    if (m_library) ::dlclose(m_library);
    m_library = nullptr;
}

std::intptr_t PluginHost::Dispatch(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                   void* ptr, float opt) const {
    return m_effect ? m_effect->dispatcher(m_effect, opcode, index, value, ptr, opt) : 0;
}

void PluginHost::SendMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) const {
    // The event lives on the stack, so it stays valid only for this synchronous dispatch.
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.midiData[0] = char(status);
    event.midiData[1] = char(data1);
    event.midiData[2] = char(data2);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&event);
    Dispatch(effProcessEvents, 0, 0, &events);
}

} // namespace pellam
