/*
 * Draws the character frame by frame with QPainter and shows it in a frameless, always-on-top tool
 * window. PoseOf turns an animation name and a frame number into arm, eye, mouth and lift values.
 * RenderFrame paints the figure in that pose plus the props DrawProps adds. Redraw stores that
 * image, masks the window to it and asks for a repaint. Once Show starts the timer, Step advances
 * the frame every kFrameMs and returns to the resting pose after kAnimationFrames. Play and Stop
 * reset the frame and redraw at once, and MoveTo slides the window with a property animation.
 */
#include "AgentWindow.h"

#include <QApplication>
#include <QBitmap>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

constexpr double kPi = 3.14159265358979;

// The pose of one frame: where the hands are (relative to the shoulders),
// where the eyes look, how far the body is lifted, and which prop is shown.
struct Pose {
    // Hands are offsets added to their own shoulder point by DrawArm, so a pose only says where
    // each hand sits relative to that shoulder.
    QPointF leftHand{-14, 30}; // from the left shoulder
    QPointF rightHand{14, 30}; // from the right shoulder
    QPointF look{0, 0};        // pupil offset
    // RenderFrame turns this into dy = -lift, which shifts every body part up by that many pixels
    // and shrinks the shadow by the same amount.
    double lift = 0;           // body raised by this many pixels
    // RenderFrame draws an open ellipse above 0.05 and a flat line otherwise.
    double mouth = 0;          // 0 closed .. 1 wide open
    bool blink = false;
    // DrawArm then adds a 9 pixel line pointing up from the right hand.
    bool pointFinger = false; // index finger of the right hand
};

// Figure coordinates, taken after RenderFrame translates by (kFigureLeft, kFigureTop).
const QPointF kLeftShoulder(52, 104);
const QPointF kRightShoulder(88, 104);

// Starts from the default pose and overrides only the fields the named animation changes. An empty
// name gives the idle pose with blinks and a slow sway, and any other unlisted name keeps the
// defaults untouched.
Pose PoseOf(const std::string& name, int f) {
    Pose p;
    // t advances by 2π every 25 frames; at 40 ms per frame that is one second, so frame 25 gives t
    // = 2π.
    const double t = f * 2 * kPi / 25.0; // one cycle per second
    if (name.empty()) {
        // Blinks on frames 72, 73 and 74 of every 75, and sin(t / 3) makes the lift sway over
        // three seconds.
        p.blink = f % 75 > 71;
        p.lift = std::sin(t / 3) * 1.0;
    } else if (name == "Searching") {
        p.rightHand = {-4, -36}; // shading the eyes
        p.look = {std::sin(t * 0.5) * 3.5, 0};
        p.lift = std::abs(std::sin(t * 0.5)) * 2;
    } else if (name == "Search") {
        // The right hand circles once per second with radius 10 around (22, -6), and the pupils
        // circle with it.
        p.rightHand = {22 + 10 * std::cos(t), -6 + 10 * std::sin(t)};
        p.look = {2 + 1.5 * std::cos(t), 1.5 * std::sin(t)};
    } else if (name == "Write") {
        p.leftHand = {-6, 14};
        // The pen moves right 2.2 pixels per frame for 12 frames, then drops 4 pixels to the next
        // of three rows. Frame 13 gives (-19.8, 20).
        p.rightHand = {-22 + (f % 12) * 2.2, 16.0 + (f / 12 % 3) * 4};
        p.look = {-2, 2.5};
    } else if (name == "Explain") {
        const double swing = std::sin(t) * 8;
        p.leftHand = {-34, -4 + swing};
        p.rightHand = {34, -4 - swing};
        // The mouth opens and closes twice per second, between 0 and 1.
        p.mouth = 0.5 + 0.5 * std::sin(t * 2);
    } else if (name == "Suggest") {
        p.rightHand = {10, -40 - std::sin(t) * 3};
        p.pointFinger = true;
        p.look = {1.5, -2};
        p.mouth = 0.3;
    } else if (name == "GestureLeft") {
        // reach grows from 0 to 1 over the first 10 frames, then holds. Frame 5 gives 0.5, which
        // puts the hand at (-33, 12).
        const double reach = std::min(1.0, f / 10.0);
        p.leftHand = {-14 - 38 * reach, 30 - 36 * reach};
        p.look = {-3.5, 0};
        p.pointFinger = false;
    } else if (name == "GetAttention") {
        const double wave = std::sin(t * 1.5) * 12;
        p.leftHand = {-18 + wave, -44};
        p.rightHand = {18 + wave, -44};
        // |sin t| makes the figure bounce up to 10 pixels, twice per second.
        p.lift = std::abs(std::sin(t)) * 10;
        p.mouth = 0.8;
    } else if (name == "StartListening") {
        p.rightHand = {-2, -30}; // cupped at the ear
        p.look = {2.5, 0};
        // The eyes stay closed on frames 16 to 24 of every 25.
        p.blink = f % 25 > 15;
    }
    return p;
}

