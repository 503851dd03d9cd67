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

struct MenuData {
    struct Item {
        UINT flags;
        UINT id;
        CString text;
        MenuData* sub;
    };
    std::vector<Item> items;
    CMenu wrapper;  // what FromHandle and GetSubMenu answer
};

std::set<MenuData*>& Live() {
    static std::set<MenuData*> live;
    return live;
}

MenuData* Data(HMENU h) {
    MenuData* d = reinterpret_cast<MenuData*>(h);
    return d && Live().count(d) ? d : nullptr;
}

MenuData* NewMenu() {
    MenuData* d = new MenuData;
    Live().insert(d);
    d->wrapper.m_hMenu = reinterpret_cast<HMENU>(d);
    return d;
}

void Free(MenuData* d) {
    if (!d || !Live().erase(d)) return;
    for (auto& item : d->items) Free(item.sub);
    d->wrapper.m_hMenu = nullptr;
    delete d;
}

MenuData::Item* ItemOf(MenuData* d, UINT item, UINT flags) {
    if (!d) return nullptr;
    if (flags & MF_BYPOSITION) return item < d->items.size() ? &d->items[item] : nullptr;
    for (auto& i : d->items) {
        if (!(i.flags & (MF_POPUP | MF_SEPARATOR)) && i.id == item) return &i;
        if (i.sub)
            if (MenuData::Item* found = ItemOf(i.sub, item, flags)) return found;
    }
    return nullptr;
}

// "MENU" resources: POPUP "text" ... END; MENUITEM "text", id[, GRAYED][, CHECKED]; MENUITEM SEPARATOR.
bool ParseMenu(const std::string& text, MenuData* top) {
    std::vector<MenuData*> stack{top};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t start = line.find_first_not_of(" \t\r");
        if (start == std::string::npos) continue;
        line = line.substr(start);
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
            if (stack.size() < 2) return false;
            stack.pop_back();
        } else if (line.compare(0, 5, "POPUP") == 0) {
            std::string label;
            if (quoted(5, &label) == std::string::npos) return false;
            MenuData* sub = NewMenu();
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
            size_t comma = line.find(',', after);
            if (comma == std::string::npos) return false;
            long id = strtol(line.c_str() + comma + 1, nullptr, 10);
            if (id <= 0 || id > 0xFFFF) return false;
            UINT flags = MF_STRING;
            if (line.find("GRAYED", comma) != std::string::npos) flags |= MF_GRAYED;
            if (line.find("CHECKED", comma) != std::string::npos) flags |= MF_CHECKED;
            stack.back()->items.push_back(MenuData::Item{flags, UINT(id), CString(label), nullptr});
        } else {
            return false;
        }
    }
    return stack.size() == 1;
}

// --- The popup menu window ---------------------------------------------------------------------

const int kItemHeight = 20, kSeparatorHeight = 7, kTextLeft = 22;

std::wstring Label(const CString& text, std::wstring* accel) {
    std::wstring wide = kv::AnsiToWide(text.GetString(), text.GetLength());
    std::wstring out;
    size_t tab = wide.find(L'\t');
    if (accel) *accel = tab == std::wstring::npos ? std::wstring() : wide.substr(tab + 1);
    for (size_t i = 0; i < wide.size() && i != tab; ++i) {
        if (wide[i] == L'&' && i + 1 < wide.size()) ++i;  // mnemonic marks are not drawn
        out += wide[i];
    }
    return out;
}

class CMenuWnd : public CWnd {
public:
    CMenuWnd(MenuData* menu, UINT flags) : m_menu(menu), m_flags(flags) {}

