// The record that binds a built-in control module (a module kept in the program's
// resources) to the component that owns it: the module's inputs read the owner's value, its
// outputs notify the owner, and the layout of the control's panels and the order of its
// "Properties" receivers are saved inside the owner's record.
#pragma once
#include <vector>
#include "engine/module/ModuleConnectors.h"

class CEmbeddedModule {
public:
    // Binds the module (owned from here on) to the owner: its Module Input and Module Output
    // components are replaced by embedded ones. A null module gives a record that only keeps
    // a stored layout as it was read, and writes it back unchanged. Raises the
    // invalid-argument error for a connector component without its connector.
    CEmbeddedModule(CInstBase* owner, CInstCustom* module, BYTE tag);
    ~CEmbeddedModule();
    CEmbeddedModule(const CEmbeddedModule&) = delete;
    CEmbeddedModule& operator=(const CEmbeddedModule&) = delete;

    // The owner tells the control that its value changed.
    void L2R_TriggerId(int id, int in);
    // The value the control holds, at the module's output 0.
    float R2L_GetFloat(int id);
    int R2L_GetInt(int id);
    bool R2L_GetBoolean(int id);
    UINT* R2L_GetColor(int id);
    CString* R2L_GetString(CString* result, int id);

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

    // The Module GUI panels driven by the module's "Properties" receivers, and the receivers.
    void CollectPanels(CPtrArray* out);
    void CollectReceivers(CPtrArray* out);
    // The stored layout: panels (origin, module size, panel area size) and receiver orders,
    // by the file version; counts are checked against the limit and the data left.
    void Load(CArchive& ar, short version);
    void Save(CArchive& ar);

    // Stored panel layout.
    struct PanelLayout {
        float x = 0, y = 0;
        int moduleWidth = 0, moduleHeight = 0;
        float panelWidth = 0, panelHeight = 0;
    };
    static const int kMaxEntries = 4096;

    CInstCustom* m_pModule;  // owning; the built-in module (null: layout kept only)
    CInstBase* m_pOwner;
    BYTE m_tag;
    short m_ownerOutput = 0;
    // The layout as read, written back while there is no module.
    std::vector<PanelLayout> m_keptPanels;
    std::vector<short> m_keptOrders;

private:
    CConnOut* OwnerOutput() const;
    void Bind();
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
