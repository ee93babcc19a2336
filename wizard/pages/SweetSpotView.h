#pragma once
// The sweet spot of the crosstalk filter for a listening geometry: a map of
// the predicted separation at the listener's ears for head positions within
// +-10 cm of the seat (seen from above, forward up), beside how far to the
// sides the filter still helps, and a warning when that is under a
// centimetre. The prediction uses a filter of its own, set like the
// player's, so the map follows the values while the user edits them, and
// the head chosen for the process.
#include <QTimer>
#include <QWidget>
#include <string>

#include "SweetSpot.h"
#include "TransFilter.h"

class CSweetSpotView : public QWidget {
    Q_OBJECT

public:
    explicit CSweetSpotView(QWidget* parent);

    // Shows the sweet spot of these filter settings (after a short pause, so
    // that dragging stays smooth); dataFolder holds "q0db22.dat".
    void ShowGeometry(const CTransFilter::Parameters& p, const std::string& dataFolder);
    // Computes what ShowGeometry asked for now (tests).
    void UpdateNow();

    const SweetSpotMap& Map() const { return m_map; }
    // The words beside the map; the short form for a narrow view.
    QString Summary() const;
    QString ShortSummary() const;
    static constexpr double kNarrow = 0.01; // m: a narrower sweet spot is warned of

    QSize sizeHint() const override { return {240, 130}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CTransFilter m_filter;
    CTransFilter::Parameters m_params;
    bool m_bPending = false;
    QTimer m_timer;
    // The map is drawn again when another head is chosen (the sound-image
    // dialog's "Head data"), looked for a few times a second.
    QTimer m_headTimer;
    unsigned m_headGeneration = 0; // of the head choice the map was made for
    SweetSpotMap m_map;
};
