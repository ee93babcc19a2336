// The editor as an LV2 X11 UI. The UI holds no instrument: it stands in for one towards the panel
// (IQuillonInstrument), answering from the control ports' values, the plug-in's bank and MIDI-learn
// map as the plug-in sent them, and reaching the plug-in only through ports and messages (the URIs
// in lv2_names.h):
// - port values from the host move the controls, and the panel's changes (knobs, menus, a
//   program file) go to the host's control ports;
// - a program chosen on the panel and the keyboard's notes go to the plug-in as MIDI;
// - a renamed program, the MIDI-learn pop-up's operations and the programs a bank file replaced
//   go as objects on the same input;
// - from the plug-in's notify port come the values of a program it changed to by itself (a MIDI
//   program change, a restored state), which the UI writes to the control ports so the host's
//   controls follow, and its bank and MIDI-learn map when the UI opens or a state is restored.
#include "lv2_names.h"
#include "quillon_instrument/instrument_interface.h"
#include "quillon_instrument/parameter_units.h"
#include "quillon_instrument/program_files.h"
#include "quillon_instrument/readout.h"
#include "window/quillon_editor.h"

#include "platform/ui.h"
#include "platform/winpath.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillon::lv2 {
namespace {

// Program records sent per idle call after a bank file replaced the UI's bank, so the
// host's buffers toward the plug-in never fill.
constexpr int kRecordsPerIdle = 4;
// Idle calls to wait for the plug-in to confirm a program chosen on the panel before the
// panel's values are written to the ports anyway (a host that passes no notifications).
constexpr int kProgramConfirmIdles = 60;

std::size_t slotOf(int index) {
    return static_cast<std::size_t>(parameterInfo(index).m_nSlot);
}

class CQuillonUi final : public IQuillonInstrument {
public:
    CQuillonUi(const char* bundle, LV2UI_Write_Function write, LV2UI_Controller controller,
               LV2_URID_Map* map)
        : m_write(write), m_controller(controller),
          m_presetsFolder(
              platform::MapWindowsPath(std::string(bundle) + "\\Velmont Quillon II\\Presets\\")) {
        m_map.setEditObserver(&learnEdited, this);
        lv2_atom_forge_init(&m_forge, map);
        const auto m = [map](const char* uri) { return map->map(map->handle, uri); };
        m_nMidiEvent = m(LV2_MIDI__MidiEvent);
        m_nEventTransfer = m(LV2_ATOM__eventTransfer);
        m_nAtomInt = m(LV2_ATOM__Int);
        m_nAtomFloat = m(LV2_ATOM__Float);
        m_nAtomString = m(LV2_ATOM__String);
        m_nAtomChunk = m(LV2_ATOM__Chunk);
        m_nAtomVector = m(LV2_ATOM__Vector);
        m_nPatchSet = m(LV2_PATCH__Set);
        m_nPatchProperty = m(LV2_PATCH__property);
        m_nPatchValue = m(LV2_PATCH__value);
        m_nProgramName = m(kProgramNameUri);
        m_nProgramNumber = m(kProgramNumberUri);
        m_nProgramChunk = m(kProgramChunkUri);
        m_nLearn = m(kLearnUri);
        m_nAction = m(kActionUri);
        m_nParameter = m(kParameterUri);
        m_nValue = m(kValueUri);
        m_nUiOpened = m(kUiOpenedUri);
        m_nRecord = m(kRecordUri);
        m_nIndex = m(kIndexUri);
        m_nValues = m(kValuesUri);
        m_nParameters = m(kParametersUri);
        m_nParameterValues = m(kParameterValuesUri);
        m_nLearnSource = m(kLearnSourceUri);
        m_nSource = m(kSourceUri);
        m_nEntries = m(kEntriesUri);
        // Until the plug-in's bank arrives, the factory bank beside the UI, as the plug-in
        // starts with it.
        bool read = false;
        const auto bytes =
            readFileBytes((m_presetsFolder / "default.fxb").string(), kBankFileReadLimit, read);
        if (read) readBankFile(bytes, m_bank);
        m_sentBank = m_bank;
        m_strName = std::string(m_bank[0].name());
        for (int i = 0; i < kNumParameters; ++i) {
            const auto k = static_cast<std::size_t>(i);
            m_fValues[k] = isDefinedParameter(i) ? m_bank[0].m_fSlots[slotOf(i)] : 0.0f;
            m_fHost[k] = m_fValues[k];
        }
        m_editor = std::make_unique<editor::CQuillonEditor>(*this);
        // The plug-in answers with its program, values, bank and map.
        sendObject(m_nUiOpened, [](LV2_Atom_Forge&) {});
    }

