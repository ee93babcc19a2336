/*
 * Builds the Qt windows of the sound-image placement dialog: a fixed 440 x 600 window laid out by
 * hand over a background picture, a top view that draws the scene of a CAudioFilterImageDlg, an
 * optional 3D view, and a link label that opens an address with an external program. All state
 * lives in the dialog object. SoundImageDialog copies its fields into the controls in Refresh and
 * writes control values back in ReadControls before each button handler. The dialog object calls
 * back through m_onChanged and m_cursorInView, which the window sets in its constructor and clears
 * in its destructor. TopView redraws its whole picture off-screen on every paint and passes mouse
 * positions in its own pixels.
 */
#include "brennor/ui/filter_dialogs.h"

#include "brennor/head_data.h"
#include "platform/qt/fixed_layout.h"
#include "platform/qt/qt_dialog.h"
#include "platform/ui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <qdrawutil.h>

#include <cmath>

namespace brennor::ui {

using platform::qt::GetDlgItem;
using platform::qt::GetDlgItemAs;
using platform::qt::SetDlgCtrlID;
using Dlg = CAudioFilterImageDlg;

namespace {

// Stored only as the "bitmap" property of the title label, so code that looks for it by property
// can find it.
constexpr int kBitmapTitle = 1025; // picture static of the template (not a control id)
constexpr int kLineInset = 6;      // the red line stops this many pixels short of each marker
// Distance in pixels from an arrowhead's tip back to its base; straight lines also end this far
// before the tip so they do not poke through it.
constexpr double kArrowLength = 5.0;
constexpr double kHeadRadius = 30.0; // pixels around the view centre that hold the head

// Shared by every LinkControl: SetOpener changes the program that all later Open calls run.
QString g_opener = "xdg-open";

// Loads a picture from the ":/brennor/" resources; when that fails it returns a black picture of
// the fallback size, so callers always get a picture of a usable size.
QPixmap LoadPicture(const char* name, QSize fallback) {
    QPixmap pm(QString(":/brennor/") + name);
    if (pm.isNull()) {
        pm = QPixmap(fallback);
        pm.fill(Qt::black);
    }
    return pm;
}

} // namespace

// ------------------------------------------------------------------ link control

LinkControl::LinkControl(const QString& address, QWidget* parent)
    : QLabel(address, parent), m_address(address) {
    // Underline and colour come from Style, which MarkVisited runs again when the state changes.
    setCursor(Qt::PointingHandCursor);
    Style();
}

// Unvisited links are drawn in blue and visited links in purple, always underlined; only the
// label's own font and palette change.
void LinkControl::Style() {
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_bVisited ? QColor(128, 0, 128) : QColor(0, 0, 238));
    setPalette(pal);
}

void LinkControl::SetOpener(const QString& program) {
    g_opener = program;
}

// Codes without their own text fall to the default case; for example 4 gives "Unknown Error (4)
// occurred." and -1 gives "Unknown Error (-1) occurred.".
QString LinkControl::ErrorText(int code) {
    switch (code) {
    case 0:
        return "The operating system is out\nof memory or resources.";
    case 2:
        return "The specified file was not found.";
    case 3:
        return "The specified path was not found.";
    case 5:
        return "The operating system denied\naccess to the specified file.";
    case 8:
        return "There was not enough memory to complete the operation.";
    case 11:
        return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26:
        return "A sharing violation occurred. ";
    case 27:
        return "The filename association is\nincomplete or invalid.";
    case 28:
        return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29:
        return "The DDE transaction failed.";
    case 30:
        return "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
               "being processed.";
    case 31:
        return "There is no application associated\nwith the given filename extension.";
    case 32:
        return "The specified dynamic-link library was not found.";
    default:
        return QString("Unknown Error (%1) occurred.").arg(code);
    }
}

