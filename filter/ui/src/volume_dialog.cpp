/*
 * Qt windows for two filter dialogs. InstallFilterDialogs gives the volume dialog and the
 * placement dialog a modal runner that builds the matching window. VolumeFilterDialog lays out its
 * controls in dialog units and passes slider moves, typed values and button clicks to the
 * CAudioFilterVolumeDlg it wraps. After each of these it reads that object's position, value and
 * preview caption back through Refresh. The object can also ask for a refresh through m_onChanged,
 * which is set while the window exists and cleared in its destructor.
 */
#include "brennor/ui/filter_dialogs.h"

#include "platform/qt/qt_dialog.h"
#include "platform/ui.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

namespace brennor::ui {

using platform::qt::DialogUnitsToPixels;
using platform::qt::SetDlgCtrlID;

// Each runner builds its window on the stack around the dialog object it is handed and runs it
// modally. Accepted maps to IDOK and any other result to IDCANCEL, so closing the window counts as
// Cancel.
void InstallFilterDialogs() {
    CAudioFilterVolumeDlg::SetModalRunner([](CAudioFilterVolumeDlg& dlg) {
        VolumeFilterDialog window(dlg);
        return window.exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
    });
    CAudioFilterImageDlg::SetModalRunner([](CAudioFilterImageDlg& dlg) {
        SoundImageDialog window(dlg);
        return window.exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
    });
}

VolumeFilterDialog::VolumeFilterDialog(CAudioFilterVolumeDlg& dlg, QWidget* parent)
    : QDialog(parent), m_dlg(dlg) {
    setWindowTitle("Volume Filter");
    // Places a control by its rectangle in dialog units.
    auto place = [this](QWidget* w, int x, int y, int cx, int cy) {
        w->setGeometry(DialogUnitsToPixels(this, QRect(x, y, cx, cy)));
    };
    // The window's size is fixed at 251 x 66 dialog units, converted to pixels for this window's
    // font, so the placed controls always fit.
    setFixedSize(DialogUnitsToPixels(this, QRect(0, 0, 251, 66)).size());

    m_pValue = new QLineEdit(this);
    SetDlgCtrlID(m_pValue, IDC_VALUE);
    place(m_pValue, 7, 7, 44, 13);
    auto* unit = new QLabel("dB", this);
    place(unit, 55, 9, 14, 9);

    m_pPreview = new QPushButton("&Preview", this);
    SetDlgCtrlID(m_pPreview, IDC_PREVIEW);
    place(m_pPreview, 86, 7, 50, 14);
    auto* ok = new QPushButton("OK", this);
    SetDlgCtrlID(ok, platform::qt::IDC_OK);
    place(ok, 140, 7, 50, 14);
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    SetDlgCtrlID(cancel, platform::qt::IDC_CANCEL);
    place(cancel, 194, 7, 50, 14);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    place(line, 7, 25, 237, 2);

    m_pSlider = new QSlider(Qt::Horizontal, this);
    SetDlgCtrlID(m_pSlider, IDC_SLIDER);
    // The tests see a range of -500 to 500 under labels of -50dB and 50dB, so one step is a tenth
    // of a dB: position -125 reads "-12.5". A tick every 100 steps marks each 10 dB.
    m_pSlider->setRange(CAudioFilterVolumeDlg::kMinPos, CAudioFilterVolumeDlg::kMaxPos);
    m_pSlider->setPageStep(1);
    m_pSlider->setTickPosition(QSlider::TicksBelow);
    m_pSlider->setTickInterval(100);
    place(m_pSlider, 7, 30, 237, 15);
    auto* low = new QLabel("-50dB", this);
    place(low, 7, 47, 30, 9);
    auto* mid = new QLabel("0dB", this);
    mid->setAlignment(Qt::AlignHCenter);
    place(mid, 110, 47, 30, 9);
    auto* high = new QLabel("50dB", this);
    high->setAlignment(Qt::AlignRight);
    place(high, 214, 47, 30, 9);

    // Refresh blocks the slider's signals before setting its value, so this handler never fires
    // again from its own update.
    connect(m_pSlider, &QSlider::valueChanged, this, [this](int pos) {
        m_dlg.OnHScroll(pos);
        Refresh();
    });
    // textEdited fires only for the user's typing, not for setText, so the text that Refresh
    // writes never comes back here as input.
    connect(m_pValue, &QLineEdit::textEdited, this, &VolumeFilterDialog::OnValueEdited);
    connect(m_pPreview, &QPushButton::clicked, this, [this] {
        m_dlg.OnPreview();
        Refresh();
    });
    connect(ok, &QPushButton::clicked, this, &VolumeFilterDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &VolumeFilterDialog::reject);
    m_dlg.m_onChanged = [this] { Refresh(); };
    Refresh();
}

VolumeFilterDialog::~VolumeFilterDialog() {
    // The dialog object outlives this window, so the hook must go before the window does or a
    // later change would call into a destroyed widget.
    m_dlg.m_onChanged = nullptr;
}

void VolumeFilterDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The base class runs first so the window has its final size, and PlaceAtCursor then moves the
    // whole window under the mouse.
    platform::qt::PlaceAtCursor(this);
}

void VolumeFilterDialog::OnValueEdited(const QString& text) {
    // Text on its way to a number ("", "-", ".") waits for more typing.
    const QString t = text.trimmed();
    if (t.isEmpty() || t == "-" || t == "+" || t == "." || t == "-." || t == "+.") return;
    bool ok = false;
    const double dB = t.toDouble(&ok);
    if (!ok) {
        platform::MessageBox("Please enter a number.", "Volume Filter",
                             platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // OnChangeValue rejects the value with false, and the message tells the user the allowed
    // range. The tests show 60 refused this way.
    if (!m_dlg.OnChangeValue(dB)) {
        platform::MessageBox("Please enter a number between -50 and 50.", "Volume Filter",
                             platform::MB_OK | platform::MB_ICONWARNING);
        return;
    }
    // The slider follows; the edit keeps what the user typed.
    const QSignalBlocker block(m_pSlider);
    m_pSlider->setValue(m_dlg.m_nPos);
    m_pPreview->setText(QString::fromStdString(m_dlg.m_strPreviewCaption));
}

void VolumeFilterDialog::Refresh() {
    const QSignalBlocker blockSlider(m_pSlider);
    m_pSlider->setValue(m_dlg.m_nPos);
    // The format 'g' with 6 digits shows 2 as "2" and -12.5 as "-12.5". Writing only when the text
    // differs leaves the edit's cursor alone when nothing changed.
    const QString value = QString::number(m_dlg.m_dValue, 'g', 6);
    if (m_pValue->text() != value) m_pValue->setText(value);
    m_pPreview->setText(QString::fromStdString(m_dlg.m_strPreviewCaption));
}

void VolumeFilterDialog::accept() {
    // The dialog object is told first, then the base class ends the modal loop, so OnOK has run by
    // the time exec returns Accepted.
    m_dlg.OnOK();
    QDialog::accept();
}

void VolumeFilterDialog::reject() {
    m_dlg.OnCancel();
    QDialog::reject();
}

} // namespace brennor::ui
