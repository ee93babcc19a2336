// Loads the LV2 bundle from the build tree with lilv, as a host does, and holds it against the
// VST 2 plug-in ("Quillon II.so" driven through its own ABI): same ports and presets, the same
// sound sample for sample, tempo from time:Position, and state that survives a round trip.
#include "lv2_names.h"
#include "quillon/parameters.h"
#include "quillon_instrument/parameter_units.h"
#include "test_host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quillon::lv2::test {
namespace {

namespace fs = std::filesystem;
using quillon::test::CTestHost;

// --- A host's side: URID map, world, instances ---

class CUridMap {
public:
    // Each LV2 struct holds this object's address as its handle and the feature array points at
    // members, so the object must stay where it was built; it lives inside the single world from
    // world() and is never copied.
    CUridMap() {
        m_map = {this, &CUridMap::map};
        m_unmap = {this, &CUridMap::unmap};
        m_mapFeature = {LV2_URID__map, &m_map};
        m_unmapFeature = {LV2_URID__unmap, &m_unmap};
        // The trailing nullptr ends the array, as lv2_features_query and lilv expect a
        // null-terminated feature list.
        m_features = {&m_mapFeature, &m_unmapFeature, nullptr};
    }
    // Lets test code write u("uri") to map a URI through the same table the plug-in sees.
    LV2_URID operator()(const char* uri) { return map(this, uri); }
    LV2_URID_Map* lv2Map() { return &m_map; }
    LV2_URID_Unmap* lv2Unmap() { return &m_unmap; }
    const LV2_Feature* const* features() const { return m_features.data(); }

private:
    // Ids are handed out in order of first sight, starting at 1 because 0 is the invalid URID in
    // LV2. For example, the first URI mapped gets 1 and the second gets 2, and mapping the first
    // again returns 1 from m_ids.
    static LV2_URID map(LV2_URID_Map_Handle h, const char* uri) {
        auto* self = static_cast<CUridMap*>(h);
        // try_emplace builds the std::string key from the C string and inserts only when the URI
        // is new; added tells whether the next id was used.
        auto [it, added] = self->m_ids.try_emplace(uri, LV2_URID(self->m_uris.size() + 1));
        // m_uris[id - 1] holds the URI for id, so unmap can answer by index.
        if (added) self->m_uris.push_back(it->first);
        return it->second;
    }
    static const char* unmap(LV2_URID_Unmap_Handle h, LV2_URID id) {
        auto* self = static_cast<CUridMap*>(h);
        // Ids outside 1..size were never handed out and unmap to nullptr.
        return id >= 1 && id <= self->m_uris.size() ? self->m_uris[id - 1].c_str() : nullptr;
    }
    // URI to id, the table used by map.
    std::map<std::string, LV2_URID> m_ids;
    // Id - 1 to URI, the table used by unmap.
    std::vector<std::string> m_uris;
    LV2_URID_Map m_map;
    LV2_URID_Unmap m_unmap;
    LV2_Feature m_mapFeature, m_unmapFeature;
    std::array<const LV2_Feature*, 3> m_features;
};

// One lilv world with the bundle loaded, shared by all instances through world().
struct CWorld {
    CWorld() {
        // The bundle from the build tree, and the specifications for the plug-in classes.
        ::setenv("LV2_PATH", QUILLON_LV2_PATH ":/usr/lib/lv2", 1);
        m_world = lilv_world_new();
        lilv_world_load_all(m_world);
        LilvNode* uri = lilv_new_uri(m_world, kPluginUri);
        // m_plugin stays nullptr if no bundle declares kPluginUri; the first test asserts on that,
        // and CInstance then fails to instantiate.
        m_plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m_world), uri);
        lilv_node_free(uri);
    }
    // Frees the world and with it the plug-in and nodes that lilv owns; m_plugin points into it.
    ~CWorld() { lilv_world_free(m_world); }
    LilvWorld* m_world = nullptr;
    const LilvPlugin* m_plugin = nullptr;
    CUridMap m_urids;
};

// A function-local static, built on first use and kept until the process ends, so the bundle is
// scanned once for all tests.
CWorld& world() {
    static CWorld w;
    return w;
}

// Factory preset URIs number programs from 1 in three digits: program 0 gives prefix + "001",
// program 41 gives prefix + "042", program 127 gives prefix + "128".
std::string presetUri(int program) {
    char text[16];
    std::snprintf(text, sizeof text, "%03d", program + 1);
    return kPresetUriPrefix + std::string(text);
}

// What a state interface stores: property → (type, bytes).
using CStateMap = std::map<LV2_URID, std::pair<LV2_URID, std::vector<std::uint8_t>>>;

// Unpacks a zlib stream expected to hold size bytes. The buffer has one byte more, so a stream
// longer than expected shows up as a length of size + 1 (or a failed call) instead of fitting
// exactly; callers compare the returned size.
std::vector<std::uint8_t> inflate(const std::vector<std::uint8_t>& packed, std::size_t size) {
    std::vector<std::uint8_t> bytes(size + 1);
    uLongf length = bytes.size();
    // A failure is recorded but not fatal; the vector is still cut to whatever length uncompress
    // reported.
    EXPECT_EQ(uncompress(bytes.data(), &length, packed.data(), packed.size()), Z_OK);
    bytes.resize(length);
    return bytes;
}

// Packs bytes with zlib into a buffer of compressBound size, the most compress can need, then
// trims it to the packed length.
std::vector<std::uint8_t> deflate(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> packed(compressBound(bytes.size()));
    uLongf length = packed.size();
    EXPECT_EQ(compress(packed.data(), &length, bytes.data(), bytes.size()), Z_OK);
    packed.resize(length);
    return packed;
}

// A running plug-in instance as a host drives it: control ports backed by m_params, an atom input
// sequence built in m_events by run, and a notify sequence read back from m_notify.
class CInstance {
public:
    // The rate is passed to instantiate; 44100 unless a test needs the VST 2 build's 48000.
    explicit CInstance(double rate = 44100.0) : m_world(world()) {
        m_instance = lilv_plugin_instantiate(m_world.m_plugin, rate, m_world.m_urids.features());
        // On failure the object stays unusable: ok() is false and the destructor does nothing.
        if (!m_instance) return;
        m_params.fill(0.0f);
        // The host sets every control port to its default before the first run.
        const LilvPlugin* plugin = m_world.m_plugin;
        std::vector<float> defaults(lilv_plugin_get_num_ports(plugin));
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        // Only the control ports below kMidiInPort get defaults and buffers; the MIDI input and
        // notify ports are atom ports connected next.
        for (std::uint32_t i = 0; i < kMidiInPort; ++i) {
            m_params[i] = defaults[i];
            lilv_instance_connect_port(m_instance, i, &m_params[i]);
        }
        lilv_instance_connect_port(m_instance, kMidiInPort, m_events.data());
        lilv_instance_connect_port(m_instance, kNotifyPort, m_notify.data());
        // Activation comes after all ports are connected, so the first run finds every buffer in
        // place.
        lilv_instance_activate(m_instance);
    }
    // Deactivate before free, the order LV2 requires.
    ~CInstance() {
        if (!m_instance) return;
        lilv_instance_deactivate(m_instance);
        lilv_instance_free(m_instance);
    }
    // Copying is refused: the plug-in holds pointers into m_params, m_events and m_notify of this
    // object.
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;

    bool ok() const { return m_instance != nullptr; }
    // A reference into the port buffer, so tests can write a natural value straight into the port
    // the plug-in reads on its next run.
    float& param(int index) { return m_params[static_cast<std::size_t>(index)]; }
    // A port set to the natural value of a 0..1 value, as the editor writes it.
    void setValue(int index, float value) {
        // For a menu or step parameter the natural value is the whole number the port shows, for
        // the others the value in the port's units.
        param(index) = static_cast<float>(toNatural(index, value));
    }

