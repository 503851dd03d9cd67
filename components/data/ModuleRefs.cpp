// Pointer, Child and Ref: module pointers, the mirrored connectors and items of a module
// reference, its record, and the registration of the group.
#include "components/data/ModuleRefs.h"
#include <algorithm>
#include <vector>
#include "components/data/EditAreaBase.h"
#include "components/data/Routers.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "components/data/Registration_p.h"
#include "engine/module/Module.h"
#include "engine/module/ModuleRefItem.h"

using namespace kvdata;

namespace {
const int kUntyped = CInstDynPinsBase::kUntyped;
const int kMaxPins = CInstDynPinsBase::kMaxPins;

// A stored count or pin code outside what a component can hold: the archive's error.
int Checked(int value, int most) {
    if (value < 0 || value > most) AfxThrowArchiveException(CArchiveException::badIndex);
    return value;
}
}  // namespace

// ---- Pointer and Child ----

CInstCustom* CInstModulePointer::R2L_GetInstCustom(int, int) { return m_pParent; }

CString* CInstChild::GetName(CString* result) {
    *result = "Child";
    return result;
}

CInstCustom* CInstChild::R2L_GetInstCustom(int, int) {
    CInstCustom* module = In(this, 0) ? GetInput(0)->R2L_GetInstCustom(NextId()) : nullptr;
    if (!module) return nullptr;
    CString name = InString(this, 1, NextId());
    CSchematic* s = module->GetSchematic();
    for (int i = 0; s && i < s->GetCount(); i++) {
        CInstBase* c = s->GetAt(i);
        if (c && c->IsModule() && c->m_caption.str() == name.str()) return static_cast<CInstCustom*>(c);
    }
    return nullptr;
}

// ---- Ref ----

CInstModuleRef::~CInstModuleRef() { DeleteItems(); }

void CInstModuleRef::DeleteItems() {
    for (int i = 0; i < m_items.GetSize(); i++) delete m_items.GetAt(i);
    m_items.RemoveAll();
}

void CInstModuleRef::CollectItems() {
    DeleteItems();
    if (m_pReferenced) m_pReferenced->ClearChanged(&m_items);
}

CModuleRefItem* CInstModuleRef::GetItem(int index) const {
    return index >= 0 && index < m_items.GetSize() ? static_cast<CModuleRefItem*>(m_items.GetAt(index)) : nullptr;
}

namespace {
// Mirrored input k sits at row 2k + 1, output k at row 2k + 3, as the catalogue places them.
CConnIn* MirroredInput(CInstBase* owner, int index, int code) {
    return CInstDynPinsBase::MakeInput(owner, 0, 2 * index + 1, index, code);
}
CConnOut* MirroredOutput(CInstBase* owner, int index, int code) {
    return CInstDynPinsBase::MakeOutput(owner, 6, 2 * index + 3, index, code);
}
}  // namespace

void CInstModuleRef::UpdateReferencedModule() {
    CInstCustom* module = GetInputCount() > 0 ? GetInput(0)->R2L_GetInstCustom(NextId()) : nullptr;
    if (module != m_pReferenced) {
        m_pReferenced = module;
        if (module) CollectItems();
    }
    if (!module) {
        for (int k = 1; k < GetInputCount(); k++) CInstDynPinsBase::SetPinCode(GetInput(k), kUntyped);
        return;
    }
    // As many inputs after input 0 as the module has (surplus ones stay), with its pin kinds.
    while (GetInputCount() - 1 < module->GetInputCount() && GetInputCount() < kMaxPins)
        m_inputs.Add(MirroredInput(this, GetInputCount(), kUntyped));
    for (int k = 0; k < module->GetInputCount() && k + 1 < GetInputCount(); k++)
        CInstDynPinsBase::SetPinCode(GetInput(k + 1), module->GetInput(k)->m_code);
}

CInstCustom* CInstModuleRef::GetReferencedModule() {
    UpdateReferencedModule();
    return m_pReferenced;
}

void CInstModuleRef::Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) {
    UpdateReferencedModule();
    if (m_pReferenced) {
        m_pReferenced->Draw(g, zoom, this, nullptr);
        DrawConnectors(g, zoom);
    } else {
        CInstBase::Draw(g, zoom, p1, p2);
    }
}

