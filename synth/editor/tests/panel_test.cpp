// The panel with a real plug-in: the layout, registry settings on opening, updates from the
// plug-in, the program area, buttons, option menus and the keyboard.
#include "editor_fixture.h"

#include "panel/panel_art.h"
#include "toolkit/cairo_ptr.h"
#include "toolkit/file_dialog.h"
#include "toolkit/option_menu.h"
#include "toolkit/text.h"
#include "toolkit/text_field.h"

#include "platform/registry.h"

#include <thread>

namespace quillon::editor::test {
namespace {

class PanelTest : public EditorTest {};

TEST_F(PanelTest, LayoutFitsThePanelWithoutOverlapsAndDrawsToAPicture) {
    const auto& layout = controlLayout();
    int knobs = 0, buttons = 0, switches = 0, menus = 0;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const ui::CRect& a = layout[i].m_rect;
        EXPECT_GE(a.x, 0);
        EXPECT_GE(a.y, 0);
        EXPECT_LE(a.right(), kPanelWidth);
        EXPECT_LE(a.bottom() + 9, kKeyboardTop) << layout[i].m_nTag; // caption above the keys
        for (std::size_t j = i + 1; j < layout.size(); ++j) {
            const ui::CRect& b = layout[j].m_rect;
            const bool apart =
                a.right() <= b.x || b.right() <= a.x || a.bottom() <= b.y || b.bottom() <= a.y;
            EXPECT_TRUE(apart) << layout[i].m_nTag << " overlaps " << layout[j].m_nTag;
        }
        ASSERT_NE(frame().control(layout[i].m_nTag), nullptr);
        switch (layout[i].m_kind) {
        case EControlKind::Knob:
            ++knobs;
            break;
        case EControlKind::Button:
            ++buttons;
            break;
        case EControlKind::Switch:
            ++switches;
            break;
        case EControlKind::OptionMenu:
            ++menus;
            break;
        }
    }
    EXPECT_EQ(knobs, 67);
    EXPECT_EQ(buttons, 14);
    EXPECT_EQ(switches, 3);
    EXPECT_EQ(menus, 4);
    for (int tag : kKnobTags)
        EXPECT_EQ(findControl(tag)->m_kind, EControlKind::Knob) << tag;

    // Every caption fits its column at a legible size (8 px at least).
    ui::CSurfacePtr scratch = ui::makeImage(1, 1);
    ui::CContextPtr cr(cairo_create(scratch.get()));
    for (const CControlPlace& place : layout) {
        if (!*place.m_szCaption) continue;
        EXPECT_GE(fitCaption(cr.get(), place.m_szCaption, captionWidth(place)), kMinCaptionSize)
            << place.m_szCaption;
        EXPECT_LE(ui::textWidth(cr.get(), place.m_szCaption), captionWidth(place))
            << place.m_szCaption;
    }

