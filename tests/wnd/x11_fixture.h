// The fixture of the end-to-end tests on an X server (started by xvfb.sh): our window layer on its
// own connection, and the test's connection that plays the user (XTest) and other programs.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include "platform/win/msgpresenter.h"
#include "platform/win/msgsink.h"
#include "platform/x11/windowing.h"
#include "platform/x11/wnd.h"
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

class X11Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* why = getenv("KV_XVFB_FAILED")) GTEST_SKIP() << "no X server for this test: " << why;
        kv::MessageSink::SetQuiet(true);
        // Messages stay in the sink: a box on the screen would wait for a user the test does
        // not play (the test of the boxes puts the presenter back).
        kv::SetMessagePresenter(nullptr);
        ASSERT_TRUE(kv::wnd::Init(kv::wnd::BackendKind::X11)) << "the X11 back end did not start on " << getenv("DISPLAY");
        ASSERT_TRUE(kv::wnd::HasDisplay());
        other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(other, &event, &error, &major, &minor));
    }
    void TearDown() override {
        kv::wnd::Shutdown();
        if (other) XCloseDisplay(other);
    }

    // Serves events until the condition holds; false after a minute without it (an emulated i386
    // process on a loaded machine is slow).
    bool PumpUntil(const std::function<bool()>& done) {
        DWORD start = kv::wnd::Now();
        for (;;) {
            kv::wnd::Pump();
            if (done()) return true;
            if (kv::wnd::Now() - start > 60000) return false;
            kv::wnd::Wait(10);
        }
    }

    // The colour on the screen at a point of a native window (0xRRGGBB).
    unsigned long ScreenPixel(unsigned long window, int x, int y) {
        XSync(other, False);
        XImage* image = XGetImage(other, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return p;
    }

    // Whether key presses reached a window of the test's connection (which selects them there)
    // since the last look.
    bool KeyPressReached(Window w) {
        XSync(other, False);
        XEvent event;
        bool reached = false;
        while (XCheckWindowEvent(other, w, KeyPressMask, &event)) reached = true;
        return reached;
    }

    void Click(int x, int y, unsigned button = 1) {
        XTestFakeMotionEvent(other, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(other, button, True, CurrentTime);
        XTestFakeButtonEvent(other, button, False, CurrentTime);
        XFlush(other);
    }

    Display* other = nullptr;
};
