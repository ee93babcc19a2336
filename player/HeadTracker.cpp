/*
 * Runs a liblo UDP server thread whose /ypr, /quaternion and /xyz handlers update m_pose and push
 * a copy into the single-producer ring. The renderer drains the ring through Latest. m_pose is
 * touched only by the network thread, so the ring is the only state shared between threads. Open
 * registers every handler before starting the thread. The destructor frees the server thread
 * before the other members are destroyed.
 */
#include "HeadTracker.h"

#include "platform/profile.h"

#include <lo/lo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace {

// Radians-to-degrees factor.
constexpr double kDegrees = 180.0 / std::numbers::pi;

// The error liblo reports while a server is made on this thread.
thread_local std::string t_error;

// liblo calls this while lo_server_thread_new_with_proto runs on the calling thread. The
// thread_local text keeps concurrent Opens on other threads from mixing their errors. The message
// and the place it names are joined with a space.
void OnError(int, const char* message, const char* where) {
    t_error = std::string(message ? message : "error") + (where ? std::string(" ") + where : "");
}

// Numbers of any OSC numeric type; false when an argument is not one.
template <std::size_t N> bool Numbers(const char* types, lo_arg** argv, int argc, float (&out)[N]) {
    // The count must match exactly; for example, a /ypr message with four arguments is rejected.
    if (argc != int(N)) return false;
    for (std::size_t i = 0; i < N; ++i) {
        const char t = types[i];
        if (t != LO_FLOAT && t != LO_DOUBLE && t != LO_INT32 && t != LO_INT64) return false;
        // lo_hires_val widens each of the four accepted types to double.
        const double v = lo_hires_val(lo_type(t), argv[i]);
        // NaN and infinity are rejected, so the pose never takes them.
        if (!std::isfinite(v)) return false;
        out[i] = float(v);
    }
    return true;
}

} // namespace

struct CHeadTracker::Server {
    lo_server_thread thread = nullptr;
    ~Server() {
        if (thread) lo_server_thread_free(thread); // stops the thread first
    }
};

std::unique_ptr<CHeadTracker> CHeadTracker::Open(int port, std::string& error) {
    // Port 0 is accepted and passes a null service to liblo, which then picks a free port.
    if (port < 0 || port > 65535) {
        error = "OSC port " + std::to_string(port) + ": expected 1 to 65535";
        return nullptr;
    }
    std::unique_ptr<CHeadTracker> tracker(new CHeadTracker);
    tracker->m_pServer = std::make_unique<Server>();
    // Cleared so that an error left by an earlier Open on this thread is not reported.
    t_error.clear();
    const std::string text = std::to_string(port);
    tracker->m_pServer->thread =
        lo_server_thread_new_with_proto(port ? text.c_str() : nullptr, LO_UDP, OnError);
    if (!tracker->m_pServer->thread) {
        error = "cannot listen for OSC on UDP port " + text + ": " +
                (t_error.empty() ? "the port is in use" : t_error);
        return nullptr;
    }
    lo_server_thread s = tracker->m_pServer->thread;
    // Reads back the bound port, which differs from the argument when 0 asked for any free port.
    tracker->m_nPort = lo_server_thread_get_port(s);
    // Passed to every handler as user data; it stays valid because the server thread is stopped
    // before the tracker's members go.
    auto* self = tracker.get();
    lo_server_thread_add_method(
        s, "/ypr", nullptr,
        [](const char*, const char* types, lo_arg** argv, int argc, lo_message, void* user) {
            auto* t = static_cast<CHeadTracker*>(user);
            float v[3];
            // A nonzero return tells liblo the message was not handled, and the pose is left
            // unchanged.
            if (!Numbers(types, argv, argc, v)) return 1;
            t->m_pose.yaw = v[0];
            t->m_pose.pitch = v[1];
            t->m_pose.roll = v[2];
            t->Publish();
            return 0;
        },
        self);
    lo_server_thread_add_method(
        s, "/quaternion", nullptr,
        [](const char*, const char* types, lo_arg** argv, int argc, lo_message, void* user) {
            auto* t = static_cast<CHeadTracker*>(user);
            float v[4];
            // Only the angles are replaced; the position from /xyz is kept. A zero-length
            // quaternion leaves the pose untouched.
            if (!Numbers(types, argv, argc, v) ||
                !QuaternionToPose(v[0], v[1], v[2], v[3], t->m_pose))
                return 1;
            t->Publish();
            return 0;
        },
        self);
    lo_server_thread_add_method(
        s, "/xyz", nullptr,
        [](const char*, const char* types, lo_arg** argv, int argc, lo_message, void* user) {
            auto* t = static_cast<CHeadTracker*>(user);
            float v[3];
            if (!Numbers(types, argv, argc, v)) return 1;
            t->m_pose.x = v[0];
            t->m_pose.y = v[1];
            t->m_pose.z = v[2];
            t->Publish();
            return 0;
        },
        self);
    // Returning null destroys the tracker, whose Server frees the created thread.
    if (lo_server_thread_start(s) != 0) {
        error = "cannot start the OSC listener on UDP port " + text;
        return nullptr;
    }
    return tracker;
}

