// Module component: the parts that the component framework relies on.
#include "engine/InstCustom.h"
#include "engine/Schematic.h"

// Builds a module as a component that owns one CSchematic from construction to destruction, and
// gives it a kind sequence where 2 and 3 lead to 3 and 4 leads to 6.
CInstCustom::CInstCustom(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y), m_pSchematic(new CSchematic(this)) {}

CInstCustom::~CInstCustom() {
    delete m_pSchematic;
    m_pSchematic = nullptr;
}

bool CInstCustom::IsPanelBorderShown() const { return false; }

int CInstCustom::NextKind(int k) {
    switch (k) {
    case 0: return 1;
    case 1: return 2;
    case 2: case 3: return 3;
    case 4: return 6;
    default: return 0;
    }
}
