/*
 * Stands between a host and the engine, so that while the audio thread renders, other threads
 * never touch the engine's parameters or bank. handsOff() decides each call: when it is true,
 * reads come from the atomic copy m_fValues and m_nProgram, and writes update that copy and go
 * into m_changes, which render() drains before each block. Calls that read or write the bank first
 * wait in waitForChanges() until every queued change has been taken. It also passes engine notices
 * on to the host and editor, sends MIDI-learn sources to the map, and loads the default bank and
 * MIDI map when it is built.
 */
#include "quillon_instrument/instrument.h"
#include "quillon_instrument/readout.h"

#include "platform/ui.h"
#include "platform/winpath.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace quillon {

namespace {

constexpr const char* kPresetsSubfolder = "Velmont Quillon II\\Presets\\";
constexpr const char* kMidiSubfolder = "Velmont Quillon II\\MIDI\\";
constexpr const char* kDefaultBankName = "default.fxb";
constexpr const char* kMidiMapName = "midic00.vlm";

} // namespace

// Order matters here: the hooks are set before the bank loads, so its notices reach this object;
// the bank comes before setProgram(0); and the copy is filled last, from the finished engine
// state. A missing default bank makes loadBankFile return false and leaves the engine's bank as
// seeded. A bad chunk is reported through tellUser, which keeps the message until an editor
// attaches.
CQuillonInstrument::CQuillonInstrument(IInstrumentHost* host, const std::filesystem::path& folder,
                                       std::uint32_t seed)
    : m_host(host), m_engine(seed),
      m_presetsFolder(platform::MapWindowsPath(folder.string() + "\\" + kPresetsSubfolder)),
      m_midiFolder(platform::MapWindowsPath(folder.string() + "\\" + kMidiSubfolder)),
      m_chunkBuffer(kChunkBufferSize) {
    // From here on the engine calls back into this object through automate, parameterChanged and
    // sourceArrived, so all three must be safe to call from the engine's thread.
    m_engine.setHostAutomation(this);
    m_engine.setEditorListener(this);
    m_engine.setMidiLearnHook(this);

    loadBankFile((m_presetsFolder / kDefaultBankName).string());
    m_midiLearn.setFile(m_midiFolder / kMidiMapName);
    m_midiLearn.load();
    m_engine.setProgram(0);
    // getParameter and getProgram read this copy once handsOff() turns true, so it has to match
    // the engine before processing starts.
    copyEngineValues();
}

// The engine is unhooked first so it cannot call back into an object being destroyed. Assignments
// made on the audio thread have only marked the map changed, and they are written here.
CQuillonInstrument::~CQuillonInstrument() {
    m_engine.setEditorListener(nullptr);
    m_engine.setMidiLearnHook(nullptr);
    m_midiLearn.flushIfChanged();
}

// Messages raised before any editor existed are shown now, in order, and then dropped. Passing
// null only detaches the editor.
void CQuillonInstrument::setEditor(IQuillonEditor* editor) {
    m_editor = editor;
    if (!m_editor) return;
    for (const auto& [text, caption] : m_earlyMessages)
        m_editor->showMessage(text, caption);
    m_earlyMessages.clear();
}

// The message box is shown on every call. With no editor, at most 8 messages are kept for
// setEditor to replay; any after that are shown in the box only.
void CQuillonInstrument::tellUser(const std::string& text, const std::string& caption) {
    platform::MessageBox(text, caption, platform::MB_OK);
    if (m_editor)
        m_editor->showMessage(text, caption);
    else if (m_earlyMessages.size() < 8)
        m_earlyMessages.emplace_back(text, caption);
}

