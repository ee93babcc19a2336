/*
 * Joins the host's VST 2 interface to the format-free instrument. The constructor fills the
 * AEffect record with static trampolines that recover the plug-in from effect->object and forward
 * each call. The dispatcher switches on the opcode: it copies names and texts into host buffers
 * through copyText and passes programs, chunks, MIDI events and editor requests on to the
 * instrument or the editor. The plug-in talks back to the host through callHost for automation,
 * edit gestures, MIDI requests and tempo. Each render call first pulls the host's tempo and then
 * fills both output channels.
 */
#include "quillon_plugin/plugin.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace quillon {

namespace {

using namespace vst2;

// Answers of effGetVstVersion and effGetPlugCategory that the interface gives an instrument by
// default: version 2.4, category "synth".
constexpr std::intptr_t kInterfaceVersion = 2400;
constexpr std::intptr_t kCategorySynth = 2;

// Host text buffers: parameter texts get 32 bytes (hosts provide at least that in practice,
// although the interface names 8), names of programs 24, effect names 32, vendor texts 64.
constexpr std::size_t kParamTextSize = 32;

// Copies at most size-1 bytes and always writes a terminating NUL. For example, a 26-character
// name into a 24-byte buffer keeps 23 characters plus '\0'. A null pointer or zero size writes
// nothing.
void copyText(void* ptr, std::string_view text, std::size_t size) {
    if (!ptr || size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = '\0';
}

// --- AEffect entry points ---

std::intptr_t dispatcherProc(AEffect* effect, std::int32_t opcode, std::int32_t index,
                             std::intptr_t value, void* ptr, float opt) {
    // A null effect, or one whose object is null, answers 0 to every opcode.
    CQuillonPlugin* plugin = effect ? CQuillonPlugin::from(effect) : nullptr;
    if (!plugin) return 0;
    // effClose is handled before the member dispatcher because the plug-in deletes itself here,
    // and the AEffect record goes with it. The host's pointer is invalid once this returns.
    if (opcode == effClose) {
        delete plugin; // the effect record is part of the plug-in object
        return 1;
    }
    try {
        return plugin->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0; // nothing may unwind into the host
    }
}

// process and processReplacing differ only in the last flag each passes to the instrument's
// render: true here, false for processReplacing.
void processProc(AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    CQuillonPlugin::from(effect)->process(inputs, outputs, frames);
}

void processReplacingProc(AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    CQuillonPlugin::from(effect)->processReplacing(inputs, outputs, frames);
}

// Exceptions are swallowed because this callback has no way to report failure and must not unwind
// into the host.
void setParameterProc(AEffect* effect, std::int32_t index, float value) {
    try {
        // The engine ignores values that are not numbers and clamps the rest to 0..1.
        CQuillonPlugin::from(effect)->instrument().setParameter(index, value);
    } catch (...) {
    }
}

float getParameterProc(AEffect* effect, std::int32_t index) {
    return CQuillonPlugin::from(effect)->instrument().getParameter(index);
}

} // namespace

// The instrument gets this object as its IInstrumentHost, so its automation and edit gestures come
// back through automate, beginEdit and endEdit to the host.
CQuillonPlugin::CQuillonPlugin(audioMasterCallback host, std::filesystem::path folder,
                               std::uint32_t seed)
    : m_host(host), m_instrument(this, folder, seed) {
    m_effect.magic = kEffectMagic;
    m_effect.dispatcher = &dispatcherProc;
    m_effect.process = &processProc;
    m_effect.setParameter = &setParameterProc;
    m_effect.getParameter = &getParameterProc;
    m_effect.numPrograms = kNumPrograms;
    m_effect.numParams = kNumParameters;
    m_effect.numInputs = 0;
    m_effect.numOutputs = kNumOutputs;
    m_effect.flags = effFlagsIsSynth | effFlagsProgramChunks | effFlagsCanReplacing;
    m_effect.ioRatio = 1.0f;
    m_effect.object = this;
    m_effect.uniqueID = kUniqueId;
    m_effect.version = kVendorVersion;
    m_effect.processReplacing = &processReplacingProc;

    // effFlagsHasEditor is set only when a factory exists. A factory that returns null makes the
    // constructor throw, and the entry point then returns no effect.
    if (const EditorFactory factory = editorFactory()) {
        m_editor = factory(m_instrument);
        if (!m_editor) throw std::runtime_error("editor could not be created");
        m_effect.flags |= effFlagsHasEditor;
        m_instrument.setEditor(m_editor.get());
    }
}

// The instrument is detached from the editor before the editor is destroyed, so it holds no
// pointer to a freed editor.
CQuillonPlugin::~CQuillonPlugin() {
    m_instrument.setEditor(nullptr);
    m_editor.reset();
}

// Without a host, as when tests pass nullptr, every host query answers 0. The const_cast is needed
// because the callback takes a non-const AEffect*.
std::intptr_t CQuillonPlugin::callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       void* ptr, float opt) const {
    return m_host ? m_host(const_cast<AEffect*>(&m_effect), opcode, index, value, ptr, opt) : 0;
}

