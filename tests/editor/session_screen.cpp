// The session probe's commands that look at the screen and talk to the X server (see
// session_probe.cpp): waits for a settled picture, a colour, a menu; a close request; a screenshot.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tools/testkit/wait.h"

namespace {

// The probe only looks and asks: a request on a window that went meanwhile (a menu closing
// between the look at the window list and the look at the window) just fails, where Xlib's
// default handler would end the probe.
Display* Open() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) fprintf(stderr, "session_probe: no X display\n");
    else XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return d;
}

// The rectangle's pixels, 0xRRGGBB row by row; empty when it cannot be read.
std::vector<unsigned> Grab(Display* d, int x, int y, int w, int h) {
    std::vector<unsigned> pixels;
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    if (!image) return pixels;
    pixels.reserve(size_t(w) * size_t(h));
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) pixels.push_back(unsigned(XGetPixel(image, i, j) & 0xFFFFFF));
    XDestroyImage(image);
    return pixels;
}

std::string Sum(const std::vector<unsigned>& pixels) {
    unsigned long long h = 1469598103934665603ull;
    for (unsigned p : pixels) h = (h ^ p) * 1099511628211ull;
    char text[32];
    snprintf(text, sizeof text, "%016llx", h);
    return text;
}

// Waits for the condition, looking a few times a second: each look reads the screen.
bool Until(double seconds, const std::function<bool()>& done) {
    return kvtest::WaitUntil(seconds, [&] {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return false;
    });
}

// The menus on the screen: mapped override-redirect windows at the top, topmost last; with a
// height given, only those of that height (a tooltip is override-redirect too).
std::vector<XWindowAttributes> Menus(Display* d, int height) {
    std::vector<XWindowAttributes> menus;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return menus;
    for (unsigned i = 0; i < n; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.override_redirect &&
            a.width >= 40 && a.height >= 20 && (height <= 0 || a.height == height))
            menus.push_back(a);
    }
    if (children) XFree(children);
    return menus;
}

bool SavePng(Display* d, const char* path, int x0, int y0, int w, int h) {
    const std::vector<unsigned> pixels = Grab(d, x0, y0, w, h);
    if (pixels.empty()) return false;
    // A plain PNG: 8-bit RGB rows in stored deflate blocks.
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; y++) {
        raw.push_back(0);
        for (int x = 0; x < w; x++) {
            const unsigned p = pixels[size_t(y) * size_t(w) + size_t(x)];
            raw.push_back((p >> 16) & 255);
            raw.push_back((p >> 8) & 255);
            raw.push_back(p & 255);
        }
    }
    unsigned crcTable[256];
    for (unsigned n = 0; n < 256; n++) {
        unsigned c = n;
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crcTable[n] = c;
    }
    std::vector<unsigned char> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto be32 = [](std::vector<unsigned char>& v, unsigned x) {
        for (int s = 24; s >= 0; s -= 8) v.push_back((x >> s) & 255);
    };
    auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
        be32(out, unsigned(data.size()));
        std::vector<unsigned char> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        unsigned c = 0xFFFFFFFFu;
        for (unsigned char byte : body) c = crcTable[(c ^ byte) & 255] ^ (c >> 8);
        out.insert(out.end(), body.begin(), body.end());
        be32(out, c ^ 0xFFFFFFFFu);
    };
    std::vector<unsigned char> head;
    be32(head, unsigned(w));
    be32(head, unsigned(h));
    head.insert(head.end(), {8, 2, 0, 0, 0});
    chunk("IHDR", head);
    std::vector<unsigned char> z = {0x78, 0x01};
    unsigned a = 1, b = 0;
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.insert(z.end(), {(unsigned char)(n & 255), (unsigned char)(n >> 8), (unsigned char)(~n & 255),
                           (unsigned char)((~n >> 8) & 255)});
        z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    }
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    be32(z, (b << 16) | a);
    chunk("IDAT", z);
    chunk("IEND", {});
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
    return fclose(f) == 0 && ok;
}

}  // namespace