    // Restores a factory preset as a host does: the state, then the port values.
    bool loadPreset(int program) {
        LilvNode* uri = lilv_new_uri(m_world.m_world, presetUri(program).c_str());
        // The preset's data may live in its own file; loading the resource reads it into the world
        // before the state is built from it.
        lilv_world_load_resource(m_world.m_world, uri);
        LilvState* state =
            lilv_state_new_from_world(m_world.m_world, m_world.m_urids.lv2Map(), uri);
        lilv_node_free(uri);
        if (!state) return false;
        // Cleared first, so afterwards it lists only the ports this preset set.
        m_presetValues.clear();
        // lilv calls the plug-in's restore with the preset's properties and hands each port value
        // to setValue, which writes m_params; the plug-in sees those values on its next run.
        lilv_state_restore(state, m_instance, &CInstance::setValue, this, 0,
                           m_world.m_urids.features());
        // An unlabelled preset leaves an empty label rather than a null pointer.
        m_presetLabel = lilv_state_get_label(state) ? lilv_state_get_label(state) : "";
        lilv_state_free(state);
        return true;
    }

    // Saves through lilv as a host saves a session, and restores such a text.
    std::string saveToString() {
        // Collects the plug-in's state properties and, through getValue, the current value of
        // every control port, as a host does when it saves a session.
        LilvState* state = lilv_state_new_from_instance(
            m_world.m_plugin, m_instance, m_world.m_urids.lv2Map(), nullptr, nullptr, nullptr,
            nullptr, &CInstance::getValue, this, 0, m_world.m_urids.features());
        if (!state) return {};
        // The subject URI is only the name the text uses for this state; restoreFromString reads
        // it back from the same text.
        char* text =
            lilv_state_to_string(m_world.m_world, m_world.m_urids.lv2Map(),
                                 m_world.m_urids.lv2Unmap(), state, "urn:test:state", nullptr);
        std::string result = text ? text : "";
        // The text is copied into result first, since lilv_free releases lilv's buffer.
        lilv_free(text);
        lilv_state_free(state);
        return result;
    }
    // The preset subject of a preset bundle's file, as a host loads a user preset.
    bool restoreFromFile(const fs::path& file, const char* subject) {
        LilvNode* uri = lilv_new_uri(m_world.m_world, subject);
        // Reads the named subject from a Turtle file on disk, the way a user preset bundle is
        // loaded.
        LilvState* state =
            lilv_state_new_from_file(m_world.m_world, m_world.m_urids.lv2Map(), uri, file.c_str());
        lilv_node_free(uri);
        if (!state) return false;
        // Same sequence as loadPreset: clear, restore state and ports, keep the label.
        m_presetValues.clear();
        lilv_state_restore(state, m_instance, &CInstance::setValue, this, 0,
                           m_world.m_urids.features());
        m_presetLabel = lilv_state_get_label(state) ? lilv_state_get_label(state) : "";
        lilv_state_free(state);
        return true;
    }
    // Unlike the file loaders it leaves m_presetValues and m_presetLabel as they were; callers
    // rely on the label of an earlier loadPreset.
    bool restoreFromString(const std::string& text) {
        LilvState* state =
            lilv_state_new_from_string(m_world.m_world, m_world.m_urids.lv2Map(), text.c_str());
        if (!state) return false;
        lilv_state_restore(state, m_instance, &CInstance::setValue, this, 0,
                           m_world.m_urids.features());
        lilv_state_free(state);
        return true;
    }

    // The plug-in's state interface called directly.
    const LV2_State_Interface* stateInterface() {
        // Returns nullptr if the plug-in has no state extension; save() reports that as a failure.
        return static_cast<const LV2_State_Interface*>(
            lilv_instance_get_extension_data(m_instance, LV2_STATE__interface));
    }
    // Calls the plug-in's save directly and keeps each stored property's type and bytes, keyed by
    // its URID; a second store to the same key overwrites the first.
    CStateMap save() {
        CStateMap state;
        const LV2_State_Interface* iface = stateInterface();
        EXPECT_NE(iface, nullptr);
        if (!iface) return state;
        const auto store = [](LV2_State_Handle h, std::uint32_t key, const void* value,
                              std::size_t size, std::uint32_t type,
                              std::uint32_t) -> LV2_State_Status {
            // The bytes are copied at once, since the plug-in's value pointer is only valid during
            // the call.
            const auto* p = static_cast<const std::uint8_t*>(value);
            (*static_cast<CStateMap*>(h))[key] = {type, {p, p + size}};
            return LV2_STATE_SUCCESS;
        };
        EXPECT_EQ(iface->save(lilv_instance_get_handle(m_instance), store, &state, 0,
                              m_world.m_urids.features()),
                  LV2_STATE_SUCCESS);
        return state;
    }
    // Offers the map's entries back to the plug-in's restore, each flagged as plain data that can
    // be moved between machines; a key that was never stored reads as absent.
    LV2_State_Status restore(CStateMap& state) {
        const auto retrieve = [](LV2_State_Handle h, std::uint32_t key, std::size_t* size,
                                 std::uint32_t* type, std::uint32_t* flags) -> const void* {
            auto& map = *static_cast<CStateMap*>(h);
            const auto it = map.find(key);
            if (it == map.end()) return nullptr;
            *size = it->second.second.size();
            *type = it->second.first;
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            // The pointer refers into the map's vector, so state must outlive the restore call,
            // which is why it is taken by reference.
            return it->second.second.data();
        };
        return stateInterface()->restore(lilv_instance_get_handle(m_instance), retrieve, &state, 0,
                                         m_world.m_urids.features());
    }
    // The current program record of the plug-in, from a saved bank chunk and program number.
    CProgramRecord currentRecord() {
        CStateMap state = save();
        CUridMap& u = m_world.m_urids;
        // operator[] inserts an empty entry for a missing key; inflating an empty chunk then fails
        // and the size check below catches it.
        const auto bank = inflate(state[u(kBankChunkUri)].second, sizeof(CProgramBank));
        CProgramRecord record;
        std::int32_t program = -1;
        const auto& number = state[u(kProgramNumberUri)].second;
        // The bank must unpack to exactly one CProgramBank and the program number must be a 4-byte
        // int, or the record is reported missing and returned default-built.
        if (bank.size() != sizeof(CProgramBank) || number.size() != 4) {
            ADD_FAILURE() << "no bank or program number in the state";
            return record;
        }
        std::memcpy(&program, number.data(), 4);
        // Records are 444 bytes each, laid end to end in the bank chunk; for program 90 the record
        // starts at byte 39960.
        std::memcpy(static_cast<void*>(&record), bank.data() + 444 * std::size_t(program), 444);
        return record;
    }