// Ten points alternate between radius r and 0.45 r. They start straight up at -π/2 and step 36
// degrees, which gives a five-pointed star filled in gold.
void DrawStar(QPainter& g, QPointF c, double r) {
    QPainterPath star;
    for (int i = 0; i < 10; ++i) {
        const double a = -kPi / 2 + i * kPi / 5;
        const double rr = i % 2 ? r * 0.45 : r;
        const QPointF q(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
        // The first point opens the path and each later point joins it with a line.
        i ? star.lineTo(q) : star.moveTo(q);
    }
    star.closeSubpath();
    g.fillPath(star, QColor(0xFF, 0xD8, 0x40));
}

// Draws a thick, round-capped sleeve from shoulder to shoulder + hand, then a hand circle of
// radius 5 at its end. Callers pass shoulders already shifted by dy.
void DrawArm(QPainter& g, QPointF shoulder, QPointF hand, bool finger) {
    const QPointF end = shoulder + hand;
    g.setPen(QPen(QColor(0x5B, 0x2C, 0x8F), 9, Qt::SolidLine, Qt::RoundCap));
    g.drawLine(shoulder, end);
    g.setPen(QPen(QColor(0x8A, 0x5A, 0x2B), 1));
    g.setBrush(QColor(0xF6, 0xD3, 0xB0));
    g.drawEllipse(end, 5, 5);
    if (finger) {
        g.setPen(QPen(QColor(0xF6, 0xD3, 0xB0), 3, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(end, end + QPointF(0, -9));
    }
}

// Draws the prop of the named animation using the same pose and dy, so props follow the hand and
// the lift. An empty or unlisted name draws nothing.
void DrawProps(QPainter& g, const std::string& name, int f, const Pose& p, double dy) {
    const double t = f * 2 * kPi / 25.0;
    // The right hand's point; the magnifying glass and the pen are held from here.
    const QPointF right = kRightShoulder + p.rightHand + QPointF(0, dy);
    if (name == "Search") { // a magnifying glass in the right hand
        g.setPen(QPen(QColor(0x55, 0x3A, 0x1E), 4, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(right, right + QPointF(-7, -7));
        g.setPen(QPen(QColor(0x40, 0x40, 0x48), 3));
        g.setBrush(QColor(0xBF, 0xE6, 0xFF, 150));
        g.drawEllipse(right + QPointF(-13, -13), 9, 9);
    } else if (name == "Write") { // a pad, with lines appearing as the pen moves
        const QRectF pad(30, 112 + dy, 44, 30);
        g.setPen(QPen(QColor(0x80, 0x70, 0x50), 1));
        g.setBrush(QColor(0xFF, 0xFB, 0xE8));
        g.drawRect(pad);
        g.setPen(QPen(QColor(0x30, 0x30, 0x80), 1.5));
        // A new line appears every 12 frames, up to three. The last line grows 3 pixels per frame
        // while the earlier ones are a full 34. Frame 15 gives two lines, the second 9 pixels
        // long.
        const int lines = std::min(3, f / 12 + 1);
        for (int i = 0; i < lines; ++i) {
            const double w = i == lines - 1 ? (f % 12) * 3.0 : 34.0;
            g.drawLine(QPointF(pad.left() + 5, pad.top() + 8 + i * 8),
                       QPointF(pad.left() + 5 + w, pad.top() + 8 + i * 8));
        }
        g.setPen(QPen(QColor(0x20, 0x20, 0x20), 2, Qt::SolidLine, Qt::RoundCap));
        g.drawLine(right, right + QPointF(8, -10));
    } else if (name == "Suggest") { // a glowing light bulb
        // glow swings between 50 and 250 twice per second, so the halo's alpha, glow / 2, runs 25
        // to 125.
        const int glow = int(150 + 100 * std::sin(t * 2));
        const QPointF c(102, 26 + dy);
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0xFF, 0xF0, 0x80, std::clamp(glow / 2, 0, 255)));
        g.drawEllipse(c, 17, 17);
        g.setBrush(QColor(0xFF, 0xE0, 0x30));
        g.drawEllipse(c, 9, 9);
        g.setBrush(QColor(0x90, 0x90, 0x90));
        g.drawRect(QRectF(c.x() - 4, c.y() + 8, 8, 6));
    } else if (name == "GestureLeft") { // motion lines along the pointing arm
        const QPointF hand = kLeftShoulder + p.leftHand + QPointF(0, dy);
        g.setPen(QPen(QColor(0x20, 0x60, 0xC0), 2));
        for (int i = 0; i < 3; ++i) {
            // Each line shifts one pixel left per frame and wraps every 12 frames; the three lines
            // are staggered by 4 frames.
            const double x = hand.x() - 6 - ((f + i * 4) % 12);
            g.drawLine(QPointF(x, hand.y() - 6 + i * 6), QPointF(x - 6, hand.y() - 6 + i * 6));
        }
    } else if (name == "GetAttention") { // an exclamation mark
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0xE0, 0x30, 0x30));
        // The mark rises only half as far as the body.
        g.drawRoundedRect(QRectF(110, 8 + dy / 2, 8, 24), 3, 3);
        g.drawEllipse(QPointF(114, 40 + dy / 2), 4.5, 4.5);
    } else if (name == "StartListening") { // sound waves reaching the ear
        g.setBrush(Qt::NoBrush);
        for (int i = 0; i < 3; ++i) {
            // Each arc's radius grows 2 pixels per frame from 8 and wraps after 30, with the three
            // arcs 10 apart. Alpha fades as r grows: r = 20 gives 127.
            const double r = 8 + ((f * 2 + i * 10) % 30);
            g.setPen(QPen(QColor(0x20, 0x90, 0x60, int(255 * (1 - r / 40))), 2));
            // Angles are in sixteenths of a degree, from -50° spanning 100°, which is the
            // right-hand side of a circle centred at (100, 72 + dy).
            g.drawArc(QRectF(100 - r, 72 + dy - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
        }
    } else if (name == "Searching") { // a question mark
        g.setPen(QColor(0x20, 0x50, 0xA0));
        QFont font;
        font.setPixelSize(22);
        font.setBold(true);
        g.setFont(font);
        // The question mark sways 3 pixels side to side once per second.
        g.drawText(QPointF(108 + 3 * std::sin(t), 30 + dy), "?");
    }
}

} // namespace

// Static and needs no window, so tests can render frames directly. It paints onto a fully
// transparent premultiplied ARGB image, and the untouched pixels later fall outside the window
// mask.
QImage CAgentWindow::RenderFrame(const std::string& name, int f) {
    QImage img(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter g(&img);
    g.setRenderHint(QPainter::Antialiasing);
    // Every figure coordinate below is relative to this offset, which places the figure in the
    // window's lower part.
    g.translate(kFigureLeft, kFigureTop);
    const Pose p = PoseOf(name, f);
    // Negative because Qt's y axis grows downward.
    const double dy = -p.lift;

    // Shadow on the ground; it shrinks as the figure lifts.
    g.setPen(Qt::NoPen);
    g.setBrush(QColor(0, 0, 0, 60));
    // The shadow's horizontal radius is 38 - lift, so a lift of 10 gives 28.
    g.drawEllipse(QPointF(70, 172), 38 - p.lift, 6);

    // Robe.
    QPainterPath robe;
    robe.moveTo(56, 92 + dy);
    robe.lineTo(84, 92 + dy);
    robe.lineTo(110, 168 + dy);
    robe.quadTo(70, 176 + dy, 30, 168 + dy);
    robe.closeSubpath();
    // The gradient runs across x from 30 to 110, dark at both edges and light in the middle,
    // shading the robe.
    QLinearGradient cloth(30, 0, 110, 0);
    cloth.setColorAt(0, QColor(0x4A, 0x22, 0x7A));
    cloth.setColorAt(0.5, QColor(0x7B, 0x45, 0xB5));
    cloth.setColorAt(1, QColor(0x4A, 0x22, 0x7A));
    g.fillPath(robe, cloth);
    DrawStar(g, QPointF(62, 140 + dy), 5);
    DrawStar(g, QPointF(84, 124 + dy), 4);

    // Face, beard and hat.
    g.setPen(QPen(QColor(0x8A, 0x5A, 0x2B), 1));
    g.setBrush(QColor(0xF6, 0xD3, 0xB0));
    g.drawEllipse(QPointF(70, 74 + dy), 18, 19);
    QPainterPath beard;
    beard.moveTo(54, 80 + dy);
    beard.quadTo(70, 90 + dy, 86, 80 + dy);
    beard.lineTo(70, 116 + dy);
    beard.closeSubpath();
    g.fillPath(beard, QColor(0xF4, 0xF4, 0xF8));
    QPainterPath hat;
    hat.moveTo(46, 62 + dy);
    hat.lineTo(94, 62 + dy);
    hat.lineTo(82, 8 + dy);
    hat.closeSubpath();
    g.fillPath(hat, QColor(0x23, 0x3E, 0x9A));
    g.fillRect(QRectF(44, 58 + dy, 52, 7), QColor(0x1A, 0x2C, 0x70));
    DrawStar(g, QPointF(72, 40 + dy), 5);
    DrawStar(g, QPointF(82, 24 + dy), 3.5);

    // Eyes and mouth.
    for (double x : {63.0, 77.0}) {
        if (p.blink) {
            g.setPen(QPen(QColor(0x30, 0x20, 0x10), 2));
            g.drawLine(QPointF(x - 4, 72 + dy), QPointF(x + 4, 72 + dy));
            continue;
        }
        g.setPen(Qt::NoPen);
        g.setBrush(Qt::white);
        g.drawEllipse(QPointF(x, 72 + dy), 5, 5);
        g.setBrush(QColor(0x20, 0x20, 0x30));
        // The pupil is shifted from the eye's centre by the pose's look offset.
        g.drawEllipse(QPointF(x, 72 + dy) + p.look, 2.3, 2.3);
    }
    g.setPen(QPen(QColor(0x80, 0x30, 0x30), 1.5));
    g.setBrush(QColor(0x90, 0x30, 0x30));
    if (p.mouth > 0.05)
        g.drawEllipse(QPointF(70, 84 + dy), 4, 1 + 4 * p.mouth);
    else
        g.drawLine(QPointF(66, 84 + dy), QPointF(74, 84 + dy));

    // Arms are drawn after the face, so raised hands cover it; props come last and lie on top of
    // everything.
    DrawArm(g, kLeftShoulder + QPointF(0, dy), p.leftHand, false);
    DrawArm(g, kRightShoulder + QPointF(0, dy), p.rightHand, p.pointFinger);
    DrawProps(g, name, f, p, dy);
    return img;
}

// Qt::WindowDoesNotAcceptFocus and WA_ShowWithoutActivating keep the wizard's focus when the
// window appears. The timer is wired here but only Show starts it, and Redraw gives the window its
// first image and mask.
CAgentWindow::CAgentWindow()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kWidth, kHeight);
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { Step(); });
    Redraw();
}