void CQuillonInstrument::parameterChanged(int index, float value) {
    // Changes the engine makes itself (MIDI learn, a MIDI program change) reach the copy the
    // other threads read; those taken from the queue are there already, and a later queued
    // one must not be overwritten by an earlier one being applied.
    if (!m_bTakingChanges) {
        // kProgramChangedIndex is not a parameter index: it means the whole program changed, so
        // every value and the program number are copied again.
        if (index == kProgramChangedIndex)
            copyEngineValues();
        else if (index >= 0 && index < kNumParameters)
            m_fValues[static_cast<std::size_t>(index)].store(m_engine.getParameter(index),
                                                             std::memory_order_relaxed);
    }
    // The editor hears of every change, queued or not, including those applied while takeChanges
    // runs.
    if (m_editor) m_editor->parameterChanged(index, value);
}

void CQuillonInstrument::automate(int index, float value) {
    if (m_host) m_host->automate(index, value);
}

// The capture-less lambda converts to the map's plain function pointer. The engine that received
// the message is passed as user, so mapped values go through that engine's setParameterAutomated.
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

// --- Hand-off to the audio thread ---

void CQuillonInstrument::setProcessing(bool on) {
    // The copy is refreshed before processing is flagged on, so handsOff() can never become true
    // over a stale copy.
    if (on) {
        copyEngineValues();
    } else {
        // The host has stopped the audio: what it had not taken yet is applied here.
        m_bProcessing.store(false, std::memory_order_release);
        // Processing is cleared first, so handsOff() is false while the remaining queue is applied
        // on this thread.
        takeChanges();
    }
    // Rendering is reset in both cases, so after a resume handsOff() stays false until render()
    // has actually run a block.
    m_bRendering.store(false, std::memory_order_release);
    m_bProcessing.store(on, std::memory_order_release);
}

// Calls made on the audio thread itself, such as engine notices during a block, see false and use
// the engine directly.
bool CQuillonInstrument::handsOff() const noexcept {
    return m_bProcessing.load(std::memory_order_acquire) &&
           m_bRendering.load(std::memory_order_acquire) &&
           m_audioThread.load(std::memory_order_relaxed) != std::this_thread::get_id();
}

void CQuillonInstrument::copyEngineValues() noexcept {
    for (int i = 0; i < kNumParameters; ++i)
        m_fValues[static_cast<std::size_t>(i)].store(m_engine.getParameter(i),
                                                     std::memory_order_relaxed);
    // The program number is stored with release, after the relaxed value stores, so a reader that
    // acquires it also sees those values.
    m_nProgram.store(m_engine.getProgram(), std::memory_order_release);
}

void CQuillonInstrument::applyChange(const CEngineChange& change) noexcept {
    // A negative index carries a program change, with the program number in m_fValue, as
    // setProgram queues it ({-1, program}).
    if (change.m_nIndex < 0)
        m_engine.setProgram(static_cast<int>(change.m_fValue));
    else
        m_engine.setParameter(change.m_nIndex, change.m_fValue);
}

void CQuillonInstrument::queueChange(const CEngineChange& change) {
    // When the queue is full, this first waits for the audio thread to take what it holds.
    if (!m_changes.Push(change)) {
        waitForChanges();
        // Emptied by the audio thread, or the host suspended meanwhile and the change is
        // applied here.
        if (!m_changes.Push(change)) {
            // The change is applied here only when the engine is no longer the audio thread's;
            // otherwise it is not applied.
            if (!handsOff()) applyChange(change);
            return;
        }
    }
    // This counts only changes that entered the queue; waitForChanges compares it with
    // m_nChangesTaken.
    ++m_nChangesQueued;
}

void CQuillonInstrument::takeChanges() noexcept {
    // While this flag is set, parameterChanged leaves the copy alone: the copy already holds the
    // queued values.
    m_bTakingChanges = true;
    CEngineChange change;
    std::size_t taken = 0;
    while (m_changes.Pop(change)) {
        applyChange(change);
        ++taken;
    }
    m_bTakingChanges = false;
    // The count is published with release after all the engine writes, so a thread in
    // waitForChanges that sees it also sees the engine state.
    if (taken) m_nChangesTaken.fetch_add(taken, std::memory_order_release);
}