    UINT Run(int x, int y) {
        SIZE size = Measure();
        SIZE screen = B().ScreenSize();
        if (m_flags & TPM_RIGHTALIGN) x -= size.cx;
        if (m_flags & TPM_CENTERALIGN) x -= size.cx / 2;
        x = std::max(0, std::min(x, int(screen.cx - size.cx)));
        y = std::max(0, std::min(y, int(screen.cy - size.cy)));
        if (!CreateEx(WS_EX_TOPMOST, nullptr, "", WS_POPUP | WS_VISIBLE, x, y, size.cx, size.cy, nullptr, nullptr))
            return 0;
        HWND h = m_hWnd;
        HWND oldCapture = S().capture;
        HWND oldKeys = S().menuKeys;
        SetCapture();
        S().menuKeys = h;
        if (WndRec* w = Find(h)) B().Grab(w);
        RunModalLoop();
        B().Grab(nullptr);
        S().menuKeys = oldKeys;
        if (S().capture == h) SetCaptureTo(Find(oldCapture) ? oldCapture : nullptr);
        DestroyWindow();
        return m_chosen;
    }

private:
    SIZE Measure() {
        Gdiplus::Bitmap scratch(1, 1, Gdiplus::PixelFormat32bppPARGB);
        Gdiplus::Graphics g(&scratch);
        Gdiplus::Font font(L"Arial", 12.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
        int width = 80, height = 2;
        for (const auto& item : m_menu->items) {
            if (item.flags & MF_SEPARATOR) {
                height += kSeparatorHeight;
                continue;
            }
            std::wstring accel, label = Label(item.text, &accel);
            Gdiplus::RectF box, accelBox;
            g.MeasureString(label.c_str(), int(label.size()), &font, Gdiplus::PointF(0, 0), &box);
            g.MeasureString(accel.c_str(), int(accel.size()), &font, Gdiplus::PointF(0, 0), &accelBox);
            width = std::max(width, kTextLeft + int(box.Width) + (accel.empty() ? 0 : 24 + int(accelBox.Width)) + 20);
            height += kItemHeight;
        }
        return SIZE{width, height};
    }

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

    bool Selectable(int i) const {
        if (i < 0 || size_t(i) >= m_menu->items.size()) return false;
        return !(m_menu->items[i].flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED | MF_POPUP));
    }

    void Highlight(int i) {
        if (i == m_hot) return;
        m_hot = i;
        Invalidate(FALSE);
        UpdateWindow();
    }

    void End(UINT id) {
        if (m_done) return;
        m_done = true;
        m_chosen = id;
        EndModalLoop(int(id));
    }