void CInstModuleRef::GetBounds(int* x, int* y, int* w, int* h, float zoom) {
    *x = int((m_x - 1) * zoom);
    *y = int(m_y * zoom);
    *w = int(8 * zoom);
    *h = int(2 * std::max({GetOutputCount() + 1, GetInputCount(), 3}) * zoom);
}

void CInstModuleRef::SaveData(CArchive& ar) {
    ar << int(GetInputCount() - 1);
    for (int k = 1; k < GetInputCount(); k++) ar << int(GetInput(k)->m_code);
    ar << int(GetOutputCount());
    for (int k = 0; k < GetOutputCount(); k++) ar << int(GetOutput(k)->m_code);
}

void CInstModuleRef::LoadData(CArchive& ar, short) {
    // The whole record is read and checked before the connectors change.
    int inputs;
    ar >> inputs;
    std::vector<int> inCodes(size_t(Checked(inputs, kMaxPins - 1)));
    for (int& code : inCodes) {
        ar >> code;
        Checked(code, 99);
    }
    int outputs;
    ar >> outputs;
    std::vector<int> outCodes(size_t(Checked(outputs, kMaxPins)));
    for (int& code : outCodes) {
        ar >> code;
        Checked(code, 99);
    }
    while (GetInputCount() > 1) {
        delete GetInput(GetInputCount() - 1);
        m_inputs.RemoveAt(GetInputCount() - 1);
    }
    while (GetOutputCount() > 0) {
        delete GetOutput(GetOutputCount() - 1);
        m_outputs.RemoveAt(GetOutputCount() - 1);
    }
    for (size_t i = 0; i < inCodes.size(); i++) m_inputs.Add(MirroredInput(this, int(i) + 1, inCodes[i]));
    for (size_t i = 0; i < outCodes.size(); i++) m_outputs.Add(MirroredOutput(this, int(i), outCodes[i]));
}

void CInstModuleRef::AfterLoad() { CollectItems(); }

namespace {
// One spare at the end: a linked last connector gets a new untyped one after it; untyped
// unlinked pairs at the end lose their last while more than least connectors remain.
template <class Conn, class Make>
void KeepOneSpare(CObArray& pins, int least, Make make) {
    auto at = [&](int i) { return static_cast<Conn*>(pins.GetAt(i)); };
    auto idle = [&](int i) { return at(i)->GetLinkCount() == 0 && at(i)->m_code == kUntyped; };
    int n = int(pins.GetSize());
    if (n > 0 && at(n - 1)->GetLinkCount() > 0 && n < kMaxPins) pins.Add(make(n));
    for (n = int(pins.GetSize()); n > least && idle(n - 1) && idle(n - 2); n--) {
        Conn* last = at(n - 1);
        pins.RemoveAt(n - 1);
        delete last;
    }
}
}  // namespace

void CInstModuleRef::Reinit() {
    KeepOneSpare<CConnIn>(m_inputs, 2, [this](int index) { return MirroredInput(this, index, kUntyped); });
    KeepOneSpare<CConnOut>(m_outputs, 1, [this](int index) { return MirroredOutput(this, index, kUntyped); });
}

// ---- items shown through the current reference ----

namespace {
// The text of item (reference's base + index) for a String component asked with a
// reference as context; the base is the engine's while that reference is entered.
bool ReferenceItemText(CInstBase* reference, int index, CString* text) {
    auto* ref = dynamic_cast<CInstModuleRef*>(reference);
    if (!ref) return false;
    CSynth* synth = ref->m_pSynth;
    int base = synth && synth->m_pCurrentModuleRef == ref && synth->m_itemBase > 0 ? synth->m_itemBase : 0;
    CModuleRefItem* item = ref->GetItem(base + index);
    if (!item) return false;
    item->GetText(text);
    return true;
}
}  // namespace

// ---- registration ----

// Registers once; runs before main wherever this object is linked in. The String
// components then answer their items through a reference.
void RegisterModuleRefComponents() {
    static const bool once = (RegisterComponentClasses({{121, MakeComponent<CInstModulePointer>},
                                                        {124, MakeComponent<CInstChild>},
                                                        {120, MakeComponent<CInstModuleRef>}}),
                              g_pfnModuleRefItemText = &ReferenceItemText, true);
    (void)once;
}
namespace {
const bool g_registered = (RegisterModuleRefComponents(), true);
}
