// Writes the LV2 bundle's Turtle: manifest.ttl, the plug-in description and the factory presets.
// Everything comes from the engine and the instrument: port symbols and defaults, the names,
// units, ranges, menus and panel sections of the parameter table (each menu item checked
// against the engine's own decoding), and the factory bank read the way both plug-ins read it
// at start-up. Port values are in the table's natural units.
//
// Usage: make_lv2_ttl MODULE_FOLDER OUTPUT_FOLDER
//   MODULE_FOLDER holds "Velmont Quillon II/Presets/default.fxb", as beside the VST 2 plug-in.
#include "lv2_names.h"
#include "quillon_instrument/instrument.h"
#include "quillon_instrument/parameter_units.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace quillon;
namespace fs = std::filesystem;

// One control port as the description writes it: symbol, label, default and range in the table's
// natural units, and the table entry its properties come from.
struct CPort {
    std::string m_symbol;
    std::string m_name;
    float m_fDefault = 0.0f;
    float m_fMin = 0.0f;
    float m_fMax = 1.0f;
    // Reserved indices still get a port, marked notOnGUI, so that every later index stays in
    // place.
    bool m_bHidden = false; // no function
    // Points into the parameter table; ports() sets it for every port.
    const CParameterUnit* m_pUnit = nullptr;
};

// Every failure throws; main catches it, prints the message and exits with 1.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what);
}

// The shortest decimal text of a float that reads back as the same float, always with a decimal
// point and never an exponent, so that Turtle reads it as an xsd:decimal and a host hands it on
// as a float (an exponent would make it a double).
std::string number(float v) {
    char text[64];
    // Fixed format with no precision gives the shortest fixed text that reads back as the same
    // float.
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed);
    if (ec != std::errc()) fail("cannot write a number");
    std::string s(text, end);
    // Whole numbers such as 5 come out without a point, so .0 is appended.
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Quote and backslash are the only characters escaped.
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// A port symbol from a host name: letters, digits and '_' only.
std::string symbolOf(const std::string& name) {
    std::string s;
    for (unsigned char c : name)
        s += std::isalnum(c) ? static_cast<char>(c) : '_';
    // A symbol may not start with a digit: "5th" gives _5th, and an empty name gives a lone '_'.
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) s = "_" + s;
    return s;
}

// Each item of a menu parameter, written at the value the editor writes for it, must be what
// the engine decodes; a switch must be off at 0 and on at 1.
void checkItems(int index, CQuillonEngine& probe) {
    const CParameterUnit& unit = parameterUnit(index);
    const auto& d = probe.derived();
    for (const CEnumItem& item : unit.m_items) {
        // The item's 0..1 value is applied to the probe engine, and the engine's decoding is then
        // read back from its derived values.
        probe.setParameter(index, item.m_fValue);
        int decoded = -1;
        switch (index) {
        case kWave1:
            decoded = d.m_nWave1;
            break;
        case kWave2:
            decoded = d.m_nWave2;
            break;
        case kFilterType:
            // The engine counts filter types from 1, the menu items from 0.
            decoded = d.m_nFilterType - 1;
            break;
        case kLegatoMode:
            decoded = d.m_nPlayingMode;
            break;
        case kPortamentoMode:
            decoded = d.m_nPortamentoMode;
            break;
        case kVerbQuality:
            // The quality menu has two items: an order of 14 counts as item 1, any other order as
            // 0.
            decoded = d.m_nReverbOrder == 14 ? 1 : 0;
            break;
        case kDelaySync:
            decoded = probe.effectParams().m_nDelaySyncIndex;
            break;
        default:
            // A parameter that has items but no case here stops the run, so each new menu needs
            // its decoding added.
            fail("parameter " + std::to_string(index) + " has menu items but no decoding check");
        }
        // Both the engine and the table's toNatural must map the item's value to the item's
        // number.
        if (decoded != item.m_nValue || toNatural(index, item.m_fValue) != item.m_nValue)
            fail("parameter " + std::to_string(index) + ": \"" + item.m_szLabel +
                 "\" is not what the engine decodes");
    }
    // This runs for every parameter, but only switches are checked at 0 and 1.
    if (unit.m_curve == Curve::Toggle &&
        (toNatural(index, 0.0f) != 0.0 || toNatural(index, 1.0f) != 1.0))
        fail("switch " + std::to_string(index) + " is not 0/1");
}

