#pragma once
// Hidden message windows: a component that wants to hear of system-wide
// changes (colours, displays, the visual style) allocates one with its own
// window procedure. The layer turns the window system's notices into the
// messages below and sends them to every such window.

#include <cstdint>
#include <functional>

using HWND = std::uintptr_t;  // 0: no window

struct TMessage {
    unsigned Msg = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::intptr_t Result = 0;
};

using TWndMethod = std::function<void(TMessage& message)>;

constexpr unsigned WM_SYSCOLORCHANGE = 0x0015;  // the system colours (palette) changed
constexpr unsigned WM_DISPLAYCHANGE = 0x007E;   // a screen was added, removed or resized
constexpr unsigned WM_THEMECHANGED = 0x031A;    // the visual style changed

// A new hidden window whose messages go to `method`.
HWND AllocateHWnd(TWndMethod method);
// Frees the window. Safe at any time, also after the window system is gone
// (at module unload), and for 0 or a window already freed.
void DeallocateHWnd(HWND window);
// Whether `window` is a live hidden window.
bool IsWindow(HWND window);
// Delivers a message to the window's procedure now; its result (0 for no window).
std::intptr_t SendMessage(HWND window, unsigned msg, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
// What a window does with a message it does not handle itself: nothing, result 0.
std::intptr_t DefWindowProc(HWND window, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