    // Queued for the next run; a bpm of 0.0 marks the event as MIDI rather than tempo.
    void midi(std::uint32_t frame, std::uint8_t status, std::uint8_t d1, std::uint8_t d2) {
        m_pending.push_back({frame, 0.0, {status, d1, d2}});
    }
    // A tempo event carries an empty message and a positive bpm, which run turns into a
    // time:Position object.
    void tempo(std::uint32_t frame, double bpm) { m_pending.push_back({frame, bpm, {}}); }
    // An object message as the UI writes it (built by body on a forge), at the block's start.
    template <typename Body> void message(const char* type, Body body) {
        // 2048 bytes is the most one message may take, and 8-byte alignment is what atoms need.
        alignas(8) std::array<std::uint8_t, 2048> buffer{};
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, m_world.m_urids.lv2Map());
        lv2_atom_forge_set_buffer(&forge, buffer.data(), buffer.size());
        LV2_Atom_Forge_Frame frame;
        // The object's type is the URID of the given URI string, so tests pass names such as
        // kLearnUri directly.
        lv2_atom_forge_object(&forge, &frame, 0, m_world.m_urids(type));
        // The body adds the object's properties and gets the URID map to name their keys.
        body(forge, m_world.m_urids);
        lv2_atom_forge_pop(&forge, &frame);
        const auto* atom = reinterpret_cast<const LV2_Atom*>(buffer.data());
        // Only the atom's total size is kept, header plus body, so the copy can be written
        // verbatim into the next input sequence.
        m_messages.emplace_back(buffer.data(), buffer.data() + lv2_atom_total_size(atom));
    }

    // The objects the plug-in wrote on its notify port in the last block, by type.
    std::vector<const LV2_Atom_Object*> notifications(const char* type) const {
        std::vector<const LV2_Atom_Object*> found;
        // Reads what the plug-in left in m_notify after the last run; the returned pointers point
        // into that buffer and are valid only until the next run.
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(m_notify.data());
        const LV2_URID wanted = m_world.m_urids(type);
        LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            // Only atom:Object events whose object type is the wanted URID are returned; MIDI or
            // other atoms on the port are skipped.
            if (ev->body.type == m_world.m_urids(LV2_ATOM__Object) && obj->body.otype == wanted)
                found.push_back(obj);
        }
        return found;
    }

    // One block of n frames with the pending events.
    void run(std::vector<float>& left, std::vector<float>& right, std::uint32_t n) {
        // Rebuilds the input sequence from scratch each block: the pending events first, then the
        // queued messages.
        CUridMap& u = m_world.m_urids;
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, u.lv2Map());
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(m_events.data()),
                                  sizeof m_events);
        LV2_Atom_Forge_Frame seq;
        // A frame-time sequence, so each event's time counts in frames from the block's start.
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        for (const CEvent& e : m_pending) {
            lv2_atom_forge_frame_time(&forge, e.m_nFrame);
            // bpm > 0 is how tempo() marks its events; speed 1 says the transport is rolling, as a
            // host reports it while playing.
            if (e.m_fBpm > 0.0) {
                LV2_Atom_Forge_Frame obj;
                lv2_atom_forge_object(&forge, &obj, 0, u(LV2_TIME__Position));
                lv2_atom_forge_key(&forge, u(LV2_TIME__beatsPerMinute));
                lv2_atom_forge_float(&forge, static_cast<float>(e.m_fBpm));
                lv2_atom_forge_key(&forge, u(LV2_TIME__speed));
                lv2_atom_forge_float(&forge, 1.0f);
                lv2_atom_forge_pop(&forge, &obj);
            } else {
                // Program changes (status 0xC0..0xCF) are two bytes on the wire; every other
                // queued message is sent with three. For example 0xC0 90 goes as 2 bytes, 0x90 60
                // 100 as 3.
                const std::uint8_t size = (e.m_msg[0] & 0xF0) == 0xC0 ? 2 : 3;
                lv2_atom_forge_atom(&forge, size, u(LV2_MIDI__MidiEvent));
                lv2_atom_forge_write(&forge, e.m_msg.data(), size);
            }
        }
        // Messages go in at frame 0 after all pending events of the block, so a MIDI event queued
        // for frame 0 reaches the plug-in before a message queued in the same block.
        for (const auto& bytes : m_messages) {
            lv2_atom_forge_frame_time(&forge, 0);
            lv2_atom_forge_write(&forge, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
        lv2_atom_forge_pop(&forge, &seq);
        // Both queues are spent once written, so each event reaches exactly one block.
        m_pending.clear();
        m_messages.clear();
        // The notify port's capacity, as a host announces it.
        auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(m_notify.data());
        // An output sequence starts as an empty atom whose size announces how many bytes the
        // plug-in may write after the header.
        notify->atom.type = 0;
        notify->atom.size = static_cast<std::uint32_t>(sizeof m_notify - sizeof(LV2_Atom));
        // The output vectors are resized for this block and connected anew, since resizing can
        // move their storage.
        left.assign(n, 0.0f);
        right.assign(n, 0.0f);
        lilv_instance_connect_port(m_instance, kLeftOutPort, left.data());
        lilv_instance_connect_port(m_instance, kRightOutPort, right.data());
        lilv_instance_run(m_instance, n);
    }

    // Filled by setValue during a restore; used to replay a preset's port values on another
    // instance.
    std::map<std::string, float> m_presetValues; // symbol → value set by the last restore
    // The label of the last preset read from the world or a file; empty when it had none.
    std::string m_presetLabel;

    // Looks up a port by its symbol in the shared world; -1 when no port has that symbol.
    static int portIndex(const char* symbol) {
        LilvNode* s = lilv_new_string(world().m_world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(world().m_plugin, s);
        lilv_node_free(s);
        return port ? static_cast<int>(lilv_port_get_index(world().m_plugin, port)) : -1;
    }

private:
    // One queued input event: a frame offset plus either a tempo (m_fBpm > 0) or a MIDI message.
    struct CEvent {
        std::uint32_t m_nFrame;
        double m_fBpm;
        std::array<std::uint8_t, 3> m_msg;
    };
    // lilv's callback for each port value in a restored state. Only float values for control ports
    // are expected; anything else fails the test and is not written.
    static void setValue(const char* symbol, void* user, const void* value, std::uint32_t size,
                         std::uint32_t type) {
        auto* self = static_cast<CInstance*>(user);
        const int index = portIndex(symbol);
        if (index < 0 || index >= int(kMidiInPort) || size != sizeof(float) ||
            type != self->m_world.m_urids(LV2_ATOM__Float)) {
            ADD_FAILURE() << "unexpected port value for " << symbol;
            return;
        }
        // The value is copied into the port buffer the plug-in reads and also noted under its
        // symbol.
        std::memcpy(&self->param(index), value, sizeof(float));
        self->m_presetValues[symbol] = self->param(index);
    }
    // lilv's callback when saving state: hands back a pointer to the port's current value; ports
    // outside the control range are left out of the saved state.
    static const void* getValue(const char* symbol, void* user, std::uint32_t* size,
                                std::uint32_t* type) {
        auto* self = static_cast<CInstance*>(user);
        const int index = portIndex(symbol);
        if (index < 0 || index >= int(kMidiInPort)) return nullptr;
        *size = sizeof(float);
        *type = self->m_world.m_urids(LV2_ATOM__Float);
        // The pointer refers into m_params and stays valid while the state is being built.
        return &self->param(index);
    }

    // The shared world from world(), whose static lifetime outlasts every instance.
    CWorld& m_world;
    LilvInstance* m_instance = nullptr;
    // One float per control port, connected by the constructor.
    std::array<float, kNumParameters> m_params{};
    // 32768 bytes for the input sequence built by run; 64-bit words keep it 8-byte aligned as
    // atoms require.
    alignas(8) std::array<std::uint64_t, 4096> m_events{};
    // The notify buffer, sized in whole 64-bit words to the minimum the plug-in asks of a host.
    alignas(8) std::array<std::uint64_t, kNotifyMinimumSize / 8> m_notify{};
    std::vector<CEvent> m_pending;
    std::vector<std::vector<std::uint8_t>> m_messages;
};

// The VST 2 plug-in with the factory bank beside it, as it is installed.
std::unique_ptr<CTestHost> vst2Host() {
    // The host calls the lambda with its install folder before loading the plug-in, so the factory
    // bank sits where the plug-in looks for it.
    return std::make_unique<CTestHost>([](const fs::path& folder) {
        const fs::path presets = folder / "Velmont Quillon II/Presets";
        fs::create_directories(presets);
        fs::copy_file(QUILLON_DEFAULT_BANK_PATH, presets / "default.fxb");
    });
}

// Note 60 held for 4096 frames of 8192, rendered in blocks of 256 through either plug-in.
constexpr int kBlock = 256;
// 32 blocks of 256 are 8192 frames; the note-off goes out at the start of block 16, at frame 4096.
constexpr int kBlocks = 32;
constexpr int kNoteOffBlock = 16;

// Renders kBlocks blocks and interleaves the channels, left then right per frame, so the result
// holds 2 × 8192 = 16384 samples. The MIDI for a block is sent before that block is rendered.
template <typename Render, typename Midi> std::vector<float> playNote(Render render, Midi midi) {
    std::vector<float> out, left, right;
    for (int b = 0; b < kBlocks; ++b) {
        if (b == 0) midi(0x90, 60, 100);
        if (b == kNoteOffBlock) midi(0x80, 60, 0);
        render(left, right);
        for (int i = 0; i < kBlock; ++i) {
            out.push_back(left[static_cast<std::size_t>(i)]);
            out.push_back(right[static_cast<std::size_t>(i)]);
        }
    }
    return out;
}

std::vector<float> playNote(CInstance& lv2) {
    return playNote([&](auto& l, auto& r) { lv2.run(l, r, kBlock); },
                    [&](int s, int d1, int d2) {
                        lv2.midi(0, std::uint8_t(s), std::uint8_t(d1), std::uint8_t(d2));
                    });
}

std::vector<float> playNote(CTestHost& vst) {
    return playNote([&](auto& l, auto& r) { vst.render(l, r, kBlock); },
                    [&](int s, int d1, int d2) {
                        // The VST 2 host takes four bytes per event; the fourth is 0.
                        vst.sendMidi({{s, d1, d2, 0}});
                    });
}

// First differing sample, or -1.
long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
    // A length mismatch counts as differing at sample 0.
    if (a.size() != b.size()) return 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<long>(i);
    return -1;
}

