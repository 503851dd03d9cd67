// The editor window of kvhost, on Xlib: the plug-in embeds its window as a child of it. X errors
// (our window destroyed from outside, the plug-in's window gone with it) are counted and
// ignored: Xlib's own handler would end the program.
#include "tools/vsthost/editor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <cstdint>
#include <cstdio>

// Xlib's own handler, which ends the process: XSetErrorHandler answers it when no one set another.
extern "C" int _XDefaultError(Display*, XErrorEvent*);

namespace kvhost {

namespace {
XErrorHandler g_previous = nullptr;
unsigned long g_errors = 0;

int OnXError(Display* d, XErrorEvent* e)
{
    if (g_previous && g_previous != _XDefaultError)
        return g_previous(d, e);
    ++g_errors;
    return 0;
}

// Time between two editor idle calls, as hosts usually give them.
constexpr int kIdleMs = 15;

// Waits (boundedly) until the window is mapped, so the plug-in's child can show at once.
void WaitMapped(Display* d, Window w)
{
    for (int i = 0; i < 200; ++i) {
        XEvent e;
        if (XCheckTypedWindowEvent(d, w, MapNotify, &e))
            return;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 10);
    }
}
}  // namespace

bool RunEditor(Host& host, const std::string& title, const std::function<bool()>& keepRunning, std::string& error)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        error = "no X display for the editor";
        return false;
    }
    XErrorHandler before = XSetErrorHandler(OnXError);
    if (before != OnXError)
        g_previous = before;
    ERect* rect = nullptr;
    int width = 400, height = 300;
    if (host.Dispatch(effEditGetRect, 0, 0, &rect) && rect) {
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;

    const int screen = DefaultScreen(d);
    Window w = XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, unsigned(width), unsigned(height), 0,
                                   BlackPixel(d, screen), WhitePixel(d, screen));
    XStoreName(d, w, title.c_str());
    Atom deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &deleteWindow, 1);
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(d, w, hints);
    XFree(hints);
    XSelectInput(d, w, StructureNotifyMask);
    XMapWindow(d, w);
    XSync(d, False);
    WaitMapped(d, w);

    if (!host.Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(w)))) {
        XDestroyWindow(d, w);
        XCloseDisplay(d);
        error = "the plug-in's editor did not open";
        return false;
    }
    std::printf("editor: window 0x%lx, %d x %d\n", (unsigned long)w, width, height);
    std::fflush(stdout);

    bool open = true, gone = false;
    while (open && keepRunning()) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && Atom(e.xclient.data.l[0]) == deleteWindow)
                open = false;
            else if (e.type == DestroyNotify && e.xdestroywindow.window == w)
                open = false, gone = true;
        }
        host.Dispatch(effEditIdle);
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, kIdleMs);
    }
    host.Dispatch(effEditClose);
    // The plug-in's window goes with ours; its next idle calls see it gone.
    if (!gone)
        XDestroyWindow(d, w);
    XSync(d, False);
    for (int i = 0; i < 3; ++i)
        host.Dispatch(effEditIdle);
    XCloseDisplay(d);
    if (gone)
        std::printf("editor: the window was destroyed from outside\n");
    std::printf("editor: closed\n");
    return true;
}

}  // namespace kvhost