std::vector<CPort> ports(CQuillonInstrument& plugin) {
    // One probe engine serves every menu check and is left at the last item set. The instrument's
    // own engine is only read here.
    CQuillonEngine probe(1);
    std::vector<CPort> list;
    std::set<std::string> symbols;
    for (int i = 0; i < kNumParameters; ++i) {
        CPort p;
        if (!isDefinedParameter(i)) {
            p.m_name = "Reserved " + std::to_string(i);
            p.m_bHidden = true;
            // Reserved ports get symbols built from their index, such as Reserved_7.
            p.m_symbol = symbolOf(p.m_name);
        } else {
            // The symbol keeps the host name (sessions and presets refer to ports by it); the
            // unnamed pitch-decay knob is named like its neighbours pAT and pRT.
            p.m_symbol = symbolOf(i == kPitchDecayTime ? "pDT" : parameterInfo(i).m_szName);
            p.m_name = parameterUnit(i).m_szName;
        }
        p.m_pUnit = &parameterUnit(i);
        // Two names that map to the same symbol stop the run.
        if (!symbols.insert(p.m_symbol).second) fail("port symbol used twice: " + p.m_symbol);
        // What a VST 2 host reads back after loading the plug-in: factory program 0.
        p.m_fDefault = static_cast<float>(toNatural(i, plugin.engine().getParameter(i)));
        p.m_fMin = static_cast<float>(p.m_pUnit->m_fMin);
        p.m_fMax = static_cast<float>(p.m_pUnit->m_fMax);
        checkItems(i, probe);
        // The negated test also rejects a NaN default.
        if (!(p.m_fDefault >= p.m_fMin && p.m_fDefault <= p.m_fMax))
            fail("default of " + p.m_name + " outside its range");
        list.push_back(std::move(p));
    }
    return list;
}

const char* kPrefixes = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                        "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                        "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                        "@prefix midi: <http://lv2plug.in/ns/ext/midi#> .\n"
                        "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
                        "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
                        "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
                        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                        "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                        "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                        "@prefix rsz: <http://lv2plug.in/ns/ext/resize-port#> .\n"
                        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                        "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
                        "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
                        "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                        "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
                        "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n";

std::string presetUri(int program) {
    char text[16];
    // Program 0 becomes preset-001 and program 127 becomes preset-128.
    std::snprintf(text, sizeof text, "%03d", program + 1);
    return std::string("<") + lv2::kPresetUriPrefix + text + ">";
}

std::string manifest(const std::vector<std::string>& presetNames) {
    std::ostringstream t;
    t << kPrefixes;
    t << "<" << lv2::kPluginUri << ">\n    a lv2:Plugin , lv2:InstrumentPlugin ;\n"
      << "    lv2:binary <" << lv2::kBinaryName << "> ;\n"
      << "    rdfs:seeAlso <" << lv2::kPluginTtl << "> .\n\n"
      << "<" << lv2::kUiUri << ">\n    a ui:X11UI ;\n"
      << "    ui:binary <" << lv2::kUiBinaryName << "> ;\n"
      << "    rdfs:seeAlso <" << lv2::kPluginTtl << "> .\n";
    // The manifest only names and labels each preset; its values and state are in presets.ttl.
    for (std::size_t p = 0; p < presetNames.size(); ++p)
        t << "\n"
          << presetUri(static_cast<int>(p)) << "\n    a pset:Preset ;\n"
          << "    lv2:appliesTo <" << lv2::kPluginUri << "> ;\n"
          << "    rdfs:label " << quoted(presetNames[p]) << " ;\n"
          << "    rdfs:seeAlso <" << lv2::kPresetsTtl << "> .\n";
    return t.str();
}

