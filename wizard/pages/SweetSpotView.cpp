/*
 * Paints a sweet-spot map for given filter settings, recomputed lazily. ShowGeometry stores the
 * settings and folder, sets m_bPending and restarts a 200 ms single-shot timer. A second timer
 * polls the head-data generation every 250 ms and schedules a recompute when it changes. UpdateNow
 * sets a private filter and runs PredictSweetSpot. paintEvent draws each cell's gain of filtered
 * over plain stereo as a colour in a square, the head and the lateral reach bar, and a summary to
 * its right.
 */
#include "SweetSpotView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "brennor/head_data.h"

namespace {

// Colour of the filter's gain over plain stereo: red where it loses, through
// yellow at the sweet spot's edge (+3 dB), to green at +10 dB and more.
QColor GainColour(double gain) {
    // Example: gain 1.5 gives green 0.4 + 0.5 × 0.45 = 0.625. Gain 6.5 gives t 0.5 and colour
    // (0.55, 0.775, 0.25).
    if (gain < 0) return QColor(200, 60, 50);
    if (gain < 3) return QColor::fromRgbF(0.9f, float(0.4 + gain / 3 * 0.45), 0.2f);
    const double t = std::min((gain - 3) / 7, 1.0); // 0 at +3 dB, 1 at +10 dB
    return QColor::fromRgbF(float(0.9 - t * 0.7), float(0.85 - t * 0.15), float(0.2 + t * 0.1));
}

} // namespace

CSweetSpotView::CSweetSpotView(QWidget* parent) : QWidget(parent) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(200);
    // QTimer::start restarts an active timer, so during a drag only the last ShowGeometry within
    // 200 ms leads to a computation.
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { UpdateNow(); });
    m_headTimer.setInterval(250);
    QObject::connect(&m_headTimer, &QTimer::timeout, this, [this] {
        // Acts only when a map exists and nothing is pending, so the poll does not keep pushing a
        // queued update back.
        if (m_map.Valid() && !m_bPending && m_headGeneration != brennor::HeadDataGeneration()) {
            m_bPending = true;
            m_timer.start();
        }
    });
    m_headTimer.start();
    setToolTip(QStringLiteral("Predicted separation between the ears for a head within \u00b110 cm "
                              "of the seat, seen from above: green where the filter separates "
                              "10 dB more than plain stereo, yellow 3 dB more, red less than "
                              "plain stereo. The bar shows how far to the sides it helps."));
}

void CSweetSpotView::ShowGeometry(const CTransFilter::Parameters& p,
                                  const std::string& dataFolder) {
    const CTransFilter::Parameters q = m_params;
    // Reads the stored folder from m_filter.m_strPath before it is overwritten, and skips the
    // restart when the map is current for the same band, distances, angles, folder and head
    // choice.
    if (m_map.Valid() && !m_bPending && dataFolder == m_filter.m_strPath &&
        p.nBandStart == q.nBandStart && p.nBandEnd == q.nBandEnd &&
        p.fDistanceLeft == q.fDistanceLeft && p.fDistanceRight == q.fDistanceRight &&
        p.nAngleLeft == q.nAngleLeft && p.nAngleRight == q.nAngleRight &&
        m_headGeneration == brennor::HeadDataGeneration())
        return;
    m_params = p;
    m_filter.m_strPath = dataFolder;
    m_bPending = true;
    m_timer.start();
}

void CSweetSpotView::UpdateNow() {
    // Stops the timer so that a direct call from a test is not followed by a second run.
    m_timer.stop();
    if (!m_bPending) return;
    m_bPending = false;
    const CTransFilter::Parameters& p = m_params;
    // The generation is taken before the computation, so a head change during it is seen by the
    // next poll.
    m_headGeneration = brennor::HeadDataGeneration();
    // The gain is fixed at 1.0, whatever gain the settings carry.
    m_filter.Set(1.0f, p.nBandStart, p.nBandEnd, p.fDistanceLeft, p.fDistanceRight, p.nAngleLeft,
                 p.nAngleRight, p.nFlag);
    m_map = PredictSweetSpot(m_filter);
    update();
}