    editor::CQuillonEditor* editor() { return m_editor.get(); }

    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* data) {
        if (port == kNotifyPort && format == m_nEventTransfer) {
            readNotification(static_cast<const LV2_Atom*>(data), size);
            return;
        }
        if (format != 0 || size != sizeof(float) || port >= kMidiInPort) return;
        float natural = 0.0f;
        std::memcpy(&natural, data, sizeof natural);
        if (!std::isfinite(natural)) return;
        const float v = fromNatural(static_cast<int>(port), natural);
        m_fHost[port] = v;
        showValue(static_cast<int>(port), v);
    }

    void idle() {
        m_editor->idle();
        applyLearnSources();
        if (const std::string_view name = m_bank[current()].name(); name != m_strName) {
            m_strName = std::string(name);
            sendObject(m_nPatchSet, [&](LV2_Atom_Forge& forge) {
                lv2_atom_forge_key(&forge, m_nPatchProperty);
                lv2_atom_forge_urid(&forge, m_nProgramName);
                lv2_atom_forge_key(&forge, m_nPatchValue);
                lv2_atom_forge_string(&forge, m_strName.data(),
                                      static_cast<std::uint32_t>(m_strName.size()));
            });
        }
        if (m_nAwaitingProgram > 0) --m_nAwaitingProgram;
        if (m_nAwaitingProgram == 0) writeChangedValues();
        sendChangedRecords();
    }

    // --- IQuillonInstrument ---
    float getParameter(int index) const override {
        return index >= 0 && index < kNumParameters ? m_fValues[static_cast<std::size_t>(index)]
                                                    : 0.0f;
    }
    void setParameter(int index, float value) override {
        if (!isDefinedParameter(index) || !std::isfinite(value)) return;
        showValue(index, value);
        if (m_nAwaitingProgram == 0) writeChangedValues();
    }
    void setParameterAutomated(int index, float value) override { setParameter(index, value); }
    void beginEdit(int) override {}
    void endEdit(int) override {}
    std::string parameterReadout(int index) const override {
        return valueReadout(index, getParameter(index), m_fSampleRate);
    }
    // The plug-in's rate, when the host tells the UI (the times it counts in samples).
    void setSampleRate(float rate) {
        if (std::isfinite(rate) && rate > 0.0f) m_fSampleRate = rate;
    }
    int getProgram() const override { return m_nProgram; }
    // A program chosen on the panel: the plug-in selects it on a MIDI program change and answers
    // with the values that differ from the ports. Until then the ports keep their values:
    // written now, they would reach the program being left.
    void setProgram(int program) override {
        if (program < 0 || program >= kNumPrograms || program == m_nProgram) return;
        m_nProgram = program;
        m_strName = std::string(m_bank[current()].name());
        showProgram();
        sendMidi({0xC0, static_cast<std::uint8_t>(program), 0}, 2);
        m_nAwaitingProgram = kProgramConfirmIdles;
    }
    std::string getProgramName() const override { return std::string(m_bank[current()].name()); }
    std::optional<std::string> getProgramNameIndexed(int program) const override {
        if (program < 0 || program >= kNumPrograms) return std::nullopt;
        return std::string(m_bank[static_cast<std::size_t>(program)].name());
    }
    void setProgramName(std::string_view name) override { m_bank[current()].setName(name); }

