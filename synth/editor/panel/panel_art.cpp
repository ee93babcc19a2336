/*
 * Paints every picture the panel needs into Cairo image surfaces at a given pixel scale. The
 * background is drawn once with its gradient, header text, settings button face, section boxes
 * with titles and control captions, and the keyboard. Each control look gets a film strip whose
 * frames are stacked top to bottom at fixed heights. Section boxes, captions and keys are placed
 * from the same layout tables the panel uses for its controls, so the painted labels line up under
 * the live controls. fitCaption and captionWidth are exported so caption sizing can be measured
 * the same way elsewhere.
 */
#include "panel/panel_art.h"

#include "panel/panel_layout.h"
#include "toolkit/text.h"

#include <algorithm>
#include <cmath>

namespace quillon::editor {

namespace {

using ui::CContextPtr;
using ui::EAlign;
constexpr double kPi = 3.141592653589793;

struct CRgb {
    double r, g, b;
};
// The index matches CControlPlace::m_nStrip. Index 0 colours the knob strip used by most knobs and
// also the switch lamp; index 1 colours the strip for the effect knobs.
constexpr CRgb kAccent[2] = {{0.33, 0.86, 0.68}, {0.98, 0.66, 0.26}}; // synth, effects
constexpr CRgb kTitle{0.96, 0.66, 0.28};
constexpr CRgb kCaption{0.80, 0.81, 0.79};

void rgb(cairo_t* cr, CRgb c, double alpha = 1.0) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// Adds a closed rounded rectangle as its own sub-path, starting at the top-right corner, so the
// first arc is not joined to any earlier current point. With r above half of w or h, the corner
// arcs overlap.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

// Draws a caption centred below a control.
void caption(cairo_t* cr, const char* text, double cx, double baseline, double maxWidth) {
    // fitCaption leaves the fitted font set on cr, which is what drawText then uses.
    fitCaption(cr, text, maxWidth);
    rgb(cr, kCaption);
    ui::drawText(cr, text, cx, baseline, EAlign::Centre);
}

void drawSections(cairo_t* cr) {
    for (const CSectionPlace& s : sectionLayout()) {
        const CRect& r = s.m_rect;
        // The 0.5 offsets and the 1-unit shrink keep the 1-unit outline inside r and on pixel
        // centres, so it stays sharp.
        roundedRect(cr, r.x + 0.5, r.y + 0.5, r.w - 1, r.h - 1, 4);
        cairo_pattern_t* fill = cairo_pattern_create_linear(0, r.y, 0, r.bottom());
        cairo_pattern_add_color_stop_rgb(fill, 0, 0.235, 0.245, 0.26);
        cairo_pattern_add_color_stop_rgb(fill, 1, 0.19, 0.198, 0.21);
        cairo_set_source(cr, fill);
        // fill_preserve keeps the path for the outline stroke that follows. The pattern can be
        // destroyed once set, because Cairo holds its own reference while it is the source.
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(fill);
        cairo_set_source_rgb(cr, 0.34, 0.35, 0.37);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        ui::setFont(cr, 8.5, true);
        rgb(cr, kTitle);
        ui::drawText(cr, s.m_szTitle, r.x + 6, r.y + 10);
        // The title rule starts 4 units after the title text, which begins at x + 6, and ends 6
        // units short of the right edge. The floor plus 0.5 keeps the line on pixel centres.
        const double end = r.x + 10 + ui::textWidth(cr, s.m_szTitle);
        cairo_move_to(cr, end, std::floor(r.y + 7) + 0.5);
        cairo_line_to(cr, r.right() - 6, std::floor(r.y + 7) + 0.5);
        rgb(cr, kTitle, 0.3);
        cairo_stroke(cr);
    }
    // Runs after every section is drawn, so the clearing below can paint over title rules already
    // laid down.
    for (const CControlPlace& c : controlLayout()) {
        const CRect& r = c.m_rect;
        // An empty caption is how the layout marks a header on/off button. The clearing rectangle
        // uses the top colour of the section gradient and reaches 3 units past the button on each
        // side.
        if (!*c.m_szCaption) {
            // A section's on/off button: clear the title line behind it.
            cairo_rectangle(cr, r.x - 3, r.y - 1, r.w + 6, r.h + 2);
            cairo_set_source_rgb(cr, 0.235, 0.245, 0.26);
            cairo_fill(cr);
            continue;
        }
        const double width = captionWidth(c);
        // Knob captions sit 7 units under the control and all other captions 8.5 units under it.
        // The caption width is 42 for every control except option menus, which use their own
        // width.
        const double gap = c.m_kind == EControlKind::Knob ? 7.0 : 8.5;
        caption(cr, c.m_szCaption, r.centreX(), r.bottom() + gap, width);
    }
}

void drawKeyboard(cairo_t* cr) {
    const double top = kKeyboardTop;
    const double h = kPanelHeight - top;
    // Every key gets the same width: 682 / 88 ≈ 7.75 units per key. The keys are h = 463 − 423 =
    // 40 units tall.
    const double w = double(kPanelWidth) / kKeyboardKeys;
    // A dark 2-unit band just above the keys separates them from the sections.
    cairo_rectangle(cr, 0, top - 2, kPanelWidth, 2);
    cairo_set_source_rgb(cr, 0.05, 0.05, 0.06);
    cairo_fill(cr);
    for (int k = 0; k < kKeyboardKeys; ++k) {
        const int pc = (kKeyboardFirstNote + k) % 12;
        // Pitch classes 1, 3, 6, 8 and 10 are the sharps. Example: k = 0 gives note 16, and 16 %
        // 12 = 4, so it is white; k = 8 gives note 24, pitch class 0, the first C. Black keys are
        // full-height strips, not shorter piano keys.
        const bool black = pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
        const double x = k * w;
        cairo_rectangle(cr, x, top, w, h);
        if (black)
            cairo_set_source_rgb(cr, 0.12, 0.12, 0.13);
        else
            cairo_set_source_rgb(cr, 0.93, 0.92, 0.88);
        cairo_fill(cr);
        // A 1-unit separator sits on each key's left edge, floored and then offset by 0.5 so it
        // stays sharp.
        cairo_move_to(cr, std::floor(x) + 0.5, top);
        cairo_line_to(cr, std::floor(x) + 0.5, top + h);
        cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        if (pc == 0) { // a mark on every C
            cairo_rectangle(cr, x + 1.5, top + h - 4, w - 3, 2);
            rgb(cr, kTitle);
            cairo_fill(cr);
        }
    }
}

// The settings button is only painted here. The control placed over kSettingsButton has no picture
// of its own.
void drawHeader(cairo_t* cr) {
    ui::setFont(cr, 25, true);
    rgb(cr, kTitle);
    ui::drawText(cr, "QUILLON II", 14, 36);
    ui::setFont(cr, 8.0, false);
    rgb(cr, kCaption);
    ui::drawText(cr, "MONOPHONIC SYNTHESIZER", 15, 50);
    ui::setFont(cr, 8.0, false);
    rgb(cr, kCaption, 0.7);
    ui::drawText(cr, "Velmont Software", 15, 61);

    ui::setFont(cr, 8.5, true);
    rgb(cr, kTitle);
    ui::drawText(cr, "PROGRAM", 14, 81);

    const CRect& m = kSettingsButton;
    roundedRect(cr, m.x + 0.5, m.y + 0.5, m.w - 1, m.h - 1, 5);
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, m.y, 0, m.bottom());
    cairo_pattern_add_color_stop_rgb(fill, 0, 0.36, 0.37, 0.39);
    cairo_pattern_add_color_stop_rgb(fill, 1, 0.22, 0.23, 0.25);
    cairo_set_source(cr, fill);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(fill);
    cairo_set_source_rgb(cr, 0.55, 0.56, 0.58);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);
    ui::setFont(cr, 10.5, true);
    cairo_set_source_rgb(cr, 0.93, 0.93, 0.9);
    ui::drawText(cr, "SETTINGS", m.x + 14, m.y + 22);
    // A small downward triangle, 10 units wide and 6 tall, sits 14 to 24 units in from the
    // button's right edge.
    cairo_move_to(cr, m.right() - 24, m.y + 15);
    cairo_line_to(cr, m.right() - 14, m.y + 15);
    cairo_line_to(cr, m.right() - 19, m.y + 21);
    cairo_close_path(cr);
    rgb(cr, kTitle);
    cairo_fill(cr);