    // The panel as the window shows it, for looking at.
    snapshot("quillon_editor");
    EXPECT_FALSE(frame().needsRedraw());
}

TEST_F(PanelTest, OpeningReadsTheKnobSettingsFromTheRegistry) {
    struct Case {
        const char* mode;    // nullptr: value missing
        const char* inertia; // nullptr: value missing
        bool circular;
        bool inertiaOn;
    } cases[] = {
        {nullptr, nullptr, false, true},  {"Circular", "OFF", true, false},
        {"circular", "off", false, true}, {"Linear", "ON", false, true},
        {"Circular", "", true, true},
    };
    const char* key = "Software\\VST\\Velmont\\Quillon II\\";
    for (const Case& c : cases) {
        std::filesystem::remove(m_folder / "registry");
        using platform::RegistryRoot;
        if (c.mode)
            platform::RegSetString(RegistryRoot::LocalMachine, key, "Last Knob Mode", c.mode);
        if (c.inertia)
            platform::RegSetString(RegistryRoot::LocalMachine, key, "Knob Inertia", c.inertia);
        EXPECT_FALSE(editor().open(nullptr)); // no parent window: settings read, no window
        EXPECT_EQ(panel().knobSettings().m_bCircular, c.circular) << (c.mode ? c.mode : "-");
        EXPECT_EQ(panel().knobSettings().m_bInertia, c.inertiaOn) << (c.inertia ? c.inertia : "-");
    }
}

TEST_F(PanelTest, ParameterUpdatesMoveControlsAndAProgramChangeRefreshesAll) {
    vst2::AEffect* effect = plugin().effect();
    effect->setParameter(effect, kFrequency, 0.8f);
    // From another thread, as MIDI-learn changes come from the audio thread.
    std::thread([effect] { effect->setParameter(effect, kDelayOn, 1.0f); }).join();
    EXPECT_EQ(controlValue(kFrequency), 0.5f); // shown at the next idle
    editor().idle();
    EXPECT_EQ(controlValue(kFrequency), 0.8f);
    EXPECT_EQ(controlValue(kDelayOn), 1.0f);

    // Program 3 gets other values and a name; selecting it refreshes every control.
    engine().bank()[3].m_fSlots[static_cast<std::size_t>(parameterInfo(kQ).m_nSlot)] = 0.9f;
    engine().bank()[3].m_fSlots[static_cast<std::size_t>(parameterInfo(kWave2).m_nSlot)] = 1.0f;
    engine().bank()[3].setName("Glass Lead");
    plugin().dispatcher(vst2::effSetProgram, 0, 3, nullptr, 0.0f);
    editor().idle();
    for (const auto& control : frame().controls()) {
        if (control->tag() >= 0 && control->tag() < kNumParameters) {
            EXPECT_EQ(control->value(), engine().getParameter(control->tag())) << control->tag();
        }
    }
    EXPECT_EQ(controlValue(kQ), 0.9f);
    EXPECT_EQ(static_cast<ui::COptionMenu*>(frame().control(kWave2))->currentItem(), 6);
    EXPECT_EQ(static_cast<ui::CTextField*>(frame().control(kTagProgramName))->text(), "Glass Lead");
}

// Names come from banks, chunks and folders in any byte encoding; Cairo takes only UTF-8 and
// stops drawing on a context that was given anything else.
TEST_F(PanelTest, NamesThatAreNotUtf8StillDrawEverything) {
    engine().bank()[0].setName("Caf\xE9 \x80\x01Lead");
    plugin().dispatcher(vst2::effSetProgram, 0, 0, nullptr, 0.0f);
    editor().idle();
    const auto drawn = [&] {
        ui::CSurfacePtr surface = ui::makeImage(kPanelWidth, kPanelHeight);
        ui::CContextPtr cr(cairo_create(surface.get()));
        frame().paint(cr.get());
        return cairo_status(cr.get());
    };
    EXPECT_EQ(drawn(), CAIRO_STATUS_SUCCESS);
    click(5, 205, 0, ui::EButton::Right); // the program list
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(drawn(), CAIRO_STATUS_SUCCESS);

    // UTF-8 is shown as it is; other bytes as Latin-1, with '?' where that has nothing to show.
    const std::pair<const char*, const char*> cases[] = {
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},        {"Caf\xE9", "Caf\xC3\xA9"}, {"\x80\x01 A", "?? A"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},      // over-long form of '/'
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0?"}, // a surrogate
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ui::displayText(in), out) << in;
}

