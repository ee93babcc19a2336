#pragma once
// Qt windows of the filter dialogs: the "Volume Filter" dialog and the
// sound-image placement dialog (template 1146). The windows only show the
// state of the window-less dialog objects and forward the user's actions to
// their handlers.
#include "brennor/audio_filter.h"
#include "brennor/audio_filter_image_dlg.h"

#include <QDialog>
#include <QLabel>
#include <QPixmap>

class QLineEdit;
class QSlider;
class QPushButton;

namespace brennor::ui {

// Lets CAudioFilterVolume::ApplyProperty show the volume dialog window and
// CAudioFilterImageDlg::DoModal the placement dialog window.
void InstallFilterDialogs();

// "Volume Filter" (251 x 66 dialog units): edit 1029 in dB, slider 1000
// (-500..500 tenths of a decibel), "&Preview" 1002, OK and Cancel.
class VolumeFilterDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDC_SLIDER = 1000;
    static constexpr int IDC_PREVIEW = 1002;
    static constexpr int IDC_VALUE = 1029;

    explicit VolumeFilterDialog(CAudioFilterVolumeDlg& dlg, QWidget* parent = nullptr);
    ~VolumeFilterDialog() override;

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OnValueEdited(const QString& text);
    void Refresh();

    CAudioFilterVolumeDlg& m_dlg;
    QLineEdit* m_pValue;
    QSlider* m_pSlider;
    QPushButton* m_pPreview;
};

// The link control (1043): shows an address, opens it with the desktop's
// opener and reports a failure with the link error texts.
class LinkControl : public QLabel {
    Q_OBJECT
public:
    explicit LinkControl(const QString& address, QWidget* parent = nullptr);
    const QString& Address() const { return m_address; }
    bool Visited() const { return m_bVisited; }
    // Opens the address. When that fails the error message is shown;
    // otherwise the link turns visited. Both happen when the opener ends.
    void Open();
    // The program that opens addresses ("xdg-open"); tests point it elsewhere.
    static void SetOpener(const QString& program);
    // "Can't open link:" message text for an error code.
    static QString ErrorText(int code);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Style();
    void MarkVisited();

    QString m_address;
    bool m_bVisited = false;
};

class TopView;

// The placement dialog window of a CAudioFilterImageDlg. Created as a child
// of a host page (or top-level); deleting it runs the window-destruction
// step of the dialog object.
class SoundImageDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kViewSize = 240; // top view, pixels
    static constexpr const char* kLinkAddress =
        "https://en.wikipedia.org/wiki/Head-related_transfer_function";

    explicit SoundImageDialog(CAudioFilterImageDlg& dlg, QWidget* parent = nullptr);
    ~SoundImageDialog() override;

    CAudioFilterImageDlg& Dialog() { return m_dlg; }
    TopView* View() const { return m_pTopView; }
    // The 3D view, or null where OpenGL is not available.
    QWidget* View3D() const { return m_pView3D; }

    void accept() override;
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Build();
    void Connect();
    // Writes the control values into the dialog object (reading the controls).
    void ReadControls();
    // Shows the dialog object's state in the controls.
    void Refresh();

    CAudioFilterImageDlg& m_dlg;
    QPixmap m_background;
    TopView* m_pTopView = nullptr;
    QWidget* m_pView3DArea = nullptr;
    QWidget* m_pView3D = nullptr;
    bool m_bRefreshing = false;
    bool m_bDestroyed = false;
};

// The top view (control 1036): draws listener, markers and paths off-screen
// and forwards left-button mouse actions to the dialog object.
class TopView : public QWidget {
    Q_OBJECT
public:
    explicit TopView(CAudioFilterImageDlg& dlg, QWidget* parent = nullptr);
    // The picture the view shows now (the off-screen bitmap).
    QPixmap Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CAudioFilterImageDlg& m_dlg;
    QPixmap m_listener;
    QPixmap m_marker; // black pixels masked out
};

// True when an OpenGL context can be made on this display (never under the
// offscreen platform).
bool OpenGLAvailable();
// The 3D view of the scene for control 1020, or null without OpenGL.
QWidget* CreateView3D(CAudioFilterImageDlg& dlg, QWidget* parent);

} // namespace brennor::ui
