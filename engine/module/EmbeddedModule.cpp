// Embedded connectors of a built-in control module and the owner side they talk to.
#include "engine/module/EmbeddedModule.h"
#include "engine/ConnOut.h"

CConnOut* CEmbeddedModule::OwnerOutput() const {
    if (!m_pOwner || m_ownerOutput < 0 || m_ownerOutput >= m_pOwner->GetOutputCount()) return nullptr;
    return m_pOwner->GetOutput(m_ownerOutput);
}

float CEmbeddedModule::GetOwnerFloat(int id) {
    CConnOut* o = OwnerOutput();
    return o ? o->R2L_GetFloat(id) : 0.0f;
}

int CEmbeddedModule::GetOwnerInt(int id) {
    CConnOut* o = OwnerOutput();
    return o ? o->R2L_GetInt(id) : 0;
}

bool CEmbeddedModule::GetOwnerBoolean(int id) {
    CConnOut* o = OwnerOutput();
    return o ? o->R2L_GetBoolean(id) : false;
}

UINT* CEmbeddedModule::GetOwnerColor(int id) {
    CConnOut* o = OwnerOutput();
    return o ? o->R2L_GetColor(id) : nullptr;
}

CString* CEmbeddedModule::GetOwnerString(CString* result, int id, int index) {
    result->Empty();
    if (index != 0) return m_pOwner ? m_pOwner->R2L_GetString(result, id, index, nullptr) : result;
    CConnOut* o = OwnerOutput();
    return o ? o->R2L_GetString(result, id, nullptr) : result;
}

void CEmbeddedModule::NotifyOwner(int id) {
    if (m_pOwner) m_pOwner->OnEmbeddedChanged(id, m_tag);
}

float CInstEmbeddedIn::R2L_GetFloat(int id, int) { return m_pEmbedded ? m_pEmbedded->GetOwnerFloat(id) : 0.0f; }
int CInstEmbeddedIn::R2L_GetInt(int id, int) { return m_pEmbedded ? m_pEmbedded->GetOwnerInt(id) : 0; }
bool CInstEmbeddedIn::R2L_GetBoolean(int id, int) { return m_pEmbedded && m_pEmbedded->GetOwnerBoolean(id); }
UINT* CInstEmbeddedIn::R2L_GetColor(int id, int) { return m_pEmbedded ? m_pEmbedded->GetOwnerColor(id) : nullptr; }

CString* CInstEmbeddedIn::R2L_GetString(CString* result, int id, int, CInstBase*) {
    result->Empty();
    if (!m_pEmbedded) return result;
    if (m_inIndex == 1) {
        if (m_pEmbedded->m_pOwner) *result = m_pEmbedded->m_pOwner->m_caption;
        return result;
    }
    if (m_inIndex == 2) return result;
    return m_pEmbedded->GetOwnerString(result, id, m_inIndex);
}

void CInstEmbeddedOut::L2R_TriggerId(int id, int) {
    if (m_pEmbedded) m_pEmbedded->NotifyOwner(id);
}
