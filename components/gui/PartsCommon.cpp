// Shared pieces of the front-panel parts.
#include "components/gui/PartsCommon.h"
#include <cerrno>
#include <climits>
#include <cstdlib>
#include "engine/Synth.h"
#include "engine/module/EmbeddedModule.h"
#include "engine/module/Module.h"

namespace kvgui {

void RedrawIfShown(CInstBase* comp) {
    CSynth* synth = comp->m_pSynth;
    // Without a synth or an enclosing module nothing is requested.
    if (synth && comp->m_pParent && synth->m_pCurrentModule == comp->m_pParent) synth->RequestRedraw(comp, 0, nullptr, 1);
}

int Trunc(double d) {
    // The test is negated so that NaN, which fails both comparisons, is caught too. The limits are
    // exclusive: -2147483648.5 still truncates to a valid int.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return int(0x80000000u);
    return int(d);
}

int LeadingInt(const CString& text) {
    const long n = std::strtol(text.GetString(), nullptr, 10);
    // Clamps where long is wider than int.
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : int(n);
}

CEmbeddedModule* BindBuiltInModule(CInstBase* owner, WORD resource) {
    CInstCustom* module = CInstCustom::LoadBuiltInModule(resource, owner->m_pSynth);
    try {
        return new CEmbeddedModule(owner, module, 0);
    } catch (CException* e) {
        // An MFC exception caught by pointer has to be released with Delete before the fallback
        // record is made.
        e->Delete();
        return new CEmbeddedModule(owner, nullptr, 0);
    }
}

}  // namespace kvgui
