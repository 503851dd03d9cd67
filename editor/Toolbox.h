// The toolbox notification: a toolbox item window (made by a host of the editor) hands each module
// dropped on it, or added with the editor's add-to-toolbox command, to its owner with a WM_NOTIFY
// (code 1) whose record names the module. CDropItem is the small record that describes a
// component to be placed: a catalogue symbol or an existing component.
#pragma once
#include "editor/ItemRef.h"
#include "platform/x11/wnd.h"

struct CDropItem {
    CSymbol* symbol = nullptr;
    int reserved = 0;
    CInstBase* component = nullptr;
    // The component type id of the symbol, else of the component's symbol, else 0xFFFF.
    WORD GetTypeId() const;
};

// The notification record (32 bytes on the i386 target): the header, the module, the drop
// record, and a zero.
struct CToolboxNotify {
    NMHDR hdr;
    CInstCustom* module;
    CDropItem drop;
    DWORD zero;
};

class CToolboxItemWnd : public CWnd {
public:
    CToolboxItemWnd();
    ~CToolboxItemWnd() override;
    // The shown toolbox item window whose window rectangle holds the screen point (the one made
    // last when several do); null when there is none.
    static CToolboxItemWnd* FindAt(POINT screen);

    // One notification per module of the list (to the owner, else the parent, when it exists),
    // each entry followed by a wait of 250 ms; then the window takes the focus and is redrawn.
    void AddModules(POINT screen, const CItemSet& items);

protected:
    // The pause after each entry, so that the receiver handles one module before the next.
    virtual void Wait(DWORD ms);
};
