// The instrument as an LV2 plug-in: a translation of LV2's calls into the format-free instrument
// (synth/instrument), as the VST 2 plug-in is of VST 2's. Control ports become setParameter
// calls (the ports are in the instrument's units, parameter_units.h, and the engine works in
// 0..1), atom MIDI events are queued for the block, time:Position gives the tempo, and the state
// extension carries the instrument's chunk bytes.
//
// The editor runs in the UI, which holds no instrument of its own and talks to this one by ports
// and messages (the URIs in lv2_names.h): its keyboard notes and program choices arrive as MIDI,
// its name edits, MIDI-learn operations and bank records as objects on the same input.
// Everything that changes here without the host's ports (a MIDI program change, a MIDI-learned
// controller, a restored state) goes back on the notify port, so the UI follows and writes the
// new values to the control ports.
#include "lv2_names.h"
#include "quillon_instrument/instrument.h"
#include "quillon_instrument/parameter_units.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace quillon::lv2 {
namespace {

struct CUrids {
    LV2_URID m_atomBlank, m_atomObject, m_atomChunk, m_atomInt, m_atomLong, m_atomFloat,
        m_atomDouble, m_atomString, m_atomUrid;
    LV2_URID m_patchSet, m_patchProperty, m_patchValue;
    LV2_URID m_programName, m_learn, m_action, m_parameter, m_value, m_uiOpened, m_record, m_index,
        m_values, m_parameters, m_parameterValues, m_learnSource, m_source, m_entries;
    LV2_URID m_midiEvent;
    LV2_URID m_timePosition, m_timeBpm;
    LV2_URID m_bankChunk, m_programChunk, m_programNumber, m_midiLearn;

    explicit CUrids(const LV2_URID_Map* map) {
        const auto m = [map](const char* uri) { return map->map(map->handle, uri); };
        m_atomBlank = m(LV2_ATOM__Blank);
        m_atomObject = m(LV2_ATOM__Object);
        m_atomChunk = m(LV2_ATOM__Chunk);
        m_atomInt = m(LV2_ATOM__Int);
        m_atomLong = m(LV2_ATOM__Long);
        m_atomFloat = m(LV2_ATOM__Float);
        m_atomDouble = m(LV2_ATOM__Double);
        m_atomString = m(LV2_ATOM__String);
        m_atomUrid = m(LV2_ATOM__URID);
        m_patchSet = m(LV2_PATCH__Set);
        m_patchProperty = m(LV2_PATCH__property);
        m_patchValue = m(LV2_PATCH__value);
        m_programName = m(kProgramNameUri);
        m_learn = m(kLearnUri);
        m_action = m(kActionUri);
        m_parameter = m(kParameterUri);
        m_value = m(kValueUri);
        m_uiOpened = m(kUiOpenedUri);
        m_record = m(kRecordUri);
        m_index = m(kIndexUri);
        m_values = m(kValuesUri);
        m_parameters = m(kParametersUri);
        m_parameterValues = m(kParameterValuesUri);
        m_learnSource = m(kLearnSourceUri);
        m_source = m(kSourceUri);
        m_entries = m(kEntriesUri);
        m_midiEvent = m(LV2_MIDI__MidiEvent);
        m_timePosition = m(LV2_TIME__Position);
        m_timeBpm = m(LV2_TIME__beatsPerMinute);
        m_bankChunk = m(kBankChunkUri);
        m_programChunk = m(kProgramChunkUri);
        m_programNumber = m(kProgramNumberUri);
        m_midiLearn = m(kMidiLearnUri);
    }
};

class CQuillonLv2 final : private IInstrumentHost {
public:
    CQuillonLv2(double rate, const char* bundle, LV2_URID_Map* map)
        : m_urids(map), m_instrument(this, bundle) {
        lv2_atom_forge_init(&m_forge, map);
        m_instrument.setSampleRate(static_cast<float>(rate));
        // The map lives in the session's state; nothing is written into the bundle.
        m_instrument.midiLearn().setFile({});
        m_instrument.midiLearn().read({});
        // A port is applied when its value differs from the last one seen; at first, from the
        // value the plug-in starts with (factory program 0, the ports' default).
        for (int i = 0; i < kNumParameters; ++i)
            m_fLastPort[static_cast<std::size_t>(i)] = portValue(i);
    }

