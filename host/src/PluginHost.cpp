#include "PluginHost.h"

#include <cstring>
#include <dlfcn.h>

namespace pellam {

using namespace vst2;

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
    Unload();
    m_library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_library) return false;
    using Main = AEffect* (*)(audioMasterCallback);
    const auto entry = reinterpret_cast<Main>(::dlsym(m_library, "main"));
    AEffect* effect = entry ? entry(&HostCallback) : nullptr;
    if (!effect || effect->magic != kEffectMagic) {
        ::dlclose(m_library);
        m_library = nullptr;
        return false;
    }
    m_effect = effect;
    return true;
}

std::string PluginHost::StartUp(void* window, const ERect** editorRect) {
    Dispatch(effOpen);
    Dispatch(effSetProgram, 0, 0);
    Dispatch(effMainsChanged, 0, 1);
    Dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    Dispatch(effSetBlockSize, 0, 4096);
    Dispatch(effEditOpen, 0, 0, window);
    ERect* rect = nullptr;
    Dispatch(effEditGetRect, 0, 0, &rect);
    if (editorRect) *editorRect = rect;
    char product[kVstMaxProductStrLen + 1] = {};
    Dispatch(effGetProductString, 0, 0, product);
    return product;
}

void PluginHost::Unload() {
    if (m_effect) {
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
