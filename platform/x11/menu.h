// Popup menus: built in code or loaded from a "MENU" resource, tracked modally at a screen point.
#pragma once
#include <memory>
#include <vector>
#include "platform/x11/wnd.h"

class CMenu : public CObject {
public:
    CMenu() = default;
    ~CMenu() override;  // destroys a menu it still holds
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    HMENU m_hMenu = nullptr;
    static CMenu* FromHandle(HMENU menu);

    BOOL CreatePopupMenu();
    BOOL CreateMenu() { return CreatePopupMenu(); }
    // A "MENU" resource is text, one item a line: POPUP "text" ... END, MENUITEM "text", id,
    // MENUITEM SEPARATOR. A tab in an item's text starts its accelerator label.
    BOOL LoadMenu(UINT resourceId);
    BOOL DestroyMenu();
    // MF_STRING (id, text), MF_SEPARATOR, MF_POPUP (the id is the submenu's HMENU, which this
    // menu then owns); MF_GRAYED, MF_DISABLED and MF_CHECKED may be added.
    BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, LPCTSTR text = nullptr);
    CMenu* GetSubMenu(int position) const;
    int GetMenuItemCount() const;
    UINT GetMenuItemID(int position) const;  // 0 for separators, -1 for submenus
    UINT GetMenuState(UINT item, UINT flags) const;
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    // Gives an MF_STRING item a new id and text (MF_GRAYED and MF_DISABLED may be added); false
    // when there is no such item or it is a separator or a submenu.
    BOOL ModifyMenu(UINT item, UINT flags, UINT_PTR id, LPCTSTR text);
    // Both answer the previous state, or -1 when there is no such item.
    UINT EnableMenuItem(UINT item, UINT enable);
    UINT CheckMenuItem(UINT item, UINT check);
    // Shows the menu at the screen point and waits for a choice. The chosen command goes to the
    // owner as WM_COMMAND (posted), or is the answer with TPM_RETURNCMD; otherwise the answer is
    // TRUE when the menu showed.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT rect = nullptr);
};
