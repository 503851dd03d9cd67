// The editor window of kvhost, on Xlib: the plug-in embeds its window as a child of it. X errors
// (our window destroyed from outside, the plug-in's window gone with it) are counted and
// ignored: Xlib's own handler would end the program.
//
// Xlib is loaded when the editor is asked for, not linked: kvhost prints a plug-in's identity and
// plays it on a machine without libX11, as the plug-in itself does.
#include "tools/vsthost/editor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>

#include <cstdint>
#include <cstdio>

// Xlib's own handler, which ends the process: XSetErrorHandler answers it when no one set another.
extern "C" int _XDefaultError(Display*, XErrorEvent*);

namespace kvhost {

namespace {
// The Xlib functions the editor window calls, looked up in the library by their names.
#define KV_XLIB_FUNCTIONS(F)                                                                                 \
    F(XOpenDisplay) F(XCloseDisplay) F(XSetErrorHandler) F(_XDefaultError) F(XCreateSimpleWindow)          \
    F(XStoreName) F(XInternAtom) F(XSetWMProtocols) F(XAllocSizeHints) F(XSetWMNormalHints) F(XFree)      \
    F(XSelectInput) F(XMapWindow) F(XSync) F(XCheckTypedWindowEvent) F(XDestroyWindow) F(XPending)        \
    F(XNextEvent)

struct Xlib {
#define KV_XLIB_SLOT(name) decltype(&::name) name = nullptr;
    KV_XLIB_FUNCTIONS(KV_XLIB_SLOT)
#undef KV_XLIB_SLOT
};

const char kXlibName[] = "libX11.so.6";

// Loads Xlib once (it stays loaded: the plug-in's windows use it too); null, with the reason,
// when it cannot be loaded or lacks a function.
const Xlib* LoadXlib(std::string& error)
{
    static Xlib x;
    static std::string failure;
    static const bool loaded = [] {
        void* lib = dlopen(kXlibName, RTLD_NOW | RTLD_GLOBAL);
        if (!lib) {
            const char* why = dlerror();
            failure = std::string(kXlibName) + " cannot be loaded (" + (why ? why : "not found") + ")";
            return false;
        }
#define KV_XLIB_FIND(name)                                                                                   \
    x.name = reinterpret_cast<decltype(x.name)>(dlsym(lib, #name));                                        \
    if (!x.name) {                                                                                           \
        failure = std::string(kXlibName) + " has no " #name;                                                 \
        return false;                                                                                        \
    }
        KV_XLIB_FUNCTIONS(KV_XLIB_FIND)
#undef KV_XLIB_FIND
        return true;
    }();
    if (!loaded) {
        error = failure;
        return nullptr;
    }
    return &x;
}

const Xlib* g_x = nullptr;
XErrorHandler g_previous = nullptr;
unsigned long g_errors = 0;

int OnXError(Display* d, XErrorEvent* e)
{
    if (g_previous && g_previous != g_x->_XDefaultError)
        return g_previous(d, e);
    ++g_errors;
    return 0;
}

// Time between two editor idle calls, as hosts usually give them.
constexpr int kIdleMs = 15;

// Waits (boundedly) until the window is mapped, so the plug-in's child can show at once.
void WaitMapped(const Xlib& x, Display* d, Window w)
{
    for (int i = 0; i < 200; ++i) {
        XEvent e;
        if (x.XCheckTypedWindowEvent(d, w, MapNotify, &e))
            return;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 10);
    }
}
}  // namespace

bool RunEditor(Host& host, const std::string& title, const std::function<bool()>& keepRunning, std::string& error)
{
    std::string why;
    g_x = LoadXlib(why);
    if (!g_x) {
        error = "cannot open the editor: " + why;
        return false;
    }
    const Xlib& x = *g_x;
    Display* d = x.XOpenDisplay(nullptr);
    if (!d) {
        error = "no X display for the editor";
        return false;
    }
    XErrorHandler before = x.XSetErrorHandler(OnXError);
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
    Window w = x.XCreateSimpleWindow(d, RootWindow(d, screen), 0, 0, unsigned(width), unsigned(height), 0,
                                   BlackPixel(d, screen), WhitePixel(d, screen));
    x.XStoreName(d, w, title.c_str());
    Atom deleteWindow = x.XInternAtom(d, "WM_DELETE_WINDOW", False);
    x.XSetWMProtocols(d, w, &deleteWindow, 1);
    XSizeHints* hints = x.XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    x.XSetWMNormalHints(d, w, hints);
    x.XFree(hints);
    x.XSelectInput(d, w, StructureNotifyMask);
    x.XMapWindow(d, w);
    x.XSync(d, False);
    WaitMapped(x, d, w);

    if (!host.Dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t(w)))) {
        x.XDestroyWindow(d, w);
        x.XCloseDisplay(d);
        error = "the plug-in's editor did not open";
        return false;
    }
    std::printf("editor: window 0x%lx, %d x %d\n", (unsigned long)w, width, height);
    std::fflush(stdout);

    bool open = true, gone = false;
    while (open && keepRunning()) {
        while (x.XPending(d)) {
            XEvent e;
            x.XNextEvent(d, &e);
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
        x.XDestroyWindow(d, w);
    x.XSync(d, False);
    for (int i = 0; i < 3; ++i)
        host.Dispatch(effEditIdle);
    x.XCloseDisplay(d);
    if (gone)
        std::printf("editor: the window was destroyed from outside\n");
    std::printf("editor: closed\n");
    return true;
}

}  // namespace kvhost