    void connect(std::uint32_t port, void* data) noexcept {
        if (port < kMidiInPort)
            m_pParams[port] = static_cast<const float*>(data);
        else if (port == kMidiInPort)
            m_pEvents = static_cast<const LV2_Atom_Sequence*>(data);
        else if (port == kLeftOutPort || port == kRightOutPort)
            m_pOut[port - kLeftOutPort] = static_cast<float*>(data);
        else if (port == kNotifyPort)
            m_pNotify = static_cast<LV2_Atom_Sequence*>(data);
    }

    void run(std::uint32_t frames) noexcept {
        if (m_bRestoredNotify.exchange(false)) sendEverything();
        applyPorts();
        m_learnSources.reset();
        const int program = m_instrument.engine().getProgram();
        readEvents();
        const bool learning = m_instrument.midiLearn().pendingCount() > 0;
        if (frames > 0 && m_pOut[0] && m_pOut[1]) {
            m_instrument.setHostTempo(m_fTempo);
            m_instrument.render(m_pOut[0], m_pOut[1], static_cast<int>(frames), false);
        }
        // A MIDI program change, or a controller that completed a MIDI learn.
        if (m_instrument.engine().getProgram() != program) m_bSendValues = true;
        if (learning && m_instrument.midiLearn().pendingCount() == 0)
            m_dirtySources |= m_learnSources;
        writeNotifications();
    }

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle) {
        constexpr std::uint32_t kFlags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        void* bank = nullptr;
        const std::int32_t size = m_instrument.getChunk(&bank, false);
        if (size <= 0) return LV2_STATE_ERR_UNKNOWN;
        store(handle, m_urids.m_bankChunk, bank, static_cast<std::size_t>(size),
              m_urids.m_atomChunk, kFlags);
        const std::int32_t program = m_instrument.engine().getProgram();
        store(handle, m_urids.m_programNumber, &program, sizeof program, m_urids.m_atomInt, kFlags);
        const std::vector<std::uint8_t> map = m_instrument.midiLearn().serialise();
        std::vector<std::uint8_t> packed(compressBound(map.size()));
        uLongf packedSize = packed.size();
        if (compress(packed.data(), &packedSize, map.data(), map.size()) != Z_OK)
            return LV2_STATE_ERR_UNKNOWN;
        store(handle, m_urids.m_midiLearn, packed.data(), packedSize, m_urids.m_atomChunk, kFlags);
        return LV2_STATE_SUCCESS;
    }

    // A session's state holds the bank, the program number and the map; a factory preset holds
    // one program chunk, which replaces the current program as the VST 2 plug-in's does.
    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) {
        std::size_t size = 0;
        std::uint32_t type = 0, flags = 0;
        if (const void* bank = retrieve(handle, m_urids.m_bankChunk, &size, &type, &flags);
            bank && type == m_urids.m_atomChunk) {
            if (!m_instrument.setChunk(bank, size, false)) return LV2_STATE_ERR_UNKNOWN;
            const void* program = retrieve(handle, m_urids.m_programNumber, &size, &type, &flags);
            if (program && type == m_urids.m_atomInt && size == sizeof(std::int32_t)) {
                std::int32_t number = 0;
                std::memcpy(&number, program, sizeof number);
                m_instrument.setProgram(number);
            }
        } else if (const void* chunk =
                       retrieve(handle, m_urids.m_programChunk, &size, &type, &flags);
                   chunk && type == m_urids.m_atomChunk) {
            if (!m_instrument.setChunk(chunk, size, true)) return LV2_STATE_ERR_UNKNOWN;
        }
        if (const void* map = retrieve(handle, m_urids.m_midiLearn, &size, &type, &flags);
            map && type == m_urids.m_atomChunk) {
            std::vector<std::uint8_t> bytes(CMidiLearnMap::kFileSize);
            uLongf length = bytes.size();
            if (uncompress(bytes.data(), &length, static_cast<const Bytef*>(map), size) != Z_OK ||
                length != bytes.size())
                return LV2_STATE_ERR_UNKNOWN;
            m_instrument.midiLearn().read(bytes);
        }
        // The host also sets the ports to the values it saved beside this state. The state is
        // the whole truth: a port can only lag behind it (after a MIDI program change or a
        // MIDI-learned controller, which the plug-in cannot write into its input ports) or
        // match it to the precision the host printed it with. So the ports the next block finds
        // are taken as they are, without applying them over the restored program.
        m_bRestored = true;
        m_bRestoredNotify = true;
        return LV2_STATE_SUCCESS;
    }