// Largest absolute sample; 0 for an empty vector.
float peak(const std::vector<float>& v) {
    float p = 0.0f;
    for (float x : v)
        p = std::max(p, std::fabs(x));
    return p;
}

// --- Tests ---

TEST(QuillonLv2, LilvFindsThePluginWithTheVst2PluginsPortsAndPrograms) {
    // The first use of world() loads the bundle for all later tests.
    CWorld& w = world();
    ASSERT_NE(w.m_plugin, nullptr) << "urn:velmont:quillon-ii not found under " QUILLON_LV2_PATH;
    const LilvPlugin* plugin = w.m_plugin;
    EXPECT_TRUE(lilv_plugin_verify(plugin));
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Quillon II");
    lilv_node_free(name);
    EXPECT_STREQ(lilv_node_as_string(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))),
                 LV2_CORE__InstrumentPlugin);
    // Everything below indexes ports by number, so the count must match before the loops run.
    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), kNumPorts);

    auto vst = vst2Host();
    ASSERT_NE(vst->effect(), nullptr);
    std::vector<float> mins(kNumPorts), maxs(kNumPorts), defs(kNumPorts);
    lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defs.data());
    LilvNode* control = lilv_new_uri(w.m_world, LV2_CORE__ControlPort);
    LilvNode* input = lilv_new_uri(w.m_world, LV2_CORE__InputPort);
    // Only the parameter ports are checked here; ports from kNumParameters on are the atom and
    // audio ports.
    for (int i = 0; i < kNumParameters; ++i) {
        SCOPED_TRACE("parameter " + std::to_string(i));
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, std::uint32_t(i));
        EXPECT_TRUE(lilv_port_is_a(plugin, port, control) && lilv_port_is_a(plugin, port, input));
        // The symbol is the VST 2 host's name made a symbol, as sessions and presets saved by
        // earlier builds refer to it. The VST 2 host sees no name for 11, 80 and 95..105.
        const std::string vstName = vst->text(vst2::effGetParamName, i);
        // Ports with no defined parameter and kPitchDecayTime are left out of the symbol
        // comparison.
        if (isDefinedParameter(i) && i != kPitchDecayTime) {
            std::string symbol = vstName;
            // A VST 2 name "A/B C" becomes the symbol "A_B_C".
            std::replace(symbol.begin(), symbol.end(), '/', '_');
            std::replace(symbol.begin(), symbol.end(), ' ', '_');
            EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), symbol.c_str());
        }
        // The defaults are what a VST 2 host reads after loading (factory program 0), in the
        // port's units and inside its range.
        const float vstDefault = vst->effect()->getParameter(vst->effect(), i);
        // Both directions must agree exactly: the port default is the natural value of the VST 2
        // default, and converting it back gives that default again with no rounding.
        EXPECT_EQ(defs[std::size_t(i)], static_cast<float>(toNatural(i, vstDefault)));
        EXPECT_EQ(fromNatural(i, defs[std::size_t(i)]), vstDefault);
        EXPECT_LE(mins[std::size_t(i)], defs[std::size_t(i)]);
        EXPECT_GE(maxs[std::size_t(i)], defs[std::size_t(i)]);
    }
    lilv_node_free(control);
    lilv_node_free(input);

    // What a host shows of them: units, menus of whole numbers, and the panel's sections.
    LilvNode* unitKey = lilv_new_uri(w.m_world, "http://lv2plug.in/ns/extensions/units#unit");
    LilvNode* groupKey = lilv_new_uri(w.m_world, "http://lv2plug.in/ns/ext/port-groups#group");
    LilvNode* groupClass = lilv_new_uri(w.m_world, "http://lv2plug.in/ns/ext/port-groups#Group");
    LilvNode* rdfType = lilv_new_uri(w.m_world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type");
    LilvNode* lv2Name = lilv_new_uri(w.m_world, LV2_CORE__name);
    LilvNode* enumeration = lilv_new_uri(w.m_world, LV2_CORE__enumeration);
    LilvNode* integer = lilv_new_uri(w.m_world, LV2_CORE__integer);
    int withUnit = 0;
    std::set<std::string> groups;
    for (int i = 0; i < kNumParameters; ++i) {
        if (!isDefinedParameter(i)) continue;
        SCOPED_TRACE("parameter " + std::to_string(i));
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, std::uint32_t(i));
        // A port counts towards withUnit only if it declares exactly one unit.
        if (LilvNodes* units = lilv_port_get_value(plugin, port, unitKey)) {
            withUnit += lilv_nodes_size(units) == 1 ? 1 : 0;
            lilv_nodes_free(units);
        }
        LilvNodes* group = lilv_port_get_value(plugin, port, groupKey);
        ASSERT_NE(group, nullptr);
        const LilvNode* g = lilv_nodes_get_first(group);
        // Each defined port belongs to a group that is declared as a port group and carries a
        // name.
        EXPECT_TRUE(lilv_world_ask(w.m_world, g, rdfType, groupClass));
        LilvNode* label = lilv_world_get(w.m_world, g, lv2Name, nullptr);
        EXPECT_NE(label, nullptr);
        lilv_node_free(label);
        groups.insert(lilv_node_as_uri(g));
        lilv_nodes_free(group);

        const bool isMenu = lilv_port_has_property(plugin, port, enumeration);
        // A port is a menu exactly when its parameter's curve is Enumeration, so hosts draw lists
        // only for those.
        EXPECT_EQ(isMenu, parameterUnit(i).m_curve == Curve::Enumeration);
        if (!isMenu) continue;
        EXPECT_TRUE(lilv_port_has_property(plugin, port, integer));
        // Every item a whole number that maps to the entry the engine decodes.
        LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
        // One scale point per menu item the parameter knows.
        EXPECT_EQ(lilv_scale_points_size(points), parameterUnit(i).m_items.size());
        LILV_FOREACH(scale_points, it, points) {
            const LilvScalePoint* p = lilv_scale_points_get(points, it);
            const LilvNode* value = lilv_scale_point_get_value(p);
            ASSERT_TRUE(lilv_node_is_int(value));
            const int item = lilv_node_as_int(value);
            const float v = fromNatural(i, item);
            // Each item must survive fromNatural then toNatural unchanged, so a host writing that
            // whole number selects the entry the engine decodes.
            EXPECT_EQ(toNatural(i, v), item);
            if (i == kDelaySync) {
                EXPECT_STREQ(lilv_node_as_string(lilv_scale_point_get_label(p)),
                             delaySyncLabel(item));
            }
        }
        lilv_scale_points_free(points);
    }
    EXPECT_GE(withUnit, 30);
    // Every group in parameterGroups() is used by some port, since groups counts the distinct
    // group URIs the ports name.
    EXPECT_EQ(groups.size(), parameterGroups().size());
    for (LilvNode* n : {unitKey, groupKey, groupClass, rdfType, lv2Name, enumeration, integer})
        lilv_node_free(n);

    // The 128 factory programs are its presets, under the VST 2 plug-in's program names.
    LilvNode* presetClass = lilv_new_uri(w.m_world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass);
    EXPECT_EQ(lilv_nodes_size(presets), 128u);
    LilvNode* label = lilv_new_uri(w.m_world, "http://www.w3.org/2000/01/rdf-schema#label");
    // Each factory preset URI is related to the plug-in and labelled with the VST 2 name of the
    // program at the same index.
    for (int p = 0; p < kNumPrograms; ++p) {
        LilvNode* uri = lilv_new_uri(w.m_world, presetUri(p).c_str());
        EXPECT_TRUE(lilv_nodes_contains(presets, uri)) << presetUri(p);
        LilvNode* text = lilv_world_get(w.m_world, uri, label, nullptr);
        ASSERT_NE(text, nullptr) << presetUri(p);
        EXPECT_EQ(lilv_node_as_string(text), vst->text(vst2::effGetProgramNameIndexed, p));
        lilv_node_free(text);
        lilv_node_free(uri);
    }
    lilv_node_free(label);
    lilv_nodes_free(presets);
    lilv_node_free(presetClass);
}