CHeadTracker::~CHeadTracker() {
    // Members are destroyed in reverse order, and m_pServer is declared first, so it would
    // otherwise outlive m_ring and m_pose while handlers could still write to them.
    m_pServer.reset(); // no handler runs after this
}

int CHeadTracker::PortSetting(const std::string& settingsFile) {
    const std::string text = platform::GetProfileString("LastData", "OSCPort", "", settingsFile);
    char* end = nullptr;
    const long port = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number from 1 to 65535: "9000" gives 9000, while "9000x", "70000"
    // and "0" give 0.
    return !text.empty() && *end == '\0' && port >= 1 && port <= 65535 ? int(port) : 0;
}

void CHeadTracker::Publish() {
    // A full ring (a reader that has not looked for a while) drops this pose;
    // every pose carries all fields, so the next one that fits brings it up to date.
    m_ring.Push(m_pose);
}

// Drains every queued pose and keeps only the last; pose is left unchanged when false is returned.
bool CHeadTracker::Latest(HeadPose& pose) {
    bool any = false;
    HeadPose p;
    while (m_ring.Pop(p)) {
        pose = p;
        any = true;
    }
    return any;
}

bool CHeadTracker::QuaternionToPose(float w, float x, float y, float z, HeadPose& pose) {
    // To the pose's axes (x right, y ahead, z up): the vector part turns as a vector.
    double qw = w, qx = -double(y), qy = x, qz = z;
    const double n = std::sqrt(qw * qw + qx * qx + qy * qy + qz * qz);
    // Written as !(n > 1e-9) so that a NaN length is rejected as well.
    if (!(n > 1e-9) || !std::isfinite(n)) return false;
    qw /= n, qx /= n, qy /= n, qz /= n;
    // The rotation matrix entries that R = Rz(yaw) Rx(pitch) Ry(roll) fixes.
    const double r01 = 2 * (qx * qy - qw * qz), r11 = 1 - 2 * (qx * qx + qz * qz);
    const double r21 = 2 * (qy * qz + qw * qx);
    const double r20 = 2 * (qx * qz - qw * qy), r22 = 1 - 2 * (qx * qx + qy * qy);
    // The clamp keeps asin in range when rounding pushes r21 slightly past ±1. Example: w = z =
    // 0.7071, a 90° turn about the up axis, gives r01 = -1 and r11 = 0, so yaw = atan2(1, 0) =
    // 90°, a left turn; pitch and roll stay 0.
    pose.pitch = float(std::asin(std::clamp(r21, -1.0, 1.0)) * kDegrees);
    pose.yaw = float(std::atan2(-r01, r11) * kDegrees);
    pose.roll = float(std::atan2(-r20, r22) * kDegrees);
    return true;
}
