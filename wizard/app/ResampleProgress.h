#pragma once
// The window shown while a sound file is resampled (template 119): a
// progress bar, the hint how to quit, and Cancel; Esc cancels too. The main
// window stays disabled meanwhile.
#include <QDialog>

#include "Resampler.h"

class QProgressBar;

class CResampleProgressDlg : public QDialog, public IResampleProgress {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "Abort Handler - ";
    static constexpr const char* kHint = "To quit, Press ESC key or click Cancel button.";

    // owner is disabled while the work runs.
    explicit CResampleProgressDlg(QWidget* owner);

    void Begin() override;
    bool Continue() override;
    void SetPercent(int percent) override;
    void End() override;

    bool Cancelled() const { return m_bCancelled; }
    int Percent() const;
    // Called in Continue before the check, so tests can press Cancel mid-way.
    std::function<void(CResampleProgressDlg&)> onBlock;

    void reject() override;

private:
    QWidget* m_pOwner;
    QProgressBar* m_pBar;
    bool m_bCancelled = false;
};