// The name field shows a name of the full 23 characters whole, at 8 px or more.
TEST_F(PanelTest, NameFieldShowsAll23Characters) {
    auto* field = static_cast<ui::CTextField*>(frame().control(kTagProgramName));
    ui::CSurfacePtr scratch = ui::makeImage(1, 1);
    ui::CContextPtr cr(cairo_create(scratch.get()));
    for (const char* name : {"Shimmering Glass Pad 23", "WIDE WARM BRASS PAD MK2",
                             "Mellow Morning Wah Hmm!", "Deep Saw Bass"}) {
        ASSERT_EQ(std::string(name).size() <= 23, true);
        engine().setProgramName(name);
        panel().refreshAll();
        ASSERT_EQ(field->text(), name);
        EXPECT_GE(field->fitFont(cr.get()), ui::CTextField::kMinFontSize) << name;
        EXPECT_LE(ui::textWidth(cr.get(), name), field->textSpace()) << name;
    }
    snapshot("quillon_editor_long_name");
}

TEST_F(PanelTest, StepButtonsStopAtTheFirstAndLastProgram) {
    clickControl(kTagPreviousProgram);
    EXPECT_EQ(engine().getProgram(), 0);
    clickControl(kTagNextProgram);
    EXPECT_EQ(engine().getProgram(), 1);
    plugin().dispatcher(vst2::effSetProgram, 0, 126, nullptr, 0.0f);
    clickControl(kTagNextProgram);
    EXPECT_EQ(engine().getProgram(), 127);
    clickControl(kTagNextProgram);
    EXPECT_EQ(engine().getProgram(), 127);
    clickControl(kTagPreviousProgram);
    EXPECT_EQ(engine().getProgram(), 126);
}

TEST_F(PanelTest, EditingTheNameRenamesTheCurrentProgram) {
    plugin().dispatcher(vst2::effSetProgram, 0, 2, nullptr, 0.0f);
    clickControl(kTagProgramName);
    for (int i = 0; i < 30; ++i)
        key(ui::CKeyEvent::Backspace);
    type("abcdefghijklmnopqrstuvwxyz0123"); // 30 characters
    key(ui::CKeyEvent::Enter);
    EXPECT_EQ(engine().getProgramNameIndexed(2), "abcdefghijklmnopqrstuvw");

    clickControl(kTagProgramName); // Escape gives the old name back and renames nothing
    type("zzz");
    key(ui::CKeyEvent::Escape);
    EXPECT_EQ(engine().getProgramNameIndexed(2), "abcdefghijklmnopqrstuvw");

    clickControl(kTagProgramName); // a click elsewhere commits
    key(ui::CKeyEvent::Backspace);
    clickControl(kDelayOn);
    EXPECT_EQ(engine().getProgramNameIndexed(2), "abcdefghijklmnopqrstuv");
}

TEST_F(PanelTest, KeysInTheProgramBoxStepTheProgramAndKeepTheBox) {
    clickControl(kTagProgramName);
    key(ui::CKeyEvent::PageDown);
    EXPECT_EQ(engine().getProgram(), 1);
    key(ui::CKeyEvent::Down);
    EXPECT_EQ(engine().getProgram(), 2);
    // The box still has the keyboard and shows the program it stepped to.
    auto* box = dynamic_cast<ui::CTextField*>(frame().control(kTagProgramName));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isEditing());
    EXPECT_EQ(box->text(), *engine().getProgramNameIndexed(2));
    key(ui::CKeyEvent::Up);
    key(ui::CKeyEvent::PageUp);
    key(ui::CKeyEvent::PageUp); // stops at the first program
    EXPECT_EQ(engine().getProgram(), 0);

    // A name being typed is committed to the program it belongs to before the step.
    type("X");
    key(ui::CKeyEvent::PageDown);
    EXPECT_EQ(engine().getProgram(), 1);
    EXPECT_EQ(engine().getProgramNameIndexed(0)->back(), 'X');
    EXPECT_EQ(box->text(), *engine().getProgramNameIndexed(1));

    // Text keys still type into the box; the menu key opens the settings menu.
    key(ui::CKeyEvent::Menu);
    EXPECT_NE(popup(), nullptr);
}

