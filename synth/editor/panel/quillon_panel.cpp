/*
 * Builds the editor panel's controls from the layout table and ties them to the instrument.
 * Controls with tags 0 to kNumParameters − 1 write through setParameterAutomated, bracketed by
 * beginEdit and endEdit. The program-area tags, the settings button and the keyboard each take
 * their own path. Values coming back from the instrument reach the controls through showParameter
 * and refreshAll. Right-clicks, the settings button and the Menu key open popup overlays on the
 * frame, whose callbacks run later, when an item is chosen.
 */
#include "panel/quillon_panel.h"

#include "toolkit/buttons.h"
#include "toolkit/file_dialog.h"
#include "toolkit/message_box.h"
#include "toolkit/option_menu.h"
#include "toolkit/popup_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quillon::editor {

namespace {

using ui::CMenuItem;

const std::vector<std::string> kWaveItems = {
    "Saw", "Square", "Harmonics 2", "Harmonics 3", "Harmonics 4", "Harmonics 5", "Sine"};
const std::vector<std::string> kTypeItems = {"LPF24", "HPF24", "LPF12",
                                             "HPF12", "BPF12", "LPF24-hiQ"};
const std::vector<std::string> kSyncItems = {
    "No Sync", "16 d", "16",  "16t",  "8d",   "8",   "8t",  "4d",   "4",
    "4t",      "2d",   "2",   "2t",   "1d",   "1",   "1t",  "1/2d", "1/2",
    "1/2t",    "1/4d", "1/4", "1/4t", "1/8d", "1/8", "1/8t"};

// Items written as index × 1/5.9 (so the last wave item gives 6/5.9, a little above 1) and shown
// as trunc(6.99·v); "DelaySync" as index × 1/24.9 and trunc(24.99·v).
constexpr double kMenuStep = 1.0 / 5.9;
constexpr double kMenuScale = 6.99;
constexpr double kSyncStep = 1.0 / 24.9;
constexpr double kSyncScale = 24.99;

// A program name as a menu caption: '&' would mark a mnemonic.
std::string menuText(std::string_view name) {
    // Example: a program named "R&B" becomes "R&&B", so the menu shows one ampersand.
    std::string out;
    for (char c : name) {
        if (c == '&') out += '&';
        out += c;
    }
    return out;
}

CMenuItem item(std::string caption, int id, bool checked = false) {
    return CMenuItem{std::move(caption), id, checked, false, {}};
}

CMenuItem submenu(std::string caption, std::vector<CMenuItem> items) {
    // Submenus carry id 0; only leaf items carry an id that a menu callback acts on.
    return CMenuItem{std::move(caption), 0, false, false, std::move(items)};
}

std::string withValue(const char* text, float v) {
    char buffer[48];
    // Example: "Set Min (0.250)". snprintf cuts longer text to 47 characters.
    std::snprintf(buffer, sizeof buffer, "%s (%.3f)", text, static_cast<double>(v));
    return buffer;
}

} // namespace

std::string programGroupCaption(int first) {
    // Example: first = 16 with groups of 16 gives "Programs 17–32".
    return "Programs " + std::to_string(first + 1) + "\u2013" +
           std::to_string(first + kProgramListGroup);
}

std::string learnCaption(const CMidiLearnMap::CQuery& query) {
    // A negative source means the parameter has no MIDI assignment. Controller 1 is named as the
    // mod wheel, and other controllers show as their number.
    if (query.m_nSource < 0) return "MIDI Learn";
    std::string source;
    if (query.m_nSource == 1)
        source = "#1 (Mod Wheel)";
    else if (query.m_nSource == CMidiLearnMap::kAftertouchSource)
        source = "Aftertouch";
    else if (query.m_nSource == CMidiLearnMap::kPitchbendSource)
        source = "Pitchbend";
    else
        source = "#" + std::to_string(query.m_nSource);
    return "MIDI Learn: " + source;
}

CQuillonPanel::CQuillonPanel(IQuillonInstrument& instrument, double scale)
    : m_instrument(instrument), m_art(drawPanelArt(scale)), m_frame(kPanelWidth, kPanelHeight) {
    // build has to come before refreshAll, which dereferences m_pName as set by build.
    build();
    refreshAll();
}