    bool saveProgramFile(const std::string& path) override {
        if (path.empty()) return false;
        return writeFileBytes(path, programFileBytes(m_bank[current()]), "Save Program",
                              m_strSaveError);
    }
    bool saveBankFile(const std::string& path) override {
        if (path.empty()) return false;
        const std::vector<std::uint8_t> bytes = bankFileBytes(m_bank);
        return !bytes.empty() && writeFileBytes(path, bytes, "Save Bank", m_strSaveError);
    }
    bool loadProgramFile(const std::string& path) override {
        if (path.empty()) return false;
        bool ok = false;
        const auto bytes = readFileBytes(path, kProgramFileSize, ok);
        CProgramRecord record;
        if (!ok || readProgramFile(bytes, record) != EFileRead::kApplied) return false;
        m_bank[current()] = record;
        showProgram();
        return true;
    }
    bool loadBankFile(const std::string& path) override {
        if (path.empty()) return false;
        bool ok = false;
        const auto bytes = readFileBytes(path, kBankFileReadLimit, ok);
        if (!ok) return false;
        const EFileRead read = readBankFile(bytes, m_bank);
        if (read == EFileRead::kNotOfKind || read == EFileRead::kRejected) return false;
        if (read == EFileRead::kBadChunk) {
            platform::MessageBox("Error Uncompressing Data", "setChunk ()", platform::MB_OK);
            m_editor->showMessage("Error Uncompressing Data", "setChunk ()");
        }
        showProgram();
        return read == EFileRead::kApplied;
    }
    const std::string& lastSaveError() const override { return m_strSaveError; }
    std::filesystem::path lastFileFolder() const override {
        return m_lastFileFolder.empty() ? m_presetsFolder : m_lastFileFolder;
    }
    void setLastFileFolder(std::filesystem::path folder) override {
        m_lastFileFolder = std::move(folder);
    }
    void runProgramAction(int action) override { runProgramActionDialog(*this, action); }
    CMidiLearnMap& midiLearn() override { return m_map; }
    bool queueEditorNote(std::uint8_t status, std::uint8_t note,
                         std::uint8_t velocity) noexcept override {
        sendMidi({status, note, velocity}, 3);
        return true;
    }

private:
    std::size_t current() const { return static_cast<std::size_t>(m_nProgram); }

    // A value the panel shows (and the current program holds).
    void showValue(int index, float v) {
        if (!isDefinedParameter(index)) return;
        v = std::clamp(v, 0.0f, 1.0f);
        m_fValues[static_cast<std::size_t>(index)] = v;
        m_bank[current()].m_fSlots[slotOf(index)] = v;
        m_editor->parameterChanged(index, v);
    }

    // The current program's record to the panel's values.
    void showProgram() {
        const CProgramRecord& record = m_bank[current()];
        for (int i = 0; i < kNumParameters; ++i)
            if (isDefinedParameter(i))
                m_fValues[static_cast<std::size_t>(i)] = record.m_fSlots[slotOf(i)];
        m_editor->parameterChanged(kProgramChangedIndex, static_cast<float>(m_nProgram));
    }

    void writeChangedValues() {
        for (int i = 0; i < kNumParameters; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (isDefinedParameter(i) && m_fValues[k] != m_fHost[k]) writePort(i, m_fValues[k]);
        }
    }

    // The ports are in the instrument's units; the panel and the messages work in 0..1.
    void writePort(int index, float v) {
        m_fHost[static_cast<std::size_t>(index)] = v;
        const auto natural = static_cast<float>(toNatural(index, v));
        m_write(m_controller, static_cast<std::uint32_t>(index), sizeof natural, 0, &natural);
    }

    // Programs other than the current one that changed here (a bank file loaded on the panel)
    // go to the plug-in record by record. The current program travels through the ports and
    // the name message.
    void sendChangedRecords() {
        m_sentBank[current()] = m_bank[current()];
        int sent = 0;
        for (std::size_t p = 0; p < m_bank.size() && sent < kRecordsPerIdle; ++p) {
            if (std::memcmp(&m_bank[p], &m_sentBank[p], sizeof(CProgramRecord)) == 0) continue;
            m_sentBank[p] = m_bank[p];
            sendObject(m_nRecord, [&](LV2_Atom_Forge& forge) {
                lv2_atom_forge_key(&forge, m_nIndex);
                lv2_atom_forge_int(&forge, static_cast<std::int32_t>(p));
                lv2_atom_forge_key(&forge, m_nProgramChunk);
                lv2_atom_forge_atom(&forge, sizeof(CProgramRecord), m_nAtomChunk);
                lv2_atom_forge_write(&forge, &m_bank[p], sizeof(CProgramRecord));
            });
            ++sent;
        }
    }

