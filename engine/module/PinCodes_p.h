// Setting a connector to a pin type code: the code and the pin symbol of that code.
#pragma once
#include "catalogue/PinSymbol.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"

namespace kvmod {
const int kTemplate = 20;
const int kStream = 39;

inline CPinSymbolIn* InPinFor(int code) { return code >= 0 && code < 100 ? g_inPinSymbols[code] : nullptr; }
inline CPinSymbolOut* OutPinFor(int code) { return code >= 0 && code < 100 ? g_outPinSymbols[code] : nullptr; }

inline void SetCode(CConnIn* c, int code) {
    c->m_code = code;
    c->m_pPin = InPinFor(code);
}
inline void SetCode(CConnOut* c, int code) {
    c->m_code = code;
    c->m_pPin = OutPinFor(code);
}
}  // namespace kvmod
