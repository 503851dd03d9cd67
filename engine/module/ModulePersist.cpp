// Module record: writing the current form, reading every older form, copying a module
// through an in-memory file, and the built-in modules of the program's resources.
#include "catalogue/Symbol.h"
#include "engine/ComponentRoles.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "engine/module/PanelWiring.h"
#include "platform/win/msgsink.h"
#include "platform/win/resources.h"

namespace {
const WORD kModuleTypeId = 1;

int ClampBoxSize(int v) { return v < -0x8000 ? -0x8000 : v > 0x7FFF ? 0x7FFF : v; }

// Panel kinds of the record.
enum : BYTE { kNoPanel = 0, kFrontPanel = 1, kPropertiesPanel = 2, kFrontWithProperties = 3 };

// A wiring record's data is its implicit panel's own record, which has no length of its
// own: when the record cannot be made (a panel of the other kind is among the children, or
// the panel class is missing) the rest of the module cannot be found, and the load stops.
[[noreturn]] void RefuseWiring(const char* which) {
    CString text;
    text.Format("CInstCustom::Load> the %s wiring record cannot be read", which);
    AfxMessageBox(text, MB_OK);
    AfxThrowArchiveException(CArchiveException::badSchema);
}
}  // namespace

void CInstCustom::Save(CArchive& ar) {
    if (ar.IsLoading()) AfxThrowArchiveException(CArchiveException::readOnly);
    ar << kModuleTypeId;
    ar << m_zoom << m_originX << m_originY;
    ar << m_caption << m_x << m_y;
    m_pSchematic->Save(ar);
    ar << m_boxWidth << m_boxHeight;
    ar << BYTE(m_moduleId != 0 ? 1 : 0);
    if (m_moduleId != 0) ar << m_moduleId;

    BYTE kind = kNoPanel;
    if (m_pPanel) {
        if (!IsFrontPanel(m_pPanel))
            kind = kPropertiesPanel;
        else
            kind = m_pOpenProps ? kFrontWithProperties : kFrontPanel;
    }
    ar << kind;
    ar << BYTE(IsFrontWiringEnabled() ? 1 : 0);
    if (IsFrontWiringEnabled()) m_pFrontWiring->Save(ar);
    ar << BYTE(IsPropertiesWiringEnabled() ? 1 : 0);
    if (IsPropertiesWiringEnabled()) m_pPropsWiring->Save(ar);
    ar << m_toggleFlags;
    if (m_pPanel && IsFrontPanel(m_pPanel)) ar << m_shiftX << m_shiftY;
}

void CInstCustom::Load(CArchive& ar, short version) {
    if (!ar.IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly);
    if (version == 1)
        ar >> m_recordVersion;
    else
        ar >> m_zoom >> m_originX >> m_originY;
    ar >> m_caption >> m_x >> m_y;
    m_pSchematic->Load(ar, version);
    ar >> m_boxWidth >> m_boxHeight;
    // The box size is arithmetic input for the pin places and the drawing: a damaged value
    // must not overflow it. No written box comes near these bounds.
    m_boxWidth = ClampBoxSize(m_boxWidth);
    m_boxHeight = ClampBoxSize(m_boxHeight);

    if (version < 53 && m_pPanel) {
        // The stored box was the panel's; the module's own box goes back to its pins.
        if (CModulePanel* p = PanelOf(m_pPanel)) p->SetModuleSize(m_boxWidth, m_boxHeight);
        int pins = GetInputCount() > GetOutputCount() ? GetInputCount() : GetOutputCount();
        m_boxWidth = 6;
        m_boxHeight = 2 * pins + 2 > 3 ? 2 * pins + 2 : 3;
    }
    if (version >= 3) {
        BYTE idFlag;
        ar >> idFlag;
        if (idFlag & 1) ar >> m_moduleId;
    }
    if (version >= 12 && version < 55) {
        // Old front-panel view fields: the view area goes to the active panel.
        BYTE flags;
        ar >> flags;
        CModulePanel* p = PanelOf(m_pPanel);
        if ((flags & 0x0F) != 0x0F) {
            float area[4];
            ar >> area[0] >> area[1] >> area[2] >> area[3];
            if (p) p->SetViewArea(area[0], area[1], area[2], area[3], 1);
        } else if ((flags & 0x10) && p) {
            p->SetViewArea(-1.0f, 0.0f, float(p->GetModuleWidth()), float(p->GetModuleHeight()), 1);
        }
    }
    BYTE kind = kNoPanel;
    if (version >= 54) ar >> kind;
    if (version >= 57) {
        BYTE front;
        ar >> front;
        if (front) LoadFrontWiring(ar, version);
    }
    if (version >= 67) {
        BYTE props;
        ar >> props;
        if (props) LoadPropertiesWiring(ar, version);
    }
    if (version >= 54) {
        m_pOpenProps = nullptr;
        switch (kind) {
        case kNoPanel: m_pPanel = nullptr; break;
        case kFrontPanel: m_pPanel = FindFrontPanel(); break;
        case kFrontWithProperties:
            m_pPanel = FindFrontPanel();
            m_pOpenProps = FindPropertiesPanel();
            break;
        default:
            m_pOpenProps = FindPropertiesPanel();
            m_pPanel = m_pOpenProps;
            break;
        }
    }
    if (version >= 67) {
        ar >> m_toggleFlags;
        if (version >= 69 && m_pPanel && IsFrontPanel(m_pPanel)) ar >> m_shiftX >> m_shiftY;
    }
    UpdateBoxSize();
    SyncInputTypes();
    SyncOutputTypes();
    SetSize(float(GetBoxWidth() + 2), float(GetBoxHeight()));
}