int ScreenCommand(int argc, char** argv) {
    const std::string what = argv[1];
    Display* d = Open();
    if (!d) return 1;
    std::unique_ptr<Display, int (*)(Display*)> closer(d, XCloseDisplay);
    if (what == "settled" && argc == 8) {
        // Settled: a picture other than OLD, of more than one colour, that was on the screen a
        // second ago already (a blinking caret makes two pictures that come back in turn).
        const int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
        const std::string old = argv[6];
        std::map<std::string, std::chrono::steady_clock::time_point> seen;
        std::string last;
        const bool ok = Until(atof(argv[7]), [&] {
            const std::vector<unsigned> p = Grab(d, x, y, w, h);
            last = Sum(p);
            const auto now = std::chrono::steady_clock::now();
            if (p.empty() || last == old || std::all_of(p.begin(), p.end(), [&](unsigned c) { return c == p[0]; }))
                return false;
            auto first = seen.emplace(last, now).first;
            return now - first->second > std::chrono::seconds(1);
        });
        if (!ok) fprintf(stderr, "session_probe: the screen at %d,%d %dx%d did not settle on a new picture\n", x, y, w, h);
        printf("%s\n", last.c_str());
        return ok ? 0 : 1;
    }
    const int menuHeight = argc == 4 ? atoi(argv[3]) : 0;
    if (what == "popup" && (argc == 3 || argc == 4)) {
        std::vector<XWindowAttributes> menus;
        if (!Until(atof(argv[2]), [&] { return !(menus = Menus(d, menuHeight)).empty(); })) {
            fprintf(stderr, "session_probe: no menu showed\n");
            return 1;
        }
        const XWindowAttributes& m = menus.back();
        printf("%d %d %d %d\n", m.x, m.y, m.width, m.height);
        return 0;
    }
    if (what == "nopopup" && (argc == 3 || argc == 4)) {
        if (Until(atof(argv[2]), [&] { return Menus(d, menuHeight).empty(); })) return 0;
        fprintf(stderr, "session_probe: a menu stayed on the screen\n");
        return 1;
    }
    if (what == "colour" && (argc == 7 || argc == 10)) {
        const int x = atoi(argv[2]), y = atoi(argv[3]), w = atoi(argv[4]), h = atoi(argv[5]);
        const unsigned colour = unsigned(strtoul(argv[6], nullptr, 16));
        long count = 0;
        auto look = [&] {
            const std::vector<unsigned> p = Grab(d, x, y, w, h);
            count = p.empty() ? -1 : long(std::count(p.begin(), p.end(), colour));
        };
        if (argc == 7) {
            look();
            printf("%ld\n", count);
            return count < 0;
        }
        const bool atLeast = std::string(argv[7]) == "atleast";
        const long n = atol(argv[8]);
        if (Until(atof(argv[9]), [&] {
                look();
                return count >= 0 && (atLeast ? count >= n : count < n);
            }))
            return 0;
        fprintf(stderr, "session_probe: the screen at %d,%d %dx%d shows %06x %ld times, not %s %ld\n", x, y, w, h,
                colour, count, atLeast ? "at least" : "fewer than", n);
        return 1;
    }
    if (what == "close" && argc == 3) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = Window(strtoul(argv[2], nullptr, 0));
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
        XSync(d, False);
        return 0;
    }
    if (what == "shot" && (argc == 3 || argc == 7)) {
        const bool part = argc == 7;
        if (SavePng(d, argv[2], part ? atoi(argv[3]) : 0, part ? atoi(argv[4]) : 0,
                    part ? atoi(argv[5]) : DisplayWidth(d, DefaultScreen(d)),
                    part ? atoi(argv[6]) : DisplayHeight(d, DefaultScreen(d))))
            return 0;
        fprintf(stderr, "session_probe: cannot write %s\n", argv[2]);
        return 1;
    }
    fprintf(stderr, "session_probe: wrong command line (see the head of tests/editor/session_probe.cpp)\n");
    return 2;
}

