// Pellam's window under Qt's offscreen platform, on the file driver: start-up
// with the built instrument, the output and driver menus and their registry
// values, notes from the computer keyboard reaching the driver, recording
// through the menu, and the host log at the end. Leaves a screenshot.
#include "PellamWindow.h"
#include "asio_list.h"
#include "platform/registry.h"
#include "platform/ui.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace pellam;
namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Largest 16-bit magnitude in the data of a canonical WAV file from `from`.
int Peak(const std::vector<std::uint8_t>& wav, std::size_t from) {
    int peak = 0;
    for (std::size_t at = from; at + 1 < wav.size(); at += 2)
        peak = std::max(peak, std::abs(int(std::int16_t(wav[at] | wav[at + 1] << 8))));
    return peak;
}

std::string Setting(const char* name) {
    return platform::RegQueryString(platform::RegistryRoot::LocalMachine, kSettingsKey, name)
        .value_or("");
}

class PellamWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pellam_window-XXXXXX";
        m_dir = ::mkdtemp(pattern);
        ::setenv("REGISTRY_FILE", (m_dir + "/registry").c_str(), 1);
        ::setenv("WINPATH_ROOT", (m_dir + "/drives").c_str(), 1);
        ::setenv("ASIO_FILE_OUT", (m_dir + "/driver.wav").c_str(), 1);
        ::setenv("ASIO_FILE_TYPE", "16", 1);
        ::setenv("ASIO_FILE_PACED", "1", 1);
        fs::create_directories(m_dir + "/drives/c");
        RegisterAsioDriver("File Driver", "{6A1F3E20-94B7-4C1D-8E55-0B2C4D6E8F10}",
                           ASIO_FILE_DRIVER, "");
        RegisterAsioDriver("Second File Driver", "{6A1F3E20-94B7-4C1D-8E55-0B2C4D6E8F11}",
                           ASIO_FILE_DRIVER, "");
    }
    void TearDown() override {
        for (const char* v : {"REGISTRY_FILE", "WINPATH_ROOT", "ASIO_FILE_OUT", "ASIO_FILE_TYPE",
                              "ASIO_FILE_PACED"})
            ::unsetenv(v);
        fs::remove_all(m_dir);
    }
    std::string m_dir;
    platform::RecordingUi m_ui;
};

TEST_F(PellamWindowTest, PlaysRecordsAndRemembersItsChoices) {
    auto window = std::make_unique<PellamWindow>(PLUGIN_FILE);
    ASSERT_TRUE(window->StartUp());
    EXPECT_EQ(window->windowTitle(), "Quillon II");
    EXPECT_EQ(window->CurrentDriver(), 0); // nothing stored: the first driver
    ASSERT_TRUE(GetAsioEngine().host.driverStarted.load());
    QMenu* outputs = window->OutputsMenu();
    ASSERT_TRUE(outputs->isEnabled());
    ASSERT_EQ(outputs->actions().size(), 2);
    EXPECT_EQ(outputs->actions()[0]->text(), "Out 1");
    EXPECT_TRUE(outputs->actions()[0]->isChecked());
    EXPECT_EQ(window->OutputLeft(), 0);
    QTest::qWait(120); // the first timer tick shows the window
    EXPECT_TRUE(window->isVisible());

    // A note from the computer keyboard, held for a while.
    window->setFocus();
    QTest::keyPress(window.get(), Qt::Key_N); // A4
    QTest::qWait(300);
    QTest::keyRelease(window.get(), Qt::Key_N);

    // Record through the menu; the name gets its ".wav".
    m_ui.texts.push_back(m_dir + "/take");
    window->Command(kIdRecord16);
    ASSERT_NE(window->FindAction(kIdStopRecording), nullptr);
    EXPECT_EQ(window->FindAction(kIdRecord16), nullptr);
    QTest::keyPress(window.get(), Qt::Key_Z);
    QTest::qWait(300);
    QTest::keyRelease(window.get(), Qt::Key_Z);
    window->Command(kIdStopRecording);
    EXPECT_NE(window->FindAction(kIdRecord16), nullptr);
    const auto take = ReadAll(m_dir + "/take.wav");
    ASSERT_GT(take.size(), 56u + 4 * 4096);
    EXPECT_GT(Peak(take, 56), 1000);

    // The output pair and the driver are remembered.
    window->Command(kIdOutputFirst + 1);
    EXPECT_EQ(window->OutputLeft(), 1);
    EXPECT_EQ(GetAsioEngine().host.outputRight.load(), 2);
    EXPECT_EQ(Setting("Last Output #"), "1");
    EXPECT_EQ(Setting("Last Output Name"), "Out 2");
    ::setenv("ASIO_FILE_OUT", (m_dir + "/second.wav").c_str(), 1);
    window->Command(kIdDriverFirst + 1);
    EXPECT_EQ(window->CurrentDriver(), 1);
    EXPECT_EQ(Setting("Last ASIO"), "Second File Driver");
    EXPECT_EQ(window->OutputLeft(), 0); // a new driver starts on its first pair
    EXPECT_TRUE(GetAsioEngine().host.driverStarted.load());

    window->Shutdown();
    const auto driverOut = ReadAll(m_dir + "/driver.wav");
    EXPECT_GT(Peak(driverOut, 44), 1000); // the notes reached the driver
    const auto log = ReadAll(m_dir + "/drives/c/ASIO.LOG");
    ASSERT_EQ(log.size(), 6000u);
    const std::string text(log.begin(), log.end());
    EXPECT_NE(text.find("ENUMERATING DRIVERS: File Driver\n"), std::string::npos);
    EXPECT_EQ(text.rfind("ENUMERATING DRIVERS: File Driver\n"
                         "ENUMERATING DRIVERS: Second File Driver\n"
                         "Asio Driver Loaded: File Driver\n",
                         0),
              0u);
    window.reset();

    // The next start begins where this one ended.
    auto again = std::make_unique<PellamWindow>(PLUGIN_FILE);
    ASSERT_TRUE(again->StartUp());
    EXPECT_EQ(again->CurrentDriver(), 1);
    again->Shutdown();
}