TEST(QuillonLv2, EveryFactoryPresetLoadsItsProgramAndName) {
    CInstance lv2;
    ASSERT_TRUE(lv2.ok());
    for (int p = 0; p < kNumPrograms; ++p) {
        SCOPED_TRACE("preset " + std::to_string(p + 1));
        ASSERT_TRUE(lv2.loadPreset(p));
        std::vector<float> l, r;
        // One run lets the plug-in take the restored state and port values before its state is
        // read.
        lv2.run(l, r, 64);
        // 94 ports set by the preset, one per stored parameter.
        EXPECT_EQ(lv2.m_presetValues.size(), 94u); // every stored parameter
        const CProgramRecord record = lv2.currentRecord();
        EXPECT_EQ(record.name(), lv2.m_presetLabel);
        // The program the plug-in plays holds the preset's port values.
        for (int i = 0; i < kNumParameters; ++i) {
            if (!isDefinedParameter(i)) continue;
            const float stored = record.m_fSlots[std::size_t(parameterInfo(i).m_nSlot)];
            // The port value must equal the natural value of the record's slot exactly, so the
            // ports and the playing program agree after a preset.
            EXPECT_EQ(static_cast<float>(toNatural(i, stored)), lv2.param(i)) << "parameter " << i;
        }
    }
}