void CQuillonInstrument::waitForChanges() const {
    using namespace std::chrono;
    // When handsOff() is false, no thread is draining the queue and the caller may touch the
    // engine directly, so this returns at once.
    if (!handsOff()) return;
    auto lastBlock = steady_clock::now();
    std::uint64_t blocks = m_nBlocks.load(std::memory_order_acquire);
    while (m_nChangesTaken.load(std::memory_order_acquire) != m_nChangesQueued) {
        std::this_thread::sleep_for(milliseconds(1));
        const std::uint64_t now = m_nBlocks.load(std::memory_order_acquire);
        // A rising block count means the audio thread is still alive, so the 250 ms timer
        // restarts. If the count stays the same for 250 ms, the queue is taken on this thread.
        if (now != blocks) {
            blocks = now;
            lastBlock = steady_clock::now();
        } else if (steady_clock::now() - lastBlock > milliseconds(250)) {
            // No block for a quarter of a second: the audio has stopped without a suspend.
            const_cast<CQuillonInstrument*>(this)->takeChanges();
            break;
        }
    }
}

float CQuillonInstrument::getParameter(int index) const {
    // An out-of-range index is always passed to the engine, even while handsOff() is true.
    if (index < 0 || index >= kNumParameters || !handsOff()) return m_engine.getParameter(index);
    return m_fValues[static_cast<std::size_t>(index)].load(std::memory_order_relaxed);
}

void CQuillonInstrument::setParameter(int index, float value) {
    if (!handsOff()) {
        m_engine.setParameter(index, value);
        return;
    }
    if (!std::isfinite(value)) return; // the engine ignores it
    // Only parameters stored in a program slot are mirrored, with the value clamped to 0..1 and
    // converted by storedValue. For example, 1.7 becomes storedValue(i, 1.0) in the copy. The raw
    // value is still queued for the engine.
    if (index >= 0 && index < kNumParameters && parameterInfo(index).m_nSlot >= 0)
        m_fValues[static_cast<std::size_t>(index)].store(
            CQuillonEngine::storedValue(index, std::clamp(value, 0.0f, 1.0f)),
            std::memory_order_relaxed);
    queueChange({index, value});
}

void CQuillonInstrument::setParameterAutomated(int index, float value) {
    if (!handsOff()) {
        m_engine.setParameterAutomated(index, value);
        return;
    }
    // The host is told here, on the calling thread, right after the change is queued rather than
    // applied.
    setParameter(index, value);
    // The host hears of it from the thread the change was made on, as without the queue.
    automate(index, value);
}

std::string CQuillonInstrument::parameterReadout(int index) const {
    // The engine's derived values belong to the audio thread while it renders.
    if (handsOff()) return valueReadout(index, getParameter(index), m_engine.getSampleRate());
    // knobReadout gives the same text, but from the engine's own current value.
    return knobReadout(index, m_engine);
}

int CQuillonInstrument::getProgram() const {
    return handsOff() ? m_nProgram.load(std::memory_order_acquire) : m_engine.getProgram();
}

void CQuillonInstrument::setProgram(int program) {
    // A program number outside 0..kNumPrograms-1 is ignored on both paths.
    if (program < 0 || program >= kNumPrograms) return;
    if (!handsOff()) {
        m_engine.setProgram(program);
        return;
    }
    // The copy shows the program at once, as setProgram will store it. Applying a program or a
    // value writes into the bank, so the changes queued before are taken first.
    waitForChanges();
    // The copy is filled from the bank's stored record, clamped as in setParameter, so
    // getParameter reports the new program before the audio thread has switched to it.
    const CProgramRecord& record = m_engine.bank()[static_cast<std::size_t>(program)];
    for (int i = 0; i < kNumParameters; ++i) {
        const int slot = parameterInfo(i).m_nSlot;
        if (slot < 0) continue;
        const float v = std::clamp(record.m_fSlots[static_cast<std::size_t>(slot)], 0.0f, 1.0f);
        m_fValues[static_cast<std::size_t>(i)].store(CQuillonEngine::storedValue(i, v),
                                                     std::memory_order_relaxed);
    }
    m_nProgram.store(program, std::memory_order_release);
    queueChange({-1, static_cast<float>(program)});
}

