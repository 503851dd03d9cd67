// Base of the components that carry only a built-in control module and its open state
// (Colour, Trigger Button): the module is made on first opening, or on load when the stored
// record says there was one, and shows on the owner's module's properties panel.
#pragma once
#include "engine/InstBase.h"

class CEmbeddedModule;

class CInstPanelButtonBase : public CInstBase {
public:
    using CInstBase::CInstBase;
    ~CInstPanelButtonBase() override;

    // The built-in control module of the derived class (its own resource); none in the base.
    virtual CEmbeddedModule* CreateEmbeddedModule() { return nullptr; }

    void Draw(Gdiplus::Graphics* g, float zoom, void* item, void* clip) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    // u8 open, u8 has-module, then the module's stored layout when there is one.
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    void AfterLoad() override;
    void UpdateEmbedded() override;
    void SetValueStrings(CStringArray& values) override;
    bool HasEmbeddedModule() override { return true; }
    bool IsEmbeddedOpen() override { return m_bEmbeddedOpen != 0; }
    CInstCustom* GetEmbeddedModule() override;

    BYTE m_bEmbeddedOpen = 0;
    CEmbeddedModule* m_pEmbedded = nullptr;  // owned

protected:
    // The open marker at pixel position (x, y).
    void DrawOpenMarker(Gdiplus::Graphics* g, float x, float y, float zoom);
    // The record, made when missing; a record without a module keeps a stored layout.
    CEmbeddedModule* Embedded();
};
