#include "quillon_plugin/plugin.h"

#include "platform/archive.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/winpath.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

using namespace vst2;

constexpr const char* kRegistryKey = "Software\\VST\\Velmont\\Quillon II\\";
constexpr const char* kPresetsSubfolder = "Velmont Quillon II\\Presets\\";
constexpr const char* kMidiSubfolder = "Velmont Quillon II\\MIDI\\";
constexpr const char* kDefaultBankName = "default.fxb";
constexpr const char* kMidiMapName = "midic00.vlm";

// Answers of effGetVstVersion and effGetPlugCategory that the interface gives an instrument by
// default: version 2.4, category "synth".
constexpr std::intptr_t kInterfaceVersion = 2400;
constexpr std::intptr_t kCategorySynth = 2;

// Host text buffers: parameter texts get 32 bytes (hosts provide at least that in practice,
// although the interface names 8), names of programs 24, effect names 32, vendor texts 64.
constexpr std::size_t kParamTextSize = 32;

EditorFactory g_editorFactory = nullptr;

void copyText(void* ptr, std::string_view text, std::size_t size) {
    if (!ptr || size == 0) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(ptr, text.data(), n);
    static_cast<char*>(ptr)[n] = '\0';
}

void putBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t getBe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
           std::uint32_t(p[3]);
}

bool hasTag(std::span<const std::uint8_t> bytes, std::size_t offset, const char* tag) {
    return bytes.size() >= offset + 4 && std::memcmp(bytes.data() + offset, tag, 4) == 0;
}

// The common 28-byte start of program and bank files: magic, size (0), kind, version 1, fxID,
// fx version 1, and the parameter or program count.
void putFileHeader(std::uint8_t* p, const char* kind, std::uint32_t count) {
    std::memcpy(p, "CcnK", 4);
    putBe32(p + 4, 0);
    std::memcpy(p + 8, kind, 4);
    putBe32(p + 12, 1);
    putBe32(p + 16, static_cast<std::uint32_t>(kUniqueId));
    putBe32(p + 20, kVendorVersion);
    putBe32(p + 24, count);
}

// Up to limit bytes of a regular file; ok is false when it cannot be opened or read. A FIFO or
// device is refused without waiting on it, so a stray name cannot hang the host.
std::vector<std::uint8_t> readFile(const std::string& path, std::size_t limit, bool& ok) {
    std::vector<std::uint8_t> bytes;
    ok = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(limit);
        std::size_t done = 0;
        ok = true;
        while (done < limit) {
            const ssize_t n = ::read(fd, bytes.data() + done, limit - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        bytes.resize(done);
    }
    ::close(fd);
    return bytes;
}

// Replaces the file at path by bytes through a temporary file and a rename, so a failed save
// (a full disk, a read-only folder) leaves the old file as it was and no partial new one. On
// failure the user is told why, under caption, and error holds the system's text.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, const char* caption,
               std::string& error) {
    error.clear();
    if (platform::WriteFileBytes(path, bytes)) return true;
    error = std::strerror(errno);
    platform::MessageBox("Cannot save \"" + path + "\":\n" + error, caption,
                         platform::MB_OK | platform::MB_ICONERROR);
    return false;
}

// Values from hosts, chunks and files are taken to the published 0..1 range before anything
// uses them, so every program of a loaded bank (not only the current one, which setParameter
// clamps as it applies it) holds what a control could have set. A value that is not a number
// gets the parameter's default. The reserved slots carry no parameter and stay as they came.
void sanitise(CProgramRecord& record) noexcept {
    static const CProgramRecord defaults;
    for (int index = 0; index < kNumDefinedParameters; ++index) {
        if (!isDefinedParameter(index)) continue;
        const auto slot = static_cast<std::size_t>(parameterInfo(index).m_nSlot);
        float& v = record.m_fSlots[slot];
        v = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : defaults.m_fSlots[slot];
    }
}

// --- AEffect entry points ---

