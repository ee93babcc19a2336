#include "quillon_instrument/instrument.h"

#include "platform/ui.h"
#include "platform/winpath.h"

#include <cmath>
#include <cstring>

namespace quillon {

namespace {

constexpr const char* kPresetsSubfolder = "Velmont Quillon II\\Presets\\";
constexpr const char* kMidiSubfolder = "Velmont Quillon II\\MIDI\\";
constexpr const char* kDefaultBankName = "default.fxb";
constexpr const char* kMidiMapName = "midic00.vlm";

} // namespace

CQuillonInstrument::CQuillonInstrument(IInstrumentHost* host, const std::filesystem::path& folder,
                                       std::uint32_t seed)
    : m_host(host), m_engine(seed),
      m_presetsFolder(platform::MapWindowsPath(folder.string() + "\\" + kPresetsSubfolder)),
      m_midiFolder(platform::MapWindowsPath(folder.string() + "\\" + kMidiSubfolder)),
      m_chunkBuffer(kChunkBufferSize) {
    m_engine.setHostAutomation(this);
    m_engine.setEditorListener(this);
    m_engine.setMidiLearnHook(this);

    loadBankFile((m_presetsFolder / kDefaultBankName).string());
    m_midiLearn.setFile(m_midiFolder / kMidiMapName);
    m_midiLearn.load();
    m_engine.setProgram(0);
}

CQuillonInstrument::~CQuillonInstrument() {
    m_engine.setEditorListener(nullptr);
    m_engine.setMidiLearnHook(nullptr);
    m_midiLearn.flushIfChanged();
}

void CQuillonInstrument::setEditor(IQuillonEditor* editor) {
    m_editor = editor;
    if (!m_editor) return;
    for (const auto& [text, caption] : m_earlyMessages)
        m_editor->showMessage(text, caption);
    m_earlyMessages.clear();
}

void CQuillonInstrument::tellUser(const std::string& text, const std::string& caption) {
    platform::MessageBox(text, caption, platform::MB_OK);
    if (m_editor)
        m_editor->showMessage(text, caption);
    else if (m_earlyMessages.size() < 8)
        m_earlyMessages.emplace_back(text, caption);
}

void CQuillonInstrument::parameterChanged(int index, float value) {
    if (m_editor) m_editor->parameterChanged(index, value);
}

void CQuillonInstrument::automate(int index, float value) {
    if (m_host) m_host->automate(index, value);
}

void CQuillonInstrument::sourceArrived(int source, float value, CQuillonEngine& engine) noexcept {
    m_midiLearn.sourceArrived(
        source, value,
        [](void* user, int index, float v) noexcept {
            static_cast<CQuillonEngine*>(user)->setParameterAutomated(index, v);
        },
        &engine);
}

void CQuillonInstrument::beginEdit(int index) {
    if (m_host) m_host->beginEdit(index);
}

void CQuillonInstrument::endEdit(int index) {
    if (m_host) m_host->endEdit(index);
}

void CQuillonInstrument::setProgram(int program) {
    if (program >= 0 && program < kNumPrograms) m_engine.setProgram(program);
}

std::filesystem::path CQuillonInstrument::lastFileFolder() const {
    return m_lastFileFolder.empty() ? m_presetsFolder : m_lastFileFolder;
}

void CQuillonInstrument::setSampleRate(float rate) {
    // A rate of zero, a negative or a non-number would divide by zero in every time constant.
    if (std::isfinite(rate) && rate > 0.0f) m_engine.setSampleRate(rate);
}

// --- Editor notes and rendering ---

bool CQuillonInstrument::queueEditorNote(std::uint8_t status, std::uint8_t note,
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

void CQuillonInstrument::takeEditorNotes() noexcept {
    CMidiEvent e;
    std::size_t taken = 0;
    while (m_editorNotes.Pop(e)) {
        m_engine.queueMidiEvent(e.m_nStatus, e.m_nData1, e.m_nData2, 0);
        ++taken;
    }
    if (taken) m_nEditorNotesTaken.fetch_add(taken, std::memory_order_release);
}

void CQuillonInstrument::render(float* left, float* right, int frames, bool accumulate) noexcept {
    if (!left || !right || frames <= 0) return;
    takeEditorNotes();
    if (accumulate)
        m_engine.process(left, right, frames);
    else
        m_engine.processReplacing(left, right, frames);
}

// --- Chunks ---

std::int32_t CQuillonInstrument::getChunk(void** data, bool program) {
    if (program) {
        *data = &m_engine.currentProgram();
        return static_cast<std::int32_t>(kProgramChunkSize);
    }
    const std::size_t length = compressBank(m_engine.bank(), m_chunkBuffer);
    *data = length ? m_chunkBuffer.data() : nullptr;
    return static_cast<std::int32_t>(length);
}

bool CQuillonInstrument::applyBankChunk(const std::uint8_t* data, std::size_t size) {
    if (decompressBank(data, size, m_engine.bank())) return true;
    tellUser("Error Uncompressing Data", "setChunk ()");
    return false;
}

std::int32_t CQuillonInstrument::setChunk(const void* data, std::size_t size, bool program) {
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

std::vector<std::uint8_t> CQuillonInstrument::programFileBytes() const {
    return quillon::programFileBytes(
        m_engine.bank()[static_cast<std::size_t>(m_engine.getProgram())]);
}

std::vector<std::uint8_t> CQuillonInstrument::bankFileBytes() const {
    return quillon::bankFileBytes(m_engine.bank());
}

bool CQuillonInstrument::saveProgramFile(const std::string& path) {
    if (path.empty()) return false;
    return writeFileBytes(path, programFileBytes(), "Save Program", m_strSaveError);
}

bool CQuillonInstrument::saveBankFile(const std::string& path) {
    if (path.empty()) return false;
    const std::vector<std::uint8_t> bytes = bankFileBytes();
    return !bytes.empty() && writeFileBytes(path, bytes, "Save Bank", m_strSaveError);
}

bool CQuillonInstrument::applyProgramFile(std::span<const std::uint8_t> bytes) {
    CProgramRecord record;
    if (readProgramFile(bytes, record) != EFileRead::kApplied) return false;
    return setChunk(&record, kProgramChunkSize, true) != 0;
}

bool CQuillonInstrument::applyBankFile(std::span<const std::uint8_t> bytes) {
    const int current = m_engine.getProgram();
    const EFileRead read = readBankFile(bytes, m_engine.bank());
    if (read == EFileRead::kNotOfKind || read == EFileRead::kRejected) return false;
    if (read == EFileRead::kBadChunk) tellUser("Error Uncompressing Data", "setChunk ()");
    m_engine.setProgram(current);
    return read == EFileRead::kApplied;
}

bool CQuillonInstrument::loadProgramFile(const std::string& path) {
    if (path.empty()) return false;
    bool ok = false;
    const std::vector<std::uint8_t> bytes = readFileBytes(path, kProgramFileSize, ok);
    return ok && applyProgramFile(bytes);
}

bool CQuillonInstrument::loadBankFile(const std::string& path) {
    if (path.empty()) return false;
    bool ok = false;
    const std::vector<std::uint8_t> bytes = readFileBytes(path, kBankFileReadLimit, ok);
    return ok && applyBankFile(bytes);
}

void CQuillonInstrument::runProgramAction(int action) {
    runProgramActionDialog(*this, action);
}

} // namespace quillon