    ui::setFont(cr, 8.0, false, true);
    rgb(cr, kCaption, 0.75);
    ui::drawText(cr, "Right-click: program list", 14, 182);
    ui::drawText(cr, "Shift + right-click a knob: MIDI learn", 14, 193);
    ui::drawText(cr, "Ctrl + click a knob: default", 14, 204);
}

// Layers are drawn in painting order: gradient, then header, then sections with captions, then
// keyboard. Each later layer covers the earlier ones. The context wrapper releases its Cairo
// context when it goes out of scope, and the surface is returned.
ui::CSurfacePtr background(double scale) {
    ui::CSurfacePtr s = ui::makeImage(kPanelWidth, kPanelHeight, scale);
    CContextPtr cr(cairo_create(s.get()));
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, kPanelHeight);
    cairo_pattern_add_color_stop_rgb(fill, 0, 0.15, 0.155, 0.165);
    cairo_pattern_add_color_stop_rgb(fill, 1, 0.095, 0.1, 0.11);
    cairo_set_source(cr.get(), fill);
    cairo_paint(cr.get());
    cairo_pattern_destroy(fill);
    drawHeader(cr.get());
    drawSections(cr.get());
    drawKeyboard(cr.get());
    return s;
}

ui::CSurfacePtr knobStrip(CRgb accent, double scale) {
    ui::CSurfacePtr s = ui::makeImage(kKnobWidth, kKnobHeight * kKnobFrames, scale);
    CContextPtr context(cairo_create(s.get()));
    cairo_t* cr = context.get();
    const double cx = kKnobWidth / 2.0, start = 0.75 * kPi, sweep = 1.5 * kPi;
    for (int f = 0; f < kKnobFrames; ++f) {
        const double v = double(f) / (kKnobFrames - 1);
        const double cy = f * kKnobHeight + kKnobHeight / 2.0;
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        // Scale: 11 ticks.
        for (int t = 0; t <= 10; ++t) {
            const double a = start + sweep * t / 10;
            cairo_move_to(cr, cx + 16.0 * std::cos(a), cy + 16.0 * std::sin(a));
            cairo_line_to(cr, cx + 18.0 * std::cos(a), cy + 18.0 * std::sin(a));
        }
        cairo_set_source_rgba(cr, 0.75, 0.76, 0.74, 0.55);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        // Track and value arc.
        cairo_set_line_width(cr, 2.5);
        cairo_arc(cr, cx, cy, 13.5, start, start + sweep);
        cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
        cairo_stroke(cr);
        // Frame 0 shows only the dark track, with no accent arc.
        if (v > 0) {
            cairo_arc(cr, cx, cy, 13.5, start, start + sweep * v);
            rgb(cr, accent);
            cairo_stroke(cr);
        }
        // Body.
        cairo_pattern_t* body = cairo_pattern_create_radial(cx - 3, cy - 4, 1, cx, cy, 11);
        cairo_pattern_add_color_stop_rgb(body, 0, 0.52, 0.53, 0.55);
        cairo_pattern_add_color_stop_rgb(body, 1, 0.17, 0.175, 0.185);
        cairo_arc(cr, cx, cy, 10.5, 0, 2 * kPi);
        cairo_set_source(cr, body);
        cairo_fill_preserve(cr);
        cairo_pattern_destroy(body);
        cairo_set_source_rgb(cr, 0.05, 0.05, 0.05);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        // Pointer.
        const double a = start + sweep * v;
        cairo_move_to(cr, cx + 3.0 * std::cos(a), cy + 3.0 * std::sin(a));
        cairo_line_to(cr, cx + 9.5 * std::cos(a), cy + 9.5 * std::sin(a));
        cairo_set_line_width(cr, 2.0);
        cairo_set_source_rgb(cr, 0.96, 0.96, 0.94);
        cairo_stroke(cr);
    }
    return s;
}

