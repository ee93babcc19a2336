/*
 * Builds page 4, where the user picks separate speakers or speakers built into the monitor, and
 * keeps the player's crosstalk filter set to the geometry of that choice. Two clickable pictures,
 * two radio buttons and a size box all lead into ChooseMode and ChooseMonitorSize. Those store the
 * mode in the shared wizard context and call SetSeparateGeometry or SetMonitorGeometry. Only the
 * separate radio button is connected: checking the internal one unchecks its exclusive sibling,
 * and that reaches the same handler. PageShown does its work only on the first showing.
 */
#include "SpeakerModePage.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>
#include <functional>

#include "TransFilter.h"
#include "WavePlayer.h"

namespace {

// Band (Hz) and gain of both modes; the flag 1 marks a symmetric pair.
constexpr float kGain = 1.0f;
// Both geometries share this band and the flag, so only the distance and the angle tell the two
// modes apart.
constexpr int kBandStart = 700;
constexpr int kBandEnd = 6000;
constexpr int kSymmetric = 1;
// Separate speakers: 0.68 m away at -19 and 19 degrees.
constexpr float kSeparateDistance = 0.68f;
// Sent as -19 for the left speaker and 19 for the right, the order the filter's Set takes them in.
constexpr int kSeparateAngle = 19;
// Speakers of a monitor: 0.74 m away at -28 and 28 degrees.
constexpr float kMonitorDistance = 0.74f;
constexpr int kMonitorAngle = 28;

// The order here is the combo order, so a combo index is an index into this array, and index 0 (14
// inch) is the size that choosing separate restores.
const char* const kMonitorSizes[] = {" 14 inch", " 15 inch", " 17 inch", " 19 inch", " 20 inch"};

// A picture of one mode: a monitor with speakers beside it or inside its
// bezel. Clicking it chooses the mode.
class CModePicture : public QWidget {
public:
    // The minimum size keeps the drawing legible. The height cap and the expanding policy let the
    // cards grow with the page without becoming tall strips.
    CModePicture(bool separate, QWidget* parent) : QWidget(parent), m_bSeparate(separate) {
        setMinimumSize(150, 110);
        setMaximumHeight(240); // a tall page keeps the cards card-shaped
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setCursor(Qt::PointingHandCursor);
    }
    // Empty by default, and a press is ignored while it is empty. The page sets it to check the
    // matching radio button, so a click takes the same path as clicking that button.
    std::function<void()> onClicked;
    // Set by the page, not by the widget. Painting reads it for the thicker blue border and white
    // fill, and the page calls update after changing it.
    bool m_bChosen = false;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // Only a left press with a callback set counts; other buttons do nothing.
        if (event->button() == Qt::LeftButton && onClicked) onClicked();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by 1.5 px so the 2.5 px border of a chosen card, half of which lies outside the
        // path, stays inside the widget.
        const QRectF card = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        p.setPen(QPen(m_bChosen ? QColor(0x2F, 0x6F, 0xC8) : QColor(0xB8, 0xC4, 0xD4),
                      m_bChosen ? 2.5 : 1));
        p.setBrush(m_bChosen ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xF6, 0xF8, 0xFB));
        p.drawRoundedRect(card, 8, 8);

