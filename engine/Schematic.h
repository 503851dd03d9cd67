// CSchematic: the inner schematic of a module: its components and links, in order,
// with their stored record, view broadcasts, drawing and the editor's look-ups.
#pragma once
#include "engine/ValueTypes.h"

class CSchematic {
public:
    explicit CSchematic(CInstCustom* owner);
    ~CSchematic();
    CSchematic(const CSchematic&) = delete;
    CSchematic& operator=(const CSchematic&) = delete;

    int GetCount() const { return int(m_insts.GetSize()); }
    CInstBase* GetAt(int i) const;
    int GetLinkCount() const { return int(m_links.GetSize()); }
    CLink* GetLinkAt(int i) const;

    void AddComponent(CInstBase* comp);
    void InsertComponent(CInstBase* comp);
    void RemoveComponent(CInstBase* comp);
    // Takes the component out of the list without telling it (it is about to be deleted).
    void DetachComponent(CInstBase* comp);
    void AddLink(CLink* link);
    void RemoveLink(CLink* link);
    CInstBase* FindComponentById(UINT controlId) const;
    // Selects item 0 of the first "MIDI In" component, depth first through the child
    // modules, whose item 0 is not selected; false when there is none.
    bool ResetMidiIns();

    void NotifyLeaveView();
    void NotifyEnterView();
    void NotifyShowView(CWnd* wnd, int a, int b, float c);
    void NotifyHideView();

    void Save(CArchive& ar);
    void Load(CArchive& ar, short version);

    void Draw(Gdiplus::Graphics* g, float zoom, const CPtrArray* selection, const CPtrArray* exclusion,
              bool selectedLinksOnly, void* p1, void* p2, bool frameFramedModules, bool linksOnTop,
              bool noLinks);
    void GetExtent(int* right, int* bottom) const;
    bool FindRightNeighbours(CInstBase* comp, CPtrArray& out, int distance) const;
    bool FindLeftNeighbours(CInstBase* comp, CPtrArray& out, int distance) const;
    void CollectNavigable(CPtrArray& out, bool editAreasOnly) const;
    CInstBase* NextComponent(CInstBase* comp, bool editAreasOnly) const;
    CInstBase* PrevComponent(CInstBase* comp, bool editAreasOnly) const;

    CInstCustom* m_pOwner;
    CObArray m_links;  // CLink*, owned
    CObArray m_insts;  // CInstBase*, owned

private:
    void Renumber();
    void Clear();
};
