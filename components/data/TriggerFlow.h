// Trigger flow: counters, an integer loop, a transition detector, a gate, a divider and
// the one-shot trigger sent after a design has loaded.
#pragma once
#include "components/data/DataCommon.h"

// Registers the group with the component factory (also done before main when linked in).
void RegisterTriggerFlowComponents();

// Base of this group: the display name and description come from the group's table.
class CInstFlowBase : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
};

class CInstCounter : public CInstFlowBase {
public:
    using CInstFlowBase::CInstFlowBase;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override { return m_count; }
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    bool TriggersOnLink(int) override { return false; }
    int m_count = 0;
};

class CInstCounterAdvanced : public CInstFlowBase {
public:
    using CInstFlowBase::CInstFlowBase;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override { return m_current; }
    void AfterLoad() override;
    void OnInLinksChanged(int in) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    bool TriggersOnLink(int) override { return false; }
    int m_current = 0, m_min = 0, m_max = 0, m_type = 0;
    bool m_goingUp = true;
    int m_start = 0;

private:
    int Clamp(int v) const;
    int ReadMax(int id);
};

class CInstIntLoop : public CInstFlowBase {
public:
    using CInstFlowBase::CInstFlowBase;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override { return m_current; }
    int m_current = 0;

private:
    bool m_running = false;  // a Start reaching the loop from its own outputs is ignored
};

class CInstIntTransition : public CInstFlowBase {
public:
    using CInstFlowBase::CInstFlowBase;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    int m_previous = -1;
};

class CInstBSwitchTrig : public CInstFlowBase {
public:
    using CInstFlowBase::CInstFlowBase;
    void L2R_TriggerId(int id, int in) override;
    bool TriggersOnLink(int) override { return false; }
    int m_lastId = -1;
};

class CInstAfterLoad : public CInstFlowBase {
public:
    CInstAfterLoad(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstAfterLoad() override;
    void OnInsert() override;
    void OnRemove() override;
    bool TriggersOnLink(int) override { return false; }
    void SendTrigger();
};

class CInstTriggerDiv : public CInstFlowBase {
public:
    using CInstFlowBase::CInstFlowBase;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    bool TriggersOnLink(int) override { return false; }
    int m_divisor = 1, m_count = 0;
};