std::intptr_t dispatcherProc(AEffect* effect, std::int32_t opcode, std::int32_t index,
                             std::intptr_t value, void* ptr, float opt) {
    CQuillonPlugin* plugin = effect ? CQuillonPlugin::from(effect) : nullptr;
    if (!plugin) return 0;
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

void processProc(AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    CQuillonPlugin::from(effect)->process(inputs, outputs, frames);
}

void processReplacingProc(AEffect* effect, float** inputs, float** outputs, std::int32_t frames) {
    CQuillonPlugin::from(effect)->processReplacing(inputs, outputs, frames);
}

void setParameterProc(AEffect* effect, std::int32_t index, float value) {
    try {
        // The engine ignores values that are not numbers and clamps the rest to 0..1.
        CQuillonPlugin::from(effect)->engine().setParameter(index, value);
    } catch (...) {
    }
}

float getParameterProc(AEffect* effect, std::int32_t index) {
    return CQuillonPlugin::from(effect)->engine().getParameter(index);
}

} // namespace

std::string withFileExtension(std::string path, std::string_view ext) {
    // Any case counts, as the file dialogs list "BANK.FXB" among the banks.
    const bool has =
        path.size() >= ext.size() &&
        std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                   [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) ==
                              std::tolower(static_cast<unsigned char>(b));
                   });
    if (!has) path += ext;
    return path;
}

void setEditorFactory(EditorFactory factory) noexcept {
    g_editorFactory = factory;
}

CKnobSettings readKnobSettings() {
    using platform::RegistryRoot;
    CKnobSettings s;
    const auto mode =
        platform::RegQueryString(RegistryRoot::LocalMachine, kRegistryKey, "Last Knob Mode");
    const auto inertia =
        platform::RegQueryString(RegistryRoot::LocalMachine, kRegistryKey, "Knob Inertia");
    s.m_bCircular = mode && *mode == "Circular";
    s.m_bInertia = !(inertia && *inertia == "OFF");
    return s;
}

void writeKnobMode(bool circular) {
    platform::RegSetString(platform::RegistryRoot::LocalMachine, kRegistryKey, "Last Knob Mode",
                           circular ? "Circular" : "Linear");
}

void writeKnobInertia(bool on) {
    platform::RegSetString(platform::RegistryRoot::LocalMachine, kRegistryKey, "Knob Inertia",
                           on ? "ON" : "OFF");
}

std::filesystem::path moduleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&dispatcherProc), &info) == 0 || !info.dli_fname)
        return std::filesystem::current_path();
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ec);
    return file.parent_path();
}

std::filesystem::path filesFolder() {
    namespace fs = std::filesystem;
    const fs::path module = moduleFolder();
    const std::string installed = platform::InstalledDataDirectory(module.string());
    if (installed.empty() && ::access(module.c_str(), W_OK) == 0) return module;
    // An installed or read-only plug-in keeps the user's presets and maps in
    // the user's data folder. The shipped bank seeds it; files a user had
    // beside the plug-in are carried over once.
    const fs::path user = platform::DataHome();
    std::error_code ec;
    for (const char* sub : {"Velmont Quillon II/Presets", "Velmont Quillon II/MIDI"}) {
        fs::create_directories(user / sub, ec);
        for (const fs::path& from : {module / sub, fs::path(installed) / sub}) {
            if (from.empty() || !fs::is_directory(from, ec)) continue;
            for (const auto& entry : fs::directory_iterator(from, ec))
                if (entry.is_regular_file(ec) &&
                    !fs::exists(user / sub / entry.path().filename(), ec))
                    fs::copy_file(entry.path(), user / sub / entry.path().filename(), ec);
        }
    }
    return user;
}