void LinkControl::Open() {
    // Runs the opener without waiting: some openers return only when the
    // browser they started ends. Its exit codes: 2 the target does not
    // exist, 3 no program to open it with; an opener that cannot be started
    // counts as a missing file. The process outlives this control.
    auto* process = new QProcess;
    // Guards the callbacks: the process can finish after this control is deleted, and then
    // MarkVisited is skipped.
    QPointer<LinkControl> self(this);
    // Beeps and shows a warning box built as "Can't open link:" plus the text for the code; it
    // still runs when the control is gone.
    auto report = [self](int code) {
        QApplication::beep();
        platform::MessageBox(("Can't open link:\n\n" + ErrorText(code)).toStdString(), "",
                             platform::MB_OK | platform::MB_ICONWARNING);
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         // Other process errors (crash, timeout, read or write errors) are left to
                         // the finished handler; only a failed start is reported here.
                         if (error != QProcess::FailedToStart) return;
                         report(2);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, self, report](int exitCode, QProcess::ExitStatus status) {
                         // Deleted later rather than at once, because the process is still
                         // emitting this signal.
                         process->deleteLater();
                         if (status != QProcess::NormalExit)
                             report(-1);
                         else if (exitCode != 0)
                             report(exitCode == 2 ? 2 : exitCode == 3 ? 31 : exitCode);
                         else if (self)
                             self->MarkVisited();
                     });
    // The address is passed as one argument, so spaces in it do not split it.
    process->start(g_opener, {m_address});
}

void LinkControl::MarkVisited() {
    m_bVisited = true;
    Style();
    update();
}

void LinkControl::mouseReleaseEvent(QMouseEvent* event) {
    // Opens only when the left button is released over the label, so a press that drags off the
    // label and is released outside cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Open();
    QLabel::mouseReleaseEvent(event);
}

// ------------------------------------------------------------------ top view

