// Editor actions: every change the schematic editor makes to a design is an action object that
// does the change, can take it back and can be repeated in a synchronised copy of its module
// (a clone). The window records actions in its history (CUndoHistory).
//
// Ownership: an action owns what it has taken out of the design (a detached link, removed
// components, or components and modules it made that are currently outside the design); its
// destructor deletes them according to its executed flag, which the history sets when it
// records the action. Objects inside the design belong to the design.
#pragma once
#include <list>
#include <vector>
#include "editor/ItemRef.h"
#include "editor/LinkRef.h"
#include "editor/PanelItemRef.h"
#include "platform/x11/winuser.h"

class CSchematicModifier;

class CEditorAction {
public:
    virtual ~CEditorAction() = default;
    virtual void Do() = 0;
    virtual void Undo() = 0;
    virtual void Redo() { Do(); }
    virtual bool GetOption() { return false; }
    // The class name, for tests and diagnostics.
    virtual const char* GetName() const = 0;

    BYTE m_executed = 0;
};

class CSchematicAction : public CEditorAction {
public:
    explicit CSchematicAction(CSchematicModifier* modifier);
    bool GetOption() override { return m_clone != 0; }
    // An action of the same kind for the copy of the module tree at targetRoot, or null.
    virtual CSchematicAction* CloneFor(const CItemRef& sourceRoot, const CItemRef& targetRoot);
    virtual bool IsViewChange() { return false; }

    CSchematicModifier* m_pModifier;
    BYTE m_clone = 0;
    CItemRef m_shownModule;

protected:
    float Zoom() const;
};

// What an action that takes components or links out of a module and puts them back must restore
// so that undoing leaves the module (and the saved design) as it was: the order of its link list,
// which putting a link back would otherwise change, and its box size.
class CModuleSnapshot {
public:
    // The modules that hold the items (each once).
    void Take(const CItemSet& items);
    void TakeModule(CInstCustom* module);
    void Restore() const;

private:
    struct Entry {
        CInstCustom* module;
        std::vector<CLink*> links;
        int boxWidth, boxHeight;
    };
    std::vector<Entry> m_entries;
};

class CActToggleAutoSync : public CSchematicAction {
public:
    CActToggleAutoSync(CSchematicModifier* m, const CItemRef& module);
    void Do() override;
    void Undo() override;
    void Redo() override;
    CSchematicAction* CloneFor(const CItemRef&, const CItemRef&) override { return nullptr; }
    const char* GetName() const override { return "CActToggleAutoSync"; }
    CItemRef m_module;
    short m_oldId = 0, m_newId = 0;
};

class CActDeleteLink : public CSchematicAction {
public:
    CActDeleteLink(CSchematicModifier* m, const CItemRef& source, int sourceIndex, const CItemRef& target,
                   int targetIndex);
    ~CActDeleteLink() override;
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActDeleteLink"; }
    CLinkEnds m_ends;
    CLink* m_pLink = nullptr;
    bool m_held = false;  // the link is out of the design, kept by this action
    CModuleSnapshot m_order;
};

class CActSetLinkPoints : public CSchematicAction {
public:
    CActSetLinkPoints(CSchematicModifier* m, const CLinkRef& link, const std::vector<Gdiplus::PointF>& oldPoints,
                      const std::vector<Gdiplus::PointF>& newPoints);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActSetLinkPoints"; }
    CLinkRef m_link;
    std::vector<Gdiplus::PointF> m_old, m_new;
    float m_zoom;
};

class CActSetConnType : public CSchematicAction {
public:
    CActSetConnType(CSchematicModifier* m, const CItemRef& comp, int index, int newCode);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActSetConnType"; }
    CItemRef m_comp;
    int m_index;
    int m_old, m_new;
};