TEST_F(PanelTest, TheSettingsMenuWorksFromTheKeyboard) {
    panel().openSettingsMenu();
    key(ui::CKeyEvent::Down);  // "Knob Mode"
    key(ui::CKeyEvent::Down);  // "Playing Mode"
    key(ui::CKeyEvent::Right); // opens it on "Fingered"
    ASSERT_EQ(popup()->levelCount(), 2);
    key(ui::CKeyEvent::Down); // "High-Note Priority"
    key(ui::CKeyEvent::Enter);
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FLOAT_EQ(engine().getParameter(kLegatoMode), 1.0f / 3.0f);

    panel().openSettingsMenu();
    key(ui::CKeyEvent::Up); // round to the last item, "Program"
    key(ui::CKeyEvent::Enter);
    ASSERT_EQ(popup()->levelCount(), 2);
    key(ui::CKeyEvent::Left); // back to the first level
    EXPECT_EQ(popup()->levelCount(), 1);
    key(ui::CKeyEvent::Right); // "Load Bank" again
    key(ui::CKeyEvent::Down);  // "Save Bank"
    key(ui::CKeyEvent::Down);  // past the separator: "Load Program"
    key(ui::CKeyEvent::Enter);
    auto* dialog = dynamic_cast<ui::CFileDialog*>(frame().overlay());
    ASSERT_NE(dialog, nullptr);
    key(ui::CKeyEvent::Escape);
    EXPECT_EQ(frame().overlay(), nullptr);
}

TEST_F(PanelTest, ButtonsAndSwitchesToggleTheirParameters) {
    for (int tag : {kDelayOn, kMulti1On, kChorusMode, kDelayMode}) {
        clickControl(tag);
        EXPECT_EQ(engine().getParameter(tag), 1.0f) << tag;
        clickControl(tag);
        EXPECT_EQ(engine().getParameter(tag), 0.0f) << tag;
    }
    const auto automated = calls(vst2::audioMasterAutomate);
    ASSERT_EQ(automated.size(), 8u);
    EXPECT_EQ(automated[0].m_nIndex, kDelayOn);
    EXPECT_EQ(automated[0].m_fValue, 1.0f);
}

TEST_F(PanelTest, OptionMenusWriteTheirStepsAndShowTheTruncatedItem) {
    struct Case {
        int tag;
        const char* item;
        float written;
        float stored;
        int shown;
    } cases[] = {
        {kWave1, "Sine", 6 / 5.9f, 1.0f, 6}, // slightly above 1; the plug-in keeps trunc(6.1)/6
        {kWave2, "Harmonics 3", 3 / 5.9f, 0.5f, 3},
        {kFilterType, "LPF24-hiQ", 5 / 5.9f, 5 / 5.9f, 5},
        {kDelaySync, "1/8t", 24 / 24.9f, 24 / 24.9f, 24},
        {kDelaySync, "16 d", 1 / 24.9f, 1 / 24.9f, 1},
    };
    for (const Case& c : cases) {
        calls().clear();
        clickControl(c.tag);
        ASSERT_NE(popup(), nullptr);
        chooseItem(0, c.item);
        EXPECT_EQ(popup(), nullptr);
        const auto automated = calls(vst2::audioMasterAutomate);
        ASSERT_EQ(automated.size(), 1u) << c.item;
        EXPECT_FLOAT_EQ(automated[0].m_fValue, c.written) << c.item;
        EXPECT_FLOAT_EQ(engine().getParameter(c.tag), c.stored) << c.item;
        const auto* menu = static_cast<ui::COptionMenu*>(frame().control(c.tag));
        EXPECT_EQ(menu->currentItem(), c.shown) << c.item;
        EXPECT_EQ(menu->items()[static_cast<std::size_t>(menu->currentItem())], c.item);
    }
    EXPECT_EQ(static_cast<ui::COptionMenu*>(frame().control(kDelaySync))->items().size(), 25u);
}