void CQuillonPanel::build() {
    ui::IControlListener* const listener = this;
    m_frame.setBackground(m_art.m_background);
    m_frame.setListener(this);
    for (const CControlPlace& place : controlLayout()) {
        const int tag = place.m_nTag;
        const float fallback = parameterInfo(tag).m_fDefault;
        switch (place.m_kind) {
        case EControlKind::Knob: {
            auto& knob = m_frame.add(std::make_unique<ui::CKnob>(
                place.m_rect, tag, m_art.m_knobStrip[static_cast<std::size_t>(place.m_nStrip)],
                kKnobFrames, listener));
            // Every knob points at the one m_behaviour, so setKnobSettings changes them all at
            // once. The readout asks the instrument for its text each time it is shown.
            knob.setBehaviour(&m_behaviour);
            knob.setReadout([this, tag](float) { return m_instrument.parameterReadout(tag); });
            // The parameter's default is the value a knob returns to on Ctrl + click.
            knob.setDefaultValue(fallback);
            m_knobs.push_back(&knob);
            break;
        }
        case EControlKind::Button:
            m_frame.add(
                std::make_unique<ui::COnOffButton>(place.m_rect, tag, m_art.m_button, listener));
            break;
        case EControlKind::Switch:
            m_frame.add(
                std::make_unique<ui::CTwoStateSwitch>(place.m_rect, tag, m_art.m_switch, listener));
            break;
        case EControlKind::OptionMenu: {
            const bool sync = tag == kDelaySync;
            // The filter type tag gets filter items, DelaySync gets the sync items with their own
            // step and scale, and every other menu gets waveforms.
            const auto& items = tag == kFilterType ? kTypeItems : sync ? kSyncItems : kWaveItems;
            m_frame.add(std::make_unique<ui::COptionMenu>(
                place.m_rect, tag, items, sync ? kSyncStep : kMenuStep,
                sync ? kSyncScale : kMenuScale, listener));
            break;
        }
        }
    }
    // m_pName points into the frame, which owns the field.
    m_pName = &m_frame.add(std::make_unique<ui::CTextField>(kProgramName, kTagProgramName,
                                                            kProgramNameLength, listener));
    m_frame.add(std::make_unique<ui::CKickButton>(kPreviousButton, kTagPreviousProgram,
                                                  m_art.m_previous, listener));
    m_frame.add(
        std::make_unique<ui::CKickButton>(kNextButton, kTagNextProgram, m_art.m_next, listener));
    // The settings menu button is part of the background; a kick control over it opens the menu.
    m_frame.add(
        std::make_unique<ui::CKickButton>(kSettingsButton, kTagSettingsMenu, nullptr, listener));
    // The strip covers the band from y = 423 to the panel bottom, and its notes go to playNote.
    m_frame.add(std::make_unique<CKeyboardStrip>(
        CRect{0, kKeyboardTop, double(kPanelWidth), kPanelHeight - kKeyboardTop},
        [this](int note, bool on) { playNote(note, on); }));
}

void CQuillonPanel::setKnobSettings(const CKnobSettings& settings) {
    m_settings = settings;
    // Only the shared behaviour is changed here; persisting the setting happens in settingsChosen.
    m_behaviour.m_bCircular = settings.m_bCircular;
    m_behaviour.m_bInertia = settings.m_bInertia;
}

void CQuillonPanel::showParameter(int index, float value) {
    // Indices outside the parameter range are ignored. A parameter with no control, such as one
    // set only from the settings menu, finds nothing.
    if (index < 0 || index >= kNumParameters) return;
    if (ui::CControl* control = m_frame.control(index)) {
        // A knob held by the mouse follows the mouse, not the echo of its own changes.
        auto* knob = dynamic_cast<ui::CKnob*>(control);
        if (!knob || !knob->isDragging()) control->setValue(value);
    }
}

void CQuillonPanel::refreshAll() {
    // Only parameter tags are refreshed. The program-area tags (from 50000) and the keyboard's -1
    // are skipped.
    for (const auto& control : m_frame.controls())
        if (control->tag() >= 0 && control->tag() < kNumParameters)
            control->setValue(m_instrument.getParameter(control->tag()));
    m_pName->setText(m_instrument.getProgramName());
    m_frame.invalidate();
}

void CQuillonPanel::setPlain(int index, float value) {
    m_instrument.setParameter(index, value);
}

void CQuillonPanel::selectProgram(int program) {
    m_instrument.setProgram(std::clamp(program, 0, kNumPrograms - 1));
}

void CQuillonPanel::playNote(int note, bool on) {
    // 0x90 is note-on and 0x80 note-off, both on the first MIDI channel. Velocity is 127 for on
    // and 0 for off.
    m_instrument.queueEditorNote(on ? 0x90 : 0x80, static_cast<std::uint8_t>(note), on ? 127 : 0);
}

