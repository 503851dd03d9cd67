// The headless back end's controls for tests: the virtual clock, the scripted input driver, the
// record of popup menus and the pixels of windows.
//
// Input goes through the same translation as X events do (capture routing, WM_SETCURSOR before
// mouse messages, double clicks, key state, characters), and each call serves the messages it
// caused before it returns. Coordinates are client pixels of the given window.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "platform/x11/windowing.h"

namespace kv {
namespace wnd {

struct MenuItemRecord {
    UINT flags;  // MF_* of the item
    UINT id;
    CString text;
};

struct MenuRecord {
    std::vector<MenuItemRecord> items;
    UINT flags;  // TPM_*
    int x, y;    // screen position asked for
    HWND owner;
    UINT chosen;  // 0 when dismissed
};

class Headless {
public:
    // Starts the headless back end (a no-op when it runs) and resets the clock, the input state,
    // the script and the records. Windows left from an earlier test are destroyed.
    static void Reset();

    // Virtual clock: advancing fires every timer that falls due, in time order, each at its time.
    static void Advance(DWORD ms);
    static DWORD Now();

    // Mouse: button 0 left, 1 right, 2 middle.
    static void MouseMove(HWND wnd, int x, int y);
    static void MouseDown(HWND wnd, int button, int x, int y);
    static void MouseUp(HWND wnd, int button, int x, int y);
    static void Click(HWND wnd, int button, int x, int y);
    static void Wheel(HWND wnd, int delta, int x, int y);
    // Keys: a virtual key down or up; the characters that a key gives (Windows-1252 bytes) come
    // as WM_CHAR after its WM_KEYDOWN. Type presses and releases keys for a text.
    static void KeyDown(UINT vk, const char* chars = nullptr);
    static void KeyUp(UINT vk);
    static void Type(const char* text);
    // The focus goes to a window of another program.
    static void FocusAway();

    // Steps a modal loop (a dialog, a popup menu window) takes while it waits: each wait runs the
    // next step; a loop whose script has run out ends as cancelled.
    static void Script(std::function<void()> step);
    static size_t ScriptLeft();

    // The choice for the next popup menu (0 dismisses it); without one, the menu opens its window
    // and the script drives it.
    static void ChooseMenuItem(UINT id);
    static const std::vector<MenuRecord>& Menus();

    // Pixels: the straight ARGB value that shows at a client point, children included.
    static Gdiplus::ARGB Pixel(HWND wnd, int x, int y);
    // A window of another program to embed into (its id goes to ForeignWindow); the program may
    // move it, or destroy it, which destroys our windows under it.
    static unsigned long CreateForeign(int x, int y, int width, int height);
    static void MoveForeign(unsigned long nativeId, int x, int y, int width, int height);
    static void DestroyForeign(unsigned long nativeId);

    // The clipboard as another program left it, in UTF-8 (may hold any bytes); and what it holds.
    static void SetForeignClipboard(const std::string& utf8);
    static std::string ClipboardUtf8();

    // The cursor shape last set (null when none) and whether it shows.
    static HCURSOR Cursor();
    static bool CursorShown();
    static void SetScreenSize(int width, int height);
};

}  // namespace wnd
}  // namespace kv