TEST(QuillonLv2, ANoteSoundsAsInTheVst2PluginSampleForSample) {
    // Programs that use noise or random pitch depend on the seed each instance draws from the
    // clock; every other program must come out bit for bit the same.
    int compared = 0;
    // Kept alive for the whole loop, so the instances made and freed in each pass do not unload
    // the library between programs.
    const CInstance keeper; // keeps the library loaded, so its tables are made once
    for (int p = 0; p < kNumPrograms; ++p) {
        auto vst = vst2Host();
        ASSERT_NE(vst->effect(), nullptr);
        // Both builds run at 48000 so their sample streams line up.
        vst->call(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        vst->call(vst2::effSetProgram, 0, p);
        vst2::AEffect* e = vst->effect();
        // Programs with noise or random pitch are skipped, as the comment above says their output
        // depends on the seed.
        if (e->getParameter(e, kNoise) != 0.0f || e->getParameter(e, kRandomPitch) != 0.0f)
            continue;
        SCOPED_TRACE("program " + std::to_string(p) + " " + vst->text(vst2::effGetProgramName));
        const std::vector<float> expected = playNote(*vst);
        CInstance lv2(48000.0);
        ASSERT_TRUE(lv2.ok());
        ASSERT_TRUE(lv2.loadPreset(p));
        const std::vector<float> actual = playNote(lv2);
        // A silent program would pass the comparison trivially, so the expected output must have a
        // peak above 1e-3.
        EXPECT_GT(peak(expected), 1e-3f);
        EXPECT_EQ(firstDifference(expected, actual), -1);
        // A host that applies only the preset's port values, not its state.
        CInstance portsOnly(48000.0);
        // Only the preset's port values are applied, no state; the plug-in must reach the same
        // sound from its ports alone.
        for (const auto& [symbol, value] : lv2.m_presetValues)
            portsOnly.param(CInstance::portIndex(symbol.c_str())) = value;
        EXPECT_EQ(firstDifference(expected, playNote(portsOnly)), -1) << "port values only";
        ++compared;
    }
    // At least 100 of the 128 programs must have been compared.
    EXPECT_GE(compared, 100);
    std::printf("compared %d of 128 factory programs sample for sample\n", compared);
}

TEST(QuillonLv2, SyncedDelayFollowsTheTempoOfTimePosition) {
    // A quarter of a beat of synced delay ("1/4"), the echo well audible.
    const auto setup = [](auto set) {
        set(kDelayOn, 1.0f);
        set(kDelaySync, 20.0f / 24.9f);
        set(kDelayWet, 0.8f);
        set(kDelayFeedback, 0.0f);
    };
    // Each render gets a fresh instance at the default 44100, and the tempo event goes in at frame
    // 0 of the first block, together with the note-on.
    const auto renderLv2 = [&](double bpm) {
        CInstance lv2;
        EXPECT_TRUE(lv2.ok());
        // 0..1 values are converted to each port's units, as the editor would write them.
        setup([&](int i, float v) { lv2.setValue(i, v); });
        lv2.tempo(0, bpm);
        return playNote(lv2);
    };
    const auto renderVst = [&](double bpm) {
        auto vst = vst2Host();
        vst2::AEffect* e = vst->effect();
        setup([&](int i, float v) { e->setParameter(e, i, v); });
        vst2::VstTimeInfo time{};
        time.tempo = bpm;
        // The VST 2 build reads tempo from the host's time info, marked valid and playing; its
        // sample rate matches the LV2 instance's 44100.
        time.sampleRate = 44100.0;
        time.flags = vst2::kVstTempoValid | vst2::kVstTransportPlaying;
        vst->m_pTimeInfo = &time;
        return playNote(*vst);
    };
    const std::vector<float> at240 = renderLv2(240.0);
    EXPECT_EQ(firstDifference(renderVst(240.0), at240), -1);
    // The echo comes 2756 frames after the note at 240 bpm, 5512 frames at 120 bpm.
    const std::vector<float> at120 = renderLv2(120.0);
    EXPECT_EQ(firstDifference(renderVst(120.0), at120), -1);
    // The two tempos must sound different, showing the tempo event is used at all.
    EXPECT_NE(firstDifference(at240, at120), -1);
}

TEST(QuillonLv2, StateRoundTripThroughLilvRestoresEveryParameterAndTheName) {
    CInstance a;
    ASSERT_TRUE(a.ok());
    // Preset 42 (index 41) is the starting point; any loaded preset would do as long as every
    // value then moves.
    ASSERT_TRUE(a.loadPreset(41));
    std::vector<float> l, r;
    // One run so the preset is in place before the ports move away from it.
    a.run(l, r, 64);
    // Every parameter moved away from the preset (noise and random pitch kept off, so both
    // instances play alike whatever their seeds).
    for (int i = 0; i < kNumParameters; ++i) {
        if (isDefinedParameter(i))
            a.setValue(i, i == kNoise || i == kRandomPitch ? 0.0f : std::fmod(0.37f * i, 1.0f));
    }
    // These ports take whole numbers in their own units, written straight into the port rather
    // than through setValue.
    a.param(kWave1) = 2.0f; // menu items and steps as whole numbers
    a.param(kWave2) = 4.0f;
    a.param(kTranspose) = 6.0f;
    a.param(kPitchBendRange) = 3.0f;
    // The run lets the plug-in take the new port values into its program before the state is
    // saved.
    a.run(l, r, 64);
    const std::string text = a.saveToString();
    ASSERT_FALSE(text.empty());

    CInstance b;
    ASSERT_TRUE(b.ok());
    ASSERT_TRUE(b.restoreFromString(text));
    // One run so b takes the restored state and ports before being read.
    b.run(l, r, 64);
    const CProgramRecord ra = a.currentRecord();
    const CProgramRecord rb = b.currentRecord();
    // The name comes back as the label of the preset a loaded.
    EXPECT_EQ(rb.name(), a.m_presetLabel);
    for (int i = 0; i < kNumParameters; ++i) {
        if (!isDefinedParameter(i)) continue;
        const std::size_t slot = std::size_t(parameterInfo(i).m_nSlot);
        EXPECT_EQ(static_cast<float>(toNatural(i, ra.m_fSlots[slot])), a.param(i))
            << "parameter " << i;
        // The restored program slots must match bit for bit; only the host's port values, printed
        // as text by lilv, are allowed a relative error of 1e-6.
        EXPECT_EQ(rb.m_fSlots[slot], ra.m_fSlots[slot]) << "parameter " << i;
        // The host's own copy of the port values comes back as precise as lilv prints them.
        EXPECT_NEAR(b.param(i), a.param(i), 1e-6f * std::max(1.0f, std::fabs(a.param(i))))
            << "port " << i;
    }
    // The whole record, name included, must be identical byte for byte.
    EXPECT_EQ(std::memcmp(&ra, &rb, sizeof ra), 0);
    EXPECT_EQ(firstDifference(playNote(a), playNote(b)), -1);
}

TEST(QuillonLv2, RestoredStateWinsOverPortsLeftBehindByAMidiProgramChange) {
    // A MIDI program change switches the plug-in's program, but it cannot write its input
    // ports: the host saves the old port values beside the state.
    CInstance a;
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(a.loadPreset(3));
    std::vector<float> l, r;
    // Program 90 is chosen at frame 0 of the next block; the ports still hold preset 3's values.
    a.midi(0, 0xC0, 90, 0);
    a.run(l, r, 64);
    auto vst = vst2Host();
    const std::string name = vst->text(vst2::effGetProgramNameIndexed, 90);
    // The program change has taken effect in the plug-in's own state.
    ASSERT_EQ(a.currentRecord().name(), name);
    const std::string text = a.saveToString();

    CInstance b;
    ASSERT_TRUE(b.ok());
    ASSERT_TRUE(b.restoreFromString(text));
    // Two runs: the restored state should keep program 90 even though the ports restored beside it
    // are preset 3's.
    b.run(l, r, 64);
    b.run(l, r, 64);
    const CProgramRecord record = b.currentRecord();
    EXPECT_EQ(record.name(), name);
    vst->call(vst2::effSetProgram, 0, 90);
    for (int i = 0; i < kNumParameters; ++i) {
        if (!isDefinedParameter(i)) continue;
        // Every slot of the restored program equals the VST 2 build's value for program 90.
        EXPECT_EQ(record.m_fSlots[std::size_t(parameterInfo(i).m_nSlot)],
                  vst->effect()->getParameter(vst->effect(), i))
            << "parameter " << i;
    }
    // A port the host moves afterwards is applied again.
    b.setValue(kVolume, 0.125f);
    b.run(l, r, 64);
    // After restore, a port moved by the host is applied to the program again, so it does not stay
    // ignored.
    EXPECT_EQ(b.currentRecord().m_fSlots[std::size_t(parameterInfo(kVolume).m_nSlot)], 0.125f);
}

TEST(QuillonLv2, StateCarriesTheMidiLearnMap) {
    CInstance lv2;
    ASSERT_TRUE(lv2.ok());
    CUridMap& u = world().m_urids;
    // Controller 74 drives "Frequency" over 0.2..0.8; every other entry empty (0, 0.0, 1.0).
    std::vector<std::uint8_t> map(312000, 0);
    for (std::size_t i = 0; i < map.size(); i += 12) {
        const float one = 1.0f;
        std::memcpy(map.data() + i + 8, &one, 4);
    }
    const std::int32_t id = kFrequency;
    const float lo = 0.2f, hi = 0.8f;
    // The first entry of source 74 starts at 74 × 200 × 12 = 177600.
    std::memcpy(map.data() + 74 * 200 * 12, &id, 4);
    std::memcpy(map.data() + 74 * 200 * 12 + 4, &lo, 4);
    std::memcpy(map.data() + 74 * 200 * 12 + 8, &hi, 4);
    CStateMap state;
    // The map is stored deflated, as a chunk atom, under kMidiLearnUri.
    state[u(kMidiLearnUri)] = {u(LV2_ATOM__Chunk), deflate(map)};
    ASSERT_EQ(lv2.restore(state), LV2_STATE_SUCCESS);

    std::vector<float> l, r;
    // Controller 74 at 127 drives Frequency to the top of its range, hi = 0.8.
    lv2.midi(0, 0xB0, 74, 127);
    lv2.run(l, r, 64);
    lv2.run(l, r, 64); // an unmoved port leaves the learned value alone
    // The learned value is in the program's slot, and the second run has not pulled it back to the
    // port's old value.
    EXPECT_EQ(lv2.currentRecord().m_fSlots[std::size_t(parameterInfo(kFrequency).m_nSlot)], hi);
    CStateMap saved = lv2.save();
    // Saving gives back the very map restored.
    EXPECT_EQ(inflate(saved[u(kMidiLearnUri)].second, map.size()), map);

    // A damaged map is refused.
    state[u(kMidiLearnUri)].second.back() ^= 0xFF;
    EXPECT_NE(lv2.restore(state), LV2_STATE_SUCCESS);
}

// The content of a values message of the notify port.
struct CValues {
    int m_nProgram = -1;
    std::string m_name;
    std::map<int, float> m_values;
};

// A message missing any of the four properties is a failure and returns program -1 with no values.
CValues valuesOf(const LV2_Atom_Object* obj) {
    CUridMap& u = world().m_urids;
    const LV2_Atom *program = nullptr, *name = nullptr, *indices = nullptr, *values = nullptr;
    lv2_atom_object_get(obj, u(kProgramNumberUri), &program, u(kProgramNameUri), &name,
                        u(kParametersUri), &indices, u(kParameterValuesUri), &values, 0);
    CValues v;
    if (!program || !name || !indices || !values) {
        ADD_FAILURE() << "incomplete values message";
        return v;
    }
    v.m_nProgram = reinterpret_cast<const LV2_Atom_Int*>(program)->body;
    // The string atom's body is read as a null-terminated C string.
    v.m_name = static_cast<const char*>(LV2_ATOM_BODY_CONST(name));
    const auto* iv = reinterpret_cast<const LV2_Atom_Vector*>(indices);
    const auto* fv = reinterpret_cast<const LV2_Atom_Vector*>(values);
    EXPECT_EQ(iv->body.child_type, u(LV2_ATOM__Int));
    EXPECT_EQ(fv->body.child_type, u(LV2_ATOM__Float));
    // The element count is the body size after the vector header divided by 4 bytes; both vectors
    // must hold the same count.
    const std::uint32_t n = (indices->size - sizeof(LV2_Atom_Vector_Body)) / 4;
    EXPECT_EQ(n, (values->size - sizeof(LV2_Atom_Vector_Body)) / 4);
    const auto* i = reinterpret_cast<const std::int32_t*>(iv + 1);
    const auto* f = reinterpret_cast<const float*>(fv + 1);
    for (std::uint32_t k = 0; k < n; ++k)
        v.m_values[i[k]] = f[k];
    return v;
}

TEST(QuillonLv2, MidiProgramChangeTellsTheUiTheValuesTheHostsPortsLackAndKeepsThem) {
    CInstance lv2;
    ASSERT_TRUE(lv2.ok());
    ASSERT_TRUE(lv2.loadPreset(3));
    std::vector<float> l, r;
    lv2.run(l, r, 64);
    lv2.run(l, r, 64);
    // With no program change and unchanged ports, the plug-in sends no values message.
    EXPECT_TRUE(lv2.notifications(kValuesUri).empty()) << "nothing changed without the ports";

    // Frame 10 puts the program change inside the block, not at its start.
    lv2.midi(10, 0xC0, 90, 0);
    lv2.run(l, r, 64);
    const auto messages = lv2.notifications(kValuesUri);
    ASSERT_EQ(messages.size(), 1u);
    const CValues v = valuesOf(messages[0]);
    auto vst = vst2Host();
    vst->call(vst2::effSetProgram, 0, 90);
    vst2::AEffect* e = vst->effect();
    EXPECT_EQ(v.m_nProgram, 90);
    EXPECT_EQ(v.m_name, vst->text(vst2::effGetProgramName));
    // Exactly the parameters whose ports still hold another value, at program 90's values.
    int differing = 0;
    for (int i = 0; i < kNumParameters; ++i) {
        if (!isDefinedParameter(i)) continue;
        const float wanted = e->getParameter(e, i);
        // A port that already holds program 90's natural value must be absent from the message;
        // any other must be present with program 90's 0..1 value.
        if (static_cast<float>(toNatural(i, wanted)) == lv2.param(i)) {
            EXPECT_EQ(v.m_values.count(i), 0u) << "parameter " << i;
            continue;
        }
        ++differing;
        ASSERT_EQ(v.m_values.count(i), 1u) << "parameter " << i;
        EXPECT_EQ(v.m_values.at(i), wanted) << "parameter " << i;
    }
    EXPECT_EQ(static_cast<int>(v.m_values.size()), differing);
    // Presets 4 and 91 differ in more than 10 parameters, so the check is not trivial.
    EXPECT_GT(differing, 10);

    // The stale ports do not pull the program back while the UI is on its way, and the
    // values the UI then writes leave the program as it is.
    const auto programIs90 = [&] {
        const CProgramRecord record = lv2.currentRecord();
        for (int i = 0; i < kNumParameters; ++i)
            if (isDefinedParameter(i) &&
                record.m_fSlots[std::size_t(parameterInfo(i).m_nSlot)] != e->getParameter(e, i))
                return false;
        return record.name() == v.m_name;
    };
    // The ports still hold preset 3's values on this run; program 90 must be left as it is.
    lv2.run(l, r, 64);
    EXPECT_TRUE(programIs90());
    for (const auto& [i, value] : v.m_values)
        lv2.setValue(i, value);
    lv2.run(l, r, 64);
    EXPECT_TRUE(programIs90());
    // Once the ports match the program, no further values message is sent.
    EXPECT_TRUE(lv2.notifications(kValuesUri).empty());
}

TEST(QuillonLv2, ProgramNameFromTheUiSurvivesTheState) {
    CInstance a;
    ASSERT_TRUE(a.ok());
    ASSERT_TRUE(a.loadPreset(7));
    std::vector<float> l, r;
    a.run(l, r, 64);
    // 31 characters, more than a program name holds.
    const std::string typed = "Renamed in the editor, 30 chars";
    a.message(LV2_PATCH__Set, [&](LV2_Atom_Forge& forge, CUridMap& u) {
        lv2_atom_forge_key(&forge, u(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, u(kProgramNameUri));
        lv2_atom_forge_key(&forge, u(LV2_PATCH__value));
        lv2_atom_forge_string(&forge, typed.data(), std::uint32_t(typed.size()));
    });
    a.run(l, r, 64);
    // Only the first 23 characters are kept.
    const std::string stored = typed.substr(0, 23);
    // A rename answers with one values message carrying the new name.
    const auto messages = a.notifications(kValuesUri);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(valuesOf(messages[0]).m_name, stored);

    CInstance b;
    // The name typed in the UI travels with the saved state.
    ASSERT_TRUE(b.restoreFromString(a.saveToString()));
    b.run(l, r, 64);
    EXPECT_EQ(b.currentRecord().name(), stored);
    // The program's values are untouched by the rename.
    auto vst = vst2Host();
    vst->call(vst2::effSetProgram, 0, 7);
    // Program 7's values stay as the factory program's.
    for (int i = 0; i < kNumParameters; ++i) {
        if (!isDefinedParameter(i)) continue;
        EXPECT_EQ(b.currentRecord().m_fSlots[std::size_t(parameterInfo(i).m_nSlot)],
                  vst->effect()->getParameter(vst->effect(), i));
    }
}

TEST(QuillonLv2, MidiLearnFromTheUiMapsTheNextControllerAndTellsTheUi) {
    CInstance lv2;
    ASSERT_TRUE(lv2.ok());
    std::vector<float> l, r;
    // One run before the learn messages, so the plug-in has taken its ports.
    lv2.run(l, r, 64);
    const auto learn = [&](int action, int parameter, float value) {
        lv2.message(kLearnUri, [&](LV2_Atom_Forge& forge, CUridMap& u) {
            lv2_atom_forge_key(&forge, u(kActionUri));
            lv2_atom_forge_int(&forge, action);
            lv2_atom_forge_key(&forge, u(kParameterUri));
            lv2_atom_forge_int(&forge, parameter);
            lv2_atom_forge_key(&forge, u(kValueUri));
            lv2_atom_forge_float(&forge, value);
        });
    };
    // Action 1 arms MIDI learn for a parameter; the value is unused for it.
    learn(1, kFrequency, 0.0f); // "MIDI Learn" on two knobs
    learn(1, kVolume, 0.0f);
    lv2.run(l, r, 64);
    // Arming alone changes no map entry, so no learn source is reported yet.
    EXPECT_TRUE(lv2.notifications(kLearnSourceUri).empty());
    lv2.midi(0, 0xB0, 74, 64);
    lv2.run(l, r, 64);
    // Both follow controller 74 over 0..1, and the UI hears of source 74 and the new values.
    const CProgramRecord record = lv2.currentRecord();
    // A controller at 64 of 127 sets both parameters to 64/127 ≈ 0.504.
    EXPECT_NEAR(record.m_fSlots[std::size_t(parameterInfo(kFrequency).m_nSlot)], 64 / 127.0f,
                1e-6f);
    EXPECT_NEAR(record.m_fSlots[std::size_t(parameterInfo(kVolume).m_nSlot)], 64 / 127.0f, 1e-6f);
    const auto sources = lv2.notifications(kLearnSourceUri);
    ASSERT_EQ(sources.size(), 1u);
    CUridMap& u = world().m_urids;
    const LV2_Atom *source = nullptr, *entries = nullptr;
    lv2_atom_object_get(sources[0], u(kSourceUri), &source, u(kEntriesUri), &entries, 0);
    ASSERT_TRUE(source && entries);
    EXPECT_EQ(reinterpret_cast<const LV2_Atom_Int*>(source)->body, 74);
    // Two 12-byte entries, one per learned parameter; words 0 and 3 are their parameter ids.
    ASSERT_EQ(entries->size, 24u);
    std::array<std::int32_t, 6> words{};
    std::memcpy(words.data(), LV2_ATOM_BODY_CONST(entries), 24);
    EXPECT_EQ(words[0], kFrequency);
    EXPECT_EQ(words[3], kVolume);
    const auto values = lv2.notifications(kValuesUri);
    ASSERT_EQ(values.size(), 1u);
    // The values message lists the parameters the controller moved.
    EXPECT_EQ(valuesOf(values[0]).m_values.count(kFrequency), 1u);
    EXPECT_EQ(valuesOf(values[0]).m_values.count(kVolume), 1u);

    // "Set Max" at 0.5 and "Reverse" on Volume; "MIDI Forget" on Frequency.
    learn(4, kVolume, 0.5f);
    learn(5, kVolume, 0.0f);
    learn(2, kFrequency, 0.0f);
    lv2.midi(0, 0xB0, 74, 127);
    lv2.run(l, r, 64);
    const CProgramRecord after = lv2.currentRecord();
    // The test expects Volume to reach 0.0 at controller value 127 once its range is changed and
    // reversed.
    EXPECT_EQ(after.m_fSlots[std::size_t(parameterInfo(kVolume).m_nSlot)], 0.0f);
    // Frequency, forgotten, no longer follows the controller and keeps 64/127.
    EXPECT_NEAR(after.m_fSlots[std::size_t(parameterInfo(kFrequency).m_nSlot)], 64 / 127.0f, 1e-6f);
}

TEST(QuillonLv2, UiOpeningGetsTheBankAndBankRecordsFromTheUiReplaceOnlyTheirProgram) {
    CInstance lv2;
    ASSERT_TRUE(lv2.ok());
    std::vector<float> l, r;
    lv2.run(l, r, 64);
    // The message a UI sends when it opens; the plug-in answers by sending its bank and map over
    // the following blocks.
    lv2.message(kUiOpenedUri, [](LV2_Atom_Forge&, CUridMap&) {});
    // Every program and every map source reaches the UI over some blocks, within the budget.
    CUridMap& u = world().m_urids;
    std::set<int> programs, sources;
    // 64 blocks are the budget within which everything must arrive.
    for (int block = 0; block < 64; ++block) {
        lv2.run(l, r, 64);
        for (const auto* obj : lv2.notifications(kRecordUri)) {
            const LV2_Atom *index = nullptr, *chunk = nullptr;
            lv2_atom_object_get(obj, u(kIndexUri), &index, u(kProgramChunkUri), &chunk, 0);
            ASSERT_TRUE(index && chunk);
            EXPECT_EQ(chunk->size, sizeof(CProgramRecord));
            programs.insert(reinterpret_cast<const LV2_Atom_Int*>(index)->body);
        }
        for (const auto* obj : lv2.notifications(kLearnSourceUri)) {
            const LV2_Atom* source = nullptr;
            lv2_atom_object_get(obj, u(kSourceUri), &source, 0);
            ASSERT_TRUE(source);
            sources.insert(reinterpret_cast<const LV2_Atom_Int*>(source)->body);
        }
    }
    // All 128 programs and all 130 map sources must have been sent at least once.
    EXPECT_EQ(programs.size(), 128u);
    EXPECT_EQ(sources.size(), 130u);

    // A record of another program replaces it; one of the program that plays is heard at once.
    auto vst = vst2Host();
    vst->call(vst2::effSetProgram, 0, 90);
    void* chunk = nullptr;
    // Index 1 asks the VST 2 build for the current program's chunk, a single 444-byte record.
    const auto size = vst->call(vst2::effGetChunk, 1, 0, &chunk);
    ASSERT_EQ(size, 444);
    CProgramRecord record;
    std::memcpy(static_cast<void*>(&record), chunk, 444);
    const auto send = [&](int index) {
        lv2.message(kRecordUri, [&](LV2_Atom_Forge& forge, CUridMap& m) {
            lv2_atom_forge_key(&forge, m(kIndexUri));
            lv2_atom_forge_int(&forge, index);
            lv2_atom_forge_key(&forge, m(kProgramChunkUri));
            lv2_atom_forge_atom(&forge, 444, m(LV2_ATOM__Chunk));
            lv2_atom_forge_write(&forge, &record, 444);
        });
    };
    const CProgramRecord before = lv2.currentRecord();
    // Program 5 is not playing, so its record is replaced quietly.
    send(5);
    lv2.run(l, r, 64);
    CProgramRecord now = lv2.currentRecord();
    // The playing program is byte for byte as before.
    EXPECT_EQ(std::memcmp(&before, &now, 444), 0);
    // Switching to 5 shows that the record sent earlier has replaced it.
    lv2.midi(0, 0xC0, 5, 0);
    lv2.run(l, r, 64);
    now = lv2.currentRecord();
    EXPECT_EQ(std::memcmp(&record, &now, 444), 0);
    // The message is written after the program change in the same block, so by the time it arrives
    // program 0 is playing and its record takes effect at once.
    send(0);
    lv2.midi(0, 0xC0, 0, 0);
    lv2.run(l, r, 64);
    EXPECT_EQ(lv2.currentRecord().name(), record.name());
}

} // namespace
} // namespace quillon::lv2::test