TopView::TopView(CAudioFilterImageDlg& dlg, QWidget* parent) : QWidget(parent), m_dlg(dlg) {
    // Fixed to the view size so that the pixel coordinates sent to the dialog object always fall
    // within 0..239.
    setFixedSize(SoundImageDialog::kViewSize, SoundImageDialog::kViewSize);
    m_listener = LoadPicture("sound_image.png", size());
    // The marker's black pixels are left out when it is drawn.
    QImage marker = LoadPicture("sound_genesis.png", QSize(13, 13))
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32);
    // Any pixel whose RGB is zero gets alpha 0, whatever its alpha was; near-black pixels stay
    // opaque.
    for (int y = 0; y < marker.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(marker.scanLine(y));
        for (int x = 0; x < marker.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0) line[x] = 0; // pure black: fully transparent
    }
    m_marker = QPixmap::fromImage(marker);
    // Render fills every pixel, so Qt can skip clearing the background before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QPixmap TopView::Render() const {
    QPixmap pm(size());
    // The button colour shows only where the listener picture does not cover the view.
    pm.fill(palette().color(QPalette::Button));
    QPainter p(&pm);
    p.drawPixmap(0, 0, m_listener);
    // The head as a tracker turns it: ahead is down the view and the right
    // is to the right, so a turn to the left (positive yaw) is clockwise.
    if (const float yaw = m_dlg.m_pFilter->HeadYaw(); yaw != 0.0f) {
        // For the 240-pixel view the centre is (120, 120), so the head is redrawn inside a
        // 30-pixel circle around it.
        const QPointF centre(width() / 2.0, height() / 2.0);
        QPainterPath head;
        head.addEllipse(centre, kHeadRadius, kHeadRadius);
        p.save();
        p.setClipPath(head);
        // Covers the unrotated head with the colour of the picture's pixel at (2, 2) before the
        // turned copy is drawn, so no trace of the upright head shows in the circle's corners.
        p.fillRect(rect(), m_listener.toImage().pixelColor(2, 2));
        p.translate(centre);
        // Turns the picture about the view centre by yaw degrees; the clip keeps the turn to the
        // head circle.
        p.rotate(yaw);
        p.translate(-centre);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(0, 0, m_listener);
        p.restore();
    }
    auto marker = [&](POINT pt) {
        // Centres the marker on the point; for a 13 x 13 marker it is drawn 6 pixels up and left
        // of it.
        p.drawPixmap(pt.x - m_marker.width() / 2, pt.y - m_marker.height() / 2, m_marker);
    };
    // A filled red arrowhead at `to`, pointing along the unit vector u.
    auto arrowhead = [&](QPointF to, QPointF u) {
        // n is u turned a quarter turn; for u = (1, 0) and to = (100, 50) the triangle is (100,
        // 50), (95, 53), (95, 47).
        const QPointF n(-u.y(), u.x());
        const QPointF head[3] = {to, to - u * kArrowLength + n * 3.0,
                                 to - u * kArrowLength - n * 3.0};
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::red);
        p.drawPolygon(head, 3);
    };
    const CAudioFilterImage& filter = *m_dlg.m_pFilter;
    // Takes the smaller of the count and the stored points, so a count above the vector's size
    // never reads past its end.
    const int loaded = std::min<int>(filter.m_nPointCount, int(filter.m_pPoints.size()));
    if (m_dlg.m_bTrajectoryLoaded && loaded > 0) {
        // A path from a trajectory file: a red line through its points with
        // an arrowhead at the end, and the source where it is now.
        auto at = [&](const POS3D& pos) {
            const POINT v = m_dlg.ViewCoord(pos);
            return QPointF(v.x, v.y);
        };
        QPolygonF line;
        for (int i = 0; i < loaded; ++i)
            line << at(filter.m_pPoints[i]);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::red, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(line);
        // Searches back from the last segment for one at least a pixel long so the arrowhead has a
        // direction; when every segment is shorter, no arrowhead is drawn.
        for (int i = loaded - 1; i > 0; --i) {
            const QPointF d = line[i] - line[i - 1];
            const double len = std::hypot(d.x(), d.y());
            if (len < 1.0) continue;
            arrowhead(line[i], d / len);
            break;
        }
        const QPointF now = at(filter.m_posSource);
        // The current source position is rounded to whole pixels for the marker.
        marker(POINT{int(std::lround(now.x())), int(std::lround(now.y()))});
    } else {
        switch (m_dlg.m_nPathType) {
        case 0:
            // Point path: only the one marker at the set position.
            marker(m_dlg.m_ptPosition);
            break;
        case 1: {
            const QPointF a(m_dlg.m_ptLineStart.x, m_dlg.m_ptLineStart.y);
            const QPointF b(m_dlg.m_ptLineEnd.x, m_dlg.m_ptLineEnd.y);
            marker(m_dlg.m_ptLineStart);
            marker(m_dlg.m_ptLineEnd);
            const QPointF d = b - a;
            const double len = std::hypot(d.x(), d.y());
            // With a segment 12 pixels long or shorter nothing is left between the insets, so only
            // the two markers are drawn. For a = (0, 0) and b = (100, 0) the line runs from (6, 0)
            // to (89, 0) and the arrow tip is at (94, 0).
            if (len > 2 * kLineInset) {
                const QPointF u = d / len;
                const QPointF from = a + u * kLineInset, to = b - u * kLineInset;
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(QPen(Qt::red, 1.5));
                p.drawLine(from, to - u * kArrowLength);
                arrowhead(to, u);
            }
            break;
        }
        case 2:
            // Curve path: a marker for every stored draw point, with no line between them.
            for (POINT pt : m_dlg.m_listDrawPoint)
                marker(pt);
            break;
        default:
            break;
        }
    }
    // The border is drawn without antialiasing so its one-pixel lines stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    // Sunken border over the picture's edge.
    qDrawShadePanel(&p, rect(), palette(), true, 1);
    // A second dark line just inside the top and left edges makes the sunken edge deeper.
    p.setPen(palette().color(QPalette::Shadow));
    p.drawLine(1, 1, width() - 2, 1);
    p.drawLine(1, 1, 1, height() - 2);
    return pm;
}

// Rebuilds the whole off-screen picture on each paint, so any change in the dialog object shows
// after update().
void TopView::paintEvent(QPaintEvent*) {
    QPainter(this).drawPixmap(0, 0, Render());
}

