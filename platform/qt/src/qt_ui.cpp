/*
 * Implements the application's user-interface calls with Qt dialogs: message boxes, open and save
 * file choosers, and a one-line text prompt, each run modally over the active window. File filters
 * in the pipe-separated description and pattern form are rewritten into Qt's name-filter syntax
 * before the chooser sees them. The prompt dialog tags its edit and buttons with control ids, so
 * callers reach them through GetDlgItem. InstallQtUi registers one static QtUi. InstallMessagePump
 * hooks the calling thread's MessageQueue into Qt's event loop, so queued messages are pumped
 * without a hand-written loop.
 */
#include "platform/qt/qt_ui.h"

#include "platform/message.h"
#include "platform/qt/qt_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

namespace platform::qt {
namespace {

constexpr int kPromptEditId = 1078;

// The active window may be null, in which case the dialogs open without a parent.
QWidget* Owner() {
    return QApplication::activeWindow();
}

std::optional<std::string> RunFileDialog(bool save, const std::string& filter,
                                         const std::string& initialName,
                                         const std::string& defExt) {
    QFileDialog dialog(Owner());
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Save accepts names that do not exist yet, while open requires an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilter(ConvertFileFilter(filter));
    if (!defExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(defExt));
    if (!initialName.empty()) {
        // A folder opens there; a name or pattern opens its folder with it selected.
        const QFileInfo info(QString::fromStdString(initialName));
        if (info.isDir()) {
            dialog.setDirectory(info.absoluteFilePath());
        } else {
            dialog.setDirectory(info.absolutePath());
            // A wildcard name is not preselected; only its folder is used.
            if (!info.fileName().contains('*')) dialog.selectFile(info.fileName());
        }
    }
    // Cancel, or acceptance with nothing selected, yields no path. Otherwise the first selected
    // file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front().toStdString();
}

} // namespace

int QtUi::MessageBox(const std::string& text, const std::string& caption, unsigned style) {
    QMessageBox box(Owner());
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(QString::fromStdString(caption));
    // Icon flags sit in the 0xF0 bits and button flags in the low four bits. Unmatched values
    // leave no icon and a single OK button.
    switch (style & 0xF0) {
    case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    switch (style & 0xF) {
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    // Any other result, including OK, maps to IDOK, except in a yes/no box, where it maps to IDNO
    // so that an unexpected close is never read as yes.
    default:
        return (style & 0xF) == MB_YESNO ? IDNO : IDOK;
    }
}

std::optional<std::string> QtUi::GetOpenFileName(const std::string& filter,
                                                 const std::string& initialName,
                                                 const std::string& defExt) {
    return RunFileDialog(false, filter, initialName, defExt);
}

std::optional<std::string> QtUi::GetSaveFileName(const std::string& filter,
                                                 const std::string& initialName,
                                                 const std::string& defExt) {
    return RunFileDialog(true, filter, initialName, defExt);
}

QWidget* CreatePromptDialog(QWidget* parent, const QString& caption, const QString& label,
                            int maxLength) {
    // The caller owns the returned dialog. Every child widget is parented to it and deleted with
    // it.
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(caption);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(label, dialog));
    auto* edit = new QLineEdit(dialog);
    edit->setMaxLength(maxLength);
    // The id lets PromptString and tests find the edit through GetDlgItem instead of keeping a
    // pointer.
    SetDlgCtrlID(edit, kPromptEditId);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    SetDlgCtrlID(buttons->button(QDialogButtonBox::Ok), IDC_OK);
    SetDlgCtrlID(buttons->button(QDialogButtonBox::Cancel), IDC_CANCEL);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // The width is fixed at 300 pixels and the height follows the layout's hint.
    dialog->resize(300, dialog->sizeHint().height());
    return dialog;
}

std::optional<std::string> QtUi::PromptString(const std::string& caption, const std::string& label,
                                              std::size_t maxLength) {
    std::unique_ptr<QWidget> widget(
        CreatePromptDialog(Owner(), QString::fromStdString(caption), QString::fromStdString(label),
                           static_cast<int>(maxLength ? maxLength : kPromptMaxLength)));
    auto* dialog = static_cast<QDialog*>(widget.get());
    // The unique_ptr deletes the dialog on both the cancel path and the accept path.
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    return GetDlgItemAs<QLineEdit>(dialog, kPromptEditId)->text().toStdString();
}

void InstallQtUi() {
    // A function-local static, so repeated calls register the same object, which lives until
    // program exit.
    static QtUi ui;
    SetUi(&ui);
}

QString ConvertFileFilter(const std::string& filter) {
    const QStringList fields = QString::fromStdString(filter).split('|');
    QStringList out;
    // Fields pair up as a description followed by its patterns, and a trailing unpaired field is
    // ignored. For example, "Sound|*.wav;*.au||" gives one pair, then an empty field that stops
    // the loop.
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].isEmpty()) break; // the closing "||"
        QString description = fields[i];
        QStringList patterns = fields[i + 1].split(';', Qt::SkipEmptyParts);
        for (QString& p : patterns)
            if (p.trimmed() == "*.*") p = "*";
        // Qt reads the patterns from the parentheses: replace what is there.
        const qsizetype open = description.lastIndexOf('(');
        // For example, "Trajectory File(*.trj)" keeps "Trajectory File" and gets " (*.trj)" back,
        // which gives the spaced form.
        if (open >= 0) description.truncate(open);
        out << description.trimmed() + " (" + patterns.join(' ') + ")";
    }
    return out.join(";;");
}

void InstallMessagePump() {
    // The lambdas capture this queue by reference, so the queue must outlive the installed wake
    // handler.
    MessageQueue& queue = MessageQueue::Current();
    // The context object lives on this thread, so queued calls run here.
    static QPointer<QObject> context;
    // The context is created once and parented to the application, so it is deleted with the
    // application. After that the QPointer reads null and wake does nothing.
    if (!context) context = new QObject(QCoreApplication::instance());
    QPointer<QObject> target = context;
    // One scheduled pump at a time: posts made while it waits only rely on it.
    auto scheduled = std::make_shared<std::atomic<bool>>(false);
    auto wake = [&queue, target, scheduled] {
        // exchange returns the old flag. The first wake after a pump sets the flag and schedules a
        // pump; later wakes see true and return.
        if (scheduled->exchange(true)) return;
        QObject* object = target.data();
        if (!object) return;
        QMetaObject::invokeMethod(
            object,
            [&queue, scheduled] {
                // The flag is cleared before pumping, so a post made during Pump schedules a fresh
                // pump instead of being left waiting.
                scheduled->store(false);
                queue.Pump();
            },
            Qt::QueuedConnection);
    };
    queue.SetWakeHandler(wake);
    // Messages posted before the handler was set would otherwise wait until the next post.
    if (queue.Pending()) wake();
}

} // namespace platform::qt