std::string CQuillonInstrument::getProgramName() const {
    // This goes through getProgram, so while handsOff() is true the name shown is that of the
    // program in the copy.
    return m_engine.getProgramName(getProgram());
}

void CQuillonInstrument::setProgramName(std::string_view name) {
    // Applying a queued program copies its record, name and all.
    waitForChanges();
    m_engine.setProgramName(name);
}

std::filesystem::path CQuillonInstrument::lastFileFolder() const {
    // Until a file folder has been recorded, file dialogs start in the presets folder.
    return m_lastFileFolder.empty() ? m_presetsFolder : m_lastFileFolder;
}

void CQuillonInstrument::setSampleRate(float rate) {
    // A rate of zero, a negative or a non-number would divide by zero in every time constant.
    if (std::isfinite(rate) && rate > 0.0f) m_engine.setSampleRate(rate);
}

// --- Editor notes and rendering ---

bool CQuillonInstrument::queueEditorNote(std::uint8_t status, std::uint8_t note,
                                         std::uint8_t velocity) noexcept {
    // The fill level is the difference of two counters: this thread writes the first, and the
    // audio thread adds to the second.
    const std::size_t queued =
        m_nEditorNotesQueued - m_nEditorNotesTaken.load(std::memory_order_acquire);
    // A note-on is accepted only if two slots are free, so its release can always follow. If it is
    // refused, its note number is remembered, and the next other-status message for that note is
    // dropped as well, so a release never arrives for a note that was never started.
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
    // m_nEditorNotesQueued counts only the notes that were actually pushed.
    if (!m_editorNotes.Push({status, note, velocity, 0})) return false;
    ++m_nEditorNotesQueued;
    return true;
}

void CQuillonInstrument::takeEditorNotes() noexcept {
    CMidiEvent e;
    std::size_t taken = 0;
    while (m_editorNotes.Pop(e)) {
        // Each note is queued at offset 0, so it sounds from the start of the block being
        // rendered.
        m_engine.queueMidiEvent(e.m_nStatus, e.m_nData1, e.m_nData2, 0);
        ++taken;
    }
    if (taken) m_nEditorNotesTaken.fetch_add(taken, std::memory_order_release);
}

void CQuillonInstrument::render(float* left, float* right, int frames, bool accumulate) noexcept {
    // Null buffers or an empty block do nothing: no changes are taken, and the block count does
    // not advance.
    if (!left || !right || frames <= 0) return;
    m_audioThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    // Rendering is marked only while processing is on, so handsOff() becomes true at the first
    // block after setProcessing(true).
    if (m_bProcessing.load(std::memory_order_acquire) &&
        !m_bRendering.load(std::memory_order_relaxed))
        m_bRendering.store(true, std::memory_order_release);
    // Changes and editor notes are taken before processing, so this block already plays them.
    takeChanges();
    takeEditorNotes();
    if (accumulate)
        m_engine.process(left, right, frames);
    else
        m_engine.processReplacing(left, right, frames);
    // waitForChanges watches this count to tell that the audio thread is alive.
    m_nBlocks.fetch_add(1, std::memory_order_release);
}

// --- Chunks ---

std::int32_t CQuillonInstrument::getChunk(void** data, bool program) {
    // The bank is read below, so queued changes must reach it first.
    waitForChanges();
    if (program) {
        *data = &m_engine.currentProgram();
        return static_cast<std::int32_t>(kProgramChunkSize);
    }
    const std::size_t length = compressBank(m_engine.bank(), m_chunkBuffer);
    *data = length ? m_chunkBuffer.data() : nullptr;
    return static_cast<std::int32_t>(length);
}

bool CQuillonInstrument::applyBankChunk(const std::uint8_t* data, std::size_t size) {
    // On failure the bank is left as it was, and the user is told.
    if (decompressBank(data, size, m_engine.bank())) return true;
    tellUser("Error Uncompressing Data", "setChunk ()");
    return false;
}

