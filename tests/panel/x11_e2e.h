// Helpers of the end-to-end tests on a real X server: kvhost's window found by its title, pixels read from the screen, and pointer gestures and a close request
// injected as a user makes them (XTest, WM_DELETE_WINDOW).
#pragma once
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <map>
#include <mutex>

// Xlib's hooks of one connection (declared by its header for extensions, which brings much else,
// a BOOL of the protocol's among it; the error comes as a pointer to the protocol's record).
extern "C" {
int (*XESetError(Display*, int, int (*)(Display*, void*, XExtCodes*, int*)))(Display*, void*, XExtCodes*, int*);
int (*XESetCloseDisplay(Display*, int, int (*)(Display*, XExtCodes*)))(Display*, XExtCodes*);
}

namespace e2e {

// For its lifetime, X errors of the connection only fail the request that met them. Windows of
// another program can go at any moment (a popup closing between a look at the window list and a
// look at the window): the request then fails with BadWindow, or BadMatch, which Xlib's default
// handler makes fatal to the whole test program. The errors are taken by a hook of the
// connection's own (XESetError), not by the process's handler: other threads of a test that
// loads a plug-in swap that one in and out (the drawing library around its requests, the
// plug-in's copies as they come and go), and a swap of ours between theirs would leave a handler
// of theirs installed for good.
class QuietErrors {
public:
    explicit QuietErrors(Display* d) : m_display(d), m_codes(Codes(d)) {
        XSync(d, False);
        if (m_codes) m_before = XESetError(d, m_codes->extension, Swallow);
    }
    ~QuietErrors() {
        XSync(m_display, False);
        if (m_codes) XESetError(m_display, m_codes->extension, m_before);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    using ErrorHook = int (*)(Display*, void*, XExtCodes*, int*);
    static int Swallow(Display*, void*, XExtCodes*, int* answer) {
        *answer = 0;
        return 1;  // taken: the process's handler does not see it
    }
    // The connection's record for the hook, made with its first QuietErrors; it goes with the
    // connection.
    static XExtCodes* Codes(Display* d) {
        static std::mutex lock;
        static std::map<Display*, XExtCodes*> records;
        std::lock_guard<std::mutex> hold(lock);
        XExtCodes*& codes = records[d];
        if (!codes && (codes = XAddExtension(d)))
            XESetCloseDisplay(d, codes->extension, [](Display* closing, XExtCodes*) {
                std::lock_guard<std::mutex> again(lock);
                records.erase(closing);
                return 0;
            });
        return codes;
    }
    Display* m_display;
    XExtCodes* m_codes;
    ErrorHook m_before = nullptr;
};

// A top-level window whose title begins with the prefix; 0 when there is none.
inline Window FindWindowTitled(Display* d, const char* prefix) {
    QuietErrors quiet(d);
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        char* title = nullptr;
        if (XFetchName(d, children[i], &title) && title) {
            if (std::strncmp(title, prefix, std::strlen(prefix)) == 0) found = children[i];
            XFree(title);
        }
    }
    if (children) XFree(children);
    return found;
}

// Whether the window is on the screen: IsViewable, IsUnmapped or IsUnviewable; -1 when it has
// gone (destroyed). With `attributes`, the window's attributes as well.
inline int MapStateOf(Display* d, Window w, XWindowAttributes* attributes = nullptr) {
    XWindowAttributes a{};
    Status got;
    {
        QuietErrors quiet(d);
        got = XGetWindowAttributes(d, w, &a);
    }
    if (attributes) *attributes = a;
    return got ? a.map_state : -1;
}

// The colours on the screen of a rectangle of the window (0xRRGGBB each, row by row); empty when
// it cannot be read.
inline std::vector<unsigned> Pixels(Display* d, Window w, int x, int y, int width, int height) {
    std::vector<unsigned> pixels;
    // A window not mapped yet, or smaller than the rectangle, fails XGetImage with BadMatch:
    // the answer is then empty.
    XImage* image;
    {
        QuietErrors quiet(d);
        image = XGetImage(d, w, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    }
    if (!image) return pixels;
    for (int j = 0; j < height; j++)
        for (int i = 0; i < width; i++) pixels.push_back(unsigned(XGetPixel(image, i, j) & 0xFFFFFF));
    XDestroyImage(image);
    return pixels;
}

inline unsigned PixelAt(Display* d, Window w, int x, int y) {
    const std::vector<unsigned> p = Pixels(d, w, x, y, 1, 1);
    return p.empty() ? 0xFFFFFFFF : p[0];
}

// Moves the pointer to a point of the window.
inline void MovePointer(Display* d, Window w, int x, int y) {
    int sx = 0, sy = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &sx, &sy, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), sx, sy, CurrentTime);
    XFlush(d);
}

inline void Button(Display* d, bool down) {
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XFlush(d);
}

inline void Click(Display* d, Window w, int x, int y) {
    MovePointer(d, w, x, y);
    Button(d, true);
    Button(d, false);
}

// Asks the window to close, as its frame's close button does.
inline void CloseWindow(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

}  // namespace e2e