// None gives null, and portProperties then writes no units:unit line.
const char* unitUri(Unit unit) {
    switch (unit) {
    case Unit::Hz:
        return "units:hz";
    case Unit::Seconds:
        return "units:s";
    case Unit::Milliseconds:
        return "units:ms";
    case Unit::Decibels:
        return "units:db";
    case Unit::Semitones:
        return "units:semitone12TET";
    case Unit::Cents:
        return "units:cent";
    case Unit::Percent:
        return "units:pc";
    case Unit::None:
        break;
    }
    return nullptr;
}

std::string groupUri(const char* symbol) {
    return std::string("<") + lv2::kPluginUri + "#" + symbol + ">";
}

// The lines of a control port after its range: kind, unit, menu items and panel section.
std::string portProperties(const CPort& p) {
    std::ostringstream t;
    const CParameterUnit& u = *p.m_pUnit;
    if (p.m_bHidden) t << " ;\n        lv2:portProperty pprops:notOnGUI";
    if (u.m_curve == Curve::Toggle) t << " ;\n        lv2:portProperty lv2:toggled";
    if (isInteger(u)) t << " ;\n        lv2:portProperty lv2:integer";
    if (u.m_curve == Curve::Enumeration) t << " ;\n        lv2:portProperty lv2:enumeration";
    if (u.m_bLogarithmic) t << " ;\n        lv2:portProperty pprops:logarithmic";
    if (const char* unit = unitUri(u.m_unit)) t << " ;\n        units:unit " << unit;
    // The first item opens the scalePoint list and later ones are joined by commas. Each point's
    // value is the item's number, not its 0..1 value, to match ports in natural units.
    for (std::size_t k = 0; k < u.m_items.size(); ++k)
        t << (k ? " , [\n" : " ;\n        lv2:scalePoint [\n") << "            rdfs:label "
          << quoted(u.m_items[k].m_szLabel) << " ;\n            rdf:value " << u.m_items[k].m_nValue
          << "\n        ]";
    // An empty group symbol leaves the port outside every section.
    if (*u.m_szGroup) t << " ;\n        pg:group " << groupUri(u.m_szGroup);
    return t.str();
}

