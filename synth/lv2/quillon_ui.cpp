// The editor as an LV2 X11 UI. The panel works on a plug-in object of its own inside the UI, a
// mirror of the one the host runs: port values from the host are set on the mirror (moving the
// controls), and whatever else changes the mirror's values (knobs, menus, a program file) goes
// to the host's control ports. A program chosen on the panel goes to the plug-in as a MIDI
// program change on its event port instead, so the plug-in switches programs as well.
#include "lv2_names.h"
#include "quillon_plugin/plugin.h"
#include "window/quillon_editor.h"

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/core/lv2_util.h>
#include <lv2/midi/midi.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace quillon::lv2 {
namespace {

class CQuillonUi {
public:
    CQuillonUi(const char* bundle, LV2UI_Write_Function write, LV2UI_Controller controller,
               const LV2_URID_Map* map)
        : m_write(write), m_controller(controller), m_plugin(&hostCallback, bundle, 1) {
        m_plugin.effect()->user = this;
        m_plugin.midiLearn().setFile({});
        m_nMidiEvent = map->map(map->handle, LV2_MIDI__MidiEvent);
        m_nEventTransfer = map->map(map->handle, LV2_ATOM__eventTransfer);
        m_nProgram = m_plugin.engine().getProgram();
        takeValues();
    }

    editor::CQuillonEditor* editor() {
        return static_cast<editor::CQuillonEditor*>(m_plugin.editor());
    }

    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* data) {
        if (format != 0 || size != sizeof(float) || port >= kMidiInPort) return;
        float v = 0.0f;
        std::memcpy(&v, data, sizeof v);
        if (!std::isfinite(v)) return;
        m_plugin.engine().setParameter(static_cast<int>(port), v);
        m_fHost[port] = v;
    }

    void idle() {
        editor()->idle();
        const CQuillonEngine& engine = m_plugin.engine();
        const int program = engine.getProgram();
        if (program != m_nProgram) {
            // A program chosen on the panel: the plug-in selects it on a MIDI program change.
            m_nProgram = program;
            struct {
                LV2_Atom m_atom;
                std::uint8_t m_msg[2];
            } event{{2, m_nMidiEvent}, {0xC0, static_cast<std::uint8_t>(program)}};
            m_write(m_controller, kMidiInPort, sizeof(LV2_Atom) + 2, m_nEventTransfer, &event);
            takeValues();
            return;
        }
        for (int i = 0; i < kNumParameters; ++i) {
            const float v = engine.getParameter(i);
            if (!isDefinedParameter(i) || v == m_fHost[static_cast<std::size_t>(i)]) continue;
            m_fHost[static_cast<std::size_t>(i)] = v;
            m_write(m_controller, static_cast<std::uint32_t>(i), sizeof v, 0, &v);
        }
    }

private:
    // The values the plug-in is known to have.
    void takeValues() {
        for (int i = 0; i < kNumParameters; ++i)
            m_fHost[static_cast<std::size_t>(i)] = m_plugin.engine().getParameter(i);
    }

    static std::intptr_t hostCallback(vst2::AEffect* effect, std::int32_t opcode,
                                      std::int32_t index, std::intptr_t, void*, float opt) {
        auto* self = effect ? static_cast<CQuillonUi*>(effect->user) : nullptr;
        if (self && opcode == vst2::audioMasterAutomate && index >= 0 && index < kNumParameters) {
            self->m_write(self->m_controller, static_cast<std::uint32_t>(index), sizeof opt, 0,
                          &opt);
            // The mirror holds the value as stored (quantised); that is what the plug-in
            // stores too, so it needs no second write.
            self->m_fHost[static_cast<std::size_t>(index)] =
                self->m_plugin.engine().getParameter(index);
        }
        return 0;
    }

    LV2UI_Write_Function m_write;
    LV2UI_Controller m_controller;
    CQuillonPlugin m_plugin;
    LV2_URID m_nMidiEvent = 0;
    LV2_URID m_nEventTransfer = 0;
    int m_nProgram = 0;
    std::array<float, kNumParameters> m_fHost{};
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (!pluginUri || std::strcmp(pluginUri, kPluginUri) != 0 || !bundle || !write) return nullptr;
    void* parent = nullptr;
    const LV2_URID_Map* map = nullptr;
    const LV2UI_Resize* resize = nullptr;
    if (lv2_features_query(features, LV2_UI__parent, &parent, true, LV2_URID__map, &map, true,
                           LV2_UI__resize, &resize, false, nullptr))
        return nullptr;
    try {
        auto ui = std::make_unique<CQuillonUi>(bundle, write, controller, map);
        editor::CQuillonEditor* editor = ui->editor();
        if (!editor || !editor->open(parent) || !editor->window()) return nullptr;
        *widget = reinterpret_cast<LV2UI_Widget>(editor->window()->window());
        if (resize) resize->ui_resize(resize->handle, editor::kPanelWidth, editor::kPanelHeight);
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

// The panel has one size: a host's request for another is refused.
int resizeRequest(LV2UI_Feature_Handle, int width, int height) {
    return width == editor::kPanelWidth && height == editor::kPanelHeight ? 0 : 1;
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
