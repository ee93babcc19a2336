#include "OrvaneApp.h"

#include <QIcon>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include <QSocketNotifier>

#include "OrvaneDlg.h"
#include "SkinArt.h"
#include "WizardSheet.h"
#include "brennor/ui/filter_dialogs.h"
#include "platform/qt/qt_ui.h"
#include "platform/qt/sound_identity.h"
#include "platform/qt/translation.h"
#include "platform/winpath.h"

namespace {

// SIGTERM and SIGINT end the program through its event loop, so the sound
// stops and the windows close as they would from Cancel.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

// Ends the run as Cancel would, also from inside a message box or prompt:
// those are closed first, or their own loops would keep the program going.
void EndRun(COrvaneDlg& start) {
    for (int i = 0; i < 16; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == &start || modal == &start.Sheet()) break;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal) modal->hide();
    }
    start.Sheet().done(QDialog::Rejected);
    start.done(QDialog::Rejected);
}

} // namespace

COrvaneApp::COrvaneApp(int& argc, char** argv)
    : QApplication(argc, argv), m_strProgramDir(platform::DataFolderOf("sefora.dat")) {
    setApplicationName("Orvane");
    // Every window, message boxes and file dialogs too, carries the program's icon.
    setWindowIcon(QIcon(orvane::IconPicture(64)));
    // Data files and test sounds are found relative to the working folder:
    // the folder that holds the databases (beside the program, the working
    // folder as it was, or the install's data folder).
    std::error_code ec;
    std::filesystem::current_path(m_strProgramDir, ec);
    platform::qt::InstallQtUi();
    platform::qt::InstallTranslation();
    platform::qt::SetSoundIdentity("orvane");
    platform::qt::InstallMessagePump();
    brennor::ui::InstallFilterDialogs();
}

int COrvaneApp::Run(int quitAfterMs, std::unique_ptr<CHeadTracker> tracker) {
    COrvaneDlg start(m_strProgramDir);
    start.UseHeadTracker(std::move(tracker));

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &start);
        connect(notifier, &QSocketNotifier::activated, &start, [&start] {
            char byte;
            [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &byte, 1);
            EndRun(start);
        });
        std::signal(SIGTERM, OnSignal);
        std::signal(SIGINT, OnSignal);
    }
    if (quitAfterMs > 0) QTimer::singleShot(quitAfterMs, &start, [&start] { EndRun(start); });
    start.exec();
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    for (int& fd : g_signalPipe)
        if (fd >= 0) ::close(std::exchange(fd, -1));
    return 0;
}
