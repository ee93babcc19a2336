#pragma once
// Head tracking over OSC (UDP, liblo): a tracker's messages become head
// poses that the renderer takes without waiting on the network.
//
//   /ypr f f f           yaw, pitch, roll in degrees (yaw positive to the left,
//                        pitch positive up, roll positive towards the right shoulder)
//   /quaternion f f f f  w, x, y, z of the head's rotation, axes x ahead,
//                        y to the left, z up
//   /xyz f f f           the head's offset from the seat in metres: x to the
//                        right, y forward, z up
//
// Integer and double arguments are taken as well; other messages are
// ignored. The network thread keeps the pose and pushes each new one into a
// lock-free ring that the renderer's thread drains.
#include <memory>
#include <string>

#include "HeadPose.h"
#include "platform/spsc_ring.h"

class CHeadTracker {
public:
    // Listens on UDP port 1..65535 (0: any free port). Null with a one-line
    // reason in error when the port cannot be had.
    static std::unique_ptr<CHeadTracker> Open(int port, std::string& error);
    ~CHeadTracker();
    CHeadTracker(const CHeadTracker&) = delete;
    CHeadTracker& operator=(const CHeadTracker&) = delete;

    int Port() const { return m_nPort; }
    // The port a program's settings name when its command line names none:
    // "OSCPort" in the section "LastData" of the settings file (the
    // sound-image dialog's "SImage.ini"); 0 when it is absent or not a port.
    static int PortSetting(const std::string& settingsFile);
    // Reader side: the newest pose that arrived since the last call; false
    // when none did. Never blocks.
    bool Latest(HeadPose& pose);

    // Turns a rotation quaternion (w, x, y, z; axes x ahead, y left, z up)
    // into yaw, pitch and roll; false for a quaternion of zero length.
    static bool QuaternionToPose(float w, float x, float y, float z, HeadPose& pose);

private:
    CHeadTracker() = default;
    struct Server;
    void Publish();

    std::unique_ptr<Server> m_pServer;
    int m_nPort = 0;
    HeadPose m_pose; // written by the network thread only
    platform::SpscRing<HeadPose, 1024> m_ring;
};
