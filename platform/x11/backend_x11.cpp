// The X11 back end: one X connection of our own (the host may have its own), a native window per
// window, each window's pixels put on the screen (through cairo's X11 surface for visuals that do
// not take them as they are), and X events turned into the core's input. Errors of our connection
// (a parent window that a host destroyed, for one) are counted and ignored instead of ending the
// process, and they are taken by hooks of the connection itself, never by Xlib's process-wide
// handler: that one stays whatever the host installs, and nothing of ours chains to it or is
// chained to. So a host's handler gets none of our errors, an unloaded copy leaves no pointer into
// its code in the process, and a host that swaps handlers on other threads races nothing of ours.
// Only where this code is linked into the program itself (which is never unloaded) does it install
// a process handler, for the errors of other connections in it (a hosted plug-in's editor on a
// connection of its own).
#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <time.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include "platform/gdiplus/gdiplusnative.h"
#include "platform/win/modulepath.h"
#include "platform/x11/wnd_p.h"
// Xlib's macros (Status, None, Bool) clash with the drawing layer's names: it comes last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

// Xlib's hooks of one connection, declared here as Xlib's header for extensions has them (that
// header brings much else, among it names of the protocol's that clash with ours): the error comes
// as a pointer to the protocol's record.
extern "C" {
int (*XESetError(Display*, int, int (*)(Display*, void*, XExtCodes*, int*)))(Display*, void*, XExtCodes*, int*);
Bool (*XESetWireToError(Display*, int, Bool (*)(Display*, XErrorEvent*, void*)))(Display*, XErrorEvent*, void*);
// Xlib's own handler, which ends the process: XSetErrorHandler answers it when no one set another.
int _XDefaultError(Display*, XErrorEvent*);
}

namespace kv {
namespace wnd {
namespace detail {
namespace {

std::atomic<unsigned long> g_errors{0};  // of our connection (a copy has one)
std::atomic<unsigned long> g_foreignErrors{0};

// Xlib calls two hooks of a connection with its errors, before the process's handler. The
// conversion of each error code from the wire is called for every error, the one that came
// unasked (read with events) among them, and answering false drops it. An extension record's
// error procedure is called first, for the errors met while a reply is awaited (XSync and every
// call that answers something), and answering nonzero drops it with *code as the call's status.
// Each error reaches one of them, and is counted once.
Bool DropOwnError(Display*, XErrorEvent*, void*) {
    ++g_errors;
    return False;
}
int TakeOwnError(Display*, void*, XExtCodes*, int* code) {
    ++g_errors;
    *code = 0;
    return 1;
}

// The connection's errors go to the hooks above, for as long as it is open (its hooks go with it).
// The conversion is set for every error code: an error of an extension too.
void TakeOwnErrors(Display* d) {
    for (int code = 1; code < 256; code++) XESetWireToError(d, code, DropOwnError);
    if (XExtCodes* record = XAddExtension(d)) XESetError(d, record->extension, TakeOwnError);
}

// Whether the code at that address is part of the program itself (which is never unloaded) rather
// than of a library it loaded.
bool InTheProgram(const void* code) {
    struct Look {
        uintptr_t address;
        bool program;
    } look{reinterpret_cast<uintptr_t>(code), false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* l = static_cast<Look*>(data);
            for (int i = 0; i < info->dlpi_phnum; i++) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
                if (ph.p_type != PT_LOAD || l->address < start || l->address - start >= ph.p_memsz) continue;
                l->program = !info->dlpi_name || !info->dlpi_name[0];  // the program's name is empty
                return 1;
            }
            return 0;
        },
        &look);
    return look.program;
}

// The program's handler for the errors of other connections in it (Xlib's default would end the
// process): they go to the handler the program had installed before, when it had one of its own
// code, and are otherwise counted and ignored.
XErrorHandler g_programs = nullptr;
int OnForeignXError(Display* d, XErrorEvent* e) {
    if (g_programs) return g_programs(d, e);
    ++g_foreignErrors;
    return 0;
}

// In a program that has this code linked in, installs the handler above once, for good. A copy in
// a library installs none.
void InstallProgramsHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!InTheProgram(reinterpret_cast<const void*>(&OnForeignXError))) return;
        const XErrorHandler found = XSetErrorHandler(OnForeignXError);
        if (found && found != OnForeignXError && InTheProgram(reinterpret_cast<const void*>(found))) g_programs = found;
    });
}

// X sizes are 16-bit and never 0.
unsigned Extent(int v) { return unsigned(std::max(1, std::min(v, 32767))); }

