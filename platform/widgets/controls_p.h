// Private: what the controls share.
#pragma once
#include "platform/widgets/controls.h"

namespace kv {
namespace wnd {

// The messages every control answers alike: its font, no erasing (the paint covers all), a
// repaint when it is enabled or disabled or its text changes. True when the message was one.
bool ControlBasics(CWnd* control, HFONT* font, UINT message, WPARAM wp, LPARAM lp, LRESULT* result);

// A control's paint: the DC, its client rectangle and the background its parent chose (which
// also set the DC's colours). False when there is nothing to paint on or the control went away
// while its parent chose.
class ControlPaint {
public:
    ControlPaint(CWnd* control, UINT ctlColorMessage);
    explicit operator bool() const { return m_ok; }
    CPaintDC dc;
    CRect client;
    COLORREF back = 0;

private:
    bool m_ok = false;
};

// Gives a pressed control the focus when it lacks it; false when it went away meanwhile.
bool TakeFocus(CWnd* control);

// Sends a notification to the control's parent.
void NotifyParent(CWnd* control, UINT code);

}  // namespace wnd
}  // namespace kv
