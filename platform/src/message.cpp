#include "platform/message.h"

namespace platform {

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return window ? window->WindowProc(message, wParam, lParam) : 0;
}

} // namespace platform
