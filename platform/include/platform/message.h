#pragma once
// Window objects and synchronous message delivery, standing in for window
// handles and SendMessage.
#include <cstdint>

namespace platform {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr UINT WM_USER = 0x0400;

// A window object: anything that handles messages.
class Window {
public:
    virtual ~Window() = default;
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) = 0;
};

using HWND = Window*;

// Calls the window's handler on the caller's thread and returns its result;
// a null window receives nothing and the result is 0.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace platform
