// Menus: the item lists, the resource reader, and the popup menu window with its modal loop.
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include "platform/gdiplus/textcodec.h"
#include "platform/win/resources.h"
#include "platform/x11/menu.h"
#include "platform/x11/wnd_p.h"

using namespace kv::wnd;
using namespace kv::wnd::detail;
using Gdiplus::REAL;

namespace {

// Keeps menus as trees of items, fills them from calls or resource text, and shows them as popup
// windows until an item is chosen. A menu handle is the address of a MenuData, looked up among the
// live ones before use, so CMenu's methods can turn down a handle whose menu is gone.
// TrackPopupMenu runs a root CMenuWnd, which takes the pointer and key input and passes it to the
// window concerned. The windows of one tracking share a MenuSession, where End stores the first
// result and stops the root's modal loop.
struct MenuData {
    struct Item {
        UINT flags;
        UINT id;
        CString text;
        MenuData* sub;
    };
    // Pointers to items, such as those ItemOf gives, hold only until the next push_back on this
    // vector.
    std::vector<Item> items;
    CMenu wrapper;  // what FromHandle and GetSubMenu answer
};

typedef LiveObjects<MenuData> LiveMenus;

// Callers must test for null, which stands for a handle that is not a live menu.
MenuData* Data(HMENU h) { return LiveMenus::Of(h); }

// The wrapper gets the handle of the data it sits in, so it can be handed out as a CMenu without
// owning the menu.
MenuData* NewMenu() {
    MenuData* d = new MenuData;
    LiveMenus::Add(d);
    d->wrapper.m_hMenu = reinterpret_cast<HMENU>(d);
    return d;
}

// Frees a menu with its whole tree of submenus. Null is accepted, since plain items have no
// submenu.
void Free(MenuData* d) {
    // Removing the menu from the live set before going down the tree means a menu that is reached
    // twice is deleted only once.
    if (!d || !LiveMenus::Remove(d)) return;
    for (auto& item : d->items) Free(item.sub);
    // The delete runs the wrapper's destructor, which must not find a menu to destroy.
    d->wrapper.m_hMenu = nullptr;
    delete d;
}

// With MF_BYPOSITION the number is an index into this menu alone. Otherwise it is a command id,
// searched depth first through the submenus, and the first match wins.
MenuData::Item* ItemOf(MenuData* d, UINT item, UINT flags) {
    if (!d) return nullptr;
    if (flags & MF_BYPOSITION) return item < d->items.size() ? &d->items[item] : nullptr;
    for (auto& i : d->items) {
        // Popups and separators are passed over, because their id field is no command; the parser
        // gives them 0.
        if (!(i.flags & (MF_POPUP | MF_SEPARATOR)) && i.id == item) return &i;
        if (i.sub)
            if (MenuData::Item* found = ItemOf(i.sub, item, flags)) return found;
    }
    return nullptr;
}

// "MENU" resources: POPUP "text" ... END; MENUITEM "text", id[, GRAYED][, CHECKED]; MENUITEM SEPARATOR.
bool ParseMenu(const std::string& text, MenuData* top) {
    // The innermost open POPUP is at the back and receives the items read next. The bottom entry
    // is the menu being filled and is never popped.
    std::vector<MenuData*> stack{top};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) continue;
        line = line.substr(start);
        // Reads the next quoted string and returns the position after its closing quote, or npos
        // when either quote is missing. A backslash followed by t becomes a tab, which later
        // splits the label from its accelerator text.
        auto quoted = [&](size_t from, std::string* out) -> size_t {
            size_t a = line.find('"', from);
            if (a == std::string::npos) return std::string::npos;
            std::string s;
            size_t i = a + 1;
            for (; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 't') {
                    s += '\t';
                    ++i;
                } else {
                    s += line[i];
                }
            }
            if (i >= line.size()) return std::string::npos;
            *out = s;
            return i + 1;
        };
        if (line.compare(0, 3, "END") == 0) {
            // An END with only the top menu on the stack closes nothing, so the text is refused.
            if (stack.size() < 2) return false;
            stack.pop_back();
        } else if (line.compare(0, 5, "POPUP") == 0) {
            std::string label;
            if (quoted(5, &label) == std::string::npos) return false;
            MenuData* sub = NewMenu();
            // The submenu is attached before its items are read, so when a later line fails,
            // freeing the top menu frees it too.
            stack.back()->items.push_back(MenuData::Item{MF_POPUP, 0, CString(label), sub});
            stack.push_back(sub);
        } else if (line.compare(0, 8, "MENUITEM") == 0) {
            if (line.find("SEPARATOR") != std::string::npos) {
                stack.back()->items.push_back(MenuData::Item{MF_SEPARATOR, 0, CString(), nullptr});
                continue;
            }
            std::string label;
            size_t after = quoted(8, &label);
            if (after == std::string::npos) return false;
            // The search starts after the closing quote, so a comma inside the label is not taken
            // for the one before the id.
            size_t comma = line.find(',', after);
            if (comma == std::string::npos) return false;
            long id = strtol(line.c_str() + comma + 1, nullptr, 10);
            // Id 0 is kept for a dismissed menu, and WM_COMMAND carries the id in 16 bits. A word
            // in place of a number reads as 0 and is refused too.
            if (id <= 0 || id > 0xFFFF) return false;
            UINT flags = MF_STRING;
            // Looking only from the comma on keeps a label that contains these words from setting
            // the flags.
            if (line.find("GRAYED", comma) != std::string::npos) flags |= MF_GRAYED;
            if (line.find("CHECKED", comma) != std::string::npos) flags |= MF_CHECKED;
            stack.back()->items.push_back(MenuData::Item{flags, UINT(id), CString(label), nullptr});
        } else {
            return false;
        }
    }
    // Only the top menu may be left; more means that a POPUP was not closed.
    return stack.size() == 1;
}

