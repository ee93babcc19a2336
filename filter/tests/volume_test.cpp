/*
 * Tests the volume filter and its dialog: sample scaling with clamping and channel selection for
 * 8- and 16-bit data, archive layout, creation by class name, and the slider's mapping between
 * position, decibels and ratio. The dialog tests replace the modal loop with a runner that drives
 * the dialog's handlers and returns OK or Cancel. They keep the filter's Volume.ini in a per-test
 * directory and record the messages the dialog sends to a MainWindow registered for the fixture's
 * lifetime.
 */
#include "brennor/audio_filter.h"
#include "brennor/audio_filter_image.h"
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// Encodes each sample as two little-endian bytes; values outside the 16-bit range wrap through the
// int16 cast.
std::vector<std::uint8_t> Pcm16(std::initializer_list<int> samples) {
    std::vector<std::uint8_t> b;
    for (int s : samples) {
        auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(s));
        b.push_back(u & 0xFF);
        b.push_back(u >> 8);
    }
    return b;
}

std::vector<int> Samples16(const std::vector<std::uint8_t>& b) {
    std::vector<int> s;
    // A trailing odd byte is not read.
    for (std::size_t i = 0; i + 1 < b.size(); i += 2)
        s.push_back(static_cast<std::int16_t>(b[i] | b[i + 1] << 8));
    return s;
}

// Records the messages a dialog sends to the main window.
struct MainWindow : platform::Window {
    struct Message {
        platform::UINT msg;
        platform::WPARAM wParam;
    };
    std::vector<Message> received;
    platform::LRESULT WindowProc(platform::UINT m, platform::WPARAM w, platform::LPARAM) override {
        received.push_back({m, w});
        return 0;
    }
    // Registering in the constructor and clearing in the destructor keeps the main window set only
    // while this object lives.
    MainWindow() { brennor::SetMainWindow(this); }
    ~MainWindow() override { brennor::SetMainWindow(nullptr); }
};

class BrennorVolumeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("brennor_volume_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // Points the filter's Volume.ini at the fresh directory, so each test starts with no
        // stored value.
        filter.m_strPath = dir.string() + "/";
    }
    void TearDown() override {
        // Clears the runner so a lambda capturing this test's locals never drives a later dialog.
        CAudioFilterVolumeDlg::SetModalRunner({});
        std::filesystem::remove_all(dir);
    }
    std::string Ini() const { return filter.m_strPath + "Volume.ini"; }

    std::filesystem::path dir;
    CAudioFilterVolume filter;
    MainWindow main;
};

} // namespace

