/*
 * Keeps fixed-pixel layouts readable whatever the desktop sets: a fixed light palette, a font cap,
 * and a fitting pass each time the window is shown. FollowDesktopFont records the capped point
 * size and installs a FontFollower, a child of the widget. On each Show event the follower queues
 * Fit, which tries desktop font sizes from the largest allowed down in half-point steps. At each
 * size it widens one-line controls into free room, and it keeps the first size at which no control
 * fails Fits. Widen and ScaleFonts store each child's original rectangle and font in dynamic
 * properties, so every attempt starts again from the layout as drawn at the capped size.
 */
#include "platform/qt/fixed_layout.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace platform::qt {

QPalette LightPalette() {
    const QColor window(0xEF, 0xF0, 0xF1), button(0xE4, 0xE7, 0xEB), text(0x1B, 0x1E, 0x22);
    // QPalette(button, window) derives the roles not set below from those two colours; the loop
    // then sets the same colours in every group, except that Disabled takes grey ink, a
    // window-coloured base and a paler highlight.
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
    // Only shrinks, never enlarges; a font set in pixels reports a point size of -1 and so is
    // never capped.
    if (font.pointSizeF() > maxPoints) {
        font.setPointSizeF(maxPoints);
        widget->setFont(font);
    }
}

namespace {

// Whether one control has room for its text.
bool Fits(const QWidget* w) {
    const QSize size = w->size();
    // A control with no area, such as one collapsed to zero, counts as fitting.
    if (size.isEmpty()) return true;
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (label->text().isEmpty()) return true;
        // Wrapped text needs the height the label asks for at its current width; rich text is
        // judged by its size hint in both directions.
        if (label->wordWrap()) return label->heightForWidth(size.width()) <= size.height();
        if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) {
            const QSize hint = label->sizeHint();
            return hint.width() <= size.width() && hint.height() <= size.height();
        }
        // Plain text: its lines as the font sets them.
        const QFontMetrics m(label->font());
        const QStringList lines = label->text().split('\n');
        int width = 0;
        for (const QString& line : lines)
            width = std::max(width, m.horizontalAdvance(QString(line).remove('&')));
        const QRect room = label->contentsRect();
        // One pixel of slack in height: three lines at a 15-pixel line height need 45 and still
        // pass in a 44-pixel contents rectangle.
        return width <= room.width() && m.height() * int(lines.size()) <= room.height() + 1;
    }
    if (qobject_cast<const QRadioButton*>(w) || qobject_cast<const QCheckBox*>(w)) {
        // The mark, the gap and the text across; the text's height up.
        const QFontMetrics m(w->font());
        return w->sizeHint().width() <= size.width() && m.height() <= size.height();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        // Push buttons: the text and a little room, whatever the style's margins.
        const QFontMetrics m(button->font());
        const int text = m.horizontalAdvance(QString(button->text()).remove('&'));
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        // A push button needs its text width plus 8 pixels, plus the icon's width and 4 more when
        // it has an icon, and the line height plus 4: text 60 wide with no icon fits a button 68
        // wide.
        return text + icon + 8 <= size.width() && m.height() + 4 <= size.height();
    }
    if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
        const QFontMetrics m(box->font());
        // Only the title's width is tested, with 12 pixels for the frame; the box's height is left
        // to its children.
        return m.horizontalAdvance(box->title()) + 12 <= size.width();
    }
    if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
        qobject_cast<const QComboBox*>(w)) {
        const QFontMetrics m(w->font());
        QString text;
        if (const auto* e = qobject_cast<const QLineEdit*>(w)) text = e->text();
        if (const auto* s = qobject_cast<const QAbstractSpinBox*>(w)) text = s->text();
        if (const auto* c = qobject_cast<const QComboBox*>(w)) text = c->currentText();
        // The field's frame and, for spin boxes and lists, their arrows.
        const int chrome = qobject_cast<const QLineEdit*>(w) ? 8 : 26;
        // A combo box whose current text is 50 pixels wide needs a width of 76; a line edit with
        // the same text needs 58.
        return m.height() + 2 <= size.height() &&
               m.horizontalAdvance(text) + chrome <= size.width();
    }
    return true;
}

// Dynamic property names under which a child's font and rectangle at the capped size are kept, so
// later passes restore those values instead of compounding changes.
const char* const kBaseFont = "fixedLayoutBaseFont";
const char* const kBaseRect = "fixedLayoutBaseRect";

// The width a one-line label, radio or check box needs for its text; 0 for
// other controls.
int WidthWanted(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        // Wrapped, empty or multi-line labels give 0 and are never widened; for one-line text the
        // label's frame and margins (its width minus its contents width) are added to the text's
        // advance.
        if (label->wordWrap() || label->text().isEmpty() || label->text().contains('\n')) return 0;
        return QFontMetrics(label->font()).horizontalAdvance(QString(label->text()).remove('&')) +
               label->width() - label->contentsRect().width();
    }
    if (qobject_cast<const QRadioButton*>(w) || qobject_cast<const QCheckBox*>(w))
        return w->sizeHint().width();
    return 0;
}

