// The headless fixture of the control tests: a parent window that records the notifications of
// its controls and can answer their colour questions.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "platform/widgets/controls.h"
#include "platform/x11/headless.h"

using kv::wnd::Headless;

typedef std::vector<std::string> Log;

// Names of the notification codes the tests look at.
inline std::string CodeName(UINT code) {
    switch (code) {
    case EN_CHANGE: return "change";
    case EN_UPDATE: return "update";
    case EN_MAXTEXT: return "maxtext";
    case EN_SETFOCUS: return "setfocus";
    case EN_KILLFOCUS: return "killfocus";
    default: return std::to_string(code);
    }
}

class Host : public CWnd {
public:
    explicit Host(Log* log) : m_log(log) {}
    bool Open(int x = 100, int y = 100, int w = 400, int h = 300) {
        return CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr, nullptr) != FALSE;
    }
    Log* m_log;
    bool m_logCommands = true;
    // When set, the colours this parent gives its controls.
    bool m_answerColours = false;
    COLORREF m_text = 0, m_back = 0;
    CBrush m_brush;
    // Names control ids in the log ("edit" for 4, and so on).
    std::string NameOf(UINT id) const { return std::to_string(id); }

    // Logs the notifications the controls did not take back.
    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        if (CWnd::OnCommand(wp, lp)) return TRUE;
        if (lp && m_logCommands) m_log->push_back(NameOf(LOWORD(wp)) + ":" + CodeName(HIWORD(wp)));
        return FALSE;
    }
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
        if (!m_answerColours) return CWnd::OnCtlColor(dc, control, kind);
        if (!m_brush.GetSafeHandle()) m_brush.CreateSolidBrush(m_back);
        dc->SetTextColor(m_text);
        dc->SetBkColor(m_back);
        return m_brush;
    }
    DECLARE_MESSAGE_MAP()
};

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Headless::Reset();
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
        ASSERT_TRUE(host.Open());
    }
    void TearDown() override { kv::wnd::Shutdown(); }

    // Presses a key with modifiers held ("S" Shift, "C" Ctrl), with the characters it gives.
    static void Press(UINT vk, const char* mods = "", const char* chars = nullptr) {
        std::string m(mods);
        bool shift = m.find('S') != std::string::npos, ctrl = m.find('C') != std::string::npos;
        if (shift) Headless::KeyDown(VK_SHIFT);
        if (ctrl) Headless::KeyDown(VK_CONTROL);
        Headless::KeyDown(vk, chars);
        Headless::KeyUp(vk);
        if (ctrl) Headless::KeyUp(VK_CONTROL);
        if (shift) Headless::KeyUp(VK_SHIFT);
    }
    // Ctrl with a letter, as the keyboard gives it: the key and its control character.
    static void Control(char letter) {
        char chars[2] = {char(letter - 'A' + 1), 0};
        Press(UINT(letter), "C", chars);
    }

    Log log;
    Host host{&log};
};

// Text of a window, through WM_GETTEXT.
inline std::string TextOf(CWnd& w) {
    CString s;
    w.GetWindowText(s);
    return std::string(s.GetString(), size_t(s.GetLength()));
}