CQuillonPlugin::CQuillonPlugin(audioMasterCallback host, std::filesystem::path folder,
                               std::uint32_t seed)
    : m_host(host), m_engine(seed),
      m_presetsFolder(platform::MapWindowsPath(folder.string() + "\\" + kPresetsSubfolder)),
      m_midiFolder(platform::MapWindowsPath(folder.string() + "\\" + kMidiSubfolder)),
      m_chunkBuffer(kChunkBufferSize), m_workBuffer(kChunkBufferSize) {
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

    m_engine.setHostAutomation(this);
    m_engine.setEditorListener(this);
    m_engine.setMidiLearnHook(&m_midiLearn);

    loadBankFile((m_presetsFolder / kDefaultBankName).string());
    m_midiLearn.setFile(m_midiFolder / kMidiMapName);
    m_midiLearn.load();
    m_engine.setProgram(0);

    if (g_editorFactory) {
        m_editor = g_editorFactory(*this);
        if (!m_editor) throw std::runtime_error("editor could not be created");
        m_effect.flags |= effFlagsHasEditor;
        for (const auto& [text, caption] : m_earlyMessages)
            m_editor->showMessage(text, caption);
    }
    m_earlyMessages.clear();
}

void CQuillonPlugin::tellUser(const std::string& text, const std::string& caption) {
    platform::MessageBox(text, caption, platform::MB_OK);
    if (m_editor)
        m_editor->showMessage(text, caption);
    else if (m_earlyMessages.size() < 8)
        m_earlyMessages.emplace_back(text, caption);
}

CQuillonPlugin::~CQuillonPlugin() {
    m_editor.reset();
    m_engine.setEditorListener(nullptr);
    m_engine.setMidiLearnHook(nullptr);
    m_midiLearn.flushIfChanged();
}

std::intptr_t CQuillonPlugin::callHost(std::int32_t opcode, std::int32_t index, std::intptr_t value,
                                       void* ptr, float opt) const {
    return m_host ? m_host(const_cast<AEffect*>(&m_effect), opcode, index, value, ptr, opt) : 0;
}

void CQuillonPlugin::parameterChanged(int index, float value) {
    if (m_editor) m_editor->parameterChanged(index, value);
}

