// The two panel wiring records of a module: an implicit panel, joined to the rest of the
// design by wireless links, that the module owns instead of its inner schematic. The
// front-panel record gives a module a front panel fed by a receiver and feeding a
// transmitter; the properties record gives it a properties panel whose View goes to a
// transmitter named "Properties". Neither the components nor the links are elements of the
// module's schematic; the module's record carries the implicit panel's own record instead.
#pragma once
#include "engine/InstBase.h"

class CInstWirelessInput;
class CInstWirelessOutput;

// What both records share: the implicit panel, its transmitter and the link between them; the
// front-panel record adds a receiver and the link from it. Disabling takes the parts out of the
// module's lists (panels, wireless registrations) and detaches the links; enabling puts them
// back. The links are never left in the module's schematic.
class CPanelWiring {
public:
    virtual ~CPanelWiring();
    CPanelWiring(const CPanelWiring&) = delete;
    CPanelWiring& operator=(const CPanelWiring&) = delete;

    void SetEnabled(bool enabled);
    // Disabled because a panel of the other kind arrived; re-enabled when it leaves.
    void Suspend();

    CInstCustom* m_pModule;
    BYTE m_enabled = 0;
    BYTE m_suspended = 0;
    CInstBase* m_pGui = nullptr;                    // owned
    CInstWirelessInput* m_pReceiver = nullptr;      // owned; front panel only: feeds the gui
    CInstWirelessOutput* m_pTransmitter = nullptr;  // owned; fed by the gui's View output
    CLink* m_pLinkIn = nullptr;                     // owned; front panel only
    CLink* m_pLinkOut = nullptr;                    // owned

protected:
    explicit CPanelWiring(CInstCustom* module) : m_pModule(module) {}
    void Destroy();

private:
    void Remove();
    void Insert();
};

class CFrontPanelWiring : public CPanelWiring {
public:
    // Builds the implicit parts in module; raises the invalid-argument error when a connector
    // is missing (the parts built so far are deleted first).
    CFrontPanelWiring(CInstCustom* module, bool enabled);
    // The implicit panel's record, then the receiver's order (i16, always written; read from
    // version 61 on).
    void Save(CArchive& ar);
    void Load(CArchive& ar, short version);
};

class CPropertiesWiring : public CPanelWiring {
public:
    // The transmitter takes the caption "Properties".
    CPropertiesWiring(CInstCustom* module, bool enabled);
    // The implicit properties panel's record.
    void Save(CArchive& ar);
    void Load(CArchive& ar, short version);
};
