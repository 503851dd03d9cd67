// The editor's tool tip: a borderless pop-up that shows a few lines of text (the first in bold
// when there are several) on a pale yellow background after the mouse has rested inside a tool
// rectangle of its owner, and goes after a time, on a move or on a button press. The glue is the
// editor window's side: it keeps the owner and the delays and sets the tips.
#pragma once
#include <functional>
#include <vector>
#include "platform/x11/wnd.h"

class CKVToolTipCtrl : public CWnd {
public:
    CKVToolTipCtrl();
    ~CKVToolTipCtrl() override;

    BOOL Create(CWnd* owner);
    void Enable(bool on);
    bool IsEnabled() const { return m_bEnabled != 0; }
    void SplitText();
    void RelayEvent(const MSG* msg);
    CRect Measure();

    BYTE m_bEnabled = 0;
    int m_timerState = 0;  // 0 none, 1 show timer running, 2 shown with the hide timer running
    int m_showDelay = 1000;
    int m_hideDelay = 3000;
    CRect m_toolRect;
    CString m_text;
    int m_mouseX = 0, m_mouseY = 0;
    CWnd* m_pOwner = nullptr;
    std::vector<CString> m_lines;
    int m_laterLinesWidth = 200;

protected:
    void OnTimer(UINT_PTR id);
    void OnPaint();
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void StopTimer();
    CString m_className;
};

class CToolTipGlue : public CKVToolTipCtrl {
public:
    CToolTipGlue(CWnd* owner, int initialDelay, int autoPop);
    void CreateGlue();
    void Show(bool show);
    void Relay(const MSG* msg);
    void ShowTip(const CString& text, const CRect& rect);

    CWnd* m_pGlueOwner;
    int m_initialDelay;
    int m_autoPop;
    CString m_tipText;
    RECT m_lastSetRect{0, 0, 0, 0};  // the tool rectangle of the last tip set
    // Where the owner handles its messages under the engine lock, it hands the tip's window calls
    // here, to be made once the lock is let go; without it they are made at once.
    std::function<void(std::function<void()>)> m_later;
};
