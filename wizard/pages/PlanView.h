#pragma once
// The plan view of the speaker position page (control 1177): the listener
// and the two speakers drawn from above, with each speaker's name, distance
// and angle, and dragged with the left mouse button.
#include <QWidget>
#include <functional>

#include "ListeningGeometry.h"

class CPlanView : public QWidget {
public:
    using Part = geometry::CListeningGeometry::Part;

    // Shows geometry and values; both belong to the page and outlive the view.
    CPlanView(geometry::CListeningGeometry& geometry, const geometry::SpeakerGeometry& values,
              QWidget* parent);

    // Inset of the picture rectangle inside the control, pixels.
    static constexpr int kPictureInset = 4;
    // The part under a point of the control, speakers first.
    Part HitTest(QPoint point) const;
    Part Dragging() const { return m_drag; }

    // Called after each drag step with the part that moved.
    std::function<void(Part)> onMoved;
    // Whether a dragged speaker mirrors the other one.
    std::function<bool()> symmetric;
    // Called when the control was resized and the picture rectangle set anew.
    std::function<void()> onPictureChanged;

    QSize sizeHint() const override { return {240, 220}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    geometry::CListeningGeometry& m_geometry;
    const geometry::SpeakerGeometry& m_values;
    Part m_drag = Part::None;
    QPoint m_grabOffset; // pointer minus the dragged point at the press
};