void CQuillonPlugin::automate(int index, float value) {
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void CQuillonPlugin::beginEdit(int index) {
    callHost(audioMasterBeginEdit, index, 0, nullptr, 0.0f);
}

void CQuillonPlugin::endEdit(int index) {
    callHost(audioMasterEndEdit, index, 0, nullptr, 0.0f);
}

std::intptr_t CQuillonPlugin::dispatcher(std::int32_t opcode, std::int32_t index,
                                         std::intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case effOpen:
        return 0;
    case effSetProgram:
        // Program numbers outside 0..kNumPrograms-1 are ignored, so value == kNumPrograms changes
        // nothing.
        if (value >= 0 && value < kNumPrograms) m_instrument.setProgram(static_cast<int>(value));
        return 0;
    case effGetProgram:
        return m_instrument.getProgram();
    case effSetProgramName:
        // Read no further than a program name's buffer, NUL or not; the engine keeps 23.
        if (ptr)
            m_instrument.setProgramName(
                std::string_view(static_cast<const char*>(ptr),
                                 strnlen(static_cast<const char*>(ptr), kVstMaxProgNameLen)));
        return 0;
    case effGetProgramName:
        copyText(ptr, m_instrument.getProgramName(), kVstMaxProgNameLen);
        return 0;
    case effGetParamLabel:
        copyText(ptr, engine().getParameterLabel(index), kParamTextSize);
        return 0;
    case effGetParamDisplay: {
        // As the engine formats it, from the value the host would read back (the engine's own
        // belongs to the audio thread while it renders).
        const CParameterInfo& info = parameterInfo(index);
        // Parameters with no slot or with negative decimals leave the host's buffer untouched.
        if (info.m_nSlot >= 0 && info.m_nDecimals >= 0)
            copyText(ptr, formatParameterValue(m_instrument.getParameter(index), info.m_nDecimals),
                     kParamTextSize);
        return 0;
    }
    case effGetParamName:
        // An unknown index yields no name and leaves the buffer as it was.
        if (auto text = engine().getParameterName(index)) copyText(ptr, *text, kParamTextSize);
        return 0;
    case effSetSampleRate:
        // A rate of zero, a negative or a non-number would divide by zero in every time constant.
        m_instrument.setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        m_nBlockSize = static_cast<std::int32_t>(value);
        return 0;
    case effMainsChanged:
        // Switching on asks the host to send MIDI. Switching off flushes pending MIDI-learn work.
        m_instrument.setProcessing(value != 0);
        if (value != 0)
            callHost(audioMasterWantMidi, 0, 1, nullptr, 0.0f);
        else
            m_instrument.flushMidiLearn();
        return 0;
    case effEditGetRect:
        if (!m_editor || !ptr) return 0;
        // ERect holds top, left, bottom, right, so the height goes in bottom and the width in
        // right. The rectangle is a member because the host keeps the returned pointer.
        m_rect = {0, 0, static_cast<std::int16_t>(m_editor->height()),
                  static_cast<std::int16_t>(m_editor->width())};
        *static_cast<ERect**>(ptr) = &m_rect;
        return 1;
    case effEditOpen:
        // Answers 1 only when an editor exists and opens into the window handle passed in ptr.
        return m_editor && m_editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (m_editor) m_editor->close();
        return 0;
    case effEditKeyDown:
        // Tab from the host's window: the program box takes the keyboard.
        return value == VKEY_TAB && m_editor && m_editor->takeKeyboard() ? 1 : 0;
    case effEditIdle:
        if (m_editor) m_editor->idle();
        // Idle calls are where MIDI-learn results are flushed outside the audio thread.
        m_instrument.flushMidiLearn();
        return 0;
    case effIdle:
        m_instrument.flushMidiLearn();
        return 0;
    case effGetChunk:
        // A nonzero index asks for the current program's chunk instead of the whole bank.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // value carries the chunk's byte size, so zero or a negative size is refused without
        // reading ptr.
        return value > 0 ? setChunk(ptr, static_cast<std::size_t>(value), index != 0) : 0;
    case effProcessEvents: {
        const auto* events = static_cast<const VstEvents*>(ptr);
        // A missing list still answers 1, as if processed.
        if (!events) return 1;
        // The host allocates the record with room for numEvents pointers; the
        // declared array has two, so the list is read from its bytes.
        const auto* list =
            reinterpret_cast<const unsigned char*>(events) + offsetof(VstEvents, events);
        // Pointer i is read from the offset i*sizeof(pointer) past the events field. For 5 events
        // that covers offsets 0 to 4 pointer widths.
        for (std::int32_t i = 0; i < events->numEvents; ++i) {
            const VstEvent* e = nullptr;
            std::memcpy(&e, list + std::size_t(i) * sizeof e, sizeof e);
            // Events of other types, such as SysEx, are skipped. Only the three MIDI bytes and the
            // frame offset are forwarded.
            if (!e || e->type != kVstMidiType) continue;
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
            engine().queueMidiEvent(static_cast<std::uint8_t>(midi->midiData[0]),
                                    static_cast<std::uint8_t>(midi->midiData[1]),
                                    static_cast<std::uint8_t>(midi->midiData[2]),
                                    midi->deltaFrames);
        }
        return 1;
    }
    case effGetProgramNameIndexed:
        if (auto name = engine().getProgramNameIndexed(index)) {
            copyText(ptr, *name, kVstMaxProgNameLen);
            return 1;
        }
        return 0;
    case effCopyProgram:
        return engine().copyProgram(index) ? 1 : 0;
    case effGetInputProperties:
        return 0;
    case effGetOutputProperties: {
        if (index < 0 || index >= kNumOutputs || !ptr) return 0;
        auto* pin = static_cast<VstPinProperties*>(ptr);
        char label[sizeof pin->label];
        // Output 0 is labelled "Quillon II 1 Out". snprintf trims the text to the label field.
        std::snprintf(label, sizeof label, "Quillon II %1d Out", index + 1);
        copyText(pin->label, label, sizeof pin->label);
        pin->flags = kVstPinIsActive | kVstPinIsStereo;
        return 1;
    }
    case effGetPlugCategory:
        return kCategorySynth;
    case effGetEffectName:
        copyText(ptr, kEffectName, kVstMaxEffectNameLen);
        return 1;
    case effGetVendorString:
        copyText(ptr, kVendorString, kVstMaxVendorStrLen);
        return 1;
    case effGetProductString:
        copyText(ptr, kProductString, kVstMaxProductStrLen);
        return 1;
    case effGetVendorVersion:
        return kVendorVersion;
    case effVendorSpecific:
        // The screen's scale for the editor, as hosts commonly pass it before opening it.
        if (index == kVendorScaleFactor) {
            if (m_editor) m_editor->setScaleFactor(opt);
            return m_editor ? 1 : 0;
        }
        // Indices 30000 to 30003 map in order onto the four actions, so 30002 becomes
        // kActionLoadProgram. With an editor the action goes through it, and otherwise the
        // instrument runs it directly. Both paths answer 0.
        if (index >= kVendorLoadBank && index <= kVendorSaveProgram) {
            static constexpr int kActions[] = {kActionLoadBank, kActionSaveBank, kActionLoadProgram,
                                               kActionSaveProgram};
            const int action = kActions[index - kVendorLoadBank];
            if (m_editor)
                m_editor->programAction(action);
            else
                m_instrument.runProgramAction(action);
        }
        return 0;
    case effCanDo: {
        // -1 means "cannot do". A null query answers that way, and the four MIDI event
        // capabilities answer 1.
        if (!ptr) return -1;
        const std::string_view what = static_cast<const char*>(ptr);
        return what == "receiveVstEvents" || what == "receiveVstMidiEvent" ||
                       what == "sendVstEvents" || what == "sendVstMidiEvent"
                   ? 1
                   : -1;
    }
    case effGetVstVersion:
        return kInterfaceVersion;
    default:
        return 0;
    }
}

void CQuillonPlugin::pullHostTempo() noexcept {
    // The host returns its time record as an integer pointer. The value asks for a valid musical
    // position and tempo.
    const auto* time = reinterpret_cast<const VstTimeInfo*>(
        callHost(audioMasterGetTime, 0, kVstPpqPosValid | kVstTempoValid, nullptr, 0.0f));
    // Tempo 0 is passed when there is no host, no record, or no valid tempo flag.
    m_instrument.setHostTempo(time && (time->flags & kVstTempoValid) ? time->tempo : 0.0);
}

void CQuillonPlugin::processReplacing(float** /*inputs*/, float** outputs,
                                      std::int32_t frames) noexcept {
    // Null buffers or a non-positive frame count render nothing and leave the outputs untouched.
    // Inputs are ignored because the effect declares none.
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0) return;
    // Tempo is read before rendering so that the synced delay follows tempo changes in the same
    // block.
    pullHostTempo();
    m_instrument.render(outputs[0], outputs[1], frames, false);
}

void CQuillonPlugin::process(float** /*inputs*/, float** outputs, std::int32_t frames) noexcept {
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0) return;
    pullHostTempo();
    m_instrument.render(outputs[0], outputs[1], frames, true);
}

} // namespace quillon
