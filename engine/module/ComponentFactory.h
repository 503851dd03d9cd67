// The component factory: CreateComponent (declared in engine/Factory.h) makes a component
// of a type id, or null for a type it refuses. Component families register their classes
// here; a type whose class is not registered yet is made as a stand-in of its class.
#pragma once
#include "engine/Factory.h"
#include "engine/InstBase.h"

// Makes one component of a registered class. The creator applies the type's own
// post-construction step (language mode, value-item flag, panel flag).
typedef CInstBase* (*ComponentCreator)(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
void RegisterComponentClass(short typeId, ComponentCreator creator);
// True when CreateComponent makes the type as its own class, not as a stand-in.
bool HasOwnClass(short typeId);

// The row of the type table: the class that implements the type, the pin type code of a
// module connector kind (0 for other types) and the display name.
struct ComponentTypeRow {
    short typeId;
    const char* className;  // "" for a type without a class
    int pinCode;
    const char* name;
};
const ComponentTypeRow* FindComponentType(short typeId);  // null without a row

// The engine's single-instance slots: XMIDI In (6), XLeft Out (9), XRight Out (10).
// Null for other types.
CInstBase** EngineSingleSlot(CSynth* synth, int typeId);

// A component whose class arrives with its own family: it has the class's symbol,
// connectors, name and description, and refuses to read a stored record, whose fields
// it does not know.
class CInstStandIn : public CInstBase {
public:
    CInstStandIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                 const ComponentTypeRow* row);
    ~CInstStandIn() override;

    const char* GetClassName() const { return m_pRow->className; }
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void LoadData(CArchive& ar, short version) override;
    bool IsModuleReference() override { return m_pRow->typeId == 120; }
    void OnRemove() override;
    void OnInsert() override;

    const ComponentTypeRow* m_pRow;
    int m_mode = 0;             // code components: the language mode
    BYTE m_valueItemFlag = 0;   // String, Float, Int: the value-item flag

private:
    void ClaimSlot();
    void ReleaseSlot();
};