// Stored choices the driver cannot serve, and a driver that does not start.
TEST_F(PellamWindowTest, StoredOutputsAreCheckedAndAMissingDeviceIsShown) {
    for (const char* stored : {"2147483647", "1", "-3"}) { // the file driver has outputs 0, 1
        platform::RegSetString(platform::RegistryRoot::LocalMachine, kSettingsKey, "Last Output #",
                               stored);
        PellamWindow window(PLUGIN_FILE);
        ASSERT_TRUE(window.StartUp());
        ASSERT_TRUE(GetAsioEngine().host.driverStarted.load());
        EXPECT_EQ(window.OutputLeft(), 0) << stored;
        EXPECT_EQ(GetAsioEngine().host.outputRight.load(), 1) << stored;
        EXPECT_TRUE(window.OutputsMenu()->actions()[0]->isChecked()) << stored;
        EXPECT_TRUE(window.StatusText().startsWith("File Driver: ")) << stored;
        window.Shutdown();
    }

    ::setenv("ASIO_FILE_INIT_FAIL", "1", 1);
    PellamWindow window(PLUGIN_FILE);
    ASSERT_TRUE(window.StartUp());
    EXPECT_FALSE(GetAsioEngine().host.driverStarted.load());
    EXPECT_TRUE(window.StatusText().startsWith("No audio device"))
        << window.StatusText().toStdString();
    EXPECT_FALSE(window.OutputsMenu()->isEnabled());
    window.Shutdown();
    ::unsetenv("ASIO_FILE_INIT_FAIL");
}

// Help > About names the program, its version and its licence.
TEST_F(PellamWindowTest, HelpAboutShowsVersionAndLicence) {
    PellamWindow window(PLUGIN_FILE);
    ASSERT_TRUE(window.StartUp());
    QAction* about = nullptr;
    for (QAction* top : window.menuBar()->actions())
        if (top->text() == "&Help" && top->menu())
            for (QAction* a : top->menu()->actions())
                if (a->text() == "&About Pellam...") about = a;
    ASSERT_NE(about, nullptr);
    QString title, text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        title = box->windowTitle();
        text = box->text() + "\n" + box->informativeText();
        box->accept();
    });
    about->trigger();
    EXPECT_EQ(title, "About Pellam");
    EXPECT_TRUE(text.startsWith(QString("Pellam ") + BUNDLE_VERSION)) << text.toStdString();
    EXPECT_TRUE(text.contains("MIT licence")) << text.toStdString();
    window.Shutdown();
}

// A driver whose outputs the engine cannot write: one box for the run, shown
// by the window, not one per block.
TEST_F(PellamWindowTest, UnsupportedSampleTypeIsToldOncePerStart) {
    ::setenv("ASIO_FILE_TYPE", "17", 1); // ASIOSTInt24LSB
    PellamWindow window(PLUGIN_FILE);
    ASSERT_TRUE(window.StartUp());
    ASSERT_TRUE(GetAsioEngine().host.driverStarted.load());
    auto boxes = [&] {
        return std::count_if(m_ui.boxes.begin(), m_ui.boxes.end(), [](const auto& b) {
            return b.caption == "Unsupported streaming model---";
        });
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (boxes() == 0 && std::chrono::steady_clock::now() < until)
        QTest::qWait(20);
    QTest::qWait(300); // many more blocks and timer ticks
    EXPECT_EQ(boxes(), 1);
    window.Command(kIdDriverFirst + 1); // another start of a driver of that type
    while (boxes() == 1 && std::chrono::steady_clock::now() < until)
        QTest::qWait(20);
    QTest::qWait(300);
    EXPECT_EQ(boxes(), 2);
    window.Shutdown();
}

TEST_F(PellamWindowTest, WithoutTheInstrumentThereIsNothingToShow) {
    PellamWindow window(m_dir + "/missing.so");
    EXPECT_FALSE(window.StartUp());
    window.Shutdown();
    EXPECT_FALSE(window.isVisible());
}

TEST(PellamKeys, QtKeysAsVirtualKeys) {
    const std::pair<int, int> keys[] = {
        {Qt::Key_Z, 'Z'},
        {Qt::Key_0, '0'},
        {Qt::Key_F12, VK_F12},
        {Qt::Key_Comma, 0xBC},
        {Qt::Key_Period, 0xBE},
        {Qt::Key_Minus, 0xBD},
        {Qt::Key_Equal, 0xBB},
        {Qt::Key_QuoteLeft, 0xC0},
        {Qt::Key_BracketLeft, 0xDB},
        {Qt::Key_Semicolon, 0xBA},
        {Qt::Key_Escape, VK_ESCAPE},
        {Qt::Key_Tab, 0},
    };
    for (const auto& [qt, vk] : keys)
        EXPECT_EQ(PellamWindow::VirtualKeyOf(qt), vk) << qt;
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
