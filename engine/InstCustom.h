// CInstCustom: the module component, which holds an inner schematic. Declared here
// as far as the component framework uses it.
#pragma once
#include "engine/InstBase.h"

class CInstCustom : public CInstBase {
public:
    CInstCustom(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstCustom() override;

    CSchematic* GetSchematic() const { return m_pSchematic; }
    bool IsPanelBorderShown() const;

    int GetKind() override { return 3; }
    int NextKind(int k) override;
    bool IsModule() override { return true; }

    WORD m_recordVersion = 77;  // file version of the module's content
    CSchematic* m_pSchematic;   // owned
};