void TopView::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts and ends an action in the dialog object.
    if (event->button() != Qt::LeftButton) return;
    const QPoint pt = event->position().toPoint();
    m_dlg.OnLButtonDown({pt.x(), pt.y()});
}

void TopView::mouseMoveEvent(QMouseEvent* event) {
    // Forwarded whatever the button; with mouse tracking off, as the constructor leaves it, Qt
    // sends moves only while a button is held.
    const QPoint pt = event->position().toPoint();
    m_dlg.OnMouseMove({pt.x(), pt.y()});
}

void TopView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const QPoint pt = event->position().toPoint();
    m_dlg.OnLButtonUp({pt.x(), pt.y()});
}

// ------------------------------------------------------------------ the dialog

SoundImageDialog::SoundImageDialog(CAudioFilterImageDlg& dlg, QWidget* parent)
    : QDialog(parent), m_dlg(dlg) {
    setWindowTitle("Sound Image");
    // The fallback size matches the fixed window size, so the background always fills the window.
    m_background = LoadPicture("image_dialog.png", QSize(440, 600));
    // The background picture is light: text and fields stay dark on light
    // under any desktop palette.
    platform::qt::UseLightPalette(this);
    // Caps the font size before Build and follows the desktop font after it; this order lets the
    // second step reach the controls that Build makes.
    platform::qt::CapFontSize(this);
    Build();
    platform::qt::FollowDesktopFont(this);
    Connect();
    // Set before OnInitDialog so that changes made during initialisation already reach Refresh,
    // which can run because Build has made every control.
    m_dlg.m_onChanged = [this] { Refresh(); };
    m_dlg.m_cursorInView = [this] {
        // Maps the global cursor position into top-view pixels, the same coordinates that the
        // mouse handlers send.
        const QPoint p = m_pTopView->mapFromGlobal(QCursor::pos());
        return POINT{p.x(), p.y()};
    };
    const QRect top = m_pTopView->geometry();
    const QRect view3d = m_pView3DArea->geometry();
    // QRect::right() and bottom() are inclusive, so 1 is added: the top view at (10, 50) of size
    // 240 gives {10, 50, 250, 290}, and the 3D area gives {260, 50, 430, 220}.
    m_dlg.OnInitDialog({top.left(), top.top(), top.right() + 1, top.bottom() + 1},
                       {view3d.left(), view3d.top(), view3d.right() + 1, view3d.bottom() + 1});
    Refresh();
}

SoundImageDialog::~SoundImageDialog() {
    // Cleared before OnDestroy so that neither OnDestroy nor any later call runs a callback that
    // holds this deleted window.
    m_dlg.m_onChanged = nullptr;
    m_dlg.m_cursorInView = nullptr;
    m_dlg.OnDestroy();
}