void CQuillonPlugin::automate(int index, float value) {
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

std::filesystem::path CQuillonPlugin::lastFileFolder() const {
    return m_lastFileFolder.empty() ? m_presetsFolder : m_lastFileFolder;
}

std::intptr_t CQuillonPlugin::dispatcher(std::int32_t opcode, std::int32_t index,
                                         std::intptr_t value, void* ptr, float opt) {
    switch (opcode) {
    case effOpen:
        return 0;
    case effSetProgram:
        if (value >= 0 && value < kNumPrograms) m_engine.setProgram(static_cast<int>(value));
        return 0;
    case effGetProgram:
        return m_engine.getProgram();
    case effSetProgramName:
        // Read no further than a program name's buffer, NUL or not; the engine keeps 23.
        if (ptr)
            m_engine.setProgramName(
                std::string_view(static_cast<const char*>(ptr),
                                 strnlen(static_cast<const char*>(ptr), kVstMaxProgNameLen)));
        return 0;
    case effGetProgramName:
        copyText(ptr, m_engine.getProgramName(), kVstMaxProgNameLen);
        return 0;
    case effGetParamLabel:
        copyText(ptr, m_engine.getParameterLabel(index), kParamTextSize);
        return 0;
    case effGetParamDisplay:
        if (auto text = m_engine.getParameterDisplay(index)) copyText(ptr, *text, kParamTextSize);
        return 0;
    case effGetParamName:
        if (auto text = m_engine.getParameterName(index)) copyText(ptr, *text, kParamTextSize);
        return 0;
    case effSetSampleRate:
        // A rate of zero, a negative or a non-number would divide by zero in every time constant.
        if (std::isfinite(opt) && opt > 0.0f) m_engine.setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        m_nBlockSize = static_cast<std::int32_t>(value);
        return 0;
    case effMainsChanged:
        if (value != 0)
            callHost(audioMasterWantMidi, 0, 1, nullptr, 0.0f);
        else
            m_midiLearn.flushIfChanged();
        return 0;
    case effEditGetRect:
        if (!m_editor || !ptr) return 0;
        *static_cast<ERect**>(ptr) = m_editor->getRect();
        return 1;
    case effEditOpen:
        return m_editor && m_editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (m_editor) m_editor->close();
        return 0;
    case effEditIdle:
        if (m_editor) m_editor->idle();
        m_midiLearn.flushIfChanged();
        return 0;
    case effIdle:
        m_midiLearn.flushIfChanged();
        return 0;
    case effGetChunk:
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        return value > 0 ? setChunk(ptr, static_cast<std::size_t>(value), index != 0) : 0;
    case effProcessEvents: {
        const auto* events = static_cast<const VstEvents*>(ptr);
        if (!events) return 1;
        // The host allocates the record with room for numEvents pointers; the
        // declared array has two, so the list is read from its bytes.
        const auto* list =
            reinterpret_cast<const unsigned char*>(events) + offsetof(VstEvents, events);
        for (std::int32_t i = 0; i < events->numEvents; ++i) {
            const VstEvent* e = nullptr;
            std::memcpy(&e, list + std::size_t(i) * sizeof e, sizeof e);
            if (!e || e->type != kVstMidiType) continue;
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(e);
            m_engine.queueMidiEvent(static_cast<std::uint8_t>(midi->midiData[0]),
                                    static_cast<std::uint8_t>(midi->midiData[1]),
                                    static_cast<std::uint8_t>(midi->midiData[2]),
                                    midi->deltaFrames);
        }
        return 1;
    }
    case effGetProgramNameIndexed:
        if (auto name = m_engine.getProgramNameIndexed(index)) {
            copyText(ptr, *name, kVstMaxProgNameLen);
            return 1;
        }
        return 0;
    case effCopyProgram:
        return m_engine.copyProgram(index) ? 1 : 0;
    case effGetInputProperties:
        return 0;
    case effGetOutputProperties: {
        if (index < 0 || index >= kNumOutputs || !ptr) return 0;
        auto* pin = static_cast<VstPinProperties*>(ptr);
        char label[sizeof pin->label];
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
        if (index >= kVendorLoadBank && index <= kVendorSaveProgram) {
            static constexpr int kActions[] = {kActionLoadBank, kActionSaveBank, kActionLoadProgram,
                                               kActionSaveProgram};
            const int action = kActions[index - kVendorLoadBank];
            if (m_editor)
                m_editor->programAction(action);
            else
                runProgramAction(action);
        }
        return 0;
    case effCanDo: {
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
    const auto* time = reinterpret_cast<const VstTimeInfo*>(
        callHost(audioMasterGetTime, 0, kVstPpqPosValid | kVstTempoValid, nullptr, 0.0f));
    m_engine.setHostTempo(time && (time->flags & kVstTempoValid) ? time->tempo : 0.0);
}

bool CQuillonPlugin::queueEditorNote(std::uint8_t status, std::uint8_t note,
                                     std::uint8_t velocity) noexcept {
    const std::size_t queued =
        m_nEditorNotesQueued - m_nEditorNotesTaken.load(std::memory_order_acquire);
    if (status == 0x90) {
        if (queued + 2 > kEditorNoteQueue) {
            m_nEditorNoteRefused = note;
            return false;
        }
        m_nEditorNoteRefused = -1;
    } else if (note == m_nEditorNoteRefused) {
        m_nEditorNoteRefused = -1;
        return false;
    }
    if (!m_editorNotes.Push({status, note, velocity, 0})) return false;
    ++m_nEditorNotesQueued;
    return true;
}

bool CQuillonPlugin::takeEditorNote(CMidiEvent& event) noexcept {
    if (!m_editorNotes.Pop(event)) return false;
    m_nEditorNotesTaken.fetch_add(1, std::memory_order_release);
    return true;
}

void CQuillonPlugin::takeEditorNotes() noexcept {
    CMidiEvent e;
    std::size_t taken = 0;
    while (m_editorNotes.Pop(e)) {
        m_engine.queueMidiEvent(e.m_nStatus, e.m_nData1, e.m_nData2, 0);
        ++taken;
    }
    if (taken) m_nEditorNotesTaken.fetch_add(taken, std::memory_order_release);
}

void CQuillonPlugin::processReplacing(float** /*inputs*/, float** outputs,
                                      std::int32_t frames) noexcept {
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0) return;
    takeEditorNotes();
    pullHostTempo();
    m_engine.processReplacing(outputs[0], outputs[1], frames);
}

void CQuillonPlugin::process(float** /*inputs*/, float** outputs, std::int32_t frames) noexcept {
    if (!outputs || !outputs[0] || !outputs[1] || frames <= 0) return;
    takeEditorNotes();
    pullHostTempo();
    m_engine.process(outputs[0], outputs[1], frames);
}

// --- Chunks ---

std::size_t CQuillonPlugin::compressBank() {
    uLongf length = static_cast<uLongf>(m_chunkBuffer.size());
    if (::compress(m_chunkBuffer.data(), &length,
                   reinterpret_cast<const Bytef*>(m_engine.bank().data()), kBankSize) != Z_OK)
        return 0;
    return length;
}

std::int32_t CQuillonPlugin::getChunk(void** data, bool program) {
    if (program) {
        *data = &m_engine.currentProgram();
        return static_cast<std::int32_t>(kProgramChunkSize);
    }
    const std::size_t length = compressBank();
    *data = length ? m_chunkBuffer.data() : nullptr;
    return static_cast<std::int32_t>(length);
}

bool CQuillonPlugin::applyBankChunk(const std::uint8_t* data, std::size_t size) {
    uLongf length = static_cast<uLongf>(m_workBuffer.size());
    const int result = data ? ::uncompress(m_workBuffer.data(), &length, data, size) : Z_DATA_ERROR;
    if (result != Z_OK || length != kBankSize) {
        tellUser("Error Uncompressing Data", "setChunk ()");
        return false;
    }
    std::memcpy(static_cast<void*>(m_engine.bank().data()), m_workBuffer.data(), kBankSize);
    for (CProgramRecord& record : m_engine.bank())
        sanitise(record);
    return true;
}

std::int32_t CQuillonPlugin::setChunk(const void* data, std::size_t size, bool program) {
    if (program) {
        // A shorter chunk would be read past its end.
        if (!data || size < kProgramChunkSize) return 0;
        std::memcpy(static_cast<void*>(&m_engine.currentProgram()), data, kProgramChunkSize);
        sanitise(m_engine.currentProgram());
    } else if (!applyBankChunk(static_cast<const std::uint8_t*>(data), size)) {
        return 0;
    }
    m_engine.setProgram(m_engine.getProgram());
    return 1;
}

// --- Files ---

std::vector<std::uint8_t> CQuillonPlugin::programFileBytes() const {
    std::vector<std::uint8_t> bytes(kProgramFileSize, 0);
    putFileHeader(bytes.data(), "FPCh", kNumParameters);
    const CProgramRecord& record = m_engine.bank()[static_cast<std::size_t>(m_engine.getProgram())];
    const std::string_view name = record.name();
    std::memcpy(bytes.data() + 28, name.data(), std::min<std::size_t>(name.size(), 27));
    putBe32(bytes.data() + 56, kProgramChunkSize);
    std::memcpy(bytes.data() + 60, &record, kProgramChunkSize);
    return bytes;
}

std::vector<std::uint8_t> CQuillonPlugin::bankFileBytes() {
    const std::size_t length = compressBank();
    if (!length) return {};
    std::vector<std::uint8_t> bytes(kBankHeaderSize + length, 0);
    putFileHeader(bytes.data(), "FBCh", kNumPrograms);
    putBe32(bytes.data() + 156, static_cast<std::uint32_t>(length));
    std::memcpy(bytes.data() + kBankHeaderSize, m_chunkBuffer.data(), length);
    return bytes;
}

bool CQuillonPlugin::saveProgramFile(const std::string& path) {
    if (path.empty()) return false;
    return writeFile(path, programFileBytes(), "Save Program", m_strSaveError);
}

bool CQuillonPlugin::saveBankFile(const std::string& path) {
    if (path.empty()) return false;
    const std::vector<std::uint8_t> bytes = bankFileBytes();
    return !bytes.empty() && writeFile(path, bytes, "Save Bank", m_strSaveError);
}

bool CQuillonPlugin::applyProgramFile(std::span<const std::uint8_t> bytes) {
    if (!hasTag(bytes, 8, "FPCh")) return false;
    // A file cut short would fill the program with bytes that were never read.
    if (bytes.size() < kProgramFileSize) return false;
    if (getBe32(bytes.data() + 16) != static_cast<std::uint32_t>(kUniqueId) ||
        getBe32(bytes.data() + 24) != static_cast<std::uint32_t>(kNumParameters))
        return false;
    return setChunk(bytes.data() + 60, kProgramChunkSize, true) != 0;
}

bool CQuillonPlugin::applyBankFile(std::span<const std::uint8_t> bytes) {
    bytes = bytes.first(std::min(bytes.size(), kBankFileReadLimit));
    if (!hasTag(bytes, 8, "FBCh") || bytes.size() < kBankHeaderSize) return false;
    if (getBe32(bytes.data() + 16) != static_cast<std::uint32_t>(kUniqueId) ||
        getBe32(bytes.data() + 24) != static_cast<std::uint32_t>(kNumPrograms))
        return false;
    // The stored length may claim more than the file holds; only the bytes present are given to
    // zlib, which then finds the stream cut short.
    const std::size_t length =
        std::min<std::size_t>(getBe32(bytes.data() + 156), bytes.size() - kBankHeaderSize);
    const int current = m_engine.getProgram();
    const bool ok = applyBankChunk(bytes.data() + kBankHeaderSize, length);
    m_engine.setProgram(current);
    return ok;
}

bool CQuillonPlugin::loadProgramFile(const std::string& path) {
    if (path.empty()) return false;
    bool ok = false;
    const std::vector<std::uint8_t> bytes = readFile(path, kProgramFileSize, ok);
    return ok && applyProgramFile(bytes);
}

bool CQuillonPlugin::loadBankFile(const std::string& path) {
    if (path.empty()) return false;
    bool ok = false;
    const std::vector<std::uint8_t> bytes = readFile(path, kBankFileReadLimit, ok);
    return ok && applyBankFile(bytes);
}

void CQuillonPlugin::runProgramAction(int action) {
    const bool bank = action == kActionLoadBank || action == kActionSaveBank;
    const bool load = action == kActionLoadBank || action == kActionLoadProgram;
    if (!bank && action != kActionLoadProgram && action != kActionSaveProgram) return;
    const std::string filter = bank   ? "Program Bank (*.fxb)|*.fxb||"
                               : load ? "Programs (*.fxp)|*.fxp||"
                                      : "Program (*.fxp)|*.fxp||";
    const std::string ext = bank ? "fxb" : "fxp";
    std::string initial = lastFileFolder().string();
    if (!initial.empty() && initial.back() != '/') initial += '/';
    platform::UserInterface& ui = platform::Ui();
    const std::optional<std::string> chosen =
        load ? ui.GetOpenFileName(filter, initial, ext) : ui.GetSaveFileName(filter, initial, ext);
    if (!chosen || chosen->empty()) return;
    const std::string path = withFileExtension(*chosen, "." + ext);
    m_lastFileFolder = std::filesystem::path(path).parent_path();
    // A failed save tells the user why; a failed load changes nothing.
    if (bank)
        load ? loadBankFile(path) : saveBankFile(path);
    else
        load ? loadProgramFile(path) : saveProgramFile(path);
}

} // namespace quillon