DWORD MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return DWORD(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// Keys: the layout's keysym to the virtual key.
UINT VkOf(KeySym ks) {
    if (ks >= XK_a && ks <= XK_z) return UINT('A' + (ks - XK_a));
    if (ks >= XK_A && ks <= XK_Z) return UINT('A' + (ks - XK_A));
    if (ks >= XK_0 && ks <= XK_9) return UINT('0' + (ks - XK_0));
    if (ks >= XK_F1 && ks <= XK_F24) return UINT(VK_F1 + (ks - XK_F1));
    if (ks >= XK_KP_0 && ks <= XK_KP_9) return UINT(VK_NUMPAD0 + (ks - XK_KP_0));
    static const struct {
        KeySym ks;
        UINT vk;
    } table[] = {
        {XK_BackSpace, VK_BACK},  {XK_Tab, VK_TAB},         {XK_ISO_Left_Tab, VK_TAB},  {XK_Return, VK_RETURN},
        {XK_KP_Enter, VK_RETURN}, {XK_Escape, VK_ESCAPE},   {XK_space, VK_SPACE},       {XK_Prior, VK_PRIOR},
        {XK_Next, VK_NEXT},       {XK_End, VK_END},         {XK_Home, VK_HOME},         {XK_Left, VK_LEFT},
        {XK_Up, VK_UP},           {XK_Right, VK_RIGHT},     {XK_Down, VK_DOWN},         {XK_Insert, VK_INSERT},
        {XK_Delete, VK_DELETE},   {XK_KP_Prior, VK_PRIOR},  {XK_KP_Next, VK_NEXT},      {XK_KP_End, VK_END},
        {XK_KP_Home, VK_HOME},    {XK_KP_Left, VK_LEFT},    {XK_KP_Up, VK_UP},          {XK_KP_Right, VK_RIGHT},
        {XK_KP_Down, VK_DOWN},    {XK_KP_Insert, VK_INSERT}, {XK_KP_Delete, VK_DELETE}, {XK_KP_Begin, VK_CLEAR},
        {XK_Shift_L, VK_SHIFT},   {XK_Shift_R, VK_SHIFT},   {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL},
        {XK_Alt_L, VK_MENU},      {XK_Alt_R, VK_MENU},      {XK_Meta_L, VK_MENU},       {XK_Meta_R, VK_MENU},
        {XK_ISO_Level3_Shift, VK_MENU}, {XK_Caps_Lock, VK_CAPITAL}, {XK_Num_Lock, VK_NUMLOCK},
        {XK_Scroll_Lock, VK_SCROLL}, {XK_Pause, VK_PAUSE},  {XK_Print, VK_SNAPSHOT},    {XK_Super_L, VK_LWIN},
        {XK_Super_R, VK_RWIN},    {XK_Menu, VK_APPS},       {XK_KP_Add, VK_ADD},        {XK_KP_Subtract, VK_SUBTRACT},
        {XK_KP_Multiply, VK_MULTIPLY}, {XK_KP_Divide, VK_DIVIDE}, {XK_KP_Decimal, VK_DECIMAL},
        {XK_KP_Separator, VK_SEPARATOR}, {XK_minus, VK_OEM_MINUS}, {XK_equal, VK_OEM_PLUS},
        {XK_bracketleft, VK_OEM_4}, {XK_bracketright, VK_OEM_6}, {XK_backslash, VK_OEM_5},
        {XK_semicolon, VK_OEM_1}, {XK_apostrophe, VK_OEM_7}, {XK_comma, VK_OEM_COMMA}, {XK_period, VK_OEM_PERIOD},
        {XK_slash, VK_OEM_2},     {XK_grave, VK_OEM_3},     {XK_less, VK_OEM_102},
    };
    for (const auto& k : table)
        if (k.ks == ks) return k.vk;
    return 0;
}

// The Windows-1252 character of a keysym; -1 when it has none.
int AnsiOf(KeySym ks) {
    if ((ks >= 0x20 && ks <= 0x7E) || (ks >= 0xA0 && ks <= 0xFF)) return int(ks);
    if (ks >= 0x1000000 && ks <= 0x110FFFF) return UnicodeToAnsi(uint32_t(ks - 0x1000000));
    static const struct {
        KeySym ks;
        int ansi;
    } table[] = {{XK_EuroSign, 0x80}, {XK_Scaron, 0x8A}, {XK_scaron, 0x9A}, {XK_Zcaron, 0x8E}, {XK_zcaron, 0x9E},
                 {XK_OE, 0x8C},       {XK_oe, 0x9C},     {XK_Ydiaeresis, 0x9F}};
    for (const auto& k : table)
        if (k.ks == ks) return k.ansi;
    return -1;
}

// One colour channel of a true-colour visual: its bits in a pixel, scaled to 8 bits.
class Channel {
public:
    explicit Channel(unsigned long mask) : m_mask(mask) {
        while (mask && !(mask & 1)) {
            mask >>= 1;
            m_shift++;
        }
        for (; mask & 1; mask >>= 1) m_bits++;
    }
    uint32_t Of(unsigned long pixel) const {
        if (m_bits == 0) return 0;
        const uint32_t v = uint32_t((pixel & m_mask) >> m_shift);
        return m_bits >= 8 ? v >> (m_bits - 8) : v * 255u / ((1u << m_bits) - 1u);
    }

private:
    unsigned long m_mask;
    int m_shift = 0, m_bits = 0;
};

class X11Backend : public Backend {
public:
    explicit X11Backend(Display* d) : dpy(d) {
        TakeOwnErrors(dpy);
        InstallProgramsHandler();
        screen = DefaultScreen(dpy);
        root = RootWindow(dpy, screen);
        Bool supported = False;
        XkbSetDetectableAutoRepeat(dpy, True, &supported);
        const char* names[] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "CLIPBOARD", "UTF8_STRING", "TARGETS",
                               "KV_SELECTION", "_NET_WM_NAME", "INCR"};
        Atom* slots[] = {&wmProtocols, &wmDelete, &clipboardAtom, &utf8Atom, &targetsAtom, &selectionProp, &netWmName,
                         &incrAtom};
        for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) *slots[i] = XInternAtom(dpy, names[i], False);
        utility = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(dpy, utility, PropertyChangeMask);
        char none = 0;
        Pixmap p = XCreateBitmapFromData(dpy, root, &none, 1, 1);
        XColor black{};
        blank = XCreatePixmapCursor(dpy, p, p, &black, &black, 0, 0);
        XFreePixmap(dpy, p);
        putsPixels = PutsPixelsAsTheyAre();
    }

    ~X11Backend() override {
        for (auto& s : surfaces) cairo_surface_destroy(s.second);
        for (auto& c : cursors) XFreeCursor(dpy, c.second);
        XFreeCursor(dpy, blank);
        if (gc) XFreeGC(dpy, gc);
        XDestroyWindow(dpy, utility);
        XCloseDisplay(dpy);
    }

    bool IsHeadless() const override { return false; }
    DWORD Now() override { return MonotonicMs(); }
    SIZE ScreenSize() override { return SIZE{DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)}; }
    int Fd() const override { return ConnectionNumber(dpy); }

    bool CreateNative(WndRec& w) override {
        Window parent = w.parent ? Window(w.parent->native) : root;
        if (!parent) return false;
        XSetWindowAttributes a{};
        a.background_pixmap = None;
        a.bit_gravity = NorthWestGravity;
        a.event_mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       KeyPressMask | KeyReleaseMask | FocusChangeMask;
        a.override_redirect = !w.parent && w.IsOverrideRedirect();
        unsigned long before = g_errors;
        Window x = XCreateWindow(dpy, parent, w.rect.left, w.rect.top, Extent(w.Width()), Extent(w.Height()), 0,
                                 CopyFromParent, InputOutput, CopyFromParent,
                                 CWBackPixmap | CWBitGravity | CWEventMask | CWOverrideRedirect, &a);
        if (w.parent && w.parent->foreign) XSync(dpy, False);  // a foreign id may not exist
        if (!x || g_errors != before) {
            if (x) XDestroyWindow(dpy, x);
            return false;
        }
        w.native = x;
        if (!w.parent && !a.override_redirect) {
            XSetWMProtocols(dpy, x, &wmDelete, 1);
            XSizeHints hints{};
            hints.flags = USPosition | PPosition;
            hints.x = w.rect.left, hints.y = w.rect.top;
            XSetWMNormalHints(dpy, x, &hints);
            if (WndRec* owner = Find(w.owner))
                if (owner->native) XSetTransientForHint(dpy, x, Window(owner->native));
            SetTitle(w);
        }
        if (cursorShape) XDefineCursor(dpy, x, cursorShape);
        return true;
    }

    void DestroyNative(WndRec& w) override {
        auto it = surfaces.find(w.native);
        if (it != surfaces.end()) {
            cairo_surface_destroy(it->second);
            surfaces.erase(it);
        }
        if (w.native && !w.nativeGone) XDestroyWindow(dpy, Window(w.native));
        XFlush(dpy);
    }

    void ShowNative(WndRec& w, bool show) override {
        if (show)
            XMapRaised(dpy, Window(w.native));
        else
            XUnmapWindow(dpy, Window(w.native));
        XFlush(dpy);
    }

    void MoveNative(WndRec& w) override {
        XMoveResizeWindow(dpy, Window(w.native), w.rect.left, w.rect.top, Extent(w.Width()), Extent(w.Height()));
        auto it = surfaces.find(w.native);
        if (it != surfaces.end()) cairo_xlib_surface_set_size(it->second, int(Extent(w.Width())), int(Extent(w.Height())));
        XFlush(dpy);
    }

    void RaiseNative(WndRec& w) override { XRaiseWindow(dpy, Window(w.native)); }

    void SyncNative() override { XSync(dpy, False); }

    void SetTitle(WndRec& w) override {
        if (!w.native || w.parent) return;
        std::string utf8 = AnsiToUtf8(w.text.GetString(), w.text.GetLength());
        XChangeProperty(dpy, Window(w.native), netWmName, utf8Atom, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
        XStoreName(dpy, Window(w.native), w.text.GetString());
    }

    // Our windows' pixels are 32-bit words 0xAARRGGBB, which the screen's usual visuals take as
    // they are: those go straight to the server. Other visuals go through cairo's surface of the
    // window, which converts them. (That surface's first use on a connection checks the server's
    // shared memory with the process's X error handler swapped out and back: a host that swaps its
    // own on another thread meanwhile could lose it.)
    bool PutsPixelsAsTheyAre() const {
        const Visual* v = DefaultVisual(dpy, screen);
        const int depth = DefaultDepth(dpy, screen);
        if (!v || v->c_class != TrueColor || (depth != 24 && depth != 32) || v->red_mask != 0xFF0000 ||
            v->green_mask != 0xFF00 || v->blue_mask != 0xFF)
            return false;
        int n = 0;
        XPixmapFormatValues* formats = XListPixmapFormats(dpy, &n);
        bool words = false;
        for (int i = 0; i < n; i++) words = words || (formats[i].depth == depth && formats[i].bits_per_pixel == 32);
        if (formats) XFree(formats);
        return words;
    }

    void Present(WndRec& w, const RECT& r) override {
        if (!w.native || !w.pixels || r.right <= r.left || r.bottom <= r.top) return;
        Gdiplus::Graphics g(w.pixels.get());
        cairo_surface_t* source = Gdiplus::NativeSurface(&g);
        if (!source) return;
        cairo_surface_flush(source);
        const cairo_format_t format = cairo_image_surface_get_format(source);
        if (putsPixels && (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
            const int width = cairo_image_surface_get_width(source), height = cairo_image_surface_get_height(source);
            const int left = std::max(0, int(r.left)), top = std::max(0, int(r.top));
            const int right = std::min(width, int(r.right)), bottom = std::min(height, int(r.bottom));
            if (right <= left || bottom <= top) return;
            XImage image{};
            image.width = width;
            image.height = height;
            image.format = ZPixmap;
            image.data = reinterpret_cast<char*>(cairo_image_surface_get_data(source));
            image.byte_order = LSBFirst;  // the words' bytes in this machine's order
            image.bitmap_unit = 32;
            image.bitmap_bit_order = LSBFirst;
            image.bitmap_pad = 32;
            image.depth = DefaultDepth(dpy, screen);
            image.bytes_per_line = cairo_image_surface_get_stride(source);
            image.bits_per_pixel = 32;
            image.red_mask = 0xFF0000;
            image.green_mask = 0xFF00;
            image.blue_mask = 0xFF;
            if (!image.data || !XInitImage(&image)) return;
            if (!gc) gc = XCreateGC(dpy, root, 0, nullptr);
            XPutImage(dpy, Window(w.native), gc, &image, left, top, left, top, unsigned(right - left),
                      unsigned(bottom - top));
            XFlush(dpy);
            return;
        }
        cairo_surface_t*& target = surfaces[w.native];
        int width = int(Extent(w.Width())), height = int(Extent(w.Height()));
        if (!target)
            target = cairo_xlib_surface_create(dpy, Window(w.native), DefaultVisual(dpy, screen), width, height);
        else
            cairo_xlib_surface_set_size(target, width, height);
        cairo_t* cr = cairo_create(target);
        cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        XFlush(dpy);
    }

    // XGetImage of the window: it must be viewable and the rectangle on the screen (else
    // BadMatch), so the rectangle is cut to the screen first; what other connections drew in the
    // window's children comes with it. A window gone meanwhile is an error that the handler counts.
    bool ReadScreen(WndRec& w, Gdiplus::Bitmap* target) override {
        const Window x = Window(w.native);
        const unsigned long before = g_errors;
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, x, &a) || g_errors != before || a.map_state != IsViewable || !a.visual ||
            (a.visual->c_class != TrueColor && a.visual->c_class != DirectColor))
            return false;
        int sx = 0, sy = 0;
        Window child;
        if (!XTranslateCoordinates(dpy, x, root, 0, 0, &sx, &sy, &child) || g_errors != before) return false;
        const int width = std::min(a.width, int(target->GetWidth()));
        const int height = std::min(a.height, int(target->GetHeight()));
        const int left = std::max(0, -sx), top = std::max(0, -sy);
        const int right = std::min(width, DisplayWidth(dpy, screen) - sx);
        const int bottom = std::min(height, DisplayHeight(dpy, screen) - sy);
        if (right <= left || bottom <= top) return false;
        XImage* image = XGetImage(dpy, x, left, top, unsigned(right - left), unsigned(bottom - top), AllPlanes, ZPixmap);
        if (!image || g_errors != before) {
            if (image) XDestroyImage(image);
            return false;
        }
        const Channel red(a.visual->red_mask), green(a.visual->green_mask), blue(a.visual->blue_mask);
        const Gdiplus::Rect area(left, top, right - left, bottom - top);
        Gdiplus::BitmapData data;
        bool read =
            target->LockBits(&area, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data) == Gdiplus::Ok;
        for (int y = 0; read && y < area.Height; y++) {
            uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(data.Scan0) + size_t(y) * size_t(data.Stride));
            for (int i = 0; i < area.Width; i++) {
                const unsigned long p = XGetPixel(image, i, y);
                row[i] = 0xFF000000u | red.Of(p) << 16 | green.Of(p) << 8 | blue.Of(p);
            }
        }
        if (read) target->UnlockBits(&data);
        XDestroyImage(image);
        return read;
    }

    bool Viewable(Window x) {
        XWindowAttributes a;
        return XGetWindowAttributes(dpy, x, &a) && a.map_state == IsViewable;
    }

    // The server refuses the focus to a window that is not viewable: a dialog gives it to its
    // control before it is shown, so the request waits for the map (see MapNotify).
    void FocusNative(WndRec& w) override {
        lender = None;
        TakeFocus(w);
    }

    void LendFocus(WndRec& w) override {
        if (lender == None) {
            Window f = None;
            int revert;
            XGetInputFocus(dpy, &f, &revert);
            WndRec* holder = FindNative(f);
            // None, PointerRoot or another program's window; our own windows lend nothing.
            if (!holder || holder->foreign) lender = f == None ? Window(PointerRoot) : f;
        }
        TakeFocus(w);
    }

    void ReturnFocus() override {
        if (lender == None) return;
        const Window to = lender;
        lender = None;
        focusOnMap = None;
        Window f = None;
        int revert;
        XGetInputFocus(dpy, &f, &revert);
        WndRec* holder = FindNative(f);
        if (!holder || holder->foreign) return;  // the keyboard went elsewhere meanwhile
        focusSerial = NextRequest(dpy);
        XSetInputFocus(dpy, to, RevertToParent, CurrentTime);
        XFlush(dpy);
    }

    void SetKeysOnDemand(WndRec& w) override {
        if (!w.native) return;
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy, Window(w.native), &a)) return;
        XSelectInput(dpy, Window(w.native), a.your_event_mask & ~(KeyPressMask | KeyReleaseMask));
        XFlush(dpy);
    }

    void TakeFocus(WndRec& w) {
        if (!w.native) return;
        focusOnMap = None;
        focusSerial = NextRequest(dpy);
        if (Viewable(Window(w.native)))
            XSetInputFocus(dpy, Window(w.native), RevertToParent, CurrentTime);
        else
            focusOnMap = Window(w.native);
        XFlush(dpy);
    }

    void SetCursorShape(HCURSOR cursor, bool shown) override {
        Cursor c = shown && cursor ? CursorFor(cursor) : blank;
        cursorShape = c;
        for (auto& kv : S().windows)
            if (!kv.second->foreign && kv.second->native) XDefineCursor(dpy, Window(kv.second->native), c);
        XFlush(dpy);
    }

    bool QueryPointer(POINT* p) override {
        Window r, child;
        int rx, ry, wx, wy;
        unsigned mask;
        if (!XQueryPointer(dpy, root, &r, &child, &rx, &ry, &wx, &wy, &mask)) return false;
        *p = POINT{rx, ry};
        return true;
    }

    void WarpPointer(int x, int y) override {
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, x, y);
        XFlush(dpy);
    }

    bool ForeignOrigin(WndRec& w, POINT* origin) override {
        unsigned long before = g_errors;
        int x = 0, y = 0;
        Window child;
        if (!XTranslateCoordinates(dpy, Window(w.native), root, 0, 0, &x, &y, &child) || g_errors != before)
            return false;
        *origin = POINT{x, y};
        return true;
    }

    void Grab(WndRec* w) override {
        if (w && w->native) {
            XGrabPointer(dpy, Window(w->native), False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                         GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
            XGrabKeyboard(dpy, Window(w->native), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        } else {
            XUngrabPointer(dpy, CurrentTime);
            XUngrabKeyboard(dpy, CurrentTime);
        }
        XFlush(dpy);
    }

    bool ProcessEvents() override {
        bool any = false;
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            any = true;
            Handle(ev);
        }
        if (focusCheck) {
            focusCheck = false;
            Window f = None;
            int revert;
            XGetInputFocus(dpy, &f, &revert);
            WndRec* w = FindNative(f);
            if (!w || w->foreign) NativeFocusLost();
        }
        return any;
    }

    void Wait(int maxMs) override {
        if (XPending(dpy)) return;
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        poll(&p, 1, std::max(maxMs, 0));
    }

    bool Queued() override { return XEventsQueued(dpy, QueuedAlready) > 0; }

    bool ModalWait(int maxMs, const std::vector<int>& alsoFds) override {
        const int limit = WaitLimit(std::max(maxMs, 0));
        if (limit == 0 || XPending(dpy)) return true;
        std::vector<pollfd> fds{pollfd{ConnectionNumber(dpy), POLLIN, 0}};
        for (int fd : alsoFds) fds.push_back(pollfd{fd, POLLIN, 0});
        poll(fds.data(), nfds_t(fds.size()), limit);
        return true;
    }

    bool SetClipboard(const std::string& utf8) override {
        clipboard = utf8;
        XSetSelectionOwner(dpy, clipboardAtom, utility, CurrentTime);
        ownsClipboard = XGetSelectionOwner(dpy, clipboardAtom) == utility;
        return ownsClipboard;
    }

    bool GetClipboard(std::string* utf8) override {
        if (ownsClipboard) {
            *utf8 = clipboard;
            return true;
        }
        if (XGetSelectionOwner(dpy, clipboardAtom) == None) return false;
        XDeleteProperty(dpy, utility, selectionProp);
        XConvertSelection(dpy, clipboardAtom, utf8Atom, selectionProp, utility, CurrentTime);
        XFlush(dpy);
        // The owner answers through the server; wait a little for it.
        XEvent ev;
        if (!WaitFor(SelectionNotify, &ev) || ev.xselection.property == None) return false;
        Atom type;
        std::string bytes;
        if (!TakeProperty(&type, &bytes, false)) return false;
        if (type == incrAtom) {
            // A large text comes in parts: deleting the property asks for each one, and an empty
            // part ends it. Notices of earlier changes are dropped first.
            XSync(dpy, False);
            while (XCheckTypedWindowEvent(dpy, utility, PropertyNotify, &ev)) {
            }
            XDeleteProperty(dpy, utility, selectionProp);
            XFlush(dpy);
            for (;;) {
                if (!WaitFor(PropertyNotify, &ev)) return false;
                if (ev.xproperty.atom != selectionProp || ev.xproperty.state != PropertyNewValue) continue;
                std::string part;
                if (!TakeProperty(&type, &part, true)) return false;
                if (part.empty()) break;
                if (bytes.size() + part.size() > kMaxClipboard) return false;
                bytes += part;
            }
        } else {
            XDeleteProperty(dpy, utility, selectionProp);
        }
        if (type == XA_STRING) {  // Latin-1 is the first block of Unicode
            utf8->clear();
            for (unsigned char c : bytes) {
                if (c < 0x80) {
                    *utf8 += char(c);
                } else {
                    *utf8 += char(0xC0 | (c >> 6));
                    *utf8 += char(0x80 | (c & 0x3F));
                }
            }
        } else if (type == utf8Atom) {
            *utf8 = bytes;
        } else {
            return false;
        }
        return true;
    }

private:
    // The most clipboard text taken from another program.
    static const size_t kMaxClipboard = 64u << 20;

    // Waits up to a second for an event of the kind on the clipboard's window.
    bool WaitFor(int type, XEvent* ev) {
        DWORD start = MonotonicMs();
        while (!XCheckTypedWindowEvent(dpy, utility, type, ev)) {
            if (MonotonicMs() - start > 1000) return false;
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, 20);
        }
        return true;
    }

    // Reads (and deletes, when asked) the clipboard's property: its type and its 8-bit contents.
    bool TakeProperty(Atom* type, std::string* bytes, bool remove) {
        int format;
        unsigned long count, left;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, utility, selectionProp, 0, 1 << 24, remove ? True : False, AnyPropertyType, type,
                               &format, &count, &left, &data) != Success) {
            if (data) XFree(data);
            return false;
        }
        bool ok = *type == incrAtom ? format == 32 : format == 8 || count == 0;
        if (ok && *type != incrAtom && data) bytes->assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return ok;
    }

    Cursor CursorFor(HCURSOR h) {
        UINT_PTR id = reinterpret_cast<UINT_PTR>(h);
        auto it = cursors.find(id);
        if (it != cursors.end()) return it->second;
        unsigned shape = XC_left_ptr;
        switch (id) {
        case 32513: shape = XC_xterm; break;
        case 32514: shape = XC_watch; break;
        case 32515: shape = XC_crosshair; break;
        case 32642: shape = XC_bottom_right_corner; break;
        case 32643: shape = XC_bottom_left_corner; break;
        case 32644: shape = XC_sb_h_double_arrow; break;
        case 32645: shape = XC_sb_v_double_arrow; break;
        case 32646: shape = XC_fleur; break;
        case 32648: shape = XC_X_cursor; break;
        case 32649: shape = XC_hand2; break;
        default: break;
        }
        Cursor c = XCreateFontCursor(dpy, shape);
        cursors[id] = c;
        return c;
    }

    // Input events tell where our window is on the screen: a foreign parent may have moved.
    void Learn(WndRec* w, int x, int y, int xRoot, int yRoot) {
        if (!w) return;
        WndRec* top = w;
        while (top->parent) top = top->parent;
        POINT inTop = ClientOrigin(w);
        inTop.x -= top->rect.left, inTop.y -= top->rect.top;
        POINT fresh{xRoot - x - inTop.x, yRoot - y - inTop.y};
        if (fresh.x != top->rect.left || fresh.y != top->rect.top) NativeOrigin(top, fresh);
    }

    void Pointer(InputEvent& e, unsigned state, int xRoot, int yRoot) {
        e.screen = POINT{xRoot, yRoot};
        e.time = MonotonicMs();
        e.hasState = true;
        e.shift = state & ShiftMask, e.control = state & ControlMask, e.alt = state & Mod1Mask;
        e.buttons[0] = state & Button1Mask, e.buttons[1] = state & Button3Mask, e.buttons[2] = state & Button2Mask;
    }

    void Handle(XEvent& ev) {
        switch (ev.type) {
        case Expose: {
            const XExposeEvent& x = ev.xexpose;
            NativeExposed(FindNative(x.window), RECT{x.x, x.y, x.x + x.width, x.y + x.height});
            break;
        }
        case ConfigureNotify: {
            WndRec* w = FindNative(ev.xconfigure.window);
            if (!w || w->parent || w->IsOverrideRedirect()) break;
            int x = ev.xconfigure.x, y = ev.xconfigure.y;
            Window child;
            if (!ev.xconfigure.send_event) XTranslateCoordinates(dpy, ev.xconfigure.window, root, 0, 0, &x, &y, &child);
            NativeOrigin(w, POINT{x, y});
            NativeResized(w, ev.xconfigure.width, ev.xconfigure.height);
            break;
        }
        case DestroyNotify: {
            WndRec* w = FindNative(ev.xdestroywindow.window);
            if (w && ev.xdestroywindow.window == ev.xdestroywindow.event && !w->destroying) {
                // Gone without our asking: the whole tree under the foreign parent went with it.
                while (w->parent && !w->parent->foreign && !w->parent->destroying) w = w->parent;
                NativeDestroyed(w);
            }
            break;
        }
        case ButtonPress:
        case ButtonRelease: {
            const XButtonEvent& b = ev.xbutton;
            Learn(FindNative(b.window), b.x, b.y, b.x_root, b.y_root);
            InputEvent e;
            Pointer(e, b.state, b.x_root, b.y_root);
            if (b.button == Button4 || b.button == Button5) {
                if (ev.type == ButtonRelease) break;
                e.kind = InputEvent::Wheel;
                e.delta = b.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA;
            } else if (b.button >= Button1 && b.button <= Button3) {
                e.kind = ev.type == ButtonPress ? InputEvent::Down : InputEvent::Up;
                e.button = b.button == Button1 ? 0 : b.button == Button3 ? 1 : 2;
            } else {
                break;
            }
            QueueInput(e);
            break;
        }
        case MotionNotify: {
            // Only the moves right behind this one in the queue, in its window, go together: a
            // move after another event (a button's release) must come after it.
            XEvent next;
            while (XEventsQueued(dpy, QueuedAfterReading) > 0) {
                XPeekEvent(dpy, &next);
                if (next.type != MotionNotify || next.xmotion.window != ev.xmotion.window) break;
                XNextEvent(dpy, &ev);
            }
            const XMotionEvent& m = ev.xmotion;
            Learn(FindNative(m.window), m.x, m.y, m.x_root, m.y_root);
            InputEvent e;
            e.kind = InputEvent::Move;
            Pointer(e, m.state, m.x_root, m.y_root);
            QueueInput(e);
            break;
        }
        case KeyPress:
        case KeyRelease: {
            XKeyEvent& k = ev.xkey;
            char buffer[32];
            KeySym looked = NoSymbol;
            int n = XLookupString(&k, buffer, sizeof buffer, &looked, nullptr);
            KeySym base = XLookupKeysym(&k, 0);
            bool keypad = looked >= XK_KP_Space && looked <= XK_KP_9;
            InputEvent e;
            e.kind = ev.type == KeyPress ? InputEvent::KeyDown : InputEvent::KeyUp;
            e.vk = VkOf(keypad ? looked : base);
            if (!e.vk) e.vk = VkOf(looked);
            if (!e.vk) e.vk = 0xE7;  // a key without a virtual key: its character still counts
            e.scan = k.keycode > 8 ? k.keycode - 8 : 0;
            e.time = MonotonicMs();
            if (ev.type == KeyPress) {
                unsigned char c = static_cast<unsigned char>(buffer[0]);
                if (n == 1 && (c < 0x20 || (c >= 0x20 && c < 0x7F))) {
                    e.chars.assign(1, char(c));
                } else {
                    int a = AnsiOf(looked);
                    if (a >= 0x20 && a != 0x7F) e.chars.assign(1, char(a));
                }
            }
            e.hasState = true;
            e.shift = k.state & ShiftMask, e.control = k.state & ControlMask, e.alt = k.state & Mod1Mask;
            e.buttons[0] = k.state & Button1Mask, e.buttons[1] = k.state & Button3Mask;
            e.buttons[2] = k.state & Button2Mask;
            e.screen = S().pointer;
            QueueInput(e);
            break;
        }
        case FocusIn: {
            const XFocusChangeEvent& f = ev.xfocus;
            if (f.mode == NotifyGrab || f.mode == NotifyUngrab || f.detail == NotifyPointer) break;
            // A focus change the server made before our last request for the focus is history:
            // following it would take the focus back from the window we have given it to since.
            if (long(f.serial - focusSerial) < 0) break;
            focusCheck = false;
            WndRec* w = FindNative(f.window);
            if (!w || w->foreign) break;
            WndRec* top = w;
            while (top->parent && !top->parent->foreign) top = top->parent;
            WndRec* current = Find(S().focus);
            bool inside = false;
            for (WndRec* c = current; c; c = c->parent)
                if (c == top) inside = true;
            if (!inside) SetFocusTo(w->handle);
            break;
        }
        case FocusOut: {
            const XFocusChangeEvent& f = ev.xfocus;
            if (f.mode == NotifyGrab || f.mode == NotifyUngrab || f.detail == NotifyInferior || f.detail == NotifyPointer)
                break;
            focusCheck = true;
            break;
        }
        case ClientMessage:
            if (ev.xclient.message_type == wmProtocols && Atom(ev.xclient.data.l[0]) == wmDelete)
                NativeCloseRequest(FindNative(ev.xclient.window));
            break;
        case SelectionClear:
            if (ev.xselectionclear.selection == clipboardAtom) ownsClipboard = false;
            break;
        case SelectionRequest:
            AnswerSelection(ev.xselectionrequest);
            break;
        case MapNotify: {
            if (focusOnMap == None) break;
            WndRec* focus = Find(S().focus);
            if (!focus || Window(focus->native) != focusOnMap) {
                focusOnMap = None;  // the focus moved on meanwhile
            } else if (Viewable(focusOnMap)) {
                XSetInputFocus(dpy, focusOnMap, RevertToParent, CurrentTime);
                focusOnMap = None;
            }
            break;
        }
        case MappingNotify:
            XRefreshKeyboardMapping(&ev.xmapping);
            break;
        default:
            break;
        }
    }

    void AnswerSelection(const XSelectionRequestEvent& r) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = dpy;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = None;
        Atom prop = r.property != None ? r.property : r.target;
        if (r.selection == clipboardAtom && ownsClipboard) {
            if (r.target == targetsAtom) {
                Atom list[] = {targetsAtom, utf8Atom, XA_STRING};
                XChangeProperty(dpy, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list), 3);
                reply.property = prop;
            } else if (r.target == utf8Atom || r.target == XA_STRING) {
                // Other programs end lines with LF alone.
                std::string bytes;
                bytes.reserve(clipboard.size());
                for (size_t i = 0; i < clipboard.size(); ++i)
                    if (!(clipboard[i] == '\r' && i + 1 < clipboard.size() && clipboard[i + 1] == '\n')) bytes += clipboard[i];
                if (r.target == XA_STRING) {  // Latin-1: what it cannot hold becomes '?'
                    CString ansi = Utf8ToAnsi(bytes.c_str(), int(bytes.size()));
                    bytes.assign(ansi.GetString(), size_t(ansi.GetLength()));
                    for (char& c : bytes)
                        if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xA0) c = '?';
                }
                XChangeProperty(dpy, r.requestor, prop, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
                reply.property = prop;
            }
        }
        XSendEvent(dpy, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
        XFlush(dpy);
    }

    Display* dpy;
    int screen;
    Window root, utility;
    Atom wmProtocols, wmDelete, clipboardAtom, utf8Atom, targetsAtom, selectionProp, netWmName, incrAtom;
    std::map<unsigned long, cairo_surface_t*> surfaces;  // for visuals that do not take our pixels as they are
    bool putsPixels = false;                             // our pixels go to the server as they are
    GC gc = nullptr;                                     // for them, made with the first
    std::map<UINT_PTR, Cursor> cursors;
    Cursor blank;
    Cursor cursorShape = None;
    bool focusCheck = false;
    Window focusOnMap = None;  // the focus window, asked for before it could be viewed
    Window lender = None;      // the window outside ours that had the keyboard before a text edit
    unsigned long focusSerial = 0;  // the request serial of our last focus change
    std::string clipboard;
    bool ownsClipboard = false;
};

}  // namespace

std::unique_ptr<Backend> CreateX11Backend() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    return std::unique_ptr<Backend>(new X11Backend(d));
}

unsigned long ForeignXErrorCount() { return g_foreignErrors; }

}  // namespace detail
}  // namespace wnd
}  // namespace kv