void SoundImageDialog::Build() {
    setFixedSize(440, 600);
    // Controls are placed by absolute pixel geometry and get a control id, so they are found by id
    // later rather than kept in fields.
    auto button = [this](const char* text, int id, QRect r) {
        auto* b = new QPushButton(text, this);
        SetDlgCtrlID(b, id);
        b->setGeometry(r);
        return b;
    };
    auto radio = [](const char* text, int id, QWidget* parent, QRect r, QButtonGroup* group,
                    int value) {
        auto* b = new QRadioButton(text, parent);
        SetDlgCtrlID(b, id);
        b->setGeometry(r);
        group->addButton(b, value);
        return b;
    };
    auto group = [this](const char* title, QRect r) {
        auto* g = new QGroupBox(title, this);
        g->setGeometry(r);
        return g;
    };

    auto* title = new QLabel(this);
    title->setPixmap(LoadPicture("image_title.png", QSize(150, 34)));
    title->setGeometry(10, 8, 150, 34);
    // The picture id goes in as a property, because the title has no control id.
    title->setProperty("bitmap", kBitmapTitle);
    button("OPEN", Dlg::IDC_OPEN, QRect(170, 13, 70, 26));
    // The listener's head: the default set, the SOFA file in use, or another one.
    auto* headLabel = new QLabel("Head data:", this);
    headLabel->setGeometry(247, 13, 68, 26);
    auto* head = new QComboBox(this);
    SetDlgCtrlID(head, Dlg::IDC_HEAD_DATA);
    head->setGeometry(316, 13, 114, 26);

    m_pTopView = new TopView(m_dlg, this);
    SetDlgCtrlID(m_pTopView, Dlg::IDC_TOPVIEW);
    m_pTopView->move(10, 50);

    m_pView3DArea = new QFrame(this);
    static_cast<QFrame*>(m_pView3DArea)->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    SetDlgCtrlID(m_pView3DArea, Dlg::IDC_VIEW3D);
    m_pView3DArea->setGeometry(260, 50, 170, 170);
    m_pView3D = CreateView3D(m_dlg, m_pView3DArea);
    // The 3D view sits one pixel inside the sunken frame, 168 x 168, so the frame's border stays
    // visible.
    if (m_pView3D) m_pView3D->setGeometry(m_pView3DArea->rect().adjusted(1, 1, -1, -1));

    button("Rotate", Dlg::IDC_ROTATE, QRect(260, 226, 80, 24));
    auto* zoomLabel = new QLabel("Zoom (X10):", this);
    zoomLabel->setGeometry(260, 256, 80, 22);
    auto* spin = new QSpinBox(this);
    spin->setRange(Dlg::kZoomMin, Dlg::kZoomMax);
    spin->setValue(Dlg::kZoomDefault);
    spin->setGeometry(345, 256, 60, 22);
    SetDlgCtrlID(spin, Dlg::IDC_ZOOM_SPIN);
    // The spin box's inner line edit gets the zoom edit id, so a lookup of IDC_ZOOM reaches the
    // text field.
    if (auto* edit = spin->findChild<QLineEdit*>()) SetDlgCtrlID(edit, Dlg::IDC_ZOOM);
    const char* axes[] = {"X", "Y", "Z"};
    const int readIds[] = {Dlg::IDC_READ_X, Dlg::IDC_READ_Y, Dlg::IDC_READ_Z};
    // Three read-only X, Y and Z boxes placed 58 pixels apart; Refresh fills them in.
    for (int i = 0; i < 3; ++i) {
        auto* l = new QLabel(axes[i], this);
        l->setGeometry(260 + i * 58, 284, 12, 22);
        auto* e = new QLineEdit("0", this);
        e->setReadOnly(true);
        e->setGeometry(272 + i * 58, 284, 42, 22);
        SetDlgCtrlID(e, readIds[i]);
    }

    auto* methodBox = group("Method", QRect(10, 298, 130, 78));
    auto* methods = new QButtonGroup(this);
    methods->setObjectName("method");
    radio("Positional", Dlg::IDC_METHOD_POSITIONAL, methodBox, QRect(10, 22, 110, 22), methods, 0);
    radio("Moving", Dlg::IDC_METHOD_MOVING, methodBox, QRect(10, 46, 110, 22), methods, 1);

    auto* pathBox = group("Path Type", QRect(150, 298, 100, 78));
    auto* paths = new QButtonGroup(this);
    paths->setObjectName("path");
    radio("Point", Dlg::IDC_PATH_POINT, pathBox, QRect(10, 18, 80, 19), paths, 0);
    radio("Line", Dlg::IDC_PATH_LINE, pathBox, QRect(10, 37, 80, 19), paths, 1);
    radio("Curve", Dlg::IDC_PATH_CURVE, pathBox, QRect(10, 56, 80, 19), paths, 2);

    auto* channelBox = group("Output Channel", QRect(260, 316, 170, 60));
    auto* channels = new QButtonGroup(this);
    channels->setObjectName("channel");
    radio("2", Dlg::IDC_CHANNEL_2, channelBox, QRect(10, 26, 45, 22), channels, 0);
    radio("4", Dlg::IDC_CHANNEL_4, channelBox, QRect(60, 26, 45, 22), channels, 1);
    radio("5.1", Dlg::IDC_CHANNEL_51, channelBox, QRect(110, 26, 50, 22), channels, 2);

    button("&Draw", Dlg::IDC_DRAW, QRect(10, 384, 100, 26));
    button("Clear", Dlg::IDC_CLEAR, QRect(115, 384, 100, 26));
    button("Load", Dlg::IDC_TRJ_LOAD, QRect(225, 384, 100, 26));
    button("Save", Dlg::IDC_TRJ_SAVE, QRect(330, 384, 100, 26));

    auto* presetBox = group("Preset", QRect(10, 418, 170, 132));
    auto* list = new QListWidget(presetBox);
    SetDlgCtrlID(list, Dlg::IDC_PRESET_LIST);
    list->setGeometry(8, 20, 154, 74);
    auto* save = new QPushButton("&Save", presetBox);
    SetDlgCtrlID(save, Dlg::IDC_PRESET_SAVE);
    save->setGeometry(8, 100, 74, 24);
    auto* del = new QPushButton("&Delete", presetBox);
    SetDlgCtrlID(del, Dlg::IDC_PRESET_DELETE);
    del->setGeometry(88, 100, 74, 24);

    auto* help = new QLabel(this);
    SetDlgCtrlID(help, Dlg::IDC_HELP_TEXT);
    help->setGeometry(190, 414, 240, 126);
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    help->setMargin(3);
    QFont helpFont("Arial");
    helpFont.setPixelSize(14);
    helpFont.setWeight(QFont::Medium); // 500
    helpFont.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    help->setFont(helpFont);
    help->setAutoFillBackground(true);
    QPalette helpPalette = help->palette();
    helpPalette.setColor(QPalette::Window, helpPalette.color(QPalette::Button));
    help->setPalette(helpPalette);

    auto* link = new LinkControl(kLinkAddress, this);
    SetDlgCtrlID(link, Dlg::IDC_LINK);
    link->setGeometry(190, 541, 240, 16);
    link->setToolTip(kLinkAddress);
    // The shown text is cut with an ellipsis to the 240-pixel width; the full address stays in the
    // tooltip and is what Open uses.
    link->setText(link->fontMetrics().elidedText(kLinkAddress, Qt::ElideRight, 240));

    auto* preview = button("&Preview", Dlg::IDC_PREVIEW, QRect(10, 560, 130, 30));
    // Keeps Enter from pressing Preview.
    preview->setDefault(false);
    button("OK", platform::qt::IDC_OK, QRect(210, 560, 105, 30));
    button("Cancel", platform::qt::IDC_CANCEL, QRect(325, 560, 105, 30));
}