void CQuillonPanel::valueChanged(ui::CControl& control) {
    const int tag = control.tag();
    if (tag >= 0 && tag < kNumParameters) {
        // Parameter tags go straight to the instrument, and the program stays as it is.
        m_instrument.setParameterAutomated(tag, control.value());
        return;
    }
    const int program = m_instrument.getProgram();
    switch (tag) {
    case kTagProgramName:
        m_instrument.setProgramName(m_pName->text());
        // The field is rewritten from the instrument, so it shows the name as the instrument keeps
        // it.
        m_pName->setText(m_instrument.getProgramName());
        break;
    case kTagNextProgram:
        // At either end the step leaves the program where it is, and selectProgram clamps again.
        selectProgram(std::min(program + 1, kNumPrograms - 1));
        break;
    case kTagPreviousProgram:
        selectProgram(std::max(program - 1, 0));
        break;
    case kTagSettingsMenu:
        openSettingsMenu();
        break;
    default:
        break;
    }
}

void CQuillonPanel::beginEdit(ui::CControl& control) {
    // Only parameter controls bracket their changes, so the instrument gets edit gestures only for
    // real parameters.
    if (control.tag() >= 0 && control.tag() < kNumParameters) m_instrument.beginEdit(control.tag());
}

void CQuillonPanel::endEdit(ui::CControl& control) {
    if (control.tag() >= 0 && control.tag() < kNumParameters) m_instrument.endEdit(control.tag());
}

void CQuillonPanel::rightClick(ui::CControl* control, const ui::CMouseEvent& event) {
    // Shift + right-click on a knob opens its learn menu. A right-click on the name field does
    // nothing here. Any other right-click, including one on an empty part of the panel, opens the
    // program list.
    if (control && dynamic_cast<ui::CKnob*>(control) && (event.m_modifiers & ui::kModShift)) {
        openLearnMenu(control->tag(), event.m_x, event.m_y);
        return;
    }
    if (control == m_pName) return;
    openProgramList(event.m_x, event.m_y);
}

void CQuillonPanel::focusProgramBox() {
    // Does nothing when the field already has focus, so an edit in progress is not restarted.
    if (m_pName && m_frame.focus() != m_pName) m_pName->startEditing();
}

bool CQuillonPanel::keyNotHandled(const ui::CKeyEvent& event) {
    using ui::CKeyEvent;
    // Up and PageUp step to the previous program; Down and PageDown step to the next.
    int step = 0;
    if (event.m_key == CKeyEvent::PageUp || event.m_key == CKeyEvent::Up)
        step = -1;
    else if (event.m_key == CKeyEvent::PageDown || event.m_key == CKeyEvent::Down)
        step = 1;
    // The Menu key is handled before stepping and opens the settings menu.
    if (event.m_key == CKeyEvent::Menu) {
        openSettingsMenu();
        return true;
    }
    if (step == 0) return false;
    // The box commits a name being typed, as a click elsewhere would, shows the new program's
    // name and keeps the keyboard for the next step.
    const bool inBox = m_frame.focus() == m_pName;
    if (inBox) m_frame.setFocus(nullptr);
    selectProgram(std::clamp(m_instrument.getProgram() + step, 0, kNumPrograms - 1));
    m_pName->setText(m_instrument.getProgramName());
    if (inBox) m_pName->startEditing();
    return true;
}

void CQuillonPanel::openProgramList(double x, double y) {
    // The 128 names in eight submenus of 16, so the list covers only a part of the panel; the
    // group holding the current program is marked, as is the program in it.
    const IQuillonInstrument& instrument = m_instrument;
    std::vector<CMenuItem> items;
    // Each item's id is its program index, which the callback passes to selectProgram. A program
    // whose name cannot be read shows an empty caption.
    for (int first = 0; first < kNumPrograms; first += kProgramListGroup) {
        std::vector<CMenuItem> group;
        bool current = false;
        for (int p = first; p < first + kProgramListGroup; ++p) {
            current = current || p == instrument.getProgram();
            group.push_back(item(menuText(instrument.getProgramNameIndexed(p).value_or("")), p,
                                 p == instrument.getProgram()));
        }
        CMenuItem entry = submenu(programGroupCaption(first), std::move(group));
        // The group holding the current program is checked, so the current program can be found
        // without opening every submenu.
        entry.m_bChecked = current;
        items.push_back(std::move(entry));
    }
    m_frame.openOverlay(std::make_unique<ui::CPopupMenu>(m_frame.bounds(), std::move(items), x, y,
                                                         [this](int p) { selectProgram(p); }));
}