// Panel items moved by a pixel delta at the zoom of the moment the action was made.
class CActMovePanelItems : public CSchematicAction {
public:
    CActMovePanelItems(CSchematicModifier* m, const CPanelItemSet& items, float dx, float dy);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActMovePanelItems"; }
    CPanelItemSet m_items;
    float m_dx, m_dy;
    float m_zoom;
    std::vector<CPanelItemState> m_before;
};

// One panel item given a new width and height (grid squares).
class CActResizePanelItems : public CSchematicAction {
public:
    CActResizePanelItems(CSchematicModifier* m, const CPanelItemRef& item, float width, float height);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActResizePanelItems"; }
    CPanelItemRef m_item;
    float m_width, m_height;
    float m_oldWidth, m_oldHeight;
    CPanelItemState m_before;
};

// A module's front-panel rectangle on its body (pixels at the zoom of the moment the action was
// made).
class CActSetPanelRect : public CSchematicAction {
public:
    CActSetPanelRect(CSchematicModifier* m, const CItemRef& module, const Gdiplus::RectF& oldRect,
                     const Gdiplus::RectF& newRect);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActSetPanelRect"; }
    CItemRef m_module;
    Gdiplus::RectF m_old, m_new;
    float m_zoom;
    CPanelItemState m_before;
};

// The stacking position of a wireless pair's receiver among its transmitter's receivers.
class CActSetOrder : public CSchematicAction {
public:
    CActSetOrder(CSchematicModifier* m, const CWirelessPairRef& pair, WORD position);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActSetOrder"; }
    CWirelessPairRef m_pair;
    WORD m_new, m_old;

private:
    void Apply(WORD position);
};

class CActAddComponents : public CSchematicAction {
public:
    CActAddComponents(CSchematicModifier* m, int dx, int dy, const CItemSet& comps);
    ~CActAddComponents() override;
    void Do() override;
    void Undo() override;
    void Redo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActAddComponents"; }
    int m_dx, m_dy;
    CItemSet m_comps;
    bool m_out = false;  // the components are out of the design
    CModuleSnapshot m_order;
};

class CActSetStringProperty : public CSchematicAction {
public:
    CActSetStringProperty(CSchematicModifier* m, const CItemRef& comp, const CString& oldText,
                          const CString& newText, int value);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActSetStringProperty"; }
    CItemRef m_comp;
    CString m_old, m_new;
    int m_value;
};

class CActSetProperty : public CSchematicAction {
public:
    CActSetProperty(CSchematicModifier* m, const CItemRef& comp, DWORD oldValue, DWORD newValue, BYTE flag);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActSetProperty"; }
    CItemRef m_comp;
    DWORD m_old, m_new;
    BYTE m_flag;
};

class CActToggleFrontPanel : public CSchematicAction {
public:
    CActToggleFrontPanel(CSchematicModifier* m, const CItemRef& module);
    void Do() override;
    void Undo() override;
    bool IsViewChange() override { return true; }
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActToggleFrontPanel"; }
    CItemRef m_module;
};

class CActToggleProperties : public CSchematicAction {
public:
    CActToggleProperties(CSchematicModifier* m, const CItemRef& module);
    void Do() override;
    void Undo() override;
    bool IsViewChange() override { return true; }
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActToggleProperties"; }
    CItemRef m_module;
};

class CActMoveComponents : public CSchematicAction {
public:
    CActMoveComponents(CSchematicModifier* m, float dx, float dy);
    // With an explicit set (clones).
    CActMoveComponents(CSchematicModifier* m, float dx, float dy, const CItemSet& comps);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActMoveComponents"; }
    float m_dx, m_dy;
    CItemSet m_comps;
};

class CActAddLink : public CSchematicAction {
public:
    CActAddLink(CSchematicModifier* m, const CItemRef& source, int sourceIndex, const CItemRef& target,
                int targetIndex, bool clone);
    ~CActAddLink() override;
    void Do() override;
    void Undo() override;
    void Redo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActAddLink"; }
    CLinkEnds m_ends;
    CLink* m_pLink = nullptr;
    bool m_held = false;
};

