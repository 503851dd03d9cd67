// Symbols turn their pins into the connectors of a component. The catalogue declares the two
// operations; they live here, with the connector classes they construct.
#include "catalogue/Symbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"

void CSymbol::CreateInputConnectors(CInstBase* owner, CObArray& connectors, int dx, int dy) const
{
    for (int i = 0; i < m_inputs.GetSize(); i++) {
        CPinSymbolIn* pin = static_cast<CPinSymbolIn*>(m_inputs[i]);
        CConnIn* conn = new CConnIn(owner, int(dx + pin->m_x), int(dy + pin->m_y), pin->m_code);
        conn->m_pPin = pin;
        connectors.Add(conn);
    }
}

void CSymbol::CreateOutputConnectors(CInstBase* owner, CObArray& connectors, int dx, int dy) const
{
    for (int i = 0; i < m_outputs.GetSize(); i++) {
        CPinSymbolOut* pin = static_cast<CPinSymbolOut*>(m_outputs[i]);
        CConnOut* conn = new CConnOut(owner, int(dx + pin->m_x), int(dy + pin->m_y), pin->m_code);
        conn->m_pPin = pin;
        connectors.Add(conn);
    }
}