    void OnPaint() {
        CPaintDC dc(this);
        Gdiplus::Graphics& g = *dc.GetGraphics();
        CRect client;
        GetClientRect(client);
        Gdiplus::SolidBrush face(Gdiplus::Color(0xFFF0F0F0)), hot(Gdiplus::Color(0xFF3269C3));
        Gdiplus::SolidBrush text(Gdiplus::Color(0xFF000000)), grey(Gdiplus::Color(0xFF6D6D6D)),
            white(Gdiplus::Color(0xFFFFFFFF));
        Gdiplus::Pen frame(Gdiplus::Color(0xFF808080), 1.0f), rule(Gdiplus::Color(0xFFC0C0C0), 1.0f);
        g.FillRectangle(&face, 0, 0, client.Width(), client.Height());
        g.DrawRectangle(&frame, 0, 0, client.Width() - 1, client.Height() - 1);
        Gdiplus::Font font(L"Arial", 12.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
        Gdiplus::StringFormat left, right;
        left.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        right.SetLineAlignment(Gdiplus::StringAlignmentCenter);
        right.SetAlignment(Gdiplus::StringAlignmentFar);
        int y = 1;
        for (size_t i = 0; i < m_menu->items.size(); ++i) {
            const auto& item = m_menu->items[i];
            if (item.flags & MF_SEPARATOR) {
                g.DrawLine(&rule, 4, y + kSeparatorHeight / 2, client.Width() - 5, y + kSeparatorHeight / 2);
                y += kSeparatorHeight;
                continue;
            }
            bool isHot = int(i) == m_hot && Selectable(int(i));
            if (isHot) g.FillRectangle(&hot, 1, y, client.Width() - 2, kItemHeight);
            const Gdiplus::Brush* ink = isHot ? &white : Selectable(int(i)) ? &text : &grey;
            if (item.flags & MF_CHECKED) {
                Gdiplus::Pen tick(Gdiplus::Color(isHot ? 0xFFFFFFFF : 0xFF000000), 2.0f);
                Gdiplus::PointF pts[3] = {Gdiplus::PointF(6, REAL(y + 10)), Gdiplus::PointF(9, REAL(y + 13)), Gdiplus::PointF(15, REAL(y + 6))};
                g.DrawLines(&tick, pts, 3);
            }
            std::wstring accel, label = Label(item.text, &accel);
            Gdiplus::RectF row(REAL(kTextLeft), REAL(y), REAL(client.Width() - kTextLeft - 8), REAL(kItemHeight));
            g.DrawString(label.c_str(), int(label.size()), &font, row, &left, ink);
            if (!accel.empty()) g.DrawString(accel.c_str(), int(accel.size()), &font, row, &right, ink);
            y += kItemHeight;
        }
    }

    void OnMouseMove(UINT, CPoint p) {
        int i = ItemAt(p);
        if (i >= 0) m_armed = true;
        Highlight(Selectable(i) ? i : -1);
    }

    void Press(CPoint p) {
        if (ItemAt(p) < 0) {
            End(0);  // a press outside dismisses the menu
            return;
        }
        m_armed = true;
    }

    void Release(CPoint p) {
        int i = ItemAt(p);
        if (m_armed && Selectable(i)) End(m_menu->items[i].id);
    }

    void OnLButtonDown(UINT, CPoint p) { Press(p); }
    void OnRButtonDown(UINT, CPoint p) { Press(p); }
    void OnLButtonUp(UINT, CPoint p) { Release(p); }
    void OnRButtonUp(UINT, CPoint p) {
        if (m_flags & TPM_RIGHTBUTTON) Release(p);
    }

    void OnKeyDown(UINT vk, UINT, UINT) {
        int n = int(m_menu->items.size());
        if (vk == VK_ESCAPE) {
            End(0);
        } else if (vk == VK_RETURN) {
            if (Selectable(m_hot)) End(m_menu->items[m_hot].id);
        } else if ((vk == VK_DOWN || vk == VK_UP) && n > 0) {
            int step = vk == VK_DOWN ? 1 : -1, i = m_hot;
            for (int k = 0; k < n; ++k) {
                i = ((i < 0 && step < 0 ? n : i) + step + n) % n;
                if (Selectable(i)) {
                    Highlight(i);
                    break;
                }
            }
        }
    }

    void OnCaptureChanged(CWnd*) { End(0); }

    MenuData* m_menu;
    UINT m_flags;
    int m_hot = -1;
    bool m_armed = false;
    bool m_done = false;
    UINT m_chosen = 0;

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
    ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

}  // namespace

CMenu::~CMenu() {
    MenuData* d = Data(m_hMenu);
    if (d && &d->wrapper != this) DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu) {
    MenuData* d = Data(menu);
    return d ? &d->wrapper : nullptr;
}

BOOL CMenu::CreatePopupMenu() {
    if (Data(m_hMenu)) return FALSE;
    m_hMenu = reinterpret_cast<HMENU>(NewMenu());
    return TRUE;
}

BOOL CMenu::LoadMenu(UINT resourceId) {
    if (Data(m_hMenu)) return FALSE;
    const kv::Resource* r = kv::FindResource("MENU", int(resourceId));
    if (!r) return FALSE;
    MenuData* d = NewMenu();
    if (!ParseMenu(std::string(reinterpret_cast<const char*>(r->data), r->size), d)) {
        Free(d);
        return FALSE;
    }
    m_hMenu = reinterpret_cast<HMENU>(d);
    return TRUE;
}

BOOL CMenu::DestroyMenu() {
    MenuData* d = Data(m_hMenu);
    m_hMenu = nullptr;
    if (!d) return FALSE;
    Free(d);
    return TRUE;
}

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
    return item.sub ? UINT(-1) : (item.flags & MF_SEPARATOR) ? 0 : item.id;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
    MenuData::Item* i = ItemOf(Data(m_hMenu), item, flags);
    return i ? (i->flags & ~MF_BYPOSITION) : UINT(-1);
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
    MenuData::Item* i = ItemOf(Data(m_hMenu), item, flags);
    text = i ? i->text : CString();
    return text.GetLength();
}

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
    i->flags = (i->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT) {
    MenuData* d = Data(m_hMenu);
    if (!d || !owner || !IsWindow(owner->m_hWnd)) return FALSE;
    HWND ownerHandle = owner->m_hWnd;
    MenuRecord record{{}, flags, x, y, ownerHandle, 0};
    for (const auto& item : d->items) record.items.push_back(MenuItemRecord{item.flags, item.id, item.text});
    UINT chosen = 0;
    if (!B().AnswerMenu(record, &chosen)) {
        CMenuWnd window(d, flags);
        chosen = window.Run(x, y);
        // The menu may have gone with its owner while it showed.
        B().MenuDone(chosen);
    }
    if (flags & TPM_RETURNCMD) return BOOL(chosen);
    if (chosen && !(flags & TPM_NONOTIFY) && IsWindow(ownerHandle))
        S().posted.push_back(MSG{ownerHandle, WM_COMMAND, MAKEWPARAM(WORD(chosen), 0), 0, B().Now(), S().pointer});
    return TRUE;
}