// --- The popup menu windows --------------------------------------------------------------------

const int kItemHeight = 20, kSeparatorHeight = 7, kTextLeft = 22, kArrowWidth = 16;
const COLORREF kFace = RGB(242, 242, 242), kFrame = RGB(128, 128, 128), kRule = RGB(200, 200, 200);

// The label without its accelerator text (after a tab); the mnemonic marks stay for DrawText.
std::string LabelOf(const CString& text, std::string* accel) {
    std::string s(text.GetString(), size_t(text.GetLength()));
    // "Open\tCtrl+O" gives the label "Open" and the accelerator text "Ctrl+O". Without a tab the
    // whole text is the label and the accelerator text is empty.
    size_t tab = s.find('\t');
    if (accel) *accel = tab == std::string::npos ? std::string() : s.substr(tab + 1);
    return tab == std::string::npos ? s : s.substr(0, tab);
}

// The character that follows '&' in a label, upper-cased; 0 when there is none.
char Mnemonic(const CString& text) {
    std::string s = LabelOf(text, nullptr);
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != '&') continue;
        // A doubled mark is a literal '&' and is skipped as a pair, so "Cut && &Paste" gives 'P'.
        if (s[i + 1] == '&') {
            ++i;
            continue;
        }
        char c = s[i + 1];
        return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    }
    return 0;
}

class CMenuWnd;

// One tracking of a menu: its windows from the root to the deepest open submenu.
struct MenuSession {
    UINT flags = 0;
    // Set by the first End; later calls then leave the result alone.
    bool done = false;
    UINT chosen = 0;
    // The index equals the level: open[n] is the window whose m_level is n. These pointers do not
    // own the windows.
    std::vector<CMenuWnd*> open;                    // root first
    std::vector<std::unique_ptr<CMenuWnd>> owned;   // the submenu windows, freed when the tracking ends
};

// A menu's window. The root window holds the capture and the keys for the whole tracking, and
// hands pointer and key input to the window of the level it concerns.
class CMenuWnd : public CWnd {
public:
    // The menu and the session are borrowed, and both are used for as long as the window is shown.
    CMenuWnd(MenuData* menu, MenuSession* session, int level) : m_menu(menu), m_session(session), m_level(level) {}

