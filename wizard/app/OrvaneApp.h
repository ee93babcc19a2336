#pragma once
// The application object: the Qt application, the program's folder, and the
// start screen run modally until the wizard ends.
#include <QApplication>
#include <memory>
#include <string>

class CHeadTracker;

class COrvaneApp : public QApplication {
    Q_OBJECT
public:
    COrvaneApp(int& argc, char** argv);

    // The folder of the executable, ending in '/'.
    const std::string& ProgramDir() const { return m_strProgramDir; }
    // Runs the start screen and, from it, the wizard. quitAfterMs > 0 closes
    // the program after that long (for unattended runs). A head tracker, when
    // given, turns the listener's head.
    int Run(int quitAfterMs = 0, std::unique_ptr<CHeadTracker> tracker = nullptr);

private:
    std::string m_strProgramDir;
};
