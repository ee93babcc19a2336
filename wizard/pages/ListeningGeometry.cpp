/*
 * Plan-view arithmetic for two speakers and a listener in a picture rectangle, with a view width
 * in whole metres setting the scale (picture width / view width pixels per metre). Place and Fit
 * turn distances and angles into points and check them against the picture less a margin that
 * shrinks as the view widens. MoveSpeaker and MoveListener clamp dragged points to that area, and
 * DistanceOf and AngleOf convert points back to centimetres and 10-degree steps. SetPicture must
 * run first: it sets the scale and the listener, and all points are relative to both.
 */
#include "ListeningGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace geometry {

namespace {

constexpr double kDegrees = 180.0 / std::numbers::pi;
// Pixels kept between a dragged point and the picture's edge at least.
constexpr int kDragInset = 2;

// lo..hi as an interval that may be empty.
struct Span {
    int lo;
    int hi;
    // lo > hi marks an empty interval; Clamp is used only after this check, as std::clamp needs lo
    // <= hi.
    bool Empty() const { return lo > hi; }
    int Clamp(int v) const { return std::clamp(v, lo, hi); }
};

} // namespace

float DistanceFromOffset(int dx, int dy, double pixelsPerMetre) {
    // Example: 136 px straight ahead at 200 px/m is 0.68 m, floor(68.0 + 1e-6) keeps 68 cm;
    // results are capped at kMaxDistance.
    const double metres = std::hypot(double(dx), double(dy)) / pixelsPerMetre;
    // Whole centimetres, cut down; the small allowance keeps 0.68 from
    // becoming 0.67 through the binary representation.
    const double cm = std::floor(metres * 100.0 + 1e-6);
    return float(std::min(cm / 100.0, double(kMaxDistance)));
}

int AngleFromOffset(int dx, int ahead) {
    // atan2(dx, ahead) with the arguments this way round makes 0 straight ahead and positive to
    // the right: dx 50, ahead 50 gives 45 degrees.
    const double degrees = std::atan2(double(dx), double(ahead)) * kDegrees;
    // Nearest multiple of 10, halves away from zero so that a mirrored
    // speaker gets the mirrored angle (35 -> 40 and -35 -> -40).
    const int magnitude = 10 * int(std::floor((std::fabs(degrees) + 5.0) / 10.0));
    return degrees < 0 ? -magnitude : magnitude;
}

void CListeningGeometry::SetPicture(const Rect& picture) {
    m_rcPicture = picture;
    // Width is forced to at least 1 so the pixels-per-metre scale is never zero.
    if (m_rcPicture.Width() < 1) m_rcPicture.right = m_rcPicture.left + 1;
    // Example: picture (0, 0, 400, 300) puts the listener at (200, 240).
    m_ptListener = {(picture.left + picture.right) / 2, (picture.top + 4 * picture.bottom) / 5};
}

Point CListeningGeometry::PointOf(Part part) const {
    switch (part) {
    case Part::Left:
        return m_ptLeft;
    case Part::Right:
        return m_ptRight;
    default:
        return m_ptListener;
    }
}

int CListeningGeometry::MarginPixels(int width) const {
    // Margin = 3 / (W + 1) m times the scale: with a 400 px picture, W 2 gives 1 m = 200 px and W
    // 4 gives 0.6 m = 60 px.
    return int(3.0 / (width + 1) * PixelsPerMetre(width));
}

Point CListeningGeometry::SpeakerPoint(float distance, int angle, int width) const {
    const double a = angle / kDegrees;
    const double r = distance * PixelsPerMetre(width);
    // int() cuts towards zero; at 200 px/m, 0.8 m and 30 degrees give r 160, so the point is 80 px
    // right and 138 px above the listener.
    return {m_ptListener.x + int(std::sin(a) * r), m_ptListener.y - int(std::cos(a) * r)};
}

bool CListeningGeometry::IsValid(Point left, Point right, int width) const {
    const Rect inside = m_rcPicture.Deflated(MarginPixels(width));
    return inside.Contains(left) && inside.Contains(right);
}

bool CListeningGeometry::Place(const SpeakerGeometry& values, int width) {
    if (width < kMinViewWidth || width > kMaxViewWidth) return false;
    const Point left = SpeakerPoint(values.fDistanceLeft, values.nAngleLeft, width);
    const Point right = SpeakerPoint(values.fDistanceRight, values.nAngleRight, width);
    // Nothing is stored unless both points fit, so a failed Place leaves the previous placement
    // intact.
    if (!IsValid(left, right, width)) return false;
    m_ptLeft = left;
    m_ptRight = right;
    m_nViewWidth = width;
    return true;
}

