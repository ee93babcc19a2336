#pragma once
// The plan view of two loudspeakers and a listener, without widgets: where
// the speakers stand in pixels for given distances and angles and a view
// width in metres, whether they fit, the widest view needed, and the
// distances and angles read back from points the user dragged.
//
// Angles are in degrees, 0 straight ahead and positive to the right; screen
// y grows downwards, so "ahead" is up.

namespace geometry {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// A rectangle with exclusive right and bottom edges.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    bool Contains(Point p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    Rect Deflated(int by) const { return {left + by, top + by, right - by, bottom - by}; }
};

// Distances (metres, 0..15) and angles (degrees, -90..90) of the two speakers.
struct SpeakerGeometry {
    float fDistanceLeft = 0.8f;
    float fDistanceRight = 0.8f;
    int nAngleLeft = -30;
    int nAngleRight = 30;
    bool operator==(const SpeakerGeometry&) const = default;
};

inline constexpr int kMinViewWidth = 1;     // m
inline constexpr int kMaxViewWidth = 10;    // m
inline constexpr int kInitialViewWidth = 2; // m
inline constexpr float kMaxDistance = 15.0f;
inline constexpr int kMaxAngle = 90;

// Distance in metres of a pixel offset, cut down to whole centimetres.
float DistanceFromOffset(int dx, int dy, double pixelsPerMetre);
// Angle of a speaker dx pixels right of and ahead pixels above the listener,
// rounded to the nearest multiple of 10 degrees (halves round up: 35 -> 40).
int AngleFromOffset(int dx, int ahead);

class CListeningGeometry {
public:
    enum class Part { None, Left, Right, Listener };

    // The picture rectangle; puts the listener at its horizontal centre, 4/5
    // of the way down.
    void SetPicture(const Rect& picture);
    const Rect& Picture() const { return m_rcPicture; }

    int ViewWidth() const { return m_nViewWidth; }
    Point Listener() const { return m_ptListener; }
    Point Left() const { return m_ptLeft; }
    Point Right() const { return m_ptRight; }
    Point PointOf(Part part) const;

    double PixelsPerMetre(int width) const { return double(m_rcPicture.Width()) / width; }
    double PixelsPerMetre() const { return PixelsPerMetre(m_nViewWidth); }
    // Distance from the picture's edges that the speakers keep: 3 / (W + 1)
    // metres, in whole pixels.
    int MarginPixels(int width) const;
    // Where a speaker at distance d (m) and angle a stands at view width W.
    Point SpeakerPoint(float distance, int angle, int width) const;
    // Both points inside the picture less the margin of view width W.
    bool IsValid(Point left, Point right, int width) const;

    // Places the speakers at view width W; false (nothing changed) when they
    // do not fit there.
    bool Place(const SpeakerGeometry& values, int width);
    // Places the speakers at width fromWidth or, when they do not fit, the
    // next wider one that they fit, up to kMaxViewWidth; false (nothing
    // changed) when no width fits.
    bool Fit(const SpeakerGeometry& values, int fromWidth);
    bool Fit(const SpeakerGeometry& values) { return Fit(values, m_nViewWidth); }
    // Places the speakers at width W whether or not they fit.
    void PlaceUnchecked(const SpeakerGeometry& values, int width);

    // A dragged speaker follows `to`, kept inside the picture less its margin
    // and never behind the listener; with symmetric set, the other speaker is
    // mirrored across the listener's vertical line and the dragged one keeps
    // its mirror inside too.
    void MoveSpeaker(Part speaker, Point to, bool symmetric);
    // The listener follows `to` with both speakers, as far as all stay inside.
    void MoveListener(Point to);
    // Distance and angle of a speaker's point, as the drag reports them.
    float DistanceOf(Part speaker) const;
    int AngleOf(Part speaker) const;

private:
    Rect m_rcPicture{0, 0, 1, 1};
    Point m_ptListener;
    Point m_ptLeft;
    Point m_ptRight;
    int m_nViewWidth = kInitialViewWidth;
};

} // namespace geometry
