// The record that binds a built-in control module to the component that owns it, as far
// as the module's embedded connectors use it: they read the owner's value and notify it.
#pragma once
#include "engine/module/ModuleConnectors.h"

class CEmbeddedModule {
public:
    CEmbeddedModule(CInstBase* owner, CInstCustom* module, BYTE tag)
        : m_pModule(module), m_pOwner(owner), m_tag(tag) {}

    // The owner's value at its output m_ownerOutput (converted by the output's pin type);
    // 0, false or null when the owner has no such output.
    float GetOwnerFloat(int id);
    int GetOwnerInt(int id);
    bool GetOwnerBoolean(int id);
    UINT* GetOwnerColor(int id);
    // Index 0: the owner's output m_ownerOutput as text; another index: the owner's own
    // text at that output index.
    CString* GetOwnerString(CString* result, int id, int index);
    void NotifyOwner(int id);

    CInstCustom* m_pModule;  // owning; the built-in module
    CInstBase* m_pOwner;
    BYTE m_tag;
    short m_ownerOutput = 0;

private:
    CConnOut* OwnerOutput() const;
};

// Module Input of a built-in control module: reads the owner's value.
class CInstEmbeddedIn : public CInstAllIn {
public:
    CInstEmbeddedIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, CEmbeddedModule* embedded)
        : CInstAllIn(synth, parent, symbol, x, y), m_pEmbedded(embedded) {}
    bool IsEmbeddedConnector() override { return true; }
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    bool R2L_GetBoolean(int id, int out) override;
    UINT* R2L_GetColor(int id, int out) override;
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;

    CEmbeddedModule* m_pEmbedded;  // not owning
};

// Module Output of a built-in control module: tells the owner that the control changed.
class CInstEmbeddedOut : public CInstAllOut {
public:
    CInstEmbeddedOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, CEmbeddedModule* embedded)
        : CInstAllOut(synth, parent, symbol, x, y), m_pEmbedded(embedded) {}
    bool IsEmbeddedConnector() override { return true; }
    void L2R_TriggerId(int id, int in) override;

    CEmbeddedModule* m_pEmbedded;  // not owning
};