CAgentWindow::~CAgentWindow() = default;

std::unique_ptr<CAgentWindow> CAgentWindow::Create() {
    // A QWidget needs a QApplication, so a core-only application or none at all yields null.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    return std::make_unique<CAgentWindow>();
}

bool CAgentWindow::Load(const std::string& id, const std::string& path) {
    // The figure is drawn by code; a character file, when one is named, must exist.
    std::error_code ec;
    // The id must be non-empty. An empty path is accepted, while a named path must be an existing
    // regular file; the error_code overload turns filesystem errors into "not loaded" instead of
    // throwing.
    m_bLoaded = !id.empty() && (path.empty() || std::filesystem::is_regular_file(path, ec));
    if (m_bLoaded) setWindowTitle(QString::fromStdString(id));
    return m_bLoaded;
}

void CAgentWindow::SetLeft(int left) {
    m_nLeft = left;
    // Moves with both stored coordinates, so setting only the left keeps the last top.
    move(m_nLeft, m_nTop);
}

void CAgentWindow::SetTop(int top) {
    m_nTop = top;
    move(m_nLeft, m_nTop);
}

// fast is ignored. Without a successful Load the window stays hidden and the timer never runs.
void CAgentWindow::Show(bool) {
    if (!m_bLoaded) return;
    show();
    raise();
    m_timer.start();
}