    // The root: shows the menu at the screen point and waits for a choice (0 when dismissed).
    UINT Run(int x, int y) {
        if (!Show(x, y, x, nullptr)) return 0;
        HWND h = m_hWnd;
        // The earlier capture and key targets are remembered so that they can be put back after
        // the loop.
        HWND oldCapture = S().capture;
        HWND oldKeys = S().menuKeys;
        SetCapture();
        S().menuKeys = h;
        if (WndRec* w = Find(h)) B().Grab(w);
        RunModalLoop();
        B().Grab(nullptr);
        S().menuKeys = oldKeys;
        // The capture goes back only if this window still has it, and only to a window that still
        // exists. A capture change this causes cannot undo a choice, since End ignores calls after
        // the first.
        if (S().capture == h) SetCaptureTo(Find(oldCapture) ? oldCapture : nullptr);
        CloseAbove(0);
        DestroyWindow();
        // The submenu objects go only now, after the loop has ended and CloseAbove has destroyed
        // their windows.
        m_session->owned.clear();
        return m_session->chosen;
    }

private:
    // Places the window with its left at x (or its right at altRight when the screen ends there).
    bool Show(int x, int y, int altRight, CMenuWnd* owner) {
        SIZE size = Measure();
        SIZE screen = B().ScreenSize();
        if (m_level == 0) {
            // Only the root follows the alignment flags; a submenu is placed by its parent's
            // edges.
            if (m_session->flags & TPM_RIGHTALIGN) x -= size.cx;
            if (m_session->flags & TPM_CENTERALIGN) x -= size.cx / 2;
        }
        // A submenu that would pass the right screen edge flips to the other side of its parent,
        // its right edge at altRight.
        if (x + size.cx > screen.cx && m_level > 0) x = altRight - size.cx;
        // Taking the maximum with 0 last makes a menu larger than the screen start at its left
        // edge. The next line does the same for the top.
        x = std::max(0, std::min(x, int(screen.cx - size.cx)));
        y = std::max(0, std::min(y, int(screen.cy - size.cy)));
        if (!CreateEx(WS_EX_TOPMOST, nullptr, "", WS_POPUP | WS_VISIBLE, x, y, size.cx, size.cy,
                      owner ? owner->m_hWnd : nullptr, nullptr))
            return false;
        // Listed only once the window exists, so a failed creation leaves the open list as it was.
        m_session->open.push_back(this);
        return true;
    }

    // The size must agree with the row walk in ItemAt, ItemTop and OnPaint. The height starts at 2
    // for one frame pixel above and one below: three items and a separator give 2 + 3 * 20 + 7 =
    // 69.
    SIZE Measure() {
        const kv::wnd::FontFace& f = kv::wnd::FaceOf(nullptr);
        int width = 80, height = 2;
        bool arrows = false;
        for (const auto& item : m_menu->items) {
            if (item.flags & MF_SEPARATOR) {
                height += kSeparatorHeight;
                continue;
            }
            std::string accel, label = LabelOf(item.text, &accel);
            std::string shown;
            // Drops the mnemonic marks, which take no width of their own. For "&&" the increment
            // inside the condition steps to the second mark, so one '&' is counted.
            for (size_t i = 0; i < label.size(); ++i)
                if (label[i] != '&' || (i + 1 < label.size() && label[i + 1] == '&' && ++i)) shown += label[i];
            // A label 50.3 pixels wide needs 22 + 51 + 20 = 93 pixels.
            int w = kTextLeft + int(std::ceil(f.Width(shown.data(), int(shown.size())))) + 20;
            if (!accel.empty()) w += 24 + int(std::ceil(f.Width(accel.data(), int(accel.size()))));
            arrows = arrows || item.sub;
            width = std::max(width, w);
            height += kItemHeight;
        }
        return SIZE{width + (arrows ? kArrowWidth : 0), height};
    }