    void sendMidi(std::array<std::uint8_t, 3> msg, std::uint32_t size) {
        struct {
            LV2_Atom m_atom;
            std::array<std::uint8_t, 3> m_msg;
        } event{{size, m_nMidiEvent}, msg};
        m_write(m_controller, kMidiInPort, sizeof(LV2_Atom) + size, m_nEventTransfer, &event);
    }

    template <typename Body> void sendObject(LV2_URID type, Body body) {
        alignas(8) std::array<std::uint8_t, 1024> buffer;
        lv2_atom_forge_set_buffer(&m_forge, buffer.data(), buffer.size());
        LV2_Atom_Forge_Frame frame;
        const LV2_Atom_Forge_Ref ref = lv2_atom_forge_object(&m_forge, &frame, 0, type);
        body(m_forge);
        lv2_atom_forge_pop(&m_forge, &frame);
        if (!ref || m_forge.offset > buffer.size()) return;
        const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
        m_write(m_controller, kMidiInPort, lv2_atom_total_size(atom), m_nEventTransfer, atom);
    }

    static void learnEdited(void* user, CMidiLearnMap::EditOp op, int p, float v) {
        auto* self = static_cast<CQuillonUi*>(user);
        self->sendObject(self->m_nLearn, [&](LV2_Atom_Forge& forge) {
            lv2_atom_forge_key(&forge, self->m_nAction);
            lv2_atom_forge_int(&forge, op);
            lv2_atom_forge_key(&forge, self->m_nParameter);
            lv2_atom_forge_int(&forge, p);
            lv2_atom_forge_key(&forge, self->m_nValue);
            lv2_atom_forge_float(&forge, v);
        });
    }

    const LV2_Atom* property(const LV2_Atom_Object* obj, LV2_URID key) const {
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(obj, key, &value, 0);
        return value;
    }
    bool intOf(const LV2_Atom* atom, int& out) const {
        if (!atom || atom->type != m_nAtomInt) return false;
        out = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
        return true;
    }
    // The elements of an atom:Vector of 32-bit type childType, or nullptr.
    const void* vectorOf(const LV2_Atom* atom, LV2_URID childType, std::uint32_t& count) const {
        if (!atom || atom->type != m_nAtomVector || atom->size < sizeof(LV2_Atom_Vector_Body))
            return nullptr;
        const auto* vector = reinterpret_cast<const LV2_Atom_Vector*>(atom);
        if (vector->body.child_type != childType || vector->body.child_size != 4) return nullptr;
        count = (atom->size - sizeof(LV2_Atom_Vector_Body)) / 4;
        return vector + 1;
    }

    void readNotification(const LV2_Atom* atom, std::uint32_t size) {
        if (size < sizeof(LV2_Atom) || lv2_atom_total_size(atom) > size) return;
        if (!lv2_atom_forge_is_object_type(&m_forge, atom->type)) return;
        const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(atom);
        if (obj->body.otype == m_nValues)
            readValues(obj);
        else if (obj->body.otype == m_nRecord)
            readRecord(obj);
        else if (obj->body.otype == m_nLearnSource)
            readLearnSource(obj);
    }