void SoundImageDialog::Connect() {
    // Every button handler first copies the radio buttons and zoom into the dialog object, so each
    // handler sees the current settings.
    auto onClick = [this](int id, auto handler) {
        connect(GetDlgItemAs<QAbstractButton>(this, id), &QAbstractButton::clicked, this,
                [this, handler] {
                    ReadControls();
                    handler();
                });
    };
    // Items: "Default", the file in use (when there is one), "Open SOFA file…".
    auto* head = GetDlgItemAs<QComboBox>(this, Dlg::IDC_HEAD_DATA);
    connect(head, &QComboBox::activated, this, [this, head](int index) {
        // Index 0 and the last item run actions; picking the middle entry (the file already in
        // use) only refreshes, which resets the list.
        if (index == 0)
            m_dlg.OnHeadDefault();
        else if (index == head->count() - 1)
            m_dlg.OnHeadOpenSofa();
        // Refresh rebuilds the items, so an "Open SOFA file…" choice that was cancelled does not
        // stay selected.
        Refresh();
    });
    onClick(Dlg::IDC_OPEN, [this] { m_dlg.OnOpen(); });
    onClick(Dlg::IDC_ROTATE, [this] { m_dlg.OnRotate(); });
    onClick(Dlg::IDC_DRAW, [] {}); // has no action of its own
    onClick(Dlg::IDC_CLEAR, [this] { m_dlg.OnClear(); });
    onClick(Dlg::IDC_TRJ_LOAD, [this] { m_dlg.OnTrajectoryLoad(); });
    onClick(Dlg::IDC_TRJ_SAVE, [this] { m_dlg.OnTrajectorySave(); });
    onClick(Dlg::IDC_PRESET_SAVE, [this] { m_dlg.OnPresetSave(); });
    onClick(Dlg::IDC_PRESET_DELETE, [this] {
        m_dlg.OnPresetDelete(GetDlgItemAs<QListWidget>(this, Dlg::IDC_PRESET_LIST)->currentRow());
    });
    onClick(Dlg::IDC_PREVIEW, [this] { m_dlg.PreviewFilter(); });
    onClick(Dlg::IDC_METHOD_POSITIONAL, [this] { m_dlg.OnMethodPositional(); });
    onClick(Dlg::IDC_METHOD_MOVING, [this] { m_dlg.OnMethodMoving(); });
    for (int id : {Dlg::IDC_CHANNEL_2, Dlg::IDC_CHANNEL_4, Dlg::IDC_CHANNEL_51})
        onClick(id, [] {}); // read with the controls
    onClick(platform::qt::IDC_OK, [this] { accept(); });
    onClick(platform::qt::IDC_CANCEL, [this] { reject(); });
    auto* paths = findChild<QButtonGroup*>("path");
    // The path radios go through the group's id signal, not onClick, so OnPathType receives the
    // new type as 0, 1 or 2.
    connect(paths, &QButtonGroup::idClicked, this, [this](int id) {
        ReadControls();
        m_dlg.OnPathType(id);
        update();
    });
    connect(GetDlgItemAs<QSpinBox>(this, Dlg::IDC_ZOOM_SPIN), &QSpinBox::valueChanged, this,
            [this](int zoom) {
                // Refresh sets the spin box value, which emits this signal; the flag keeps that
                // from going back into OnZoomChange.
                if (!m_bRefreshing) m_dlg.OnZoomChange(zoom);
            });
    connect(GetDlgItemAs<QListWidget>(this, Dlg::IDC_PRESET_LIST), &QListWidget::currentRowChanged,
            this, [this](int row) {
                // Refresh clears and refills the list, which emits row changes (including -1);
                // these are ignored so they do not select a preset.
                if (m_bRefreshing || row < 0) return;
                m_dlg.OnPresetSelect(row);
                update();
            });
}