private:
    // The port value that stands for the engine's value of parameter i.
    float portValue(int i) const noexcept {
        return static_cast<float>(toNatural(i, m_instrument.engine().getParameter(i)));
    }

    // A parameter set by a MIDI-learned controller: the UI is to write it to its port.
    void automate(int, float) override { m_bSendValues = true; }

    // Ports that moved since the last block, applied in index order. Several at once (a host
    // setting the port values of a preset) resolve their dependencies as in a program change:
    // every parameter that derives a value from others comes after them in index order or
    // recomputes it itself (the delay sync re-applies the free times, the main tune the detune,
    // the volume the drive, the oscillator-1 level the multi settings). Ports that did not move
    // are not applied again, so no value is quantised twice.
    void applyPorts() noexcept {
        CQuillonEngine& engine = m_instrument.engine();
        for (int i = 0; i < kNumParameters; ++i) {
            const float* port = m_pParams[static_cast<std::size_t>(i)];
            if (!port || !isDefinedParameter(i)) continue;
            const float v = *port;
            float& seen = m_fLastPort[static_cast<std::size_t>(i)];
            if (v == seen || !std::isfinite(v)) continue;
            seen = v;
            // A port that comes to the value the plug-in already has (the UI writing back the
            // values of a program the plug-in changed to) is not applied again: applying
            // repeats side effects, such as restarting a glide.
            if (!m_bRestored && v != portValue(i)) engine.setParameter(i, fromNatural(i, v));
        }
        m_bRestored = false;
    }

    void readEvents() noexcept {
        if (!m_pEvents) return;
        LV2_ATOM_SEQUENCE_FOREACH(m_pEvents, ev) {
            if (ev->body.type == m_urids.m_midiEvent) {
                const auto* msg = reinterpret_cast<const std::uint8_t*>(ev + 1);
                const std::uint32_t size = ev->body.size;
                // Channel messages only; system messages mean nothing to the engine.
                if (size < 2 || msg[0] < 0x80 || msg[0] >= 0xF0) continue;
                m_instrument.engine().queueMidiEvent(msg[0], msg[1], size > 2 ? msg[2] : 0,
                                                     static_cast<int>(ev->time.frames));
                // The MIDI-learn sources of the block, in case one of them completes a learn.
                const std::uint8_t kind = msg[0] & 0xF0;
                if (kind == 0xB0)
                    m_learnSources.set(msg[1] & 0x7F);
                else if (kind == 0xD0)
                    m_learnSources.set(CMidiLearnMap::kAftertouchSource);
                else if (kind == 0xE0)
                    m_learnSources.set(CMidiLearnMap::kPitchbendSource);
            } else if (ev->body.type == m_urids.m_atomObject ||
                       ev->body.type == m_urids.m_atomBlank) {
                const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
                if (obj->body.otype == m_urids.m_timePosition)
                    readPosition(obj);
                else
                    readMessage(obj);
            }
        }
    }

    const LV2_Atom* property(const LV2_Atom_Object* obj, LV2_URID key) const noexcept {
        const LV2_Atom* value = nullptr;
        lv2_atom_object_get(obj, key, &value, 0);
        return value;
    }
    bool intOf(const LV2_Atom* atom, int& out) const noexcept {
        if (!atom || atom->type != m_urids.m_atomInt) return false;
        out = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
        return true;
    }

    // A message of the UI.
    void readMessage(const LV2_Atom_Object* obj) noexcept {
        const LV2_URID type = obj->body.otype;
        if (type == m_urids.m_patchSet) {
            const LV2_Atom* key = property(obj, m_urids.m_patchProperty);
            const LV2_Atom* value = property(obj, m_urids.m_patchValue);
            if (!key || key->type != m_urids.m_atomUrid || !value ||
                reinterpret_cast<const LV2_Atom_URID*>(key)->body != m_urids.m_programName ||
                value->type != m_urids.m_atomString)
                return;
            // An atom:String holds its NUL; the name is what comes before it.
            const char* text = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
            m_instrument.engine().setProgramName(
                std::string_view(text, ::strnlen(text, value->size)));
            m_bSendValues = true;
        } else if (type == m_urids.m_learn) {
            int action = 0, parameter = 0;
            if (!intOf(property(obj, m_urids.m_action), action) ||
                !intOf(property(obj, m_urids.m_parameter), parameter))
                return;
            float value = 0.0f;
            if (const LV2_Atom* v = property(obj, m_urids.m_value);
                v && v->type == m_urids.m_atomFloat)
                value = reinterpret_cast<const LV2_Atom_Float*>(v)->body;
            if (!std::isfinite(value)) return;
            CMidiLearnMap& map = m_instrument.midiLearn();
            switch (action) {
            case CMidiLearnMap::kLearn:
                map.learn(parameter);
                break;
            case CMidiLearnMap::kForget:
                map.forget(parameter);
                break;
            case CMidiLearnMap::kSetMin:
                map.setMin(parameter, value);
                break;
            case CMidiLearnMap::kSetMax:
                map.setMax(parameter, value);
                break;
            case CMidiLearnMap::kReverse:
                map.reverse(parameter);
                break;
            default:
                break;
            }
        } else if (type == m_urids.m_record) {
            int index = -1;
            const LV2_Atom* chunk = property(obj, m_urids.m_programChunk);
            if (!intOf(property(obj, m_urids.m_index), index) || index < 0 ||
                index >= kNumPrograms || !chunk || chunk->type != m_urids.m_atomChunk ||
                chunk->size != sizeof(CProgramRecord))
                return;
            CQuillonEngine& engine = m_instrument.engine();
            std::memcpy(static_cast<void*>(&engine.bank()[static_cast<std::size_t>(index)]),
                        LV2_ATOM_BODY_CONST(chunk), sizeof(CProgramRecord));
            // The program that plays takes its new values at once.
            if (index == engine.getProgram()) {
                engine.setProgram(index);
                m_bSendValues = true;
            }
        } else if (type == m_urids.m_uiOpened) {
            sendEverything();
        }
    }

    void sendEverything() noexcept {
        m_dirtyPrograms.set();
        m_dirtySources.set();
        m_bSendValues = true;
    }

    // The notify port's sequence for this block: the current values when they changed without
    // the ports, then program records and map sources waiting to go, as far as the budget goes.
    void writeNotifications() noexcept {
        if (!m_pNotify) return;
        const std::uint32_t capacity = m_pNotify->atom.size;
        lv2_atom_forge_set_buffer(&m_forge, reinterpret_cast<std::uint8_t*>(m_pNotify), capacity);
        LV2_Atom_Forge_Frame sequence;
        if (!lv2_atom_forge_sequence_head(&m_forge, &sequence, 0)) return;
        const std::uint32_t limit = std::min(capacity, kNotifyBudget);
        const auto room = [&](std::uint32_t bytes) { return m_forge.offset + bytes <= limit; };
        if (m_bSendValues && room(kValuesMessageBound)) {
            writeValues();
            m_bSendValues = false;
        }
        for (int p = 0; p < kNumPrograms && room(kRecordMessageBound); ++p) {
            if (!m_dirtyPrograms.test(static_cast<std::size_t>(p))) continue;
            writeRecord(p);
            m_dirtyPrograms.reset(static_cast<std::size_t>(p));
        }
        for (int source = 0; source < CMidiLearnMap::kNumSources; ++source) {
            if (!m_dirtySources.test(static_cast<std::size_t>(source))) continue;
            if (!room(kSourceMessageHead + 12u * sourceLength(source))) break;
            writeSource(source);
            m_dirtySources.reset(static_cast<std::size_t>(source));
        }
        lv2_atom_forge_pop(&m_forge, &sequence);
    }

    void writeValues() noexcept {
        CQuillonEngine& engine = m_instrument.engine();
        std::array<std::int32_t, kNumParameters> indices{};
        std::array<float, kNumParameters> values{};
        std::uint32_t n = 0;
        for (int i = 0; i < kNumParameters; ++i) {
            if (!isDefinedParameter(i) || portValue(i) == m_fLastPort[static_cast<std::size_t>(i)])
                continue;
            indices[n] = i;
            values[n] = engine.getParameter(i);
            ++n;
        }
        const CProgramRecord& record = engine.currentProgram();
        const std::string_view name = record.name();
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time(&m_forge, 0);
        lv2_atom_forge_object(&m_forge, &frame, 0, m_urids.m_values);
        lv2_atom_forge_key(&m_forge, m_urids.m_programNumber);
        lv2_atom_forge_int(&m_forge, engine.getProgram());
        lv2_atom_forge_key(&m_forge, m_urids.m_programName);
        lv2_atom_forge_string(&m_forge, name.data(), static_cast<std::uint32_t>(name.size()));
        lv2_atom_forge_key(&m_forge, m_urids.m_parameters);
        lv2_atom_forge_vector(&m_forge, sizeof(std::int32_t), m_urids.m_atomInt, n, indices.data());
        lv2_atom_forge_key(&m_forge, m_urids.m_parameterValues);
        lv2_atom_forge_vector(&m_forge, sizeof(float), m_urids.m_atomFloat, n, values.data());
        lv2_atom_forge_pop(&m_forge, &frame);
    }

    void writeRecord(int program) noexcept {
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time(&m_forge, 0);
        lv2_atom_forge_object(&m_forge, &frame, 0, m_urids.m_record);
        lv2_atom_forge_key(&m_forge, m_urids.m_index);
        lv2_atom_forge_int(&m_forge, program);
        lv2_atom_forge_key(&m_forge, m_urids.m_programChunk);
        lv2_atom_forge_atom(&m_forge, sizeof(CProgramRecord), m_urids.m_atomChunk);
        lv2_atom_forge_write(&m_forge,
                             &m_instrument.engine().bank()[static_cast<std::size_t>(program)],
                             sizeof(CProgramRecord));
        lv2_atom_forge_pop(&m_forge, &frame);
    }

    // Entries of a map source, up to the first empty one.
    std::uint32_t sourceLength(int source) noexcept {
        std::uint32_t n = 0;
        while (n < CMidiLearnMap::kEntriesPerSource &&
               m_instrument.midiLearn().entry(source, static_cast<int>(n)).m_nId != 0)
            ++n;
        return n;
    }

    void writeSource(int source) noexcept {
        const CMidiLearnMap& map = m_instrument.midiLearn();
        std::array<std::uint8_t, 12 * CMidiLearnMap::kEntriesPerSource> bytes;
        std::uint32_t size = 0;
        const auto n = static_cast<int>(sourceLength(source));
        for (int i = 0; i < n; ++i) {
            const CMidiLearnEntry& e = map.entry(source, i);
            // Map-file form: little-endian words, as the machine holds them.
            std::memcpy(bytes.data() + size, &e.m_nId, 4);
            std::memcpy(bytes.data() + size + 4, &e.m_fMin, 4);
            std::memcpy(bytes.data() + size + 8, &e.m_fMax, 4);
            size += 12;
        }
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time(&m_forge, 0);
        lv2_atom_forge_object(&m_forge, &frame, 0, m_urids.m_learnSource);
        lv2_atom_forge_key(&m_forge, m_urids.m_source);
        lv2_atom_forge_int(&m_forge, source);
        lv2_atom_forge_key(&m_forge, m_urids.m_entries);
        lv2_atom_forge_atom(&m_forge, size, m_urids.m_atomChunk);
        lv2_atom_forge_write(&m_forge, bytes.data(), size);
        lv2_atom_forge_pop(&m_forge, &frame);
    }

    double number(const LV2_Atom* atom, bool& ok) const noexcept {
        ok = true;
        if (atom->type == m_urids.m_atomFloat)
            return reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
        if (atom->type == m_urids.m_atomDouble)
            return reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
        if (atom->type == m_urids.m_atomInt)
            return reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
        if (atom->type == m_urids.m_atomLong)
            return static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
        ok = false;
        return 0.0;
    }

    // The tempo the host reports, which stays valid until the next report (the synced delay
    // needs nothing else of the position).
    void readPosition(const LV2_Atom_Object* obj) noexcept {
        const LV2_Atom* bpm = nullptr;
        lv2_atom_object_get(obj, m_urids.m_timeBpm, &bpm, 0);
        bool ok = false;
        if (!bpm) return;
        const double v = number(bpm, ok);
        if (ok && std::isfinite(v) && v > 0.0) m_fTempo = v;
    }

    // Upper bounds of the messages' sizes, headers and padding included.
    static constexpr std::uint32_t kValuesMessageBound = 8 * kNumParameters + 256;
    static constexpr std::uint32_t kRecordMessageBound = sizeof(CProgramRecord) + 128;
    static constexpr std::uint32_t kSourceMessageHead = 128;

    CUrids m_urids;
    LV2_Atom_Forge m_forge{};
    CQuillonInstrument m_instrument;
    double m_fTempo = 0.0; // beats per minute, 0 until the host reports one
    std::array<const float*, kNumParameters> m_pParams{};
    std::array<float, kNumParameters> m_fLastPort{};
    bool m_bRestored = false; // until the first block after a state restore
    const LV2_Atom_Sequence* m_pEvents = nullptr;
    std::array<float*, 2> m_pOut{};
    LV2_Atom_Sequence* m_pNotify = nullptr;
    // What waits to go to the UI.
    bool m_bSendValues = true;
    std::bitset<kNumPrograms> m_dirtyPrograms;
    std::bitset<CMidiLearnMap::kNumSources> m_dirtySources;
    std::bitset<CMidiLearnMap::kNumSources> m_learnSources; // sources in this block's MIDI
    std::atomic<bool> m_bRestoredNotify{false};             // set by a restore, taken by run
};

