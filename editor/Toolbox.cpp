// The toolbox notification.
#include "editor/Toolbox.h"
#include <algorithm>
#include <vector>
#include "catalogue/Symbol.h"
#include "engine/InstBase.h"
#include "platform/win/timers.h"

// Checked only where pointers are 4 bytes; with other sizes the condition is true at once.
static_assert(sizeof(void*) != 4 || sizeof(CToolboxNotify) == 32, "the record is 32 bytes");

// A symbol takes precedence over the component's; 0xFFFF means that neither gives a type.
WORD CDropItem::GetTypeId() const {
    if (symbol) return symbol->m_typeId;
    if (component && component->m_pSymbol) return component->m_pSymbol->m_typeId;
    return 0xFFFF;
}

namespace {
// A static inside the function is built on first use, so even a toolbox constructed during static
// initialisation finds the list ready.
std::vector<CToolboxItemWnd*>& LiveToolboxes() {
    static std::vector<CToolboxItemWnd*> live;
    return live;
}
}  // namespace

CToolboxItemWnd::CToolboxItemWnd() { LiveToolboxes().push_back(this); }

CToolboxItemWnd::~CToolboxItemWnd() {
    auto& live = LiveToolboxes();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

CToolboxItemWnd* CToolboxItemWnd::FindAt(POINT screen) {
    const auto& live = LiveToolboxes();
    // Searched from the newest, so where toolboxes overlap the one created last wins.
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        if (!(*it)->GetSafeHwnd() || !(*it)->IsWindowVisible()) continue;
        CRect r;
        (*it)->GetWindowRect(&r);
        if (r.PtInRect(screen)) return *it;
    }
    return nullptr;
}

void CToolboxItemWnd::Wait(DWORD ms) { ::Sleep(ms); }

void CToolboxItemWnd::AddModules(POINT, const CItemSet& items) {
    for (const CItemRef& item : items) {
        if (item.IsModule()) {
            CWnd* receiver = GetOwner();
            if (!receiver) receiver = GetParent();
            if (receiver && receiver->GetSafeHwnd()) {
                CToolboxNotify record{};
                record.hdr.hwndFrom = m_hWnd;
                record.hdr.idFrom = UINT_PTR(GetDlgCtrlID());
                record.hdr.code = 1;
                record.module = item.GetModule();
                // SendMessage returns only after the receiver has handled the notification, so the
                // record can live on the stack; a receiver must not keep its address.
                receiver->SendMessage(WM_NOTIFY, WPARAM(GetDlgCtrlID()), LPARAM(&record));
            }
        }
        // Blocks the thread after every item, module or not: four items take a second.
        Wait(250);
    }
    if (GetSafeHwnd()) {
        SetFocus();
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    }
}