void CAgentWindow::Play(const std::string& animation) {
    // A name outside kAgentAnimations leaves whatever is playing untouched.
    if (std::find_if(kAgentAnimations.begin(), kAgentAnimations.end(),
                     [&](const char* name) { return animation == name; }) == kAgentAnimations.end())
        return;
    m_strAnimation = animation;
    m_nFrame = 0;
    Redraw();
    if (isVisible()) raise(); // in front of the windows the step brought up
}

void CAgentWindow::Stop() {
    m_strAnimation.clear();
    m_nFrame = 0;
    Redraw();
}

void CAgentWindow::MoveTo(int x, int y, int speed) {
    m_nLeft = x;
    m_nTop = y;
    // Created once and parented to the window, which deletes it; later moves reuse it.
    if (!m_pMove) m_pMove = new QPropertyAnimation(this, "pos", this);
    // Stopping first lets a new move replace one in progress, starting from where the window is
    // now.
    m_pMove->stop();
    // The duration is clamped to 0..2000 ms. Left and Top already report the target while the
    // window is still sliding.
    m_pMove->setDuration(std::clamp(speed, 0, 2000));
    m_pMove->setStartValue(pos());
    m_pMove->setEndValue(QPoint(x, y));
    m_pMove->start();
}

// Frames keep counting at rest, because the resting pose uses them for blinking. An animation ends
// when the frame reaches kAnimationFrames (after 50 steps, two seconds), then restarts from frame
// 0 in the resting pose.
void CAgentWindow::Step() {
    ++m_nFrame;
    if (!m_strAnimation.empty() && m_nFrame >= kAnimationFrames) {
        m_strAnimation.clear();
        m_nFrame = 0;
    }
    Redraw();
}

void CAgentWindow::Redraw() {
    m_image = RenderFrame(m_strAnimation, m_nFrame);
    // Only the figure takes part in the window; the rest shows what lies behind.
    setMask(QBitmap::fromImage(m_image.createAlphaMask()));
    update();
}

// Only copies the stored image; rendering happens in Redraw.
void CAgentWindow::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.drawImage(0, 0, m_image);
}
