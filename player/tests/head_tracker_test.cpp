#include "HeadTracker.h"

#include <gtest/gtest.h>

#include <lo/lo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <thread>

namespace {

// Sends OSC to the tracker over UDP on the loopback address.
class Sender {
public:
    explicit Sender(int port)
        : m_address(lo_address_new("127.0.0.1", std::to_string(port).c_str())) {}
    ~Sender() { lo_address_free(m_address); }
    lo_address get() const { return m_address; }

private:
    lo_address m_address;
};

// Waits for the pose the messages sent so far end in (up to 10 s under load).
bool Receive(CHeadTracker& tracker, HeadPose& pose,
             const std::function<bool(const HeadPose&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    HeadPose p;
    while (std::chrono::steady_clock::now() < deadline) {
        if (tracker.Latest(p)) {
            pose = p;
            if (done(pose)) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The quaternion of yaw, then pitch, then roll in the tracker's axes (x
// ahead, y left, z up): nose up is a negative turn about y.
void Quaternion(float yaw, float pitch, float roll, float q[4]) {
    auto half = [](float deg) { return deg * std::numbers::pi / 360.0; };
    const double cy = std::cos(half(yaw)), sy = std::sin(half(yaw));
    const double cp = std::cos(half(-pitch)), sp = std::sin(half(-pitch));
    const double cr = std::cos(half(roll)), sr = std::sin(half(roll));
    // qz(yaw) * qy(-pitch) * qx(roll)
    q[0] = float(cy * cp * cr + sy * sp * sr);
    q[1] = float(cy * cp * sr - sy * sp * cr);
    q[2] = float(cy * sp * cr + sy * cp * sr);
    q[3] = float(sy * cp * cr - cy * sp * sr);
}

} // namespace

TEST(HeadTracker, MessagesOverUdpBecomePoses) {
    std::string error;
    auto tracker = CHeadTracker::Open(0, error);
    ASSERT_TRUE(tracker) << error;
    ASSERT_GT(tracker->Port(), 0);
    Sender to(tracker->Port());
    HeadPose pose;

    ASSERT_EQ(lo_send(to.get(), "/ypr", "fff", 30.0f, -10.0f, 5.0f), 28); // bytes sent
    ASSERT_TRUE(Receive(*tracker, pose, [](const HeadPose& p) { return p.yaw == 30.0f; }));
    EXPECT_EQ(pose.pitch, -10.0f);
    EXPECT_EQ(pose.roll, 5.0f);

    // Position: the turn stays. Malformed messages before it change nothing.
    lo_send(to.get(), "/ypr", "ff", 1.0f, 2.0f);
    lo_send(to.get(), "/ypr", "sss", "a", "b", "c");
    lo_send(to.get(), "/quaternion", "ffff", 0.0f, 0.0f, 0.0f, 0.0f);
    lo_send(to.get(), "/xyz", "fff", 0.1f, -0.2f, 0.3f);
    ASSERT_TRUE(Receive(*tracker, pose, [](const HeadPose& p) { return p.x != 0.0f; }));
    EXPECT_EQ(pose.yaw, 30.0f);
    EXPECT_EQ(pose.pitch, -10.0f);
    EXPECT_FLOAT_EQ(pose.y, -0.2f);
    EXPECT_FLOAT_EQ(pose.z, 0.3f);

    // Integers are numbers too; a quarter turn to the left as a quaternion.
    lo_send(to.get(), "/ypr", "iii", -45, 0, 0);
    ASSERT_TRUE(Receive(*tracker, pose, [](const HeadPose& p) { return p.yaw == -45.0f; }));
    const float s = std::sqrt(0.5f);
    lo_send(to.get(), "/quaternion", "ffff", s, 0.0f, 0.0f, s);
    ASSERT_TRUE(Receive(*tracker, pose, [](const HeadPose& p) { return p.yaw > 0; }));
    EXPECT_NEAR(pose.yaw, 90.0f, 1e-3);
    EXPECT_NEAR(pose.pitch, 0.0f, 1e-3);

    // A hundred updates in a burst: the reader gets the last one.
    for (int i = 1; i <= 100; ++i)
        lo_send(to.get(), "/ypr", "fff", float(i), 0.0f, 0.0f);
    ASSERT_TRUE(Receive(*tracker, pose, [](const HeadPose& p) { return p.yaw == 100.0f; }));

    // The port is taken now.
    std::string busy;
    EXPECT_FALSE(CHeadTracker::Open(tracker->Port(), busy));
    EXPECT_NE(busy.find(std::to_string(tracker->Port())), std::string::npos) << busy;
    EXPECT_FALSE(CHeadTracker::Open(70000, busy));
    EXPECT_NE(busy.find("1 to 65535"), std::string::npos) << busy;
}

TEST(HeadTracker, QuaternionsGiveYawPitchAndRoll) {
    const float turns[][3] = {{90, 0, 0},  {-120, 0, 0},  {0, 30, 0},
                              {0, 0, -20}, {40, -25, 15}, {170, 60, -80}};
    for (const auto& t : turns) {
        float q[4];
        Quaternion(t[0], t[1], t[2], q);
        HeadPose pose;
        ASSERT_TRUE(CHeadTracker::QuaternionToPose(q[0], q[1], q[2], q[3], pose));
        SCOPED_TRACE(::testing::Message() << t[0] << "/" << t[1] << "/" << t[2]);
        EXPECT_NEAR(pose.yaw, t[0], 1e-3);
        EXPECT_NEAR(pose.pitch, t[1], 1e-3);
        EXPECT_NEAR(pose.roll, t[2], 1e-3);
        // Not normalised: the same turn.
        ASSERT_TRUE(CHeadTracker::QuaternionToPose(2 * q[0], 2 * q[1], 2 * q[2], 2 * q[3], pose));
        EXPECT_NEAR(pose.yaw, t[0], 1e-3);
    }
    HeadPose pose;
    EXPECT_FALSE(CHeadTracker::QuaternionToPose(0, 0, 0, 0, pose));
}

TEST(HeadTracker, PortSettingIsAPortOrNothing) {
    const std::string ini = ::testing::TempDir() + "head_tracker_port.ini";
    const struct {
        const char* value;
        int port;
    } cases[] = {{"9000", 9000}, {"", 0}, {"abc", 0}, {"70000", 0}, {"0", 0}, {"12x", 0}};
    for (const auto& c : cases) {
        std::FILE* f = std::fopen(ini.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[LastData]\nOSCPort=%s\n", c.value);
        std::fclose(f);
        EXPECT_EQ(CHeadTracker::PortSetting(ini), c.port) << "'" << c.value << "'";
    }
    std::remove(ini.c_str());
    EXPECT_EQ(CHeadTracker::PortSetting(ini), 0) << "no settings file";
}