namespace quillon::lv2::test {
namespace {

// Reads the whole file as bytes; a missing file yields an empty string.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A session state and a user preset saved by the build whose ports were all 0..1: program 5
// chosen by a MIDI program change, then port 27 (Main Tune) moved to 0.3. The chunks in them
// are the truth; the 0..1 port values beside them are not applied in the ports' new units
// (Main Tune 0.3 would be 0.3 cents, Filter Cutoff 0.28 would be 20 Hz).
TEST(QuillonLv2, StateAndPresetsSavedWithZeroToOnePortsLoadTheSameProgram) {
    const fs::path data = QUILLON_LV2_TEST_DATA;
    // The two ways the old files are loaded, as a session and as a user preset, both run through
    // the same checks.
    const std::function<bool(CInstance&)> loads[] = {
        [&](CInstance& lv2) { return lv2.restoreFromString(readText(data / "old_state.ttl")); },
        [&](CInstance& lv2) {
            return lv2.restoreFromFile(data / "old_preset.lv2" / "preset.ttl", "urn:test:preset") &&
                   lv2.m_presetLabel == "Old build preset";
        },
    };
    for (const auto& load : loads) {
        CInstance lv2(48000.0);
        ASSERT_TRUE(lv2.ok());
        ASSERT_TRUE(load(lv2));
        // The host restored the old 0..1 value unchanged into the port.
        EXPECT_EQ(lv2.param(kMainTune), 0.3f) << "the old port value, as the host restored it";
        std::vector<float> l, r;
        lv2.run(l, r, 64);
        const CProgramRecord record = lv2.currentRecord();
        // The program holds the chunk's 0.3, the slot value, not that port value read in the new
        // units.
        EXPECT_EQ(record.m_fSlots[std::size_t(parameterInfo(kMainTune).m_nSlot)], 0.3f);

        // The VST 2 plug-in given the same bank and program plays the same.
        auto vst = vst2Host();
        vst->call(vst2::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        CStateMap saved = lv2.save();
        std::vector<std::uint8_t> chunk = saved[world().m_urids(kBankChunkUri)].second;
        ASSERT_FALSE(chunk.empty());
        // The LV2 instance's saved bank chunk, given to the VST 2 build, with the same program
        // chosen.
        vst->call(vst2::effSetChunk, 0, static_cast<std::intptr_t>(chunk.size()), chunk.data());
        vst->call(vst2::effSetProgram, 0, 5);
        vst2::AEffect* e = vst->effect();
        EXPECT_EQ(vst->text(vst2::effGetProgramName), std::string(record.name()));
        for (int i = 0; i < kNumParameters; ++i) {
            if (!isDefinedParameter(i)) continue;
            EXPECT_EQ(record.m_fSlots[std::size_t(parameterInfo(i).m_nSlot)], e->getParameter(e, i))
                << "parameter " << i;
        }
        // Noise and random pitch must be off, or the sample comparison at the end could not hold.
        ASSERT_EQ(e->getParameter(e, kNoise), 0.0f);
        ASSERT_EQ(e->getParameter(e, kRandomPitch), 0.0f);

        // The UI hears of every value its stale port lacks and writes it in the port's units;
        // the program stays as it is and the ports now read as the program.
        lv2.message(kUiOpenedUri, [](LV2_Atom_Forge&, CUridMap&) {});
        lv2.run(l, r, 64);
        const auto messages = lv2.notifications(kValuesUri);
        ASSERT_EQ(messages.size(), 1u);
        for (const auto& [i, value] : valuesOf(messages[0]).m_values)
            lv2.setValue(i, value);
        lv2.run(l, r, 64);
        const CProgramRecord after = lv2.currentRecord();
        // Writing those values leaves the program unchanged byte for byte.
        EXPECT_EQ(std::memcmp(&record, &after, sizeof record), 0);
        for (int i = 0; i < kNumParameters; ++i) {
            if (!isDefinedParameter(i)) continue;
            // After the UI's writes, every port reads as the program in its own units.
            EXPECT_EQ(lv2.param(i), static_cast<float>(toNatural(i, e->getParameter(e, i))))
                << "port " << i;
        }
        // Both builds, given the same program at 48000, must render the note identically.
        EXPECT_EQ(firstDifference(playNote(*vst), playNote(lv2)), -1);
    }
}

} // namespace
} // namespace quillon::lv2::test