// Frame 0, at y = 0, is off with a dark red lamp; frame 1, at y = 12, is on with a bright lamp.
// The lamp is inset 3 units inside the outlined body.
ui::CSurfacePtr buttonStrip(double scale) {
    ui::CSurfacePtr s = ui::makeImage(kButtonWidth, 2 * kButtonHeight, scale);
    CContextPtr context(cairo_create(s.get()));
    cairo_t* cr = context.get();
    for (int f = 0; f < 2; ++f) {
        const double y = f * kButtonHeight;
        roundedRect(cr, 0.5, y + 0.5, kButtonWidth - 1, kButtonHeight - 1, 3);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.11);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.42, 0.43, 0.45);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        roundedRect(cr, 3, y + 3, kButtonWidth - 6, kButtonHeight - 6, 2);
        if (f)
            cairo_set_source_rgb(cr, 1.0, 0.36, 0.22);
        else
            cairo_set_source_rgb(cr, 0.3, 0.12, 0.1);
        cairo_fill(cr);
    }
    return s;
}

// The lamp sits 7 units from the left edge in grey in frame 0, and 7 units from the right edge in
// the first accent colour in frame 1.
ui::CSurfacePtr switchStrip(double scale) {
    ui::CSurfacePtr s = ui::makeImage(kSwitchWidth, 2 * kSwitchHeight, scale);
    CContextPtr context(cairo_create(s.get()));
    cairo_t* cr = context.get();
    for (int f = 0; f < 2; ++f) {
        const double y = f * kSwitchHeight;
        roundedRect(cr, 0.5, y + 0.5, kSwitchWidth - 1, kSwitchHeight - 1, 6);
        cairo_set_source_rgb(cr, 0.08, 0.08, 0.09);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.42, 0.43, 0.45);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        const double lx = f ? kSwitchWidth - 7.0 : 7.0;
        cairo_arc(cr, lx, y + kSwitchHeight / 2.0, 4.5, 0, 2 * kPi);
        if (f)
            rgb(cr, kAccent[0]);
        else
            cairo_set_source_rgb(cr, 0.7, 0.71, 0.72);
        cairo_fill(cr);
    }
    return s;
}