// Widens the one-line labels, radio and check boxes that lack room, into
// room beside them that no other control of their parent takes (to the
// right, or to the left when right-aligned, or both when centred), as far as
// their parent reaches.
void Widen(QWidget* widget) {
    // findChildren walks every descendant, so controls inside group boxes are widened against
    // their own parent.
    for (QWidget* w : widget->findChildren<QWidget*>()) {
        const int wanted = WidthWanted(w);
        if (wanted <= w->width() || !w->parentWidget()) continue;
        QRect grown = w->geometry();
        // A left-aligned label 100 wide that wants 130 grows 30 to the right; centred, it grows 15
        // on each side, and an odd amount puts the extra pixel on the right.
        const int more = wanted - grown.width();
        Qt::Alignment align = Qt::AlignLeft;
        if (const auto* label = qobject_cast<const QLabel*>(w)) align = label->alignment();
        if (align & Qt::AlignRight)
            grown.setLeft(grown.left() - more);
        else if (align & Qt::AlignHCenter)
            grown.adjust(-more / 2, 0, more - more / 2, 0);
        else
            grown.setRight(grown.right() + more);
        // Growth that would reach past the parent's rectangle is refused outright rather than
        // clipped.
        if (!w->parentWidget()->rect().contains(grown)) continue;
        bool free = true;
        for (QObject* o : w->parentWidget()->children()) {
            auto* sibling = qobject_cast<QWidget*>(o);
            if (!sibling || sibling == w || sibling->isHidden() || sibling->isWindow()) continue;
            // A sibling blocks only when it meets the grown rectangle but not the original one, so
            // a control already overlapping, such as a frame behind it, does not block.
            if (sibling->geometry().intersects(grown) &&
                !sibling->geometry().intersects(w->geometry())) {
                free = false;
                break;
            }
        }
        if (!free) continue;
        // Only the first widening stores the rectangle, so Unwiden always returns to the geometry
        // as drawn.
        if (!w->property(kBaseRect).isValid()) w->setProperty(kBaseRect, w->geometry());
        w->setGeometry(grown);
    }
}

// Gives every control Widen moved its rectangle back.
void Unwiden(QWidget* widget) {
    for (QWidget* w : widget->findChildren<QWidget*>())
        if (const QVariant base = w->property(kBaseRect); base.isValid())
            w->setGeometry(base.toRect());
}

// Sets widget's font to the desktop's at `points`, and every font a child
// set for itself to its size at the capped font times points / capped.
void ScaleFonts(QWidget* widget, double capped, double points) {
    // Children that never set a font inherit the new root font; only those with WA_SetFont are
    // recorded and scaled. With capped 9 and points 12 the ratio is 4/3, so a child's 7.5-point
    // font becomes 10.
    const double ratio = points / capped;
    QFont root = QApplication::font(widget);
    root.setPointSizeF(points);
    widget->setFont(root);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        QVariant base = child->property(kBaseFont);
        if (!base.isValid()) {
            if (!child->testAttribute(Qt::WA_SetFont)) continue;
            base = child->font();
            child->setProperty(kBaseFont, base);
        }
        QFont font = base.value<QFont>();
        if (font.pointSizeF() > 0)
            font.setPointSizeF(font.pointSizeF() * ratio);
        else if (font.pixelSize() > 0) // a font set in pixels
            font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * ratio))));
        child->setFont(font);
    }
}

class FontFollower : public QObject {
public:
    // Parented to the widget, so it is deleted along with it.
    FontFollower(QWidget* widget, double capped, double maxPoints)
        : QObject(widget), m_widget(widget), m_capped(capped), m_max(maxPoints) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // After the widget's own show handling, which may show or hide
        // controls.
        if (watched == m_widget && event->type() == QEvent::Show)
            QMetaObject::invokeMethod(
                this, [this] { Fit(); }, Qt::QueuedConnection);
        // The event is never consumed; the widget handles it as usual.
        return false;
    }

private:
    void Fit() {
        // Fonts a child set for itself are recorded at the capped size first.
        Unwiden(m_widget);
        ScaleFonts(m_widget, m_capped, m_capped);
        // The target is the application's font size for this widget, clipped to m_max. With a
        // desktop font of 11, a maximum of 12 and a capped size of 9, the loop tries 11, 10.5, 10
        // and 9.5 and stops at the first that fits. A desktop font at or below the capped size
        // skips the loop.
        const double wanted = std::min(QApplication::font(m_widget).pointSizeF(), m_max);
        for (double points = wanted; points > m_capped; points -= 0.5) {
            Unwiden(m_widget);
            ScaleFonts(m_widget, m_capped, points);
            Widen(m_widget);
            if (TextFits(m_widget)) return;
        }
        // No larger size fit, so the capped size is restored, still widening controls where there
        // is room.
        Unwiden(m_widget);
        ScaleFonts(m_widget, m_capped, m_capped);
        Widen(m_widget);
    }

    QWidget* m_widget;
    double m_capped, m_max;
};

} // namespace

bool TextFits(const QWidget* widget) {
    return TextMisfit(widget).isEmpty();
}

QString TextMisfit(const QWidget* widget) {
    // Reports only the first misfit in findChildren order, naming its "text" property, or a group
    // box's title, cut to 40 characters.
    for (const QWidget* child : widget->findChildren<QWidget*>()) {
        if (Fits(child)) continue;
        QString text = child->property("text").toString();
        if (const auto* box = qobject_cast<const QGroupBox*>(child)) text = box->title();
        return QString("%1 \"%2\" in %3x%4 at %5 pt")
            .arg(child->metaObject()->className(), text.left(40))
            .arg(child->width())
            .arg(child->height())
            .arg(child->font().pointSizeF());
    }
    return {};
}

void FollowDesktopFont(QWidget* widget, double maxPoints) {
    const double capped = widget->font().pointSizeF();
    // A widget whose font is set in pixels has no point size and gets no follower.
    if (capped <= 0) return;
    widget->installEventFilter(new FontFollower(widget, capped, maxPoints));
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
