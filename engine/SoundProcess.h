// CSoundProcess: a voice block of four lanes with its data block, and the voice-section
// list of the voice passes. Declared here as far as the connectors use them.
#pragma once
#include "engine/ValueTypes.h"

class CSoundProcess : public CObject {
public:
    explicit CSoundProcess(CSynth* synth, int dataSize = 120000);
    ~CSoundProcess() override;
    CSoundProcess(const CSoundProcess&) = delete;
    CSoundProcess& operator=(const CSoundProcess&) = delete;

    BYTE* GetData() const { return m_pData; }
    int GetDataSize() const { return m_dataSize; }
    // Appends the connector unless it is listed already.
    void AddConnector(CConnOut* conn);
    // Removes every entry of the connector.
    void RemoveConnector(CConnOut* conn);

    CSynth* m_pSynth;
    BYTE* m_pData;  // zeroed, 16-byte aligned
    int m_dataSize;
    CPtrArray m_connectors;  // CConnOut* holding stream-constant records for this process
};

// What the voice passes collect for one voice section.
class CVoiceSection {
public:
    CPtrArray m_vars;          // variable records of the stream components
    CPtrArray m_constOutputs;  // Float and Int output connectors read as constants
    CPtrArray m_insts;         // components
};
