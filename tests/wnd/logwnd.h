// A window that writes the messages it handles into a shared log, for the window-layer tests.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/x11/headless.h"
#include "platform/x11/menu.h"
#include "platform/x11/wnd.h"

using kv::wnd::Headless;

// Turns the messages a window handles into text entries of the form "name:what", so that a test
// can compare them with what it expects. Windows may share one Log, and the order of its entries
// is then the order in which they handled their messages. The log is held by plain pointer and
// must outlive the windows: WndTest keeps it as a fixture member, while a test's windows are
// locals that go first. The fixture resets the headless back end before a test and shuts the
// window layer down after it.
typedef std::vector<std::string> Log;

class LogWnd : public CWnd {
public:
    explicit LogWnd(Log* log, const char* name) : m_log(log), m_name(name) {}

    // Creates a visible window: a child when a parent is given, else a top-level window at (x, y).
    bool Open(CWnd* parent, int x, int y, int w, int h, UINT id = 0) {
        DWORD style = WS_VISIBLE | (parent ? WS_CHILD : WS_POPUP);
        // For a child, the menu argument carries the control id; the cast through UINT_PTR widens
        // it to pointer size first. A given parent must already have its window, or WS_CHILD would
        // be asked for with a null parent.
        return CreateEx(0, m_class, m_name.c_str(), style, x, y, w, h, parent ? parent->m_hWnd : nullptr,
                        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id))) != FALSE;
    }

    void Note(const std::string& what) { m_log->push_back(m_name + ":" + what); }

    Log* m_log;
    std::string m_name;
    LPCTSTR m_class = nullptr;
    Gdiplus::ARGB m_paint = 0;  // OnPaint fills the invalid area with it; 0 paints nothing
    bool m_eatPreTranslate = false;
    bool m_logPre = false;
    bool m_logMoves = true;
    bool m_wheelHandled = false;
    int m_paints = 0;

    BOOL PreTranslateMessage(MSG* msg) override {
        if (m_logPre && (msg->message == WM_KEYDOWN || msg->message == WM_USER))
            Note("pre " + std::to_string(msg->message));
        return m_eatPreTranslate;
    }

protected:
    void OnPaint() {
        // Built even when m_paint is 0: the paint DC is what validates the invalid area, and
        // without it WM_PAINT would keep coming back.
        CPaintDC dc(this);
        ++m_paints;
        if (!m_paint) return;
        Gdiplus::SolidBrush b{Gdiplus::Color(m_paint)};
        dc.GetGraphics()->FillRectangle(&b, 0, 0, 4000, 4000);
        // Right and bottom are exclusive, so a whole 100 by 80 window gives "paint 0,0,100,80".
        Note("paint " + std::to_string(dc.m_ps.rcPaint.left) + "," + std::to_string(dc.m_ps.rcPaint.top) + "," +
             std::to_string(dc.m_ps.rcPaint.right) + "," + std::to_string(dc.m_ps.rcPaint.bottom));
    }
    void OnLButtonDown(UINT flags, CPoint p) { Note("ldown " + Pt(p) + Flags(flags)); }
    void OnLButtonUp(UINT flags, CPoint p) { Note("lup " + Pt(p) + Flags(flags)); }
    void OnLButtonDblClk(UINT, CPoint p) { Note("ldbl " + Pt(p)); }
    void OnRButtonDown(UINT, CPoint p) { Note("rdown " + Pt(p)); }
    void OnRButtonDblClk(UINT, CPoint p) { Note("rdbl " + Pt(p)); }
    void OnMouseMove(UINT flags, CPoint p) {
        if (m_logMoves) Note("move " + Pt(p) + Flags(flags));
    }
    BOOL OnMouseWheel(UINT, short delta, CPoint p) {
        Note("wheel " + std::to_string(delta) + " " + Pt(p));
        return m_wheelHandled ? TRUE : CWnd::OnMouseWheel(0, delta, p);
    }
    BOOL OnSetCursor(CWnd* w, UINT hit, UINT message) {
        if (m_logMoves) Note("setcursor " + std::to_string(message));
        return CWnd::OnSetCursor(w, hit, message);
    }
    void OnKeyDown(UINT vk, UINT repeat, UINT flags) {
        // Bit 0x4000 is the key's previous state: set when it was already down, so an
        // auto-repeated A gives "keydown 65 r1 held".
        Note("keydown " + std::to_string(vk) + " r" + std::to_string(repeat) + ((flags & 0x4000) ? " held" : ""));
    }
    void OnKeyUp(UINT vk, UINT, UINT) { Note("keyup " + std::to_string(vk)); }
    void OnChar(UINT ch, UINT, UINT) { Note("char " + std::to_string(ch)); }
    void OnSetFocus(CWnd* old) { Note(std::string("setfocus ") + (old ? Name(old) : "null")); }
    void OnKillFocus(CWnd* next) { Note(std::string("killfocus ") + (next ? Name(next) : "null")); }
    void OnTimer(UINT_PTR id) { Note("timer " + std::to_string(id) + " @" + std::to_string(Headless::Now())); }
    void OnDestroy() { Note("destroy"); }
    void OnCaptureChanged(CWnd*) { Note("capturechanged"); }

    static std::string Pt(CPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    // Each part brings its own leading space, so the result can follow Pt directly: "ldown 5,5 L
    // S".
    static std::string Flags(UINT f) {
        std::string s;
        if (f & MK_LBUTTON) s += " L";
        if (f & MK_SHIFT) s += " S";
        if (f & MK_CONTROL) s += " C";
        return s;
    }
    static std::string Name(CWnd* w) {
        LogWnd* l = dynamic_cast<LogWnd*>(w);
        return l ? l->m_name : "?";
    }

    DECLARE_MESSAGE_MAP()
};

class WndTest : public ::testing::Test {
protected:
    void SetUp() override {
        Headless::Reset();
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
    void TearDown() override { kv::wnd::Shutdown(); }
    // The entries of the log that start with a prefix, in order.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        // An entry shorter than the prefix just compares unequal, and an empty prefix matches all
        // entries.
        for (const auto& e : log)
            if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
        return out;
    }
    Log log;
};