std::string pluginDescription(const std::vector<CPort>& list) {
    std::ostringstream t;
    t << kPrefixes;
    // The state's properties.
    const std::pair<const char*, const char*> properties[] = {
        {lv2::kBankChunkUri, "bank chunk"},
        {lv2::kProgramChunkUri, "program chunk"},
        {lv2::kProgramNumberUri, "current program"},
        {lv2::kMidiLearnUri, "MIDI-learn map"},
    };
    // Declares the four state properties with labels.
    for (const auto& [uri, label] : properties)
        t << "<" << uri << ">\n    a rdf:Property ;\n    rdfs:label \"" << label << "\" .\n\n";
    // The panel's sections, which group the control ports.
    for (const CParameterGroup& g : parameterGroups())
        t << groupUri(g.m_szSymbol) << "\n    a pg:Group ;\n    lv2:symbol " << quoted(g.m_szSymbol)
          << " ;\n    lv2:name " << quoted(g.m_szLabel) << " .\n\n";
    t << "<" << lv2::kPluginUri << ">\n"
      << "    a lv2:Plugin , lv2:InstrumentPlugin , doap:Project ;\n"
      << "    doap:name " << quoted(kEffectName) << " ;\n"
      << "    doap:maintainer [ foaf:name " << quoted(kVendorString) << " ] ;\n"
      << "    lv2:minorVersion " << lv2::kMinorVersion << " ;\n    lv2:microVersion "
      << kVendorVersion << " ;\n"
      << "    lv2:requiredFeature urid:map ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable ;\n"
      << "    lv2:extensionData state:interface ;\n"
      << "    ui:ui <" << lv2::kUiUri << "> ;\n"
      << "    lv2:port";
    // The index written is the list position. This equals the parameter's host index because
    // ports() builds the list in index order, and the MIDI, audio and notify ports then follow at
    // the indices from lv2_names.h.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const CPort& p = list[i];
        t << (i ? " , [\n" : " [\n") << "        a lv2:InputPort , lv2:ControlPort ;\n"
          << "        lv2:index " << i << " ;\n"
          << "        lv2:symbol " << quoted(p.m_symbol) << " ;\n"
          << "        lv2:name " << quoted(p.m_name) << " ;\n"
          << "        lv2:default " << number(p.m_fDefault) << " ;\n"
          << "        lv2:minimum " << number(p.m_fMin) << " ;\n        lv2:maximum "
          << number(p.m_fMax) << portProperties(p) << "\n    ]";
    }
    // The MIDI input also carries time positions and the UI's patch messages; the lv2:control
    // designation marks it as the main control input.
    t << " , [\n"
      << "        a lv2:InputPort , atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports midi:MidiEvent , time:Position , patch:Message ;\n"
      << "        lv2:designation lv2:control ;\n"
      << "        lv2:index " << lv2::kMidiInPort << " ;\n"
      << "        lv2:symbol \"midi_in\" ;\n        lv2:name \"MIDI In\"\n    ]";
    for (int out = 0; out < 2; ++out)
        t << " , [\n"
          << "        a lv2:OutputPort , lv2:AudioPort ;\n"
          << "        lv2:index " << lv2::kLeftOutPort + static_cast<std::uint32_t>(out) << " ;\n"
          << "        lv2:symbol \"" << (out ? "out_right" : "out_left") << "\" ;\n"
          << "        lv2:name \"Quillon II " << out + 1 << " Out\""
          << (out ? " ;\n        lv2:designation <http://lv2plug.in/ns/ext/port-groups#right>"
                  : " ;\n        lv2:designation <http://lv2plug.in/ns/ext/port-groups#left>")
          << "\n    ]";
    // Messages to the editor: the values after a MIDI program change, bank records, the map.
    t << " , [\n"
      << "        a lv2:OutputPort , atom:AtomPort ;\n"
      << "        atom:bufferType atom:Sequence ;\n"
      << "        atom:supports patch:Message ;\n"
      << "        rsz:minimumSize " << lv2::kNotifyMinimumSize << " ;\n"
      << "        lv2:index " << lv2::kNotifyPort << " ;\n"
      << "        lv2:symbol \"notify\" ;\n        lv2:name \"Notify\"\n    ]";
    // A single period closes the plug-in subject after its last port.
    t << " .\n\n";
    // The editor: a fixed-size X11 child window, driven by the host's idle calls.
    t << "<" << lv2::kUiUri << ">\n"
      << "    a ui:X11UI ;\n"
      << "    lv2:requiredFeature ui:parent , ui:idleInterface , urid:map ;\n"
      << "    lv2:optionalFeature ui:resize , ui:noUserResize ;\n"
      << "    lv2:extensionData ui:idleInterface , ui:resize ;\n"
      << "    ui:portNotification [\n"
      << "        ui:plugin <" << lv2::kPluginUri << "> ;\n"
      << "        lv2:symbol \"notify\" ;\n"
      << "        ui:notifyType atom:Blank\n    ] .\n";
    return t.str();
}

