// The main of the pages' Qt tests: an offscreen application (unless the
// environment names another platform) whose platform messages are pumped by
// Qt's event loop, then every test.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/qt/qt_ui.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    platform::qt::InstallMessagePump();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
