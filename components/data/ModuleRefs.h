// Module pointers on Pointer links: Pointer answers the module that holds it, Child a named
// child module of a given module, and Ref stands for a module elsewhere: it is drawn as that
// module, mirrors its inputs and keeps per-reference copies of its String values.
#pragma once
#include "components/data/DataCommon.h"
#include "engine/ComponentRoles.h"

class CModuleRefItem;

// Registers the group with the component factory (also done before main when linked in).
void RegisterModuleRefComponents();

class CInstModulePointer : public CInstBase {
public:
    using CInstBase::CInstBase;
    CInstCustom* R2L_GetInstCustom(int id, int out) override;
};

class CInstChild : public CInstBase {
public:
    using CInstBase::CInstBase;
    CInstCustom* R2L_GetInstCustom(int id, int out) override;
    CString* GetName(CString* result) override;
};

class CInstModuleRef : public CInstBase, public CModuleReference {
public:
    using CInstBase::CInstBase;
    ~CInstModuleRef() override;

    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;
    void AfterLoad() override;
    void Reinit() override;
    bool IsModuleReference() override { return true; }

    // Follows input 0 first, so the answer is never a module the reference has lost.
    CInstCustom* GetReferencedModule() override;
    // The item at that index, or null.
    CModuleRefItem* GetItem(int index) const;
    int GetItemCount() const { return int(m_items.GetSize()); }
    // Follows the module at input 0: mirrors its inputs and collects its items when it
    // changed. Drawing does this; so may the editor before it enters the reference.
    void UpdateReferencedModule();

    CObArray m_items;  // CModuleRefItem*, owned
    CInstCustom* m_pReferenced = nullptr;

private:
    void CollectItems();
    void DeleteItems();
};