CQuillonLv2* self(LV2_Handle h) {
    return static_cast<CQuillonLv2*>(h);
}

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char* bundle,
                       const LV2_Feature* const* features) {
    LV2_URID_Map* map = nullptr;
    if (lv2_features_query(features, LV2_URID__map, &map, true, nullptr)) return nullptr;
    if (!map || !bundle || !(rate > 0.0) || !std::isfinite(rate)) return nullptr;
    try {
        return new CQuillonLv2(rate, bundle, map);
    } catch (...) {
        return nullptr; // nothing may unwind into the host
    }
}

void connectPort(LV2_Handle h, std::uint32_t port, void* data) {
    self(h)->connect(port, data);
}

void run(LV2_Handle h, std::uint32_t frames) {
    self(h)->run(frames);
}

void cleanup(LV2_Handle h) {
    delete self(h);
}

LV2_State_Status save(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle,
                      std::uint32_t, const LV2_Feature* const*) {
    try {
        return self(h)->save(store, handle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

LV2_State_Status restore(LV2_Handle h, LV2_State_Retrieve_Function retrieve,
                         LV2_State_Handle handle, std::uint32_t, const LV2_Feature* const*) {
    try {
        return self(h)->restore(retrieve, handle);
    } catch (...) {
        return LV2_STATE_ERR_UNKNOWN;
    }
}

const void* extensionData(const char* uri) {
    static const LV2_State_Interface state = {save, restore};
    if (uri && std::strcmp(uri, LV2_STATE__interface) == 0) return &state;
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, nullptr,
                                    run,        nullptr,     cleanup,     extensionData};

} // namespace
} // namespace quillon::lv2

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor*
lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &quillon::lv2::kDescriptor : nullptr;
}