void CQuillonPanel::openLearnMenu(int tag, double x, double y) {
    // The query is taken when the menu opens, but Set Min and Set Max read the knob's value only
    // when the item is chosen.
    const CMidiLearnMap::CQuery q = m_instrument.midiLearn().query(tag);
    std::vector<CMenuItem> items;
    items.push_back(item(learnCaption(q), kItemLearn));
    items.push_back(item("MIDI Forget", kItemForget));
    items.push_back(CMenuItem::separator());
    items.push_back(
        item(q.m_fMin == 0.0f ? "Set Min" : withValue("Set Min", q.m_fMin), kItemSetMin));
    items.push_back(
        item(q.m_fMax == 1.0f ? "Set Max" : withValue("Set Max", q.m_fMax), kItemSetMax));
    items.push_back(CMenuItem::separator());
    items.push_back(item("Reverse", kItemReverse, q.m_bReversed));
    m_frame.openOverlay(std::make_unique<ui::CPopupMenu>(
        m_frame.bounds(), std::move(items), x, y, [this, tag](int id) { learnChosen(tag, id); }));
}

void CQuillonPanel::learnChosen(int tag, int id) {
    CMidiLearnMap& map = m_instrument.midiLearn();
    const ui::CControl* knob = m_frame.control(tag);
    // With no control for the tag, Set Min and Set Max store 0.
    const float value = knob ? knob->value() : 0.0f;
    switch (id) {
    case kItemLearn:
        map.learn(tag);
        break;
    case kItemForget:
        map.forget(tag);
        break;
    case kItemSetMin:
        map.setMin(tag, value);
        break;
    case kItemSetMax:
        map.setMax(tag, value);
        break;
    case kItemReverse:
        map.reverse(tag);
        break;
    default:
        break;
    }
}

void CQuillonPanel::openSettingsMenu() {
    const IQuillonInstrument& instrument = m_instrument;
    // Plain values map back to menu indices. Playing mode i is stored as i / 3, and 3.99 · i / 3
    // truncates back to i (i = 3 gives 3.99, so 3). Portamento mode i is stored as i / 9, and 9.99
    // · 4 / 9 ≈ 4.44 gives 4.
    const int playing = static_cast<int>(3.99f * instrument.getParameter(kLegatoMode));
    const int portamento = static_cast<int>(9.99f * instrument.getParameter(kPortamentoMode));
    const bool bend = instrument.getParameter(kPortamentoBend) != 0.0f;
    // Draft is stored as 0, and any other value counts as Final.
    const bool final = instrument.getParameter(kVerbQuality) != 0.0f;

    std::vector<CMenuItem> knob = {item("&Circular", kItemCircular, m_settings.m_bCircular),
                                   item("&Linear", kItemLinear, !m_settings.m_bCircular),
                                   CMenuItem::separator(),
                                   item("Knob Inertia", kItemInertia, m_settings.m_bInertia)};
    static const char* const kPlaying[] = {"&Fingered", "&High-Note Priority", "&Low-Note Priority",
                                           "&Full Legato"};
    std::vector<CMenuItem> play;
    for (int i = 0; i < 4; ++i)
        play.push_back(item(kPlaying[i], kItemPlayingMode + i, i == playing));
    static const char* const kPortamento[] = {"Fingered, Variable Time", "Fingered, Fixed Time",
                                              nullptr, "Normal, Variable Time",
                                              "Normal, Fixed Time"};
    std::vector<CMenuItem> porta;
    for (int i = 0; i < 5; ++i)
        porta.push_back(kPortamento[i]
                            ? item(kPortamento[i], kItemPortamentoMode + i, i == portamento)
                            : CMenuItem::separator());
    std::vector<CMenuItem> menu = {
        submenu("K&nob Mode", std::move(knob)),
        submenu("Pl&aying Mode", std::move(play)),
        submenu("Portamento Mode", std::move(porta)),
        submenu("Portamento/Bend", {item("Off", kItemPortamentoBend, !bend),
                                    item("On", kItemPortamentoBend + 1, bend)}),
        submenu("Reverb Quality", {item("&Draft", kItemReverbQuality, !final),
                                   item("&Final/Render", kItemReverbQuality + 1, final)}),
        submenu("P&rogram",
                {item("&Load Bank (.fxb)", kItemProgramAction + kActionLoadBank),
                 item("&Save Bank (.fxb)", kItemProgramAction + kActionSaveBank),
                 CMenuItem::separator(),
                 item("Loa&d Program (.fxp)", kItemProgramAction + kActionLoadProgram),
                 item("Sa&ve Program (.fxp)", kItemProgramAction + kActionSaveProgram)}),
    };
    m_frame.openOverlay(std::make_unique<ui::CPopupMenu>(
        m_frame.bounds(), std::move(menu), kSettingsButton.x, kSettingsButton.bottom(),
        [this](int id) { settingsChosen(id); }));
}