// next = true points the triangle right (d = 1) and false points it left. The darker frame 1 is
// the pressed look, and the triangle is 6 units wide and 8 tall.
ui::CSurfacePtr stepStrip(bool next, double scale) {
    ui::CSurfacePtr s = ui::makeImage(kStepWidth, 2 * kStepHeight, scale);
    CContextPtr context(cairo_create(s.get()));
    cairo_t* cr = context.get();
    for (int f = 0; f < 2; ++f) {
        const double y = f * kStepHeight;
        roundedRect(cr, 0.5, y + 0.5, kStepWidth - 1, kStepHeight - 1, 3);
        const double shade = f ? 0.2 : 0.33;
        cairo_set_source_rgb(cr, shade, shade + 0.01, shade + 0.03);
        cairo_fill_preserve(cr);
        cairo_set_source_rgb(cr, 0.55, 0.56, 0.58);
        cairo_set_line_width(cr, 1.0);
        cairo_stroke(cr);
        const double cx = kStepWidth / 2.0, cy = y + kStepHeight / 2.0, d = next ? 1 : -1;
        cairo_move_to(cr, cx - 3 * d, cy - 4);
        cairo_line_to(cr, cx + 3 * d, cy);
        cairo_line_to(cr, cx - 3 * d, cy + 4);
        cairo_close_path(cr);
        rgb(cr, kTitle);
        cairo_fill(cr);
    }
    return s;
}

} // namespace

// The size drops in 0.25 steps from 8.5, so it tries at most 8.5, 8.25 and 8.0. A caption still
// too wide at 8.0 is drawn at 8.0 and runs past maxWidth.
double fitCaption(cairo_t* cr, const char* text, double maxWidth) {
    double size = kCaptionSize;
    ui::setFont(cr, size, false, true);
    while (size > kMinCaptionSize && ui::textWidth(cr, text) > maxWidth) {
        // The max keeps the size from ever going below kMinCaptionSize.
        size = std::max(kMinCaptionSize, size - 0.25);
        ui::setFont(cr, size, false, true);
    }
    return size;
}

double captionWidth(const CControlPlace& place) {
    // Option menus span two columns (2 · 42 − 8 = 76 units wide), so their captions may use that
    // width. Every other control gets one 42-unit column.
    return place.m_kind == EControlKind::OptionMenu ? place.m_rect.w : 42.0;
}

CPanelArt drawPanelArt(double scale) {
    // Each surface goes into a shared handle so many controls can use one strip. The two knob
    // strips differ only in their accent colour.
    CPanelArt art;
    art.m_background = ui::share(background(scale));
    art.m_knobStrip[0] = ui::share(knobStrip(kAccent[0], scale));
    art.m_knobStrip[1] = ui::share(knobStrip(kAccent[1], scale));
    art.m_button = ui::share(buttonStrip(scale));
    art.m_switch = ui::share(switchStrip(scale));
    art.m_previous = ui::share(stepStrip(false, scale));
    art.m_next = ui::share(stepStrip(true, scale));
    return art;
}

} // namespace quillon::editor
