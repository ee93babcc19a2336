#pragma once
// The instrument with no plug-in format around it: the engine, the bank and its chunk bytes,
// program and bank files, the MIDI-learn map, the editor's note queue and the tempo input. The
// VST 2 plug-in and the LV2 plug-in are translations of their host's calls into these.
#include "platform/spsc_ring.h"
#include "quillon/engine.h"
#include "quillon_instrument/instrument_interface.h"
#include "quillon_instrument/midi_learn.h"
#include "quillon_instrument/program_files.h"
#include "quillon_instrument/settings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillon {

// What the instrument asks of the format around it.
class IInstrumentHost {
public:
    virtual ~IInstrumentHost() = default;
    // A parameter was set with the host to be told (MIDI learn, the editor's controls).
    virtual void automate(int index, float value) = 0;
    // The user starts or ends a gesture on a parameter (a knob drag).
    virtual void beginEdit(int /*index*/) {}
    virtual void endEdit(int /*index*/) {}
};

// The readout of a knob: what the parameter's value means in the engine now (Hz, semitones,
// cents, ms, dB) where it has a unit, else the value 0.00 to 1.00.
std::string knobReadout(int index, const CQuillonEngine& engine);

class CQuillonInstrument final : public IQuillonInstrument,
                                 private IEditorListener,
                                 private IHostAutomation,
                                 private IMidiLearnHook {
public:
    // folder: presets and MIDI maps live below it. Loads "default.fxb" and MIDI map 0 and
    // applies program 0.
    CQuillonInstrument(IInstrumentHost* host, const std::filesystem::path& folder,
                       std::uint32_t seed = CQuillonEngine::timeSeed());
    ~CQuillonInstrument() override;
    CQuillonInstrument(const CQuillonInstrument&) = delete;
    CQuillonInstrument& operator=(const CQuillonInstrument&) = delete;

    // The editor told of parameter changes and messages; null for none. Messages told before
    // an editor was attached (loading the default bank) are handed to the first one.
    void setEditor(IQuillonEditor* editor);

    CQuillonEngine& engine() noexcept { return m_engine; }
    const CQuillonEngine& engine() const noexcept { return m_engine; }
    const std::filesystem::path& presetsFolder() const noexcept { return m_presetsFolder; }
    const std::filesystem::path& midiFolder() const noexcept { return m_midiFolder; }

    // --- Hand-off to the audio thread ---
    // While on (the host resumed the plug-in) and blocks are being rendered, program and
    // parameter changes from other threads are queued and applied by the audio thread at the
    // start of its next block; getProgram and getParameter answer at once from a copy that the
    // changes update as they are queued. Calls that read or replace the engine's programs
    // (chunks, files, names) first wait for the queue to be taken. Off (suspended, offline, or
    // no block rendered yet since resuming) every change is applied at once.
    void setProcessing(bool on);
    bool isProcessing() const noexcept { return m_bProcessing.load(std::memory_order_acquire); }

    // --- Rendering (the host's audio thread) ---
    // A rate that is not a positive number is ignored.
    void setSampleRate(float rate);
    // The host's tempo in beats per minute for the synced delay; 0 when the host gives none.
    void setHostTempo(double bpm) noexcept { m_engine.setHostTempo(bpm); }
    // Applies the queued changes, plays the editor's keyboard notes, then renders frames into left
    // and right (added to what they hold when accumulate).
    void render(float* left, float* right, int frames, bool accumulate) noexcept;
    // Writes the MIDI-learn map when an assignment on the audio thread changed it.
    void flushMidiLearn() { m_midiLearn.flushIfChanged(); }

    // --- Chunks ---
    // Hands out the current program (444 bytes) or the compressed bank; the data stays valid
    // until the next call. Returns the size, 0 if compression failed.
    std::int32_t getChunk(void** data, bool program);
    // Program: 444 bytes into the current program. Bank: decompressed and, when it is exactly
    // 56,832 bytes, the new bank; otherwise "Error Uncompressing Data" and 0. The current
    // program is applied afterwards either way (1 on success).
    std::int32_t setChunk(const void* data, std::size_t size, bool program);

    // --- Files ---
    bool applyProgramFile(std::span<const std::uint8_t> bytes);
    bool applyBankFile(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> programFileBytes() const;
    // Empty when compression fails.
    std::vector<std::uint8_t> bankFileBytes() const;

    // --- IQuillonInstrument ---
    float getParameter(int index) const override;
    void setParameter(int index, float value) override;
    void setParameterAutomated(int index, float value) override;
    void beginEdit(int index) override;
    void endEdit(int index) override;
    std::string parameterReadout(int index) const override;
    int getProgram() const override;
    // Programs outside 0..127 are ignored.
    void setProgram(int program) override;
    std::string getProgramName() const override;
    std::optional<std::string> getProgramNameIndexed(int program) const override {
        return m_engine.getProgramNameIndexed(program);
    }
    void setProgramName(std::string_view name) override;
    bool saveProgramFile(const std::string& path) override;
    bool loadProgramFile(const std::string& path) override;
    bool saveBankFile(const std::string& path) override;
    bool loadBankFile(const std::string& path) override;
    const std::string& lastSaveError() const override { return m_strSaveError; }
    std::filesystem::path lastFileFolder() const override;
    void setLastFileFolder(std::filesystem::path folder) override {
        m_lastFileFolder = std::move(folder);
    }
    void runProgramAction(int action) override;
    CMidiLearnMap& midiLearn() override { return m_midiLearn; }
    // The keyboard holds one key at a time, so a note-on is taken only while there is room for
    // it and the note-off that will end it: however many clicks arrive while no audio runs, an
    // accepted note is always ended. False when the note is not queued (the queue is full, or
    // the note-off belongs to a note-on that was refused).
    bool queueEditorNote(std::uint8_t status, std::uint8_t note,
                         std::uint8_t velocity) noexcept override;

private:
    void parameterChanged(int index, float value) override;
    void automate(int index, float value) override;
    void sourceArrived(int source, float value, CQuillonEngine& engine) noexcept override;
    // A message box: on standard error (the platform's prompt) and in the editor's panel.
    void tellUser(const std::string& text, const std::string& caption);
    bool applyBankChunk(const std::uint8_t* data, std::size_t size);
    void takeEditorNotes() noexcept;

    // One change for the audio thread: a program (m_nIndex < 0) or a parameter value.
    struct CEngineChange {
        int m_nIndex = -1;
        float m_fValue = 0.0f;
    };
    // True when a change from this thread must be queued rather than applied.
    bool handsOff() const noexcept;
    void queueChange(const CEngineChange& change);
    void applyChange(const CEngineChange& change) noexcept;
    // Audio thread (or a thread standing in for a stalled one): applies the queued changes.
    void takeChanges() noexcept;
    // Waits until the audio thread has taken every queued change; takes them itself when no
    // block comes for a while (the audio has stopped without the host suspending).
    void waitForChanges() const;
    void copyEngineValues() noexcept;

    IInstrumentHost* m_host;
    CQuillonEngine m_engine;
    CMidiLearnMap m_midiLearn;
    std::filesystem::path m_presetsFolder;
    std::filesystem::path m_midiFolder;
    std::filesystem::path m_lastFileFolder;
    std::string m_strSaveError;
    IQuillonEditor* m_editor = nullptr;
    // Messages told before an editor was attached (loading the default bank).
    std::vector<std::pair<std::string, std::string>> m_earlyMessages;
    // Keyboard notes from the editor's thread to the audio thread, with the count of notes
    // written (editor's thread) and taken (audio thread), so the writer knows the free room.
    static constexpr std::size_t kEditorNoteQueue = 256;
    platform::SpscRing<CMidiEvent, kEditorNoteQueue> m_editorNotes;
    std::size_t m_nEditorNotesQueued = 0;
    std::atomic<std::size_t> m_nEditorNotesTaken{0};
    int m_nEditorNoteRefused = -1; // a refused note-on whose note-off is to be skipped
    // Changes handed to the audio thread (from one other thread at a time), with the counts queued
    // (other threads) and taken (audio thread), and the values and program the other threads see
    // meanwhile.
    static constexpr std::size_t kChangeQueue = 1024;
    platform::SpscRing<CEngineChange, kChangeQueue> m_changes;
    std::size_t m_nChangesQueued = 0;
    std::atomic<std::size_t> m_nChangesTaken{0};
    bool m_bTakingChanges = false; // on the thread taking them
    std::atomic<bool> m_bProcessing{false};
    std::atomic<bool> m_bRendering{false}; // a block was rendered since resuming
    std::atomic<std::uint64_t> m_nBlocks{0};
    std::atomic<std::thread::id> m_audioThread{};
    std::array<std::atomic<float>, kNumParameters> m_fValues{};
    std::atomic<int> m_nProgram{0};
    // Compressed bank handed out by getChunk.
    std::vector<std::uint8_t> m_chunkBuffer;
};

} // namespace quillon