    // Returns the index of the row at a client point, separators included, or -1 outside the rows.
    // For item, separator, item the rows cover 1 to 20, 21 to 27 and 28 to 47, so y = 21 gives 1.
    int ItemAt(CPoint p) const {
        CRect client;
        GetClientRect(client);
        if (!client.PtInRect(p)) return -1;
        int y = 1;
        for (size_t i = 0; i < m_menu->items.size(); ++i) {
            int h = (m_menu->items[i].flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
            if (p.y >= y && p.y < y + h) return int(i);
            y += h;
        }
        return -1;
    }

    int ItemTop(int index) const {
        int y = 1;
        for (int i = 0; i < index; ++i) y += (m_menu->items[size_t(i)].flags & MF_SEPARATOR) ? kSeparatorHeight : kItemHeight;
        return y;
    }

    // Takes any index, -1 included, so callers can pass m_hot or the result of ItemAt unchecked.
    bool Enabled(int i) const {
        if (i < 0 || size_t(i) >= m_menu->items.size()) return false;
        return !(m_menu->items[size_t(i)].flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
    }
    // A grayed or disabled popup does not count, so it cannot be opened.
    bool IsSub(int i) const { return Enabled(i) && m_menu->items[size_t(i)].sub; }

    void Highlight(int i) {
        // Pointer moves within one row end here without a repaint.
        if (i == m_hot) return;
        m_hot = i;
        Invalidate(FALSE);
        UpdateWindow();
    }

    void End(UINT id) {
        if (m_session->done) return;
        m_session->done = true;
        m_session->chosen = id;
        // The modal loop runs on the root alone, so it is ended there whichever level made the
        // choice.
        CMenuWnd* root = m_session->open.empty() ? this : m_session->open.front();
        root->EndModalLoop(int(id));
    }

    // Closes the submenus deeper than a level.
    void CloseAbove(int level) {
        auto& open = m_session->open;
        while (int(open.size()) > level + 1) {
            CMenuWnd* w = open.back();
            // The window leaves the list before it is destroyed, deepest first. Its object stays
            // in the session's owned list, so a handler still running on it remains valid.
            open.pop_back();
            w->DestroyWindow();
        }
        // The window that is now deepest has no open submenu any more.
        if (int(open.size()) > level) open[size_t(level)]->m_child = -1;
    }

    // Opens the submenu of an item beside it; with select, its first item is highlighted.
    void OpenSub(int i, bool select) {
        if (!IsSub(i)) return;
        // Repeated pointer moves over the item must not reopen its submenu. The size test matters
        // when an earlier Show failed: m_child is set, yet no window is open, and the opening is
        // tried again.
        if (m_child == i && int(m_session->open.size()) > m_level + 1) {
            if (select) m_session->open[size_t(m_level) + 1]->Step(1);
            return;
        }
        CloseAbove(m_level);
        CRect r;
        GetWindowRect(r);
        std::unique_ptr<CMenuWnd> sub(new CMenuWnd(m_menu->items[size_t(i)].sub, m_session, m_level + 1));
        CMenuWnd* w = sub.get();
        m_session->owned.push_back(std::move(sub));
        m_child = i;
        // The submenu overlaps its parent by 3 pixels on either side. The -1 cancels the submenu's
        // own frame pixel, so its first row lines up with the parent's item.
        if (!w->Show(r.right - 3, r.top + ItemTop(i) - 1, r.left + 3, this)) return;
        if (select) w->Step(1);
    }

    // Moves the highlight to the next enabled item in the given direction, wrapping at the ends.
    // At most n rows are tried, so a menu without enabled items keeps its highlight, and an empty
    // one never reaches the modulo.
    void Step(int step) {
        int n = int(m_menu->items.size());
        int i = m_hot;
        for (int k = 0; k < n; ++k) {
            // With no highlight, a step up starts from n: for n = 5 it gives (5 - 1 + 5) % 5 = 4,
            // the last item, where -1 would give 3. A step down from -1 gives 0.
            i = ((i < 0 && step < 0 ? n : i) + step + n) % n;
            if (Enabled(i)) {
                Highlight(i);
                return;
            }
        }
    }

    void Choose(int i) {
        if (IsSub(i))
            OpenSub(i, true);
        else if (Enabled(i))
            End(m_menu->items[size_t(i)].id);
    }

    // The open window under a screen point, deepest first.
    CMenuWnd* WindowAt(POINT screen) const {
        // A submenu lies over the edge of its parent, so the deeper window must win where they
        // overlap.
        for (auto it = m_session->open.rbegin(); it != m_session->open.rend(); ++it) {
            CRect r;
            (*it)->GetWindowRect(r);
            if (r.PtInRect(screen)) return *it;
        }
        return nullptr;
    }

    CMenuWnd* Deepest() const { return m_session->open.empty() ? nullptr : m_session->open.back(); }

    // --- Input, all arriving at the root -----------------------------------------------------

    void Route(UINT message, CPoint p) {
        // The root has the capture, so the point is in its client coordinates wherever the pointer
        // is. Screen coordinates are needed to find the window beneath.
        CPoint screen = p;
        ClientToScreen(&screen);
        CMenuWnd* w = WindowAt(screen);
        if (!w) {
            if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) End(0);  // a press outside dismisses
            if (message == WM_MOUSEMOVE) {
                CMenuWnd* d = Deepest();
                if (d && d->m_child < 0) d->Highlight(-1);
            }
            return;
        }
        CPoint local = screen;
        w->ScreenToClient(&local);
        int i = w->ItemAt(local);
        switch (message) {
        case WM_MOUSEMOVE:
            // The flag is the root's own. Until a move or a press lands on a menu window, a button
            // release chooses nothing, so releasing the button that opened the menu does not pick
            // the item under it.
            m_armed = true;
            w->Highlight(w->Enabled(i) ? i : -1);
            if (w->IsSub(i))
                w->OpenSub(i, false);
            else if (i >= 0)
                w->CloseAbove(w->m_level);
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
            m_armed = true;
            if (w->IsSub(i)) w->OpenSub(i, false);
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            // The right button chooses only when the caller asked for it with TPM_RIGHTBUTTON.
            if (message == WM_RBUTTONUP && !(m_session->flags & TPM_RIGHTBUTTON)) break;
            if (m_armed && w->Enabled(i) && !w->IsSub(i)) w->End(w->m_menu->items[size_t(i)].id);
            break;
        default:
            break;
        }
    }

    void OnMouseMove(UINT, CPoint p) { Route(WM_MOUSEMOVE, p); }
    void OnLButtonDown(UINT, CPoint p) { Route(WM_LBUTTONDOWN, p); }
    void OnRButtonDown(UINT, CPoint p) { Route(WM_RBUTTONDOWN, p); }
    void OnLButtonUp(UINT, CPoint p) { Route(WM_LBUTTONUP, p); }
    void OnRButtonUp(UINT, CPoint p) { Route(WM_RBUTTONUP, p); }

    void OnKeyDown(UINT vk, UINT, UINT) {
        // Keys act on the deepest open submenu, although they arrive at the root.
        CMenuWnd* w = Deepest();
        if (!w) return;
        switch (vk) {
        case VK_ESCAPE:
            // Escape dismisses the whole menu only from the root; deeper down it closes one level,
            // as the left arrow does.
            if (w->m_level == 0)
                End(0);
            else
                m_session->open[size_t(w->m_level) - 1]->CloseAbove(w->m_level - 1);
            break;
        case VK_LEFT:
            if (w->m_level > 0) m_session->open[size_t(w->m_level) - 1]->CloseAbove(w->m_level - 1);
            break;
        case VK_RIGHT:
            if (w->IsSub(w->m_hot)) w->OpenSub(w->m_hot, true);
            break;
        case VK_RETURN:
            // Without a highlighted item m_hot is -1, which Choose ignores.
            w->Choose(w->m_hot);
            break;
        case VK_DOWN:
        case VK_UP:
            w->Step(vk == VK_DOWN ? 1 : -1);
            break;
        default:
            break;
        }
    }

    void OnChar(UINT ch, UINT, UINT) {
        CMenuWnd* w = Deepest();
        // Control characters such as those of Enter and Escape are dropped, as OnKeyDown has dealt
        // with these keys.
        if (!w || ch < 0x20) return;
        char c = char(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
        for (size_t i = 0; i < w->m_menu->items.size(); ++i)
            if (w->Enabled(int(i)) && Mnemonic(w->m_menu->items[i].text) == c) {
                w->Highlight(int(i));
                w->Choose(int(i));
                return;
            }
    }

    void OnCaptureChanged(CWnd*) {
        // Only the root holds the capture; losing it to another window dismisses the menu.
        if (m_level == 0) End(0);
    }

    // --- Painting ------------------------------------------------------------------------------

    void OnPaint() {
        CPaintDC dc(this);
        if (!dc.GetGraphics()) return;
        CRect client;
        GetClientRect(client);
        dc.FillSolidRect(client, kFace);
        CBrush frame(kFrame);
        dc.FrameRect(client, &frame);
        CFont marlett;
        marlett.CreatePointFont(80, "Marlett");
        dc.SetBkMode(TRANSPARENT);
        int y = 1;
        for (size_t i = 0; i < m_menu->items.size(); ++i) {
            const auto& item = m_menu->items[i];
            if (item.flags & MF_SEPARATOR) {
                dc.FillSolidRect(4, y + kSeparatorHeight / 2, client.Width() - 8, 1, kRule);
                y += kSeparatorHeight;
                continue;
            }
            bool hot = int(i) == m_hot && Enabled(int(i));
            if (hot) dc.FillSolidRect(1, y, client.Width() - 2, kItemHeight, GetSysColor(COLOR_HIGHLIGHT));
            COLORREF ink = hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : Enabled(int(i)) ? RGB(0, 0, 0) : GetSysColor(COLOR_GRAYTEXT);
            dc.SetTextColor(ink);
            std::string accel, label = LabelOf(item.text, &accel);
            // Label and accelerator text share this rectangle, one at each end, and it stops short
            // of the submenu arrow.
            CRect row(kTextLeft, y, client.Width() - 8 - (item.sub ? kArrowWidth : 0), y + kItemHeight);
            // Goes back to the default font, the one Measure used for the widths; the glyphs below
            // select Marlett for each row.
            dc.SelectObject(static_cast<CFont*>(nullptr));
            dc.DrawText(label.c_str(), int(label.size()), row, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
            if (!accel.empty())
                dc.DrawText(accel.c_str(), int(accel.size()), row, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
            dc.SelectObject(&marlett);
            const kv::wnd::FontFace& m = kv::wnd::FaceOf(marlett);
            // Centres the glyph cell in the row: a cell 10 pixels high starts 5 pixels down.
            int glyphTop = y + (kItemHeight - m.Height()) / 2;
            // In Marlett "a" is the check mark, and "8" is the arrow pointing right.
            if (item.flags & MF_CHECKED) dc.TextOut(5, glyphTop, "a", 1);
            if (item.sub) dc.TextOut(client.Width() - kArrowWidth, glyphTop, "8", 1);
            y += kItemHeight;
        }
        // marlett is declared after dc and so is destroyed before it; the device context must not
        // still have it selected.
        dc.SelectObject(static_cast<CFont*>(nullptr));
    }

    MenuData* m_menu;
    MenuSession* m_session;
    int m_level;
    int m_hot = -1;
    int m_child = -1;  // the item whose submenu is open
    // Used on the root only, as Route runs there.
    bool m_armed = false;

    friend class ::CMenu;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMenuWnd, CWnd)
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_RBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_RBUTTONUP()
    ON_WM_KEYDOWN()
    ON_WM_CHAR()
    ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

}  // namespace

CMenu::~CMenu() {
    MenuData* d = Data(m_hMenu);
    // A CMenu that holds a menu destroys it with its submenus. The wrapper inside a MenuData only
    // refers to its menu and leaves it alone.
    if (d && &d->wrapper != this) DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu) {
    MenuData* d = Data(menu);
    return d ? &d->wrapper : nullptr;
}

BOOL CMenu::CreatePopupMenu() {
    // An object that holds a live menu keeps it; a handle whose menu is gone may be replaced.
    if (Data(m_hMenu)) return FALSE;
    m_hMenu = reinterpret_cast<HMENU>(NewMenu());
    return TRUE;
}

BOOL CMenu::LoadMenu(UINT resourceId) {
    if (Data(m_hMenu)) return FALSE;
    const kv::Resource* r = kv::FindResource("MENU", int(resourceId));
    if (!r) return FALSE;
    MenuData* d = NewMenu();
    // The text is bounded by the resource's size and need not end in a null character.
    if (!ParseMenu(std::string(reinterpret_cast<const char*>(r->data), r->size), d)) {
        // Frees the submenus read before the failure as well.
        Free(d);
        return FALSE;
    }
    m_hMenu = reinterpret_cast<HMENU>(d);
    return TRUE;
}

BOOL CMenu::DestroyMenu() {
    MenuData* d = Data(m_hMenu);
    // Cleared before Free, because on a wrapper this object lies inside the data being deleted; no
    // member may be touched afterwards.
    m_hMenu = nullptr;
    if (!d) return FALSE;
    Free(d);
    return TRUE;
}

// For MF_POPUP the second argument is a menu handle, and the appended submenu is freed together
// with this menu. A dead handle or the menu itself is refused.
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, LPCTSTR text) {
    MenuData* d = Data(m_hMenu);
    if (!d) return FALSE;
    MenuData* sub = nullptr;
    if (flags & MF_POPUP) {
        sub = Data(reinterpret_cast<HMENU>(idOrPopup));
        if (!sub || sub == d) return FALSE;
    }
    d->items.push_back(MenuData::Item{flags, sub ? 0 : UINT(idOrPopup), CString(text ? text : ""), sub});
    return TRUE;
}

// The returned object belongs to the submenu and lives only as long as it does; the caller must
// not delete it.
CMenu* CMenu::GetSubMenu(int position) const {
    MenuData* d = Data(m_hMenu);
    if (!d || position < 0 || size_t(position) >= d->items.size() || !d->items[position].sub) return nullptr;
    return &d->items[position].sub->wrapper;
}

int CMenu::GetMenuItemCount() const {
    MenuData* d = Data(m_hMenu);
    return d ? int(d->items.size()) : -1;
}

UINT CMenu::GetMenuItemID(int position) const {
    MenuData* d = Data(m_hMenu);
    if (!d || position < 0 || size_t(position) >= d->items.size()) return UINT(-1);
    const auto& item = d->items[position];
    // A submenu answers UINT(-1), the same as a bad position, and a separator answers 0.
    return item.sub ? UINT(-1) : (item.flags & MF_SEPARATOR) ? 0 : item.id;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
    MenuData::Item* i = ItemOf(Data(m_hMenu), item, flags);
    // AppendMenu stores its flags as given, so the lookup bit is masked out of the answer.
    return i ? (i->flags & ~MF_BYPOSITION) : UINT(-1);
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
    MenuData::Item* i = ItemOf(Data(m_hMenu), item, flags);
    // An item that is not found gives an empty text and 0, just as an item with an empty label
    // does.
    text = i ? i->text : CString();
    return text.GetLength();
}

BOOL CMenu::ModifyMenu(UINT item, UINT flags, UINT_PTR id, LPCTSTR text) {
    MenuData::Item* i = ItemOf(Data(m_hMenu), item, flags);
    // Popups and separators can neither be changed nor made here.
    if (!i || i->sub || (i->flags & MF_SEPARATOR) || (flags & (MF_POPUP | MF_SEPARATOR))) return FALSE;
    // The state is replaced as a whole: leaving out MF_CHECKED removes an earlier check mark.
    i->flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
    i->id = UINT(id);
    i->text = text ? text : "";
    return TRUE;
}

// The second argument carries both the lookup mode and the new state. Enabling a grayed item
// clears the bits and returns MF_GRAYED; UINT(-1) means that no item was found.
UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
    MenuData::Item* i = ItemOf(Data(m_hMenu), item, enable);
    if (!i) return UINT(-1);
    UINT old = i->flags & (MF_GRAYED | MF_DISABLED);
    i->flags = (i->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

UINT CMenu::CheckMenuItem(UINT item, UINT check) {
    MenuData::Item* i = ItemOf(Data(m_hMenu), item, check);
    if (!i) return UINT(-1);
    UINT old = i->flags & MF_CHECKED;
    // Only the check bit changes, so a grayed item stays grayed.
    i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT) {
    MenuData* d = Data(m_hMenu);
    if (!d || !owner || !IsWindow(owner->m_hWnd)) return FALSE;
    // Copied now because the owner may be destroyed while the menu shows; the handle can still be
    // tested afterwards.
    HWND ownerHandle = owner->m_hWnd;
    MenuRecord record{{}, flags, x, y, ownerHandle, 0};
    for (const auto& item : d->items) record.items.push_back(MenuItemRecord{item.flags, item.id, item.text});
    UINT chosen = 0;
    // If the answer is already given, no window opens and chosen holds the result.
    if (!B().AnswerMenu(record, &chosen)) {
        // Declared before the window so that it outlives it.
        MenuSession session;
        session.flags = flags;
        CMenuWnd window(d, &session, 0);
        chosen = window.Run(x, y);
        // The menu may have gone with its owner while it showed.
        B().MenuDone(chosen);
    }
    // The caller gets the id itself here, 0 when dismissed, and no WM_COMMAND is posted. Without
    // this flag the result is TRUE even for a dismissed menu.
    if (flags & TPM_RETURNCMD) return BOOL(chosen);
    if (chosen && !(flags & TPM_NONOTIFY) && IsWindow(ownerHandle))
        S().posted.push_back(MSG{ownerHandle, WM_COMMAND, MAKEWPARAM(WORD(chosen), 0), 0, B().Now(), S().pointer});
    return TRUE;
}