TEST(BrennorVolume, ClampsAndSelectsChannels) {
    struct Case {
        const char* name;
        int resolution;
        int channel;
        double ratio;
        std::vector<int> in;
        std::vector<int> out;
    };
    // Channel 2 scales both interleaved channels. Halves truncate toward zero: 5 * 0.5 = 2.5
    // becomes 2 and -3 * 0.5 = -1.5 becomes -1. The type minimum is raised even at ratio 1, while
    // channel 5 matches neither side and leaves even -32768 in place.
    const Case cases[] = {
        {"8-bit up clamps to +-127", 1, 2, 2.0, {100, -100, 3, -3}, {127, -127, 6, -6}},
        {"16-bit up clamps to +-32767",
         2,
         2,
         2.0,
         {20000, -20000, 7, -7},
         {32767, -32767, 14, -14}},
        {"truncates toward zero", 2, 2, 0.5, {3, -3, 5, -5}, {1, -1, 2, -2}},
        {"ratio 1 still avoids -32768", 2, 2, 1.0, {-32768, 32767, 0, -1}, {-32767, 32767, 0, -1}},
        {"ratio 1 still avoids -128", 1, 2, 1.0, {-128, 127, 0, -1}, {-127, 127, 0, -1}},
        {"channel 0 touches left only", 2, 0, 2.0, {10, 10, 20, 20}, {20, 10, 40, 20}},
        {"channel 1 touches right only", 1, 1, 2.0, {10, 10, 20, 20}, {10, 20, 20, 40}},
        {"channel 5 touches nothing", 2, 5, 2.0, {10, 10, -32768, 20}, {10, 10, -32768, 20}},
        {"NaN ratio gives silence", 2, 2, std::nan(""), {10, -10}, {0, 0}},
    };
    for (const Case& c : cases) {
        CAudioFilterVolume f;
        f.m_nResolution = c.resolution;
        f.m_nChannel = c.channel;
        f.SetChangeRatio(c.ratio);
        std::vector<int> got;
        // 8-bit data is passed as signed bytes, 16-bit data as little-endian byte pairs.
        if (c.resolution == 1) {
            std::vector<std::int8_t> buf(c.in.begin(), c.in.end());
            f.ApplyFilter(buf.data(), int(buf.size()), 0);
            got.assign(buf.begin(), buf.end());
        } else {
            std::vector<std::uint8_t> buf;
            for (int s : c.in) {
                auto b = Pcm16({s});
                buf.insert(buf.end(), b.begin(), b.end());
            }
            f.ApplyFilter(buf.data(), int(buf.size()), 0);
            got = Samples16(buf);
        }
        EXPECT_EQ(got, c.out) << c.name;
    }
}

TEST(BrennorVolume, TrailingOddByteOfSixteenBitDataIsNotTouched) {
    CAudioFilterVolume f;
    f.m_nChannel = 2;
    f.SetChangeRatio(2.0);
    std::vector<std::uint8_t> buf = Pcm16({100, 200});
    // A 5-byte buffer holds two whole samples plus a fifth byte that must stay as it is.
    buf.push_back(0x7F);
    f.ApplyFilter(buf.data(), int(buf.size()), 0);
    EXPECT_EQ(buf.back(), 0x7F);
    buf.pop_back();
    EXPECT_EQ(Samples16(buf), (std::vector<int>{200, 400}));
}

TEST(BrennorVolume, ArchiveHoldsExactlyTheRatioAndClassesAreCreatedByName) {
    CAudioFilterVolume f;
    f.SetChangeRatio(0.125);
    std::vector<std::uint8_t> bytes;
    platform::Archive out(bytes, platform::Archive::Mode::Store);
    f.Serialize(out);
    // The archive holds just the ratio, as one 8-byte double.
    ASSERT_EQ(bytes.size(), 8u);
    double stored;
    std::memcpy(&stored, bytes.data(), 8); // little-endian host
    EXPECT_EQ(stored, 0.125);

    auto created = platform::CreateObject("CAudioFilterVolume");
    auto* g = dynamic_cast<CAudioFilterVolume*>(created.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->m_strName, "Volume Filter");
    platform::Archive in(bytes, platform::Archive::Mode::Load);
    g->Serialize(in);
    EXPECT_FALSE(in.Failed());
    EXPECT_EQ(g->GetChangeRatio(), 0.125);

    for (const char* name : {"CAudioFilter", "CAudioFilterVolume", "CAudioFilterImage"}) {
        const platform::RuntimeClass* cls = platform::FindClass(name);
        ASSERT_NE(cls, nullptr) << name;
        // Each registered class reports schema 0 and creates objects of its own class.
        EXPECT_EQ(cls->schema, 0u);
        auto obj = platform::CreateObject(name);
        ASSERT_NE(obj, nullptr) << name;
        EXPECT_EQ(obj->GetRuntimeClass(), cls) << name;
    }
    // The base stores nothing, and CopyFilter takes the ratio only from its own class.
    CAudioFilter base;
    std::vector<std::uint8_t> none;
    platform::Archive baseOut(none, platform::Archive::Mode::Store);
    base.Serialize(baseOut);
    EXPECT_TRUE(none.empty());
    CAudioFilterVolume copy;
    copy.CopyFilter(&f);
    EXPECT_EQ(copy.GetChangeRatio(), 0.125);
    CAudioFilterImage other;
    copy.CopyFilter(&other);
    EXPECT_EQ(copy.GetChangeRatio(), 0.125);
}