bool CListeningGeometry::Fit(const SpeakerGeometry& values, int fromWidth) {
    // Tries each whole width in ascending order and keeps the first that fits, starting no lower
    // than kMinViewWidth.
    for (int width = std::max(fromWidth, kMinViewWidth); width <= kMaxViewWidth; ++width)
        if (Place(values, width)) return true;
    return false;
}

void CListeningGeometry::PlaceUnchecked(const SpeakerGeometry& values, int width) {
    // The width is clamped into 1..10 m even though the points are not checked.
    m_nViewWidth = std::clamp(width, kMinViewWidth, kMaxViewWidth);
    m_ptLeft = SpeakerPoint(values.fDistanceLeft, values.nAngleLeft, m_nViewWidth);
    m_ptRight = SpeakerPoint(values.fDistanceRight, values.nAngleRight, m_nViewWidth);
}

void CListeningGeometry::MoveSpeaker(Part speaker, Point to, bool symmetric) {
    if (speaker != Part::Left && speaker != Part::Right) return;
    // The speakers keep the larger of the drag inset and the view width's margin.
    const Rect area = m_rcPicture.Deflated(std::max(kDragInset, MarginPixels(m_nViewWidth)));
    // right - 1 because Rect's right edge is exclusive.
    Span x{area.left, area.right - 1};
    if (symmetric) {
        // The mirror 2 lx - x must stay inside as well.
        x.lo = std::max(x.lo, 2 * m_ptListener.x - (area.right - 1));
        x.hi = std::min(x.hi, 2 * m_ptListener.x - area.left);
    }
    // The upper bound on y is the listener's y, so a speaker is never dragged behind the listener.
    const Span y{area.top, std::min(area.bottom - 1, m_ptListener.y)};
    // With no room left on either axis the speaker stays where it was.
    if (x.Empty() || y.Empty()) return;
    Point& moved = speaker == Part::Left ? m_ptLeft : m_ptRight;
    moved = {x.Clamp(to.x), y.Clamp(to.y)};
    if (symmetric) {
        Point& other = speaker == Part::Left ? m_ptRight : m_ptLeft;
        other = {2 * m_ptListener.x - moved.x, moved.y};
    }
}

void CListeningGeometry::MoveListener(Point to) {
    // The listener only keeps the drag inset, while the speakers keep the full margin.
    const Rect listenerArea = m_rcPicture.Deflated(kDragInset);
    const Rect area = m_rcPicture.Deflated(std::max(kDragInset, MarginPixels(m_nViewWidth)));
    // The offsets that keep the listener and both speakers inside their areas.
    const Span dx{
        std::max(listenerArea.left - m_ptListener.x, area.left - std::min(m_ptLeft.x, m_ptRight.x)),
        std::min(listenerArea.right - 1 - m_ptListener.x,
                 area.right - 1 - std::max(m_ptLeft.x, m_ptRight.x))};
    const Span dy{
        std::max(listenerArea.top - m_ptListener.y, area.top - std::min(m_ptLeft.y, m_ptRight.y)),
        std::min(listenerArea.bottom - 1 - m_ptListener.y,
                 area.bottom - 1 - std::max(m_ptLeft.y, m_ptRight.y))};
    // An axis with no allowed shift does not move; all three points move by the same offset, so
    // distances and angles are unchanged.
    const int mx = dx.Empty() ? 0 : dx.Clamp(to.x - m_ptListener.x);
    const int my = dy.Empty() ? 0 : dy.Clamp(to.y - m_ptListener.y);
    for (Point* p : {&m_ptListener, &m_ptLeft, &m_ptRight}) {
        p->x += mx;
        p->y += my;
    }
}

float CListeningGeometry::DistanceOf(Part speaker) const {
    const Point p = PointOf(speaker);
    // ahead is listener y minus point y, since screen y grows downwards.
    return DistanceFromOffset(p.x - m_ptListener.x, m_ptListener.y - p.y, PixelsPerMetre());
}

int CListeningGeometry::AngleOf(Part speaker) const {
    const Point p = PointOf(speaker);
    return AngleFromOffset(p.x - m_ptListener.x, m_ptListener.y - p.y);
}

} // namespace geometry