TEST_F(PanelTest, KeyboardPlaysTheNoteUnderTheMouse) {
    const double y = kKeyboardTop + 6;
    const double x = 300.5; // key 16 + trunc(88 · 300.5 / 682) = 16 + 38
    click(x, 422);          // the band starts below y = 422
    render();
    EXPECT_FALSE(engine().isGateOpen());
    press(x, y);
    render();
    EXPECT_TRUE(engine().isGateOpen());
    EXPECT_EQ(engine().currentNote(), 54);
    EXPECT_FLOAT_EQ(engine().velocity(), 1.0f);

    move(x + 5, y); // the next key: old note off, new note on
    render();
    EXPECT_EQ(engine().currentNote(), 55);
    EXPECT_FALSE(engine().isKeyHeld(54));
    EXPECT_TRUE(engine().isKeyHeld(55));
    move(0, y);
    render();
    EXPECT_EQ(engine().currentNote(), 16);
    move(681.9, y);
    render();
    EXPECT_EQ(engine().currentNote(), 103);

    // Another button pressed and released meanwhile leaves the held key sounding.
    click(681.9, y, 0, ui::EButton::Right);
    EXPECT_EQ(popup(), nullptr);
    move(0, y);
    render();
    EXPECT_EQ(engine().currentNote(), 16);
    EXPECT_TRUE(engine().isGateOpen());

    release(0, y);
    render();
    EXPECT_FALSE(engine().isGateOpen());
    EXPECT_FALSE(engine().isKeyHeld(16));
}

// While no audio runs nothing drains the keyboard's queue: however many key changes pile up,
// the last note still ends. (Each move across keys queues an off and an on; once audio had
// stopped in the middle of a held key, a full queue could take an on and drop its off.)
TEST_F(PanelTest, KeyboardNotesPiledUpWithoutAudioStillEnd) {
    const double y = kKeyboardTop + 6;
    for (int round = 0; round < 4; ++round) {
        press(10, y);
        move(20, y);
        render(); // audio stops here, with the key held
        for (int step = 0; step < 300 + round; ++step)
            move(10 + 7.75 * (step % 80), y);
        release(10 + 7.75 * ((299 + round) % 80), y);
        render();
        EXPECT_FALSE(engine().isGateOpen()) << round;
        for (int n = 0; n < 128; ++n)
            EXPECT_FALSE(engine().isKeyHeld(n)) << round << " " << n;
    }
    // The queue takes notes again once audio runs.
    press(300.5, y);
    render();
    EXPECT_TRUE(engine().isGateOpen());
    EXPECT_EQ(engine().currentNote(), 54);
    release(300.5, y);
    render();
    EXPECT_FALSE(engine().isGateOpen());
}

TEST_F(PanelTest, ClosingTheEditorEndsADragTheNoteHeldAndANameEdit) {
    const ui::CRect knob = frame().control(kVolume)->rect();
    press(knob.centreX(), knob.centreY());
    move(knob.centreX() + 4, knob.centreY());
    editor().close();
    ASSERT_EQ(calls(vst2::audioMasterEndEdit).size(), 1u);
    EXPECT_EQ(calls(vst2::audioMasterEndEdit)[0].m_nIndex, kVolume);

    press(100, kKeyboardTop + 5);
    render();
    EXPECT_TRUE(engine().isGateOpen());
    editor().close();
    render();
    EXPECT_FALSE(engine().isGateOpen());

    // A name being edited is committed; the field then follows program changes again.
    engine().setProgramName("Pad");
    editor().open(nullptr);
    clickControl(kTagProgramName);
    type("!");
    editor().close();
    EXPECT_EQ(frame().focus(), nullptr);
    EXPECT_EQ(engine().getProgramName(), "Pad!");
    engine().bank()[5].setName("Bells");
    plugin().dispatcher(vst2::effSetProgram, 0, 5, nullptr, 0.0f);
    editor().idle();
    EXPECT_EQ(static_cast<ui::CTextField*>(frame().control(kTagProgramName))->text(), "Bells");
}

} // namespace
} // namespace quillon::editor::test