void CInstCustom::LoadFrontWiring(CArchive& ar, short version) {
    try {
        EnableFrontWiring();
    } catch (CException* e) {
        e->Delete();
    }
    if (!IsFrontWiringEnabled() || !PanelOf(m_pFrontWiring->m_pGui)) RefuseWiring("front-panel");
    m_pFrontWiring->Load(ar, version);
}

void CInstCustom::LoadPropertiesWiring(CArchive& ar, short version) {
    try {
        EnablePropertiesWiring();
    } catch (CException* e) {
        e->Delete();
    }
    if (!IsPropertiesWiringEnabled() || !PanelOf(m_pPropsWiring->m_pGui)) RefuseWiring("properties");
    m_pPropsWiring->Load(ar, version);
}

namespace {
// Raises the engine's load depth for as long as it lives.
struct LoadDepth {
    CSynth* s;
    explicit LoadDepth(CSynth* synth) : s(synth) { if (s) s->m_loadDepth++; }
    ~LoadDepth() { if (s) s->m_loadDepth--; }
};
}  // namespace

CInstCustom* CInstCustom::DuplicateModule(CInstCustom* target) {
    LoadDepth depth(target ? target->m_pSynth : nullptr);
    CMemFile file(1024);
    {
        CArchive ar(&file, CArchive::store, 4096);
        Save(ar);
        ar.Flush();
        ar.Close();
    }
    file.SeekToBegin();

    CInstCustom* copy;
    if (target) {
        copy = new CInstCustom(target->m_pSynth, target, m_pSymbol, m_x, m_y);
        target->m_pSchematic->AddComponent(copy);
    } else {
        copy = new CInstCustom(nullptr, nullptr, nullptr, 0, 0);
    }
    try {
        CArchive ar(&file, CArchive::load, 4096);
        WORD typeId;
        ar >> typeId;
        copy->Load(ar, GetFileVersion());
        ar.Close();
    } catch (CException* e) {
        // A module whose record does not read back: no copy.
        e->Delete();
        if (target) target->m_pSchematic->RemoveComponent(copy);
        delete copy;
        return nullptr;
    }
    copy->m_caption = m_caption;
    copy->AfterLoad();
    if (m_pOpenProps) copy->m_pOpenProps = copy->FindPropertiesPanel();
    if (!m_pPanel)
        copy->m_pPanel = nullptr;
    else if (IsFrontPanel(m_pPanel))
        copy->m_pPanel = copy->FindFrontPanel();
    else
        copy->m_pPanel = copy->FindPropertiesPanel();
    return copy;
}

CInstCustom* CInstCustom::LoadBuiltInModule(WORD resourceId, CSynth* synth) {
    const kv::Resource* res = kv::FindResource("MODULE", resourceId);
    if (!res || res->size < 6) {
        CString text;
        text.Format("CInstCustom::LoadBuiltInModule> resource %d not found", int(resourceId));
        AfxMessageBox(text, MB_OK);
        return nullptr;
    }
    DWORD length = DWORD(res->data[0]) | DWORD(res->data[1]) << 8 | DWORD(res->data[2]) << 16 |
                   DWORD(res->data[3]) << 24;
    short version = short(res->data[4] | res->data[5] << 8);
    if (length > res->size - 6) length = DWORD(res->size - 6);

    CInstCustom* module = new CInstCustom(synth, nullptr, GetSymbol(1), 0, 0);
    try {
        CMemFile file(const_cast<BYTE*>(res->data + 6), unsigned(length), 0);
        CArchive ar(&file, CArchive::load, 4096);
        WORD typeId;
        ar >> typeId;
        module->Load(ar, version);
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        delete module;
        CString text;
        text.Format("CInstCustom::LoadBuiltInModule> resource %d is damaged", int(resourceId));
        AfxMessageBox(text, MB_OK);
        return nullptr;
    }
    module->m_moduleId = 0;
    module->AfterLoad();
    return module;
}
