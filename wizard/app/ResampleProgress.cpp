/*
 * Shows resampling progress in a top-level window and reports cancellation to the resampler
 * through Begin, Continue, SetPercent and End, called in that order. The owner is disabled from
 * Begin to End. Cancel and Esc only set a flag that the next Continue returns, and the window
 * stays up until End hides it.
 */
#include "ResampleProgress.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

CResampleProgressDlg::CResampleProgressDlg(QWidget* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint), m_pOwner(owner) {
    setWindowTitle(QString(kCaption) + "Resampling");
    setFixedSize(320, 120);
    m_pBar = new QProgressBar(this);
    m_pBar->setGeometry(16, 16, 288, 22);
    m_pBar->setRange(0, 100);
    m_pBar->setValue(0);
    auto* hint = new QLabel(kHint, this);
    hint->setGeometry(16, 46, 288, 22);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setGeometry(120, 78, 80, 28);
    connect(cancel, &QPushButton::clicked, this, &CResampleProgressDlg::reject);
}

void CResampleProgressDlg::Begin() {
    m_bCancelled = false;
    // Centred on the primary screen; without one the window stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    // Begin must be paired with End, or the owner stays disabled.
    if (m_pOwner) m_pOwner->setEnabled(false);
    show();
    raise();
}

bool CResampleProgressDlg::Continue() {
    // Keeps the window responsive between blocks; Cancel and Esc land here.
    QCoreApplication::processEvents();
    if (onBlock) onBlock(*this);
    return !m_bCancelled;
}

void CResampleProgressDlg::SetPercent(int percent) {
    m_pBar->setValue(percent);
}

int CResampleProgressDlg::Percent() const {
    return m_pBar->value();
}

void CResampleProgressDlg::End() {
    if (m_pOwner) m_pOwner->setEnabled(true);
    hide();
}

void CResampleProgressDlg::reject() {
    // Overridden so Cancel and Esc never close the window; the resampler sees the flag at its next
    // Continue.
    m_bCancelled = true;
}
