/*
 * Runs the 3D sound test page and its oval Test button. Pressing Test plays the moving sound,
 * rendered through the wizard player's crosstalk filter when that is enabled and otherwise taken
 * straight from the resource. It also starts a timer whose ticks step the picture strip and stop
 * it after kTicks ticks. m_bSounding records whether a sound started, so hiding or destroying the
 * page stops only a sound it started. InstructionsRect measures the instructions so resizeEvent
 * can place the button under them.
 */
#include "Sound3DTestPage.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "TestPageArt.h"
#include "WavePlayer.h"
#include "platform/sound.h"

using namespace platform;

namespace {

// Where the instructions start, right of the picture.
constexpr int kTextLeft = 232;
constexpr int kTextTop = 44;

QFont InstructionsFont(QFont f) {
    f.setPointSizeF(9);
    return f;
}

} // namespace

CEllipseButton::CEllipseButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFixedSize(54, 25);
    setCursor(Qt::ArrowCursor);
}

bool CEllipseButton::hitButton(const QPoint& pos) const {
    const double rx = width() / 2.0, ry = height() / 2.0;
    // Pixel centres are tested against the ellipse inscribed in the button. For 54 by 25, pixel
    // (0, 12) gives dx −0.98 and dy 0, which is inside. Corner pixel (0, 0) adds dy −0.96 for a
    // sum near 1.88, which is outside, so clicks in the corners miss.
    const double dx = (pos.x() + 0.5 - rx) / rx, dy = (pos.y() + 0.5 - ry) / ry;
    return dx * dx + dy * dy <= 1.0;
}

void CEllipseButton::enterEvent(QEnterEvent*) {
    m_bHover = true;
    update();
}

void CEllipseButton::leaveEvent(QEvent*) {
    m_bHover = false;
    update();
}

void CEllipseButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    // When pressed, the gradient runs dark to light instead of light to dark, and the label drops
    // one pixel.
    const QColor top = isDown() ? QColor(0x2C, 0x5C, 0x90) : QColor(0x6C, 0xA4, 0xDC);
    const QColor bottom = isDown() ? QColor(0x4C, 0x84, 0xBC) : QColor(0x24, 0x5C, 0x98);
    g.setColorAt(0, m_bHover && !isDown() ? top.lighter(115) : top);
    g.setColorAt(1, bottom);
    p.setPen(QPen(QColor(0x14, 0x34, 0x58), 1.2));
    p.setBrush(g);
    p.drawEllipse(r);
    QFont f = font();
    f.setPointSizeF(8.5);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(r.translated(0, isDown() ? 1 : 0), Qt::AlignCenter, text());
}

CSound3DTestPage::CSound3DTestPage(int number, WizardContext& context, QWidget* parent)
    : CWizardPage(number, context, parent), m_bInternal(number == 8),
      m_pTest(new CEllipseButton("Test", this)) {
    m_pTest->setObjectName(number == 8 ? "1503" : "1796");
    m_pTest->move(kTextLeft, 132); // placed under the instructions once sized
    connect(m_pTest, &QAbstractButton::clicked, this, [this] { OnTest(); });
    m_Timer.setInterval(kTickMs);
    connect(&m_Timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CSound3DTestPage::~CSound3DTestPage() {
    // Stops the asynchronous sound only if this page started one.
    if (m_bSounding) PlaySound(nullptr, 0);
}

bool CSound3DTestPage::PlayMovingSound() {
    // The sound is binaural. Over two speakers it reaches the ears through the
    // crosstalk filter of the geometry set on pages 4 and 6, as the last
    // page's sound does: rendered now, for that geometry, then played.
    CWavePlayer* player = m_context.player;
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    // The rendered path is taken only when there is a player, its filter is enabled and a
    // temporary directory was found; if any of these fails, playback falls through to the
    // resource.
    if (player && player->m_bTransEnable && !error) {
        const std::string rendered =
            (temp / ("orvane-3d-test-" + std::to_string(::getpid()) + ".wav")).string();
        const bool played =
            RenderThroughCrosstalk(player->GetTransFilter(),
                                   SoundResourcePath(std::to_string(kMovingSound)), rendered) &&
            PlaySound(rendered.c_str(), SND_FILENAME | SND_ASYNC);
        // PlaySound has read the whole file before it returns.
        std::remove(rendered.c_str());
        // A failed render or play still removes the file and falls back to the plain resource.
        if (played) return true;
    }
    return PlaySound(kMovingSound, SND_RESOURCE | SND_ASYNC);
}

void CSound3DTestPage::OnTest() {
    // m_bSounding reflects whether this press started a sound; the animation runs even when none
    // did.
    m_bSounding = PlayMovingSound();
    // Pressing again starts the sound and the 30 s over.
    m_nFrame = 0;
    m_nTicks = 0;
    m_Timer.start();
    update();
}

void CSound3DTestPage::OnTimer() {
    m_nFrame = (m_nFrame + 1) % test_art::kStripFrames;
    // The strip stops itself after kTicks ticks, and each tick repaints only a 197 by 160 area at
    // kStillAt.
    if (++m_nTicks >= kTicks) StopAnimation();
    update(QRect(kStillAt, QSize(197, 160)));
}

void CSound3DTestPage::StopAnimation() {
    m_Timer.stop();
    m_nTicks = 0;
    m_nFrame = 0;
    // A full repaint is needed because paintEvent draws the strip only while the timer runs, so
    // this clears the last frame.
    update();
}

void CSound3DTestPage::PageHidden() {
    if (m_bSounding) PlaySound(nullptr, 0);
    m_bSounding = false;
    StopAnimation();
}

void CSound3DTestPage::paintEvent(QPaintEvent* event) {
    CWizardPage::paintEvent(event);
    QPainter p(this);
    using namespace test_art;
    // The picture starts right below the heading: no hint line here.
    DrawHeading(p, rect(), m_bInternal ? "3D sound test (internal speakers)" : "3D sound test", {});
    DrawSound3DStill(p, kStillAt, m_bInternal);
    if (m_Timer.isActive()) DrawSound3DFrame(p, kStripAt, m_nFrame);

    p.setFont(InstructionsFont(font()));
    p.setPen(QColor(0x40, 0x48, 0x54));
    p.drawText(InstructionsRect(), Qt::AlignLeft | Qt::TextWordWrap, Instructions());
}

QString CSound3DTestPage::Instructions() const {
    const QString where = m_bInternal
                              ? "Sit in front of the monitor, centred between its two speakers."
                              : "Sit where you set the speakers up on the previous page, facing "
                                "the monitor.";
    return where + "\n\nPress Test and listen: the sound should move from your left to your right.";
}

QRect CSound3DTestPage::InstructionsRect() const {
    const QFontMetrics metrics(InstructionsFont(font()));
    // The text column fills the page right of the picture, less a 12-pixel margin, and is never
    // under 80 pixels wide. Its height is what the wrapped text needs, measured against a box 1000
    // pixels tall.
    const int width = std::max(80, this->width() - kTextLeft - 12);
    const QRect needed = metrics.boundingRect(QRect(0, 0, width, 1000),
                                              Qt::AlignLeft | Qt::TextWordWrap, Instructions());
    return QRect(kTextLeft, kTextTop, width, needed.height());
}

void CSound3DTestPage::resizeEvent(QResizeEvent*) {
    // The Test button goes under the last line of the instructions.
    m_pTest->move(kTextLeft, InstructionsRect().bottom() + 12);
}