void SoundImageDialog::ReadControls() {
    // checkedId() is -1 when no button is checked; method falls to 0 for anything but 1, and
    // channel and path are clamped to 0.
    m_dlg.m_nMethod = findChild<QButtonGroup*>("method")->checkedId() == 1 ? 1 : 0;
    m_dlg.m_nOutChannel = std::max(0, findChild<QButtonGroup*>("channel")->checkedId());
    m_dlg.m_nPathType = std::max(0, findChild<QButtonGroup*>("path")->checkedId());
    m_dlg.m_nZoom = GetDlgItemAs<QSpinBox>(this, Dlg::IDC_ZOOM_SPIN)->value();
}

void SoundImageDialog::Refresh() {
    // Guards against re-entry when a handler run by a control change calls m_onChanged during a
    // refresh.
    if (m_bRefreshing) return;
    m_bRefreshing = true;
    auto check = [this](const char* name, int id) {
        auto* g = findChild<QButtonGroup*>(name);
        const QSignalBlocker block(g);
        // Signals are blocked, so setting a check does not run the group's handlers; an id with no
        // button leaves the check as it is.
        if (auto* b = g->button(id)) b->setChecked(true);
    };
    check("method", m_dlg.m_nMethod);
    check("channel", m_dlg.m_nOutChannel);
    check("path", m_dlg.m_nPathType);
    auto* spin = GetDlgItemAs<QSpinBox>(this, Dlg::IDC_ZOOM_SPIN);
    spin->setValue(m_dlg.m_nZoom);
    // One decimal: a pixel of the view is 0.025 units at zoom 10.
    GetDlgItemAs<QLineEdit>(this, Dlg::IDC_READ_X)->setText(QString::number(m_dlg.m_fX, 'f', 1));
    GetDlgItemAs<QLineEdit>(this, Dlg::IDC_READ_Y)->setText(QString::number(m_dlg.m_fY, 'f', 1));
    GetDlgItemAs<QLineEdit>(this, Dlg::IDC_READ_Z)->setText(QString::number(m_dlg.m_fZ, 'f', 1));
    // Draw and Clear are always enabled or disabled together.
    GetDlgItem(this, Dlg::IDC_DRAW)->setEnabled(m_dlg.m_bDrawEnabled);
    GetDlgItem(this, Dlg::IDC_CLEAR)->setEnabled(m_dlg.m_bDrawEnabled);
    GetDlgItemAs<QAbstractButton>(this, Dlg::IDC_PREVIEW)
        ->setText(QString::fromStdString(m_dlg.m_strPreviewCaption));
    GetDlgItemAs<QAbstractButton>(this, Dlg::IDC_ROTATE)
        ->setText(QString::fromStdString(m_dlg.m_strRotateCaption));
    GetDlgItemAs<QLabel>(this, Dlg::IDC_HELP_TEXT)
        ->setText(QString::fromStdString(m_dlg.m_strHelpText));
    {
        auto* head = GetDlgItemAs<QComboBox>(this, Dlg::IDC_HEAD_DATA);
        const QSignalBlocker block(head);
        const QString sofa = QString::fromStdString(brennor::HeadDataInUse());
        // The items are rebuilt on every refresh, so "Open SOFA file…" is always the last index
        // that the activated handler checks. The middle item carries the file's full path as its
        // data.
        head->clear();
        head->addItem("Default");
        if (!sofa.isEmpty()) head->addItem(QFileInfo(sofa).fileName(), sofa);
        head->addItem("Open SOFA file…");
        head->setCurrentIndex(sofa.isEmpty() ? 0 : 1);
        head->setToolTip(sofa.isEmpty() ? "KEMAR (built in)" : sofa);
    }

    auto* list = GetDlgItemAs<QListWidget>(this, Dlg::IDC_PRESET_LIST);
    QStringList names;
    for (const std::string& n : m_dlg.m_listPreset)
        names << QString::fromStdString(n);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    // The list is rebuilt only when the names differ. Shown ["A", "B"] with "B" current and new
    // names ["A", "B", "C"] give a new list with row 1 selected again; a current name that is gone
    // leaves no row selected.
    if (names != shown) {
        const QString current = list->currentItem() ? list->currentItem()->text() : QString();
        list->clear();
        list->addItems(names);
        const qsizetype keep = names.indexOf(current);
        if (keep >= 0) list->setCurrentRow(int(keep));
    }
    m_pTopView->update();
    if (m_pView3D) m_pView3D->update();
    m_bRefreshing = false;
}

void SoundImageDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only a top-level window is moved to the cursor; a page placed inside a host stays where the
    // host put it.
    if (isWindow()) platform::qt::PlaceAtCursor(this);
}

void SoundImageDialog::paintEvent(QPaintEvent*) {
    // Drawn at the top-left, unscaled; the picture and the fixed window are both 440 x 600.
    QPainter(this).drawPixmap(0, 0, m_background);
}

// Inside a host's window (not a window of its own) the dialog stays where it
// is: OK keeps the settings without closing, and Cancel or Escape have
// nothing to close.
void SoundImageDialog::accept() {
    // Controls are read before OnOK, so an OK from the Enter key, which does not come through
    // onClick, still stores the current settings.
    ReadControls();
    m_dlg.OnOK();
    if (isWindow()) QDialog::accept();
}

void SoundImageDialog::reject() {
    // Embedded, Cancel and Escape do nothing, because QDialog::reject would only hide the page
    // inside its host.
    if (isWindow()) QDialog::reject();
}

} // namespace brennor::ui