std::int32_t CQuillonInstrument::setChunk(const void* data, std::size_t size, bool program) {
    waitForChanges();
    if (program) {
        // A shorter chunk would be read past its end.
        if (!data || size < kProgramChunkSize) return 0;
        // The bytes go into the current record and are then sanitised before anything reads them.
        std::memcpy(static_cast<void*>(&m_engine.currentProgram()), data, kProgramChunkSize);
        sanitise(m_engine.currentProgram());
    } else if (!applyBankChunk(static_cast<const std::uint8_t*>(data), size)) {
        return 0;
    }
    // Selecting the current program again makes the engine take the new record, and while
    // handsOff() is true it also refreshes the copy.
    setProgram(m_engine.getProgram());
    return 1;
}

// --- Files ---

std::vector<std::uint8_t> CQuillonInstrument::programFileBytes() const {
    waitForChanges();
    // The current program's record is taken from the bank after the queue has been drained.
    return quillon::programFileBytes(
        m_engine.bank()[static_cast<std::size_t>(m_engine.getProgram())]);
}

std::vector<std::uint8_t> CQuillonInstrument::bankFileBytes() const {
    waitForChanges();
    return quillon::bankFileBytes(m_engine.bank());
}

bool CQuillonInstrument::saveProgramFile(const std::string& path) {
    if (path.empty()) return false;
    // The reason for a failure is left in m_strSaveError.
    return writeFileBytes(path, programFileBytes(), "Save Program", m_strSaveError);
}

bool CQuillonInstrument::saveBankFile(const std::string& path) {
    if (path.empty()) return false;
    const std::vector<std::uint8_t> bytes = bankFileBytes();
    // Empty bytes mean compression failed: no file is written and m_strSaveError is left
    // untouched.
    return !bytes.empty() && writeFileBytes(path, bytes, "Save Bank", m_strSaveError);
}

bool CQuillonInstrument::applyProgramFile(std::span<const std::uint8_t> bytes) {
    CProgramRecord record;
    // Any result other than kApplied, including kNotOfKind, returns false. Success goes through
    // setChunk, so the record is sanitised and reapplied as a host chunk would be.
    if (readProgramFile(bytes, record) != EFileRead::kApplied) return false;
    return setChunk(&record, kProgramChunkSize, true) != 0;
}

bool CQuillonInstrument::applyBankFile(std::span<const std::uint8_t> bytes) {
    waitForChanges();
    // The program number is kept so the same slot is selected again from the new bank.
    const int current = m_engine.getProgram();
    // The file is read straight into the engine's bank; the queue has been drained just above.
    const EFileRead read = readBankFile(bytes, m_engine.bank());
    if (read == EFileRead::kNotOfKind || read == EFileRead::kRejected) return false;
    // A bad bank stream is reported to the user, and the program is still reselected, but the call
    // returns false.
    if (read == EFileRead::kBadChunk) tellUser("Error Uncompressing Data", "setChunk ()");
    setProgram(current);
    return read == EFileRead::kApplied;
}

bool CQuillonInstrument::loadProgramFile(const std::string& path) {
    if (path.empty()) return false;
    bool ok = false;
    // At most kProgramFileSize bytes are read, which is the whole of a program file.
    const std::vector<std::uint8_t> bytes = readFileBytes(path, kProgramFileSize, ok);
    return ok && applyProgramFile(bytes);
}

bool CQuillonInstrument::loadBankFile(const std::string& path) {
    if (path.empty()) return false;
    bool ok = false;
    // Reads are limited to kBankFileReadLimit, the most readBankFile looks at.
    const std::vector<std::uint8_t> bytes = readFileBytes(path, kBankFileReadLimit, ok);
    return ok && applyBankFile(bytes);
}

void CQuillonInstrument::runProgramAction(int action) {
    runProgramActionDialog(*this, action);
}

} // namespace quillon