void CQuillonPanel::settingsChosen(int id) {
    if (id == kItemCircular || id == kItemLinear) {
        // Knob mode and inertia update m_settings, apply it to every knob, and pass the new choice
        // to the matching write function.
        m_settings.m_bCircular = id == kItemCircular;
        setKnobSettings(m_settings);
        writeKnobMode(m_settings.m_bCircular);
    } else if (id == kItemInertia) {
        m_settings.m_bInertia = !m_settings.m_bInertia;
        setKnobSettings(m_settings);
        writeKnobInertia(m_settings.m_bInertia);
    } else if (id >= kItemPlayingMode && id < kItemPlayingMode + 4) {
        // The item offset becomes the plain value: playing i gives i / 3, portamento i gives i /
        // 9, bend gives 0 or 1, and reverb quality gives 0 or 0.5.
        setPlain(kLegatoMode, static_cast<float>(id - kItemPlayingMode) / 3.0f);
    } else if (id >= kItemPortamentoMode && id < kItemPortamentoMode + 5) {
        setPlain(kPortamentoMode, static_cast<float>(id - kItemPortamentoMode) / 9.0f);
    } else if (id >= kItemPortamentoBend && id < kItemPortamentoBend + 2) {
        setPlain(kPortamentoBend, static_cast<float>(id - kItemPortamentoBend));
    } else if (id >= kItemReverbQuality && id < kItemReverbQuality + 2) {
        setPlain(kVerbQuality, id == kItemReverbQuality ? 0.0f : 0.5f);
    } else if (id >= kItemProgramAction && id <= kItemProgramAction + kActionSaveProgram) {
        programAction(id - kItemProgramAction);
    }
}

void CQuillonPanel::showMessage(const std::string& text, const std::string& caption) {
    m_frame.openOverlay(std::make_unique<ui::CMessageBox>(m_frame.bounds(), text, caption));
}

std::filesystem::path CQuillonPanel::fileFolder() const {
    return m_instrument.lastFileFolder();
}

void CQuillonPanel::programAction(int action) {
    const bool bank = action == kActionLoadBank || action == kActionSaveBank;
    const bool load = action == kActionLoadBank || action == kActionLoadProgram;
    // Any action other than the four file actions opens no dialog.
    if (!bank && action != kActionLoadProgram && action != kActionSaveProgram) return;
    ui::CFileDialog::COptions options;
    options.m_title = bank ? (load ? "Load Program Bank" : "Save Program Bank")
                           : (load ? "Load Program" : "Save Program");
    options.m_filterLabel = bank   ? "Program Bank (*.fxb)"
                            : load ? "Programs (*.fxp)"
                                   : "Program (*.fxp)";
    options.m_extension = bank ? ".fxb" : ".fxp";
    options.m_folder = fileFolder();
    // Loads require an existing file; saves ask before overwriting one.
    options.m_bMustExist = load;
    options.m_bConfirmOverwrite = !load;
    // A save runs before the dialog closes: when it fails, the dialog stays open and says why,
    // and the file on disk is as it was.
    if (!load)
        options.m_onAccept = [this, bank](const std::filesystem::path& chosen) -> std::string {
            const std::string path = chosen.string();
            m_instrument.setLastFileFolder(chosen.parent_path());
            if (bank ? m_instrument.saveBankFile(path) : m_instrument.saveProgramFile(path))
                return {};
            return "Cannot save: " + m_instrument.lastSaveError();
        };
    m_frame.openOverlay(std::make_unique<ui::CFileDialog>(
        m_frame.bounds(), std::move(options),
        [this, bank, load](std::optional<std::filesystem::path> chosen) {
            // Cancel and every save end here with nothing more to do, since a save has already run
            // in m_onAccept.
            if (!chosen || !load) return;
            const std::string path = chosen->string();
            m_instrument.setLastFileFolder(std::filesystem::path(path).parent_path());
            // A failed load changes nothing.
            bank ? m_instrument.loadBankFile(path) : m_instrument.loadProgramFile(path);
        }));
}

} // namespace quillon::editor