// Encodes three bytes as four digits. A final group of two bytes gives three digits and one '='; a
// group of one byte gives two digits and two '='.
std::string base64(const std::uint8_t* data, std::size_t size) {
    static const char* const kDigits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        const std::uint32_t b0 = data[i];
        const std::uint32_t b1 = i + 1 < size ? data[i + 1] : 0;
        const std::uint32_t b2 = i + 2 < size ? data[i + 2] : 0;
        // Missing bytes count as zero, so that the last group can be encoded.
        const std::uint32_t v = b0 << 16 | b1 << 8 | b2;
        out += kDigits[v >> 18 & 63];
        out += kDigits[v >> 12 & 63];
        out += i + 1 < size ? kDigits[v >> 6 & 63] : '=';
        out += i + 2 < size ? kDigits[v & 63] : '=';
    }
    return out;
}

// Each factory program as the VST 2 plug-in applies it: the port values it reads back and the
// program chunk (record and name) as state.
std::string presets(CQuillonInstrument& plugin, const std::vector<CPort>& list) {
    std::ostringstream t;
    t << kPrefixes;
    for (int program = 0; program < kNumPrograms; ++program) {
        // Each program is applied in turn, which leaves the engine at the last one.
        plugin.engine().setProgram(program);
        void* chunk = nullptr;
        // With true, the chunk covers only the current program, as in the VST 2 call.
        const std::int32_t size = plugin.getChunk(&chunk, true);
        t << presetUri(program) << "\n    a pset:Preset ;\n"
          << "    lv2:appliesTo <" << lv2::kPluginUri << "> ;\n"
          << "    rdfs:label " << quoted(*plugin.engine().getProgramNameIndexed(program)) << " ;\n"
          << "    lv2:port";
        bool first = true;
        for (int i = 0; i < kNumParameters; ++i) {
            // Reserved ports get no value in a preset.
            if (!isDefinedParameter(i)) continue;
            // list is indexed by parameter index, which ports() guarantees by pushing one port per
            // index in order.
            t << (first ? " [\n" : " , [\n") << "        lv2:symbol "
              << quoted(list[static_cast<std::size_t>(i)].m_symbol) << " ;\n"
              << "        pset:value "
              << number(static_cast<float>(toNatural(i, plugin.engine().getParameter(i))))
              << "\n    ]";
            first = false;
        }
        // The program chunk is stored as base64, so a host that restores the preset hands the
        // plug-in the same bytes the VST 2 plug-in saves.
        t << " ;\n    state:state [\n        <" << lv2::kProgramChunkUri << "> \""
          << base64(static_cast<const std::uint8_t*>(chunk), static_cast<std::size_t>(size))
          << "\"^^xsd:base64Binary\n    ] .\n\n";
    }
    return t.str();
}

void write(const fs::path& file, const std::string& text) {
    // Written in binary, so line ends stay \n. An open or write failure shows up at flush and
    // stops the run.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) fail("cannot write " + file.string());
}

} // namespace

int main(int argc, char** argv) {
    // Exits with 2 on wrong usage, 1 on any failure and 0 on success.
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_lv2_ttl MODULE_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    try {
        const fs::path bank = fs::path(argv[1]) / "Velmont Quillon II/Presets/default.fxb";
        // A missing factory bank stops the run before any file is written.
        if (!fs::exists(bank)) fail("no factory bank at " + bank.string());
        // The instrument is built on the module folder. ports() must run before presets(), because
        // it reads the defaults of program 0.
        CQuillonInstrument plugin(nullptr, argv[1], 1);
        const std::vector<CPort> list = ports(plugin);
        std::vector<std::string> names;
        for (int p = 0; p < kNumPrograms; ++p)
            names.push_back(*plugin.engine().getProgramNameIndexed(p));
        const fs::path out = argv[2];
        // The output folder is created if needed, and the three files are written in turn, so a
        // later failure can leave the earlier files behind.
        fs::create_directories(out);
        write(out / "manifest.ttl", manifest(names));
        write(out / lv2::kPluginTtl, pluginDescription(list));
        write(out / lv2::kPresetsTtl, presets(plugin, list));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_lv2_ttl: %s\n", e.what());
        return 1;
    }
    return 0;
}
