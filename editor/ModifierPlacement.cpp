// CSchematicModifier: the placement rule by component type id, and creating components at a
// point of the view.
#include "catalogue/Symbol.h"
#include "editor/ModuleAccess_p.h"
#include "editor/SchematicModifier.h"
#include "engine/AppSettings.h"
#include "engine/InstCustom.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"

namespace {
// Judges by type id whether a component may go into the current module, and creates components at
// a point of a module. GetPlacementRule gives one of these verdicts from what the synth and its
// current module already hold, and CanPlace turns it into yes or no. The two Add methods do not
// ask for a verdict themselves: they create the child in the module they are handed, which need
// not be the current one the rule looks at.
enum Verdict { kFree = -1, kRefused = 0, kAllowed = 1 };

// clang-format off
// The module connector components: only inside a module.
const short kInsideOnly[] = {
    2, 3, 23, 60, 73, 75, 80, 82, 91, 112, 114, 122, 135, 138,   // inputs
    4, 5, 24, 61, 74, 76, 81, 83, 92, 113, 115, 123, 136, 139,   // outputs
    419,                                                         // Module Wireless Output
};
// clang-format on

bool Listed(short id) {
    for (short t : kInsideOnly)
        if (t == id) return true;
    return false;
}

// A type counts as held when the synth's own field is set or when the slot that EngineSingleSlot
// returns is filled. A null slot pointer counts as not held.
bool EngineHolds(CSynth* synth, int typeId, CInstBase* field) {
    if (field) return true;
    CInstBase** slot = EngineSingleSlot(synth, typeId);
    return slot && *slot;
}
}  // namespace

// The symbol wins over the component's own symbol. With neither the result is -1, which
// AddComponent takes as a reason to create nothing.
int CComponentTemplate::GetTypeId() const {
    if (symbol) return symbol->m_typeId;
    if (component && component->m_pSymbol) return component->m_pSymbol->m_typeId;
    return -1;
}

int CSchematicModifier::GetPlacementRule(short typeId) const {
    CSynth* s = m_pSynth;
    if (!s) return kRefused;
    CInstCustom* m = s->m_pCurrentModule;
    // The root module counts as outside, like having no current module. When inside is true m is
    // not null, so the cases below may dereference it once they have tested inside.
    const bool inside = m && m != s->m_pRootModule;
    if (Listed(typeId)) return inside ? kFree : kRefused;
    auto once = [](bool held) { return held ? kRefused : kAllowed; };
    switch (typeId) {
    case 6: return once(EngineHolds(s, 6, s->m_pXMidiIn) || s->m_pMidiIn);
    case 9: return once(EngineHolds(s, 9, s->m_pXLeftOut));
    case 10: return once(EngineHolds(s, 10, s->m_pXRightOut));
    case 158: return once(s->m_pAsioIn != nullptr);
    case 160: return once(s->m_pAsioOut != nullptr);
    case 169: return once(s->m_pDirectSoundOut != nullptr);
    case 16:
        if (!inside) return kRefused;
        // The conditional operator binds last, so the whole || is its condition: the first
        // component of type 16 is allowed, a further one only while front wiring is enabled.
        return !kved::FindChildByType(m, 16) || kved::IsFrontWiringEnabled(m) ? kAllowed : kRefused;
    case 400:
        if (!inside) return kRefused;
        return !kved::FindChildByType(m, 400) || kved::IsPropertiesWiringEnabled(m) ? kAllowed : kRefused;
    case 170: return inside ? once(kved::FindChildByType(m, 170) != nullptr) : kRefused;
    case 187: return inside ? once(m->m_pToChildMguis != nullptr) : kRefused;
    case 188: return inside ? once(kved::ToParentMgui(m) != nullptr) : kRefused;
    case 190: return inside ? once(m->m_pPresetManager != nullptr) : kRefused;
    case 202: return inside ? once(m->m_pToChildPresets != nullptr) : kRefused;
    case 427: return inside ? once(kved::FindChildByType(m, 427) != nullptr) : kRefused;
    default: return kFree;
    }
}

bool CSchematicModifier::CanPlace(short typeId) const {
    int v = GetPlacementRule(typeId);
    // kFree is -1, so v > 0 alone would turn away the types without a restriction.
    return v == kFree || v > 0;
}

CItemRef CSchematicModifier::AddComponentOfType(const CItemRef& module, int x, int y, short typeId) {
    CInstCustom* m = module.GetModule();
    if (!m) return CItemRef();
    CInstBase* made = m->CreateChildAt(x, y, typeId, m->GetZoom());
    if (made) m->UpdateBoxSize();
    return CItemRef(made);
}

CItemRef CSchematicModifier::AddComponent(const CItemRef& module, int x, int y, const CComponentTemplate& tmpl) {
    CInstCustom* m = module.GetModule();
    if (!m) return CItemRef();
    // A toolbox entry's prototype belongs to the design environment's toolbox, which this system
    // does not have: such a template makes nothing.
    if (tmpl.sourceEntry) return CItemRef();
    const int type = tmpl.GetTypeId();
    // Tested while still an int, before the id is narrowed to short for CreateChildAt.
    if (type < 0) return CItemRef();
    CInstBase* made = m->CreateChildAt(x, y, short(type), m->GetZoom());
    if (made) m->UpdateBoxSize();
    return CItemRef(made);
}