QString CSweetSpotView::Summary() const {
    if (!m_map.Valid()) return QStringLiteral("No sweet spot to show for this setting.");
    // The seat is the centre cell, cells / 2. Example: 21 cells give index 10.
    const double seat = m_map.Filtered(m_map.cells / 2, m_map.cells / 2);
    QString text = QStringLiteral("Sweet spot: %1 dB between the ears at the seat (plain "
                                  "stereo %2 dB).")
                       .arg(seat, 0, 'f', 1)
                       .arg(double(m_map.Plain(m_map.cells / 2, m_map.cells / 2)), 0, 'f', 1);
    if (m_map.lateral < kNarrow)
        text += QStringLiteral(" Narrower than \u00b11 cm: the effect is lost when the head "
                               "moves. Sit very still, or bring the speakers closer together.");
    else
        text += QStringLiteral(" It helps up to \u00b1%1 cm to the sides; keep the head there.")
                    .arg(m_map.lateral * 100, 0, 'f', 1);
    return text;
}

QString CSweetSpotView::ShortSummary() const {
    if (!m_map.Valid()) return QStringLiteral("No sweet spot");
    if (m_map.lateral < kNarrow)
        return QStringLiteral("Sweet spot narrower than \u00b11 cm: sit still");
    return QStringLiteral("Sweet spot \u00b1%1 cm, %2 dB")
        .arg(m_map.lateral * 100, 0, 'f', 1)
        .arg(double(m_map.Filtered(m_map.cells / 2, m_map.cells / 2)), 0, 'f', 1);
}

void CSweetSpotView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().window());
    // The square may take at most half the width, leaving the rest for text. Example: at 240 × 130
    // the side is min(126, 116) = 116.
    const int side = std::min(height() - 4, width() / 2 - 4);
    const QRectF square(2, 2, side, side);
    if (m_map.Valid()) {
        const double cell = square.width() / m_map.cells;
        for (int row = 0; row < m_map.cells; ++row)
            for (int column = 0; column < m_map.cells; ++column) {
                // The colour shows the filtered separation minus plain stereo, in dB.
                const double gain = m_map.Filtered(row, column) - m_map.Plain(row, column);
                // Row 0 is the farthest back: drawn at the bottom.
                painter.fillRect(QRectF(square.left() + column * cell,
                                        square.bottom() - (row + 1) * cell, cell + 0.5, cell + 0.5),
                                 GainColour(gain));
            }
        // The head at the seat (radius 8.75 cm) with its nose forward.
        const double perMetre = square.width() / (2 * m_map.halfWidth);
        const QPointF centre = square.center();
        painter.setPen(QPen(QColor(30, 30, 30), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, 0.0875 * perMetre, 0.0875 * perMetre);
        // These two strokes form the nose chevron just above the head circle.
        painter.drawLine(centre + QPointF(-4, -0.0875 * perMetre),
                         centre + QPointF(0, -0.0875 * perMetre - 6));
        painter.drawLine(centre + QPointF(4, -0.0875 * perMetre),
                         centre + QPointF(0, -0.0875 * perMetre - 6));
        // The sweet spot's reach to the sides.
        painter.setPen(QPen(QColor(20, 20, 120), 2));
        const double reach = m_map.lateral * perMetre;
        painter.drawLine(centre - QPointF(reach, 0), centre + QPointF(reach, 0));
        // Short vertical ticks mark both ends of the reach bar.
        painter.drawLine(centre - QPointF(reach, 4), centre - QPointF(reach, -4));
        painter.drawLine(centre + QPointF(reach, -4), centre + QPointF(reach, 4));
    }
    painter.setPen(QColor(60, 60, 60));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(square);
    painter.setPen(palette().windowText().color());
    const QRectF text(square.right() + 8, 2, width() - square.right() - 10, height() - 4);
    QFont small = font();
    // The font is shrunk by 1.5 pt, but never below 6 pt.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1.5));
    painter.setFont(small);
    // The whole sentence where it has room, else the short form.
    const int flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    const QString summary = Summary();
    // The long summary is used only from 200 px of width upward and when its wrapped height fits
    // the text area.
    const bool fits =
        width() >= 200 && painter.boundingRect(text, flags, summary).height() <= text.height();
    painter.drawText(text, flags, fits ? summary : ShortSummary());
}