        // The drawing is laid out on a 9 by 6 grid of units around the card's centre, using
        // whichever side is the tighter fit. A 150 x 110 widget gives a 147 x 107 card, so unit =
        // min(16.33, 17.83) = 16.33 px. The towers reach 3.35 + 0.55 = 3.9 units from the centre,
        // inside the 4.5 units of half the width.
        const double unit = std::min(card.width() / 9.0, card.height() / 6.0);
        const QPointF c = card.center();
        // Monitor: bezel, screen, stand.
        const QRectF bezel(c.x() - 2.2 * unit, c.y() - 2.1 * unit, 4.4 * unit, 3.2 * unit);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x9A, 0xA4, 0xB2));
        // The neck is 0.6 units tall and the foot starts 0.05 units above its end, so the two
        // pieces join.
        p.drawRect(QRectF(c.x() - 0.3 * unit, bezel.bottom(), 0.6 * unit, 0.6 * unit));
        p.drawRoundedRect(
            QRectF(c.x() - 1.2 * unit, bezel.bottom() + 0.55 * unit, 2.4 * unit, 0.3 * unit), 2, 2);
        p.setBrush(QColor(0x2B, 0x30, 0x38));
        p.drawRoundedRect(bezel, 4, 4);
        // In the internal picture the screen stops 0.6 units above the bezel's bottom, leaving a
        // strip for the grilles drawn 0.38 units above it.
        const QRectF screen = bezel.adjusted(0.22 * unit, 0.22 * unit, -0.22 * unit,
                                             m_bSeparate ? -0.22 * unit : -0.6 * unit);
        QLinearGradient glow(screen.topLeft(), screen.bottomRight());
        glow.setColorAt(0, QColor(0x6F, 0xB6, 0xF2));
        glow.setColorAt(1, QColor(0x1F, 0x5F, 0xB0));
        p.setBrush(glow);
        p.drawRect(screen);
        if (m_bSeparate) {
            for (const double side : {-1.0, 1.0})
                DrawTower(p, QPointF(c.x() + side * 3.35 * unit, c.y() - 0.3 * unit), unit);
        } else {
            // Grilles in the bezel below the screen.
            p.setBrush(QColor(0x8E, 0x97, 0xA3));
            // Four dots on each side, 1.1 to 1.76 units from the centre, mirrored by the sign of
            // side.
            for (const double side : {-1.0, 1.0})
                for (int i = 0; i < 4; ++i)
                    p.drawEllipse(QPointF(c.x() + side * (1.1 + 0.22 * i) * unit,
                                          bezel.bottom() - 0.38 * unit),
                                  0.07 * unit, 0.07 * unit);
        }
    }

private:
    // A cabinet 1.1 by 2.6 units centred on centre, with a small circle near its top and a larger
    // ringed circle 0.45 units below the middle.
    static void DrawTower(QPainter& p, QPointF centre, double unit) {
        const QRectF box(centre.x() - 0.55 * unit, centre.y() - 1.3 * unit, 1.1 * unit, 2.6 * unit);
        QLinearGradient body(box.topLeft(), box.topRight());
        body.setColorAt(0, QColor(0x55, 0x5B, 0x66));
        body.setColorAt(1, QColor(0x24, 0x27, 0x2E));
        p.setBrush(body);
        p.drawRoundedRect(box, 3, 3);
        p.setBrush(QColor(0xA8, 0xB0, 0xBA));
        p.drawEllipse(QPointF(centre.x(), box.top() + 0.5 * unit), 0.18 * unit, 0.18 * unit);
        p.setBrush(QColor(0x7C, 0x84, 0x90));
        p.drawEllipse(QPointF(centre.x(), centre.y() + 0.45 * unit), 0.4 * unit, 0.4 * unit);
        p.setBrush(QColor(0x1C, 0x1E, 0x22));
        p.drawEllipse(QPointF(centre.x(), centre.y() + 0.45 * unit), 0.12 * unit, 0.12 * unit);
    }

    bool m_bSeparate;
};

} // namespace