    // The plug-in's program and the values it holds apart from its ports: the panel takes the
    // program and, parameter by parameter, the plug-in's value where it sent one and the port's
    // value elsewhere (which the plug-in holds too). New values go to the ports.
    void readValues(const LV2_Atom_Object* obj) {
        int program = -1;
        std::uint32_t nIndices = 0, nValues = 0;
        const auto* indices = static_cast<const std::int32_t*>(
            vectorOf(property(obj, m_nParameters), m_nAtomInt, nIndices));
        const auto* values = static_cast<const float*>(
            vectorOf(property(obj, m_nParameterValues), m_nAtomFloat, nValues));
        if (!intOf(property(obj, m_nProgramNumber), program) || program < 0 ||
            program >= kNumPrograms || nIndices != nValues || (nIndices && (!indices || !values)))
            return;
        std::array<float, kNumParameters> target = m_fHost;
        std::array<bool, kNumParameters> fromPlugin{};
        for (std::uint32_t k = 0; k < nIndices; ++k) {
            const int i = indices[k];
            if (i < 0 || i >= kNumParameters || !std::isfinite(values[k])) continue;
            target[static_cast<std::size_t>(i)] = values[k];
            fromPlugin[static_cast<std::size_t>(i)] = true;
        }
        m_nProgram = program;
        m_nAwaitingProgram = 0;
        CProgramRecord& record = m_bank[current()];
        for (int i = 0; i < kNumParameters; ++i) {
            const auto k = static_cast<std::size_t>(i);
            if (!isDefinedParameter(i)) continue;
            m_fValues[k] = std::clamp(target[k], 0.0f, 1.0f);
            record.m_fSlots[slotOf(i)] = m_fValues[k];
            if (fromPlugin[k] && target[k] != m_fHost[k]) writePort(i, target[k]);
        }
        if (const LV2_Atom* name = property(obj, m_nProgramName);
            name && name->type == m_nAtomString) {
            const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(name));
            record.setName(std::string_view(text, ::strnlen(text, name->size)));
        }
        m_strName = std::string(record.name());
        m_editor->parameterChanged(kProgramChangedIndex, static_cast<float>(program));
    }

    // A program of the plug-in's bank (its state was restored, or the UI opened).
    void readRecord(const LV2_Atom_Object* obj) {
        int index = -1;
        const LV2_Atom* chunk = property(obj, m_nProgramChunk);
        if (!intOf(property(obj, m_nIndex), index) || index < 0 || index >= kNumPrograms ||
            !chunk || chunk->type != m_nAtomChunk || chunk->size != sizeof(CProgramRecord))
            return;
        const auto p = static_cast<std::size_t>(index);
        // The current program's values come with the values message; its record here would
        // bypass the panel's values.
        if (index != m_nProgram)
            std::memcpy(static_cast<void*>(&m_bank[p]), LV2_ATOM_BODY_CONST(chunk),
                        sizeof(CProgramRecord));
        m_sentBank[p] = m_bank[p];
    }

    // One source of the plug-in's MIDI-learn map; applied to the UI's map at the next idle
    // call, all that arrived together at once.
    void readLearnSource(const LV2_Atom_Object* obj) {
        int source = -1;
        const LV2_Atom* entries = property(obj, m_nEntries);
        if (!intOf(property(obj, m_nSource), source) || source < 0 ||
            source >= CMidiLearnMap::kNumSources || !entries || entries->type != m_nAtomChunk ||
            entries->size % 12 != 0 || entries->size > 12u * CMidiLearnMap::kEntriesPerSource)
            return;
        const auto* bytes = static_cast<const std::uint8_t*>(LV2_ATOM_BODY_CONST(entries));
        m_learnSources[source].assign(bytes, bytes + entries->size);
    }

    void applyLearnSources() {
        if (m_learnSources.empty()) return;
        std::vector<std::uint8_t> bytes = m_map.serialise();
        constexpr std::size_t kSourceBytes = 12 * CMidiLearnMap::kEntriesPerSource;
        for (const auto& [source, entries] : m_learnSources) {
            std::uint8_t* at = bytes.data() + kSourceBytes * static_cast<std::size_t>(source);
            std::memcpy(at, entries.data(), entries.size());
            // The rest of the source empty: (0, 0.0, 1.0).
            const float one = 1.0f;
            for (std::size_t k = entries.size(); k < kSourceBytes; k += 12) {
                std::memset(at + k, 0, 8);
                std::memcpy(at + k + 8, &one, 4);
            }
        }
        m_learnSources.clear();
        m_map.read(bytes);
    }

    LV2UI_Write_Function m_write;
    LV2UI_Controller m_controller;
    std::filesystem::path m_presetsFolder;
    std::filesystem::path m_lastFileFolder;
    std::string m_strSaveError;
    CMidiLearnMap m_map; // the plug-in's map as it sent it; the pop-up's edits go to the plug-in
    LV2_Atom_Forge m_forge{};
    LV2_URID m_nMidiEvent = 0, m_nEventTransfer = 0, m_nAtomInt = 0, m_nAtomFloat = 0,
             m_nAtomString = 0, m_nAtomChunk = 0, m_nAtomVector = 0;
    LV2_URID m_nPatchSet = 0, m_nPatchProperty = 0, m_nPatchValue = 0;
    LV2_URID m_nProgramName = 0, m_nProgramNumber = 0, m_nProgramChunk = 0, m_nLearn = 0,
             m_nAction = 0, m_nParameter = 0, m_nValue = 0, m_nUiOpened = 0, m_nRecord = 0,
             m_nIndex = 0, m_nValues = 0, m_nParameters = 0, m_nParameterValues = 0,
             m_nLearnSource = 0, m_nSource = 0, m_nEntries = 0;
    int m_nProgram = 0;
    int m_nAwaitingProgram = 0;     // idle calls left to wait for the plug-in's program change
    std::string m_strName;          // the current program's name as the plug-in has it
    float m_fSampleRate = 48000.0f; // until the host says
    std::array<float, kNumParameters> m_fValues{}; // what the panel shows
    std::array<float, kNumParameters> m_fHost{};   // the control ports' values, in 0..1
    CProgramBank m_bank;     // the panel's bank: the plug-in's, with the panel's changes
    CProgramBank m_sentBank; // the bank as the plug-in has it
    std::map<int, std::vector<std::uint8_t>> m_learnSources;
    std::unique_ptr<editor::CQuillonEditor> m_editor; // last: made from the members above
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (!pluginUri || std::strcmp(pluginUri, kPluginUri) != 0 || !bundle || !write) return nullptr;
    void* parent = nullptr;
    LV2_URID_Map* map = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2_Options_Option* options = nullptr;
    if (lv2_features_query(features, LV2_UI__parent, &parent, true, LV2_URID__map, &map, true,
                           LV2_UI__resize, &resize, false, LV2_OPTIONS__options, &options, false,
                           nullptr))
        return nullptr;
    try {
        auto ui = std::make_unique<CQuillonUi>(bundle, write, controller, map);
        editor::CQuillonEditor* editor = ui->editor();
        // The host's scale for the screen, when it gives one; else the editor asks the screen.
        const LV2_URID scaleKey = map->map(map->handle, LV2_UI__scaleFactor);
        const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
        const LV2_URID rateKey = map->map(map->handle, LV2_PARAMETERS__sampleRate);
        for (const LV2_Options_Option* o = options; o && o->key; ++o) {
            if (o->type != floatType || o->size != sizeof(float)) continue;
            if (o->key == scaleKey) editor->setScaleFactor(*static_cast<const float*>(o->value));
            if (o->key == rateKey) ui->setSampleRate(*static_cast<const float*>(o->value));
        }
        if (!editor || !editor->open(parent) || !editor->window()) return nullptr;
        *widget = reinterpret_cast<LV2UI_Widget>(editor->window()->window());
        if (resize) resize->ui_resize(resize->handle, editor->width(), editor->height());
        return ui.release();
    } catch (...) {
        return nullptr;
    }
}

void cleanup(LV2UI_Handle h) {
    auto* ui = static_cast<CQuillonUi*>(h);
    if (ui->editor()) ui->editor()->close();
    delete ui;
}

void portEvent(LV2UI_Handle h, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* data) {
    static_cast<CQuillonUi*>(h)->portEvent(port, size, format, data);
}

int idle(LV2UI_Handle h) {
    static_cast<CQuillonUi*>(h)->idle();
    return 0;
}

// The panel has one size at its scale: a host's request for another is refused.
int resizeRequest(LV2UI_Feature_Handle handle, int width, int height) {
    const editor::CQuillonEditor* editor =
        handle ? static_cast<CQuillonUi*>(handle)->editor() : nullptr;
    return editor && width == editor->width() && height == editor->height() ? 0 : 1;
}

const void* extensionData(const char* uri) {
    static const LV2UI_Idle_Interface idleInterface = {idle};
    static const LV2UI_Resize resizeInterface = {nullptr, resizeRequest};
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
    if (uri && std::strcmp(uri, LV2_UI__resize) == 0) return &resizeInterface;
    return nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace
} // namespace quillon::lv2

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor*
lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &quillon::lv2::kDescriptor : nullptr;
}
