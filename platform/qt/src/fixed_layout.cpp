#include "platform/qt/fixed_layout.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace platform::qt {

QPalette LightPalette() {
    const QColor window(0xEF, 0xF0, 0xF1), button(0xE4, 0xE7, 0xEB), text(0x1B, 0x1E, 0x22);
    QPalette p(button, window);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool off = group == QPalette::Disabled;
        const QColor ink = off ? QColor(0x6E, 0x73, 0x7A) : text;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, ink);
        p.setColor(group, QPalette::Base, off ? window : Qt::white);
        p.setColor(group, QPalette::AlternateBase, QColor(0xF4, 0xF6, 0xF8));
        p.setColor(group, QPalette::Text, ink);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, ink);
        p.setColor(group, QPalette::BrightText, Qt::white);
        p.setColor(group, QPalette::PlaceholderText, QColor(0x6E, 0x73, 0x7A));
        p.setColor(group, QPalette::Highlight,
                   off ? QColor(0xB8, 0xC4, 0xD2) : QColor(0x2A, 0x6F, 0xC9));
        p.setColor(group, QPalette::HighlightedText, off ? text : QColor(Qt::white));
        p.setColor(group, QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xE1));
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::Link, QColor(0x00, 0x4E, 0xC2));
        p.setColor(group, QPalette::LinkVisited, QColor(0x7A, 0x1F, 0x9E));
    }
    return p;
}

void UseLightPalette(QWidget* widget) {
    widget->setPalette(LightPalette());
}

void CapFontSize(QWidget* widget, double maxPoints) {
    QFont font = widget->font();
    if (font.pointSizeF() > maxPoints) {
        font.setPointSizeF(maxPoints);
        widget->setFont(font);
    }
}

double ContrastRatio(const QColor& a, const QColor& b) {
    // Relative luminance of an sRGB colour.
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace platform::qt
