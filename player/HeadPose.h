#pragma once
// Where the listener's head is and where it points, as a head tracker reports
// it. Angles in degrees: yaw positive to the left (a turn towards the left
// ear), pitch positive up, roll positive towards the right shoulder. Position
// in metres from the seat the set-up assumed: x to the listener's right, y
// forward, z up. The default pose is the listener at that seat, facing ahead.
struct HeadPose {
    float yaw = 0.0f;
    float pitch = 0.0f;
    float roll = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};