// Starts in separate mode with the size box and its label disabled, matching m_nMode's initial
// value. The separate card's chosen flag is set by hand, because setChecked here runs before the
// toggled handler is connected.
CSpeakerModePage::CSpeakerModePage(WizardContext& context, QWidget* parent)
    : CWizardPage(4, context, parent) {
    auto* heading = new QLabel(QStringLiteral("Choose the mode of speaker system."), this);
    heading->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 13px; color: #1d3557;"));
    m_pSeparate = new QRadioButton(QStringLiteral("Separate speaker system."), this);
    m_pSeparate->setObjectName(QStringLiteral("separate"));
    m_pInternal = new QRadioButton(QStringLiteral("Internal speaker system."), this);
    m_pInternal->setObjectName(QStringLiteral("internal"));
    m_pSizeLabel = new QLabel(QStringLiteral("Moniter size :"), this);
    m_pSize = new QComboBox(this);
    m_pSize->setObjectName(QStringLiteral("size"));
    for (const char* size : kMonitorSizes)
        m_pSize->addItem(QString::fromLatin1(size));
    m_pSize->setCurrentIndex(0);
    m_pSeparate->setChecked(true);
    m_pSize->setEnabled(false);
    m_pSizeLabel->setEnabled(false);

    auto* separatePicture = new CModePicture(true, this);
    auto* internalPicture = new CModePicture(false, this);
    separatePicture->m_bChosen = true;

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addSpacing(22);
    sizeRow->addWidget(m_pSizeLabel);
    sizeRow->addWidget(m_pSize, 1);
    auto* choices = new QGridLayout;
    choices->setHorizontalSpacing(16);
    choices->setVerticalSpacing(8);
    choices->addWidget(separatePicture, 0, 0);
    choices->addWidget(internalPicture, 0, 1);
    choices->addWidget(m_pSeparate, 1, 0);
    choices->addWidget(m_pInternal, 1, 1);
    // The size row sits only in the internal column, in row 2.
    choices->addLayout(sizeRow, 2, 1);
    // Row 0 takes the spare height, so the pictures grow up to their 240 px cap.
    choices->setRowStretch(0, 1);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 10, 16, 16);
    root->setSpacing(10);
    root->addWidget(heading);
    root->addLayout(choices);
    root->addStretch(1);

    // Keeps the highlight of the two cards in step with the radio buttons and repaints both cards.
    const auto chosen = [separatePicture, internalPicture](bool separate) {
        separatePicture->m_bChosen = separate;
        internalPicture->m_bChosen = !separate;
        separatePicture->update();
        internalPicture->update();
    };
    // toggled fires when the separate button is checked and when it is unchecked, so on == false
    // means internal was chosen. ChooseMode runs only when the mode actually changes, because
    // ChooseMode itself checks a radio button and would otherwise come back here.
    connect(m_pSeparate, &QRadioButton::toggled, this, [this, chosen](bool on) {
        chosen(on);
        if ((on ? kSeparate : kInternal) != m_nMode) ChooseMode(on ? kSeparate : kInternal);
    });
    // A picture click only checks a radio button; the toggled handler does the rest. Clicking the
    // card that is already chosen changes nothing.
    separatePicture->onClicked = [this] { m_pSeparate->setChecked(true); };
    internalPicture->onClicked = [this] { m_pInternal->setChecked(true); };
    // activated fires on a user's choice but not on setCurrentIndex, so the calls in ChooseMode
    // and ChooseMonitorSize do not loop back here.
    connect(m_pSize, &QComboBox::activated, this, [this](int index) { ChooseMonitorSize(index); });
}

CTransFilter* CSpeakerModePage::Filter() const {
    // With no player there is no filter, and both geometry setters then do nothing.
    return m_context.player ? &m_context.player->GetTransFilter() : nullptr;
}

void CSpeakerModePage::PageShown() {
    // Later showings keep whatever the filter and the context hold by then.
    if (m_bInitialised) return;
    m_bInitialised = true;
    m_context.speakerMode = m_nMode;
    SetSeparateGeometry();
}

void CSpeakerModePage::ChooseMode(int mode) {
    // Any value other than kInternal counts as separate; for example, 5 becomes kSeparate.
    m_nMode = mode == kInternal ? kInternal : kSeparate;
    // m_nMode is stored before the radio button is checked, so the toggled handler that the check
    // triggers finds no change and does not call back in.
    m_context.speakerMode = m_nMode;
    (m_nMode == kSeparate ? m_pSeparate : m_pInternal)->setChecked(true);
    // Separate mode resets the size box to 14 inch, so m_nMonitorSize then reads 0.
    if (m_nMode == kSeparate) m_pSize->setCurrentIndex(0);
    m_nMonitorSize = m_pSize->currentIndex();
    m_pSize->setEnabled(m_nMode == kInternal);
    m_pSizeLabel->setEnabled(m_nMode == kInternal);
    // The filter follows the visible choice.
    if (m_nMode == kSeparate)
        SetSeparateGeometry();
    else
        SetMonitorGeometry();
}

void CSpeakerModePage::ChooseMonitorSize(int index) {
    // An index outside the list, such as -1, is ignored.
    if (index < 0 || index >= m_pSize->count()) return;
    m_pSize->setCurrentIndex(index);
    m_nMonitorSize = index;
    // Every size uses the same monitor geometry, so only the stored index differs between sizes.
    SetMonitorGeometry();
}

void CSpeakerModePage::SetSeparateGeometry() {
    // Both speakers are set at the same distance with mirrored angles, and the symmetric flag is
    // on.
    if (CTransFilter* filter = Filter())
        filter->Set(kGain, kBandStart, kBandEnd, kSeparateDistance, kSeparateDistance,
                    -kSeparateAngle, kSeparateAngle, kSymmetric);
}

void CSpeakerModePage::SetMonitorGeometry() {
    if (CTransFilter* filter = Filter())
        filter->Set(kGain, kBandStart, kBandEnd, kMonitorDistance, kMonitorDistance, -kMonitorAngle,
                    kMonitorAngle, kSymmetric);
}