class CActRelink : public CSchematicAction {
public:
    CActRelink(CSchematicModifier* m, const CItemRef& oldTarget, int oldIndex, const CItemRef& newTarget,
               int newIndex);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActRelink"; }
    CItemRef m_oldTarget, m_newTarget;
    int m_oldIndex, m_newIndex;
    CModuleSnapshot m_order;
};

class CActReorderLink : public CSchematicAction {
public:
    CActReorderLink(CSchematicModifier* m, const CItemRef& target, int index, int from, int to);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActReorderLink"; }
    CItemRef m_target;
    int m_index, m_from, m_to;
};

class CActDetachLink : public CSchematicAction {
public:
    CActDetachLink(CSchematicModifier* m, const CItemRef& target, int index);
    ~CActDetachLink() override;
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActDetachLink"; }
    CItemRef m_target;
    int m_index;
    CLink* m_pLink = nullptr;
    bool m_held = false;
    CModuleSnapshot m_order;
};

class CActDelete : public CSchematicAction {
public:
    explicit CActDelete(CSchematicModifier* m);
    CActDelete(CSchematicModifier* m, const CItemSet& comps);
    ~CActDelete() override;
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActDelete"; }
    CItemSet m_comps;
    bool m_out = false;
    CModuleSnapshot m_order;
};

class CActMakeModule : public CSchematicAction {
public:
    explicit CActMakeModule(CSchematicModifier* m);
    CActMakeModule(CSchematicModifier* m, const CItemSet& comps);
    ~CActMakeModule() override;
    void Do() override;
    void Undo() override;
    void Redo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActMakeModule"; }
    CItemSet m_comps;
    CItemSet m_made;
    bool m_out = false;  // the components are out of the design and the made module in it
    CModuleSnapshot m_order;
};

class CActResizeComponent : public CSchematicAction {
public:
    CActResizeComponent(CSchematicModifier* m, const RECT& oldRect, const RECT& newRect);
    CActResizeComponent(CSchematicModifier* m, const RECT& oldRect, const RECT& newRect, const CItemSet& comps);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActResizeComponent"; }
    RECT m_old, m_new;  // x, y, width, height in grid squares
    CItemSet m_comps;
};

class CActSetCodeText : public CSchematicAction {
public:
    CActSetCodeText(CSchematicModifier* m, const CItemRef& comp, const CString& oldText, const CString& newText);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActSetCodeText"; }
    CItemRef m_comp;
    CString m_old, m_new;
};

class CActSetEditText : public CActSetCodeText {
public:
    using CActSetCodeText::CActSetCodeText;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActSetEditText"; }
};

class CActRename : public CSchematicAction {
public:
    CActRename(CSchematicModifier* m, const CItemRef& comp, const CString& newText);
    void Do() override;
    void Undo() override;
    CSchematicAction* CloneFor(const CItemRef& src, const CItemRef& dst) override;
    const char* GetName() const override { return "CActRename"; }
    CItemRef m_comp;
    CString m_old, m_new;
};

// The window's history: done actions (oldest first), undone actions and a marker.
class CUndoHistory {
public:
    CUndoHistory() = default;
    ~CUndoHistory() { Clear(); }
    CUndoHistory(const CUndoHistory&) = delete;
    CUndoHistory& operator=(const CUndoHistory&) = delete;

    // Appends the action, performs it and marks it executed; empties the undone list; the first
    // push after creation or clearing sets the marker. Answers the previous marker.
    CEditorAction* Push(CEditorAction* action);
    void ClearDone();
    void ClearUndone();
    void Clear();
    bool IsChanged() const;
    const std::list<CEditorAction*>& GetDone() const { return m_done; }
    const std::list<CEditorAction*>& GetUndone() const { return m_undone; }
    CEditorAction* GetMarker() const { return m_pMarker; }

private:
    std::list<CEditorAction*> m_done;
    std::list<CEditorAction*> m_undone;
    CEditorAction* m_pMarker = nullptr;
};