TEST(BrennorVolume, DecibelConversions) {
    // Positions are tenths of a decibel, ratio = 10^(pos / 200), so 500 is +50 dB, a ratio of
    // about 316.23.
    EXPECT_NEAR(CAudioFilterVolumeDlg::PositionToRatio(-500), std::pow(10.0, -2.5), 1e-12);
    EXPECT_NEAR(CAudioFilterVolumeDlg::PositionToRatio(500), 316.2278, 1e-4);
    EXPECT_EQ(CAudioFilterVolumeDlg::PositionToRatio(0), 1.0);
    const struct {
        double ratio;
        int pos;
    } cases[] = {{1.0, 0},      {2.0, 60},   {0.5, -60},  {10.0, 200},
                 {1000.0, 500}, {0.0, -500}, {-1.0, -500}};
    // 2.0 is 6.02 dB, position 60; 1000 would be 600 and clamps to 500; zero and negative ratios
    // give the minimum, -500.
    for (const auto& c : cases)
        EXPECT_EQ(CAudioFilterVolumeDlg::RatioToPosition(c.ratio), c.pos) << c.ratio;
    EXPECT_DOUBLE_EQ(CAudioFilterVolumeDlg::PositionToDecibels(-125), -12.5);
}

TEST_F(BrennorVolumeDialog, OkStoresPositionAndNextDialogStartsFromIt) {
    // The runner stands in for the modal loop: it moves the slider to -12.5 dB and presses OK,
    // whose result ApplyProperty returns.
    CAudioFilterVolumeDlg::SetModalRunner([](CAudioFilterVolumeDlg& dlg) {
        dlg.OnHScroll(-125);
        EXPECT_DOUBLE_EQ(dlg.m_dValue, -12.5);
        return dlg.OnOK();
    });
    ASSERT_EQ(filter.ApplyProperty(1), 1);
    EXPECT_NEAR(filter.GetChangeRatio(), std::pow(10.0, -12.5 / 20), 1e-12);
    // OK stores the position as text under LastData/LastDataKey in Volume.ini.
    EXPECT_EQ(platform::GetProfileString("LastData", "LastDataKey", "", Ini()), "-125");

    // Resetting the ratio shows that, when ApplyProperty gets 1, the second dialog starts from the
    // stored position rather than from the ratio.
    filter.SetChangeRatio(1.0);
    int seen = 0;
    CAudioFilterVolumeDlg::SetModalRunner([&](CAudioFilterVolumeDlg& dlg) {
        seen = dlg.m_nPos;
        return dlg.OnOK();
    });
    ASSERT_EQ(filter.ApplyProperty(1), 1);
    EXPECT_EQ(seen, -125);
    EXPECT_NEAR(filter.GetChangeRatio(), std::pow(10.0, -12.5 / 20), 1e-12);
    EXPECT_EQ(filter.m_bLoadLast, 1);
}

TEST_F(BrennorVolumeDialog, StartsFromRatioWhenNotLoadingLastOrFromZeroWithoutFile) {
    int seen = 99;
    CAudioFilterVolumeDlg::SetModalRunner([&](CAudioFilterVolumeDlg& dlg) {
        seen = dlg.m_nPos;
        return dlg.OnCancel();
    });
    // Both runs cancel, so no Volume.ini is written and the second call finds none.
    filter.SetChangeRatio(2.0);
    filter.ApplyProperty(0);
    // Starting from the ratio: 20 log10 2 = 6.02 dB gives position 60.
    EXPECT_EQ(seen, 60);
    filter.ApplyProperty(1); // no Volume.ini yet
    EXPECT_EQ(seen, 0);
}

