// Sound process: the data block and the connector list used by stream constants.
#include "engine/SoundProcess.h"
#include <cstdlib>
#include <cstring>

CSoundProcess::CSoundProcess(CSynth* synth, int dataSize) : m_pSynth(synth), m_dataSize(dataSize > 0 ? dataSize : 0) {
    size_t bytes = (size_t(m_dataSize) + 15) & ~size_t(15);
    m_pData = static_cast<BYTE*>(std::aligned_alloc(16, bytes ? bytes : 16));
    if (!m_pData) AfxThrowMemoryException();
    std::memset(m_pData, 0, bytes ? bytes : 16);
}

CSoundProcess::~CSoundProcess() { std::free(m_pData); }

void CSoundProcess::AddConnector(CConnOut* conn) {
    for (int i = 0; i < m_connectors.GetSize(); i++)
        if (m_connectors.GetAt(i) == conn) return;
    m_connectors.Add(conn);
}

void CSoundProcess::RemoveConnector(CConnOut* conn) {
    for (int i = int(m_connectors.GetSize()) - 1; i >= 0; i--)
        if (m_connectors.GetAt(i) == conn) m_connectors.RemoveAt(i);
}
