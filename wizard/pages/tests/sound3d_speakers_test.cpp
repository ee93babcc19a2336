// The 3D test of pages 7 and 8 over two speakers: the Test button plays
// resource 149 through the crosstalk filter of the geometry the player's
// filter holds, offscreen with the WAV-file sink.
#include "Sound3DTestPage.h"
#include "TransFilter.h"
#include "WavePlayer.h"
#include "platform/qt/qt_ui.h"
#include "platform/sound.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

using namespace platform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Interleaved 16-bit samples of a WAV file with a 44-byte header, from the
// first frame that is not silent.
std::vector<std::int16_t> Sounding(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::int16_t> s;
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
        s.push_back(std::int16_t(std::uint8_t(bytes[i]) | std::uint8_t(bytes[i + 1]) << 8));
    // Skips whole frames in which both channels are zero, so a sink that begins with silence lines
    // up sample for sample with a file that does not. An unreadable or missing file gives an empty
    // vector.
    std::size_t first = 0;
    while (first + 1 < s.size() && s[first] == 0 && s[first + 1] == 0)
        first += 2;
    return {s.begin() + std::ptrdiff_t(first), s.end()};
}

// Polls the condition while letting Qt run timers and playback for at most 5 ms per round. The
// final call decides, so a condition met just at the deadline still counts.
bool Wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

TEST(Sound3DTestOverSpeakers, PlaysTheMovingSoundThroughTheCrosstalkFilter) {
    // A folder named after the process id keeps concurrent runs from sharing a sink or reference
    // file.
    const fs::path dir = fs::temp_directory_path() / ("sound3d-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    SetSoundResourceDirectory(std::string(TEST_SOUND_DIR) + "resources/");
    const fs::path sink = dir / "sink.wav";
    ::setenv("WAVEOUT_SINK", ("file:" + sink.string()).c_str(), 1);

    CWavePlayer player;
    // The path is set before Set, which is where the filter looks for its database; a missing one
    // leaves it passing sound through unchanged.
    player.GetTransFilter().m_strPath = TEST_SOUND_DIR;
    // Page 4's separate speakers.
    player.GetTransFilter().Set(1.0f, 700, 6000, 0.68f, 0.68f, -19, 19, 1);
    player.m_bTransEnable = 1;
    WizardContext context;
    context.player = &player;
    context.hardware = 2;
    const fs::path expected = dir / "expected.wav";
    // Renders the same resource through the player's filter into a reference file, which the
    // sink's output is compared with later.
    ASSERT_TRUE(RenderThroughCrosstalk(player.GetTransFilter(), SoundResourcePath("149"),
                                       expected.string()));

    for (int number : {7, 8}) {
        SCOPED_TRACE("page " + std::to_string(number));
        // Each page starts with no sink file, so Wait and Sounding see only what this page played.
        fs::remove(sink);
        std::unique_ptr<CWizardPage> page = CreateWizardPage(number, context, nullptr);
        auto* test = dynamic_cast<CSound3DTestPage*>(page.get());
        ASSERT_NE(test, nullptr);
        page->show();
        test->OnTest();
        EXPECT_TRUE(IsPlaySoundPlaying());
        // Half a second of sound from its first note on.
        const std::size_t want = 2 * 22050;
        // want counts interleaved samples: 2 × 22050 is 22050 stereo frames.
        EXPECT_TRUE(Wait([&] { return Sounding(sink).size() >= want; }, 10s));
        test->PageHidden();
        EXPECT_FALSE(IsPlaySoundPlaying());
        const std::vector<std::int16_t> heard = Sounding(sink);
        const std::vector<std::int16_t> filtered = Sounding(expected);
        const std::vector<std::int16_t> raw =
            Sounding(std::string(TEST_SOUND_DIR) + "resources/149.wav");
        ASSERT_GE(heard.size(), want);
        int offFiltered = 0, offRaw = 0;
        // Compares only the first want samples after each signal's leading silence. Being within 2
        // of the filtered reference, but more than 1000 away from the raw file, shows that the
        // filter was applied and not merely that something played.
        for (std::size_t i = 0; i < want; ++i) {
            offFiltered = std::max(offFiltered, std::abs(heard[i] - filtered[i]));
            offRaw = std::max(offRaw, std::abs(heard[i] - raw[i]));
        }
        EXPECT_LE(offFiltered, 2) << "the sink holds the sound through the crosstalk filter";
        EXPECT_GT(offRaw, 1000) << "and not the sound as it is";
        // No rendered file is left behind.
        EXPECT_FALSE(fs::exists(fs::temp_directory_path() /
                                ("orvane-3d-test-" + std::to_string(::getpid()) + ".wav")));
    }
    // Stops any sound still playing and undoes the environment and the resource folder, so later
    // tests do not write into this sink.
    PlaySound(nullptr, 0);
    ::unsetenv("WAVEOUT_SINK");
    SetSoundResourceDirectory({});
    fs::remove_all(dir);
}