TEST_F(BrennorVolumeDialog, CancelRestoresRatioAndStopsPreview) {
    filter.SetChangeRatio(0.5);
    CAudioFilterVolumeDlg::SetModalRunner([&](CAudioFilterVolumeDlg& dlg) {
        // Scrolling applies the ratio at once, 10^(300/200) = 10^1.5, so a preview plays the new
        // level.
        dlg.OnHScroll(300);
        EXPECT_NEAR(filter.GetChangeRatio(), std::pow(10.0, 1.5), 1e-9); // live for a preview
        dlg.OnPreview();
        EXPECT_EQ(dlg.m_strPreviewCaption, "&Stop");
        return dlg.OnCancel();
    });
    // Cancel returns 0, puts back the ratio the dialog started with and writes no file.
    EXPECT_EQ(filter.ApplyProperty(0), 0);
    EXPECT_EQ(filter.GetChangeRatio(), 0.5);
    EXPECT_FALSE(std::filesystem::exists(Ini()));
    // Preview start with the dialog, stop request with 0, then the destroy notice.
    ASSERT_EQ(main.received.size(), 3u);
    EXPECT_EQ(main.received[0].msg, WM_AGENT_PLAY);
    EXPECT_NE(main.received[0].wParam, 0u);
    EXPECT_EQ(main.received[1].msg, WM_AGENT_PLAY);
    EXPECT_EQ(main.received[1].wParam, 0u);
    EXPECT_EQ(main.received[2].msg, WM_AGENT_STOP);
    EXPECT_EQ(main.received[2].wParam, 0u);
}

TEST_F(BrennorVolumeDialog, WithoutGuiTheDialogCancels) {
    filter.SetChangeRatio(0.25);
    // No runner is set, so the dialog counts as cancelled and the ratio stays as it was.
    EXPECT_EQ(filter.ApplyProperty(1), 0);
    EXPECT_EQ(filter.GetChangeRatio(), 0.25);
}

TEST_F(BrennorVolumeDialog, EditValueAndHostStopNotice) {
    CAudioFilterVolumeDlg dlg(&filter);
    dlg.OnInitDialog();
    // -6.05 dB is -60.5 tenths and lands on position -60, giving ratio 10^(-60/200). 50.5 dB would
    // be 505, past the slider's 500, so it is rejected and the position kept.
    EXPECT_TRUE(dlg.OnChangeValue(-6.05));
    EXPECT_EQ(dlg.m_nPos, -60);
    EXPECT_NEAR(filter.GetChangeRatio(), std::pow(10.0, -0.3), 1e-12);
    EXPECT_FALSE(dlg.OnChangeValue(50.5));
    EXPECT_EQ(dlg.m_nPos, -60);

    dlg.OnPreview();
    EXPECT_EQ(dlg.m_strPreviewCaption, "&Stop");
    // The host's stop notice is handled (returns 1) and resets the caption; the two presses that
    // follow start the preview and stop it again.
    EXPECT_EQ(platform::SendMessage(&dlg, WM_AGENT_STOP, 0, 0), 1);
    EXPECT_EQ(dlg.m_strPreviewCaption, "&Preview");
    dlg.OnPreview();
    dlg.OnPreview();
    EXPECT_EQ(dlg.m_strPreviewCaption, "&Preview");
}

TEST_F(BrennorVolumeDialog, UnreadableStoredValueReadsAsZeroDecibels) {
    // A stored value that is not a number starts the slider at 0, and OK then sets ratio 1.
    ASSERT_TRUE(platform::WriteProfileString("LastData", "LastDataKey", "loud", Ini()));
    int seen = 99;
    CAudioFilterVolumeDlg::SetModalRunner([&](CAudioFilterVolumeDlg& dlg) {
        seen = dlg.m_nPos;
        return dlg.OnOK();
    });
    filter.ApplyProperty(1);
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(filter.GetChangeRatio(), 1.0);
}
