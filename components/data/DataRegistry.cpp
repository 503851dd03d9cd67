// Registration of the data and logic components with the component factory.
#include "components/data/DataRegistry.h"
#include <mutex>
#include "components/data/Arrays.h"
#include "components/data/Database.h"
#include "components/data/Diagnostics.h"
#include "components/data/EditAreaBase.h"
#include "components/data/FilesAndShell.h"
#include "components/data/Logic.h"
#include "components/data/Maths.h"
#include "components/data/MemBuffers.h"
#include "components/data/Strings.h"
#include "components/data/Timers.h"
#include "components/data/TriggerFlow.h"
#include "engine/module/ComponentFactory.h"

namespace {
// Adapts a class to the factory's creator signature, so that a table row can name the class by its
// instantiation. T must accept exactly these five constructor arguments; the caller receives a raw
// pointer to a new object.
template <class T>
CInstBase* Make(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}

// The "Var" forms of String, Float and Int offer their value as a module-reference item.
template <class T>
CInstBase* MakeVar(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    T* comp = new T(synth, parent, symbol, x, y);
    // Set after the constructor has returned, so T's constructor can't rely on it. This flag is
    // all that sets the two forms apart here: ids 11 and 118 both build a CInstFloat, and only 118
    // gets the flag.
    comp->m_bItemFlag = 1;
    return comp;
}

// Pairs a type id with its creator. Several ids may share a class: CInstTrig stands under eight of
// them, CInstFloatTangent under 412 and 39. The creator isn't passed the id, so such a class can't
// learn from its constructor arguments which row made it.
struct Row {
    short typeId;
    ComponentCreator create;
};

// clang-format off
const Row kRows[] = {
    // values
    { 11, Make<CInstFloat>}, {118, MakeVar<CInstFloat>}, { 29, Make<CInstInt>}, {119, MakeVar<CInstInt>},
    { 88, Make<CInstString>}, {117, MakeVar<CInstString>}, {406, Make<CInstBoolean>},
    // arithmetic and comparison
    { 59, Make<CInstFloatAdd>}, { 63, Make<CInstFloatSubtract>}, { 56, Make<CInstFloatMult>},
    { 66, Make<CInstFloatDivide>}, { 58, Make<CInstFloatMax>}, { 57, Make<CInstFloatMin>},
    {306, Make<CInstFloatInvert>}, {305, Make<CInstFloatInverse>}, {304, Make<CInstFloatAbs>},
    {292, Make<CInstIntAdd>}, {291, Make<CInstIntSubtract>}, {289, Make<CInstIntMult>},
    {290, Make<CInstIntDivide>}, {301, Make<CInstIntModulus>}, {299, Make<CInstIntMax>},
    {300, Make<CInstIntMin>}, {303, Make<CInstIntInverse>}, {302, Make<CInstIntAbs>},
    {317, Make<CInstFloatGreaterOrEqual>}, {316, Make<CInstFloatGreater>},
    {315, Make<CInstFloatLessOrEqualTo>}, {208, Make<CInstFloatLess>}, {313, Make<CInstFloatEquals>},
    {312, Make<CInstIntGreaterOrEqual>}, {311, Make<CInstIntGreater>}, {310, Make<CInstIntLessOrEqualTo>},
    {309, Make<CInstIntLess>}, { 95, Make<CInstIntEquals>}, {314, Make<CInstStringEquals>},
    {127, Make<CInstAdd>}, {164, Make<CInstMultiply>}, {174, Make<CInstDivide>}, {173, Make<CInstModulus>},
    // logic, selects, switches, sample and hold
    {440, Make<CInstBooleanOr>}, {439, Make<CInstBooleanAnd>}, {256, Make<CInstNot>},
    {197, Make<CInstBoolToTrueTrigger>}, {198, Make<CInstBoolToFalseTrigger>},
    { 37, Make<CInstFloatToTrigger>}, { 67, Make<CInstTriggerStop>},
    {101, Make<CInstFloatSelect>}, {293, Make<CInstIntSelect>}, { 94, Make<CInstStringSelect>},
    { 97, Make<CInstFloatSwitch>}, { 93, Make<CInstIntSwitch>}, {125, Make<CInstStringSwitch>},
    {100, Make<CInstFloatSampleAndHold>}, { 90, Make<CInstIntSampleAndHold>},
    {104, Make<CInstStringSampleAndHold>}, {129, Make<CInstAreaSampleAndHold>}, {126, Make<CInstSync>},
    // maths
    {410, Make<CInstTrig>}, {411, Make<CInstTrig>}, {413, Make<CInstTrig>}, {414, Make<CInstTrig>},
    {415, Make<CInstTrig>}, {416, Make<CInstTrig>}, {417, Make<CInstTrig>}, {418, Make<CInstTrig>},
    {412, Make<CInstFloatTangent>}, { 39, Make<CInstFloatTangent>}, {240, Make<CInstLog10>},
    { 99, Make<CInstFloatPower>}, {283, Make<CInstPitchToFrequency>},
    // strings
    {128, Make<CInstStringAdd>}, {437, Make<CInstStringReplace>}, {436, Make<CInstStringSplit>},
    {435, Make<CInstStringFind>}, {434, Make<CInstStringLength>}, {433, Make<CInstStringExtract>},
    {432, Make<CInstStringToASCII>}, {431, Make<CInstASCIIToString>}, {438, Make<CInstStringToStringArray>},
    {441, Make<CInstStringArrayToString>}, {407, Make<CInstFormatString>}, {249, Make<CInstNewLine>},
    {  7, Make<CInstFloatToString>}, {277, Make<CInstSortStringArray>}, {273, Make<CInstStringGetAt>},
};
// clang-format on
}  // namespace

// May be called early from another file's initialiser, again from the one below, and from several
// threads: the first call does the work and the others wait for it to end. Nothing called inside
// may call this function again, as call_once on the same flag would then wait for itself.
void RegisterDataComponents() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (const Row& row : kRows) RegisterComponentClass(row.typeId, row.create);
        // The families with tables of their own; naming them here also keeps them in every link.
        RegisterArrayComponents();
        RegisterTriggerFlowComponents();
        // This function and RegisterDatabaseComponents come from KV_DATA_GROUP_REGISTRAR and carry
        // their own static guard, so it doesn't matter whether the initialiser in the group's file
        // or this call comes first.
        RegisterDiagnosticComponents();
        RegisterMemComponents();
        RegisterTimerComponents();
        RegisterFileComponents();
        RegisterDatabaseComponents();
    });
}

// Lists the ids of kRows only, in row order: ids[0] is 11, ids[1] is 118. Ids from a group's own
// table, such as 351 for the database group, are not among them. The array is static, so the
// caller must not free it, and count must not be null.
const short* DataComponentTypeIds(int* count) {
    static short ids[sizeof(kRows) / sizeof(kRows[0])];
    for (size_t k = 0; k < sizeof(kRows) / sizeof(kRows[0]); k++) ids[k] = kRows[k].typeId;
    *count = int(sizeof(kRows) / sizeof(kRows[0]));
    return ids;
}

// Registered before main wherever this family is linked in whole (kv_link_components).
namespace {
// The comma expression turns a void call into an initialiser. It stays below kRows because objects
// in one file are initialised in the order of their definitions.
const bool g_registered = (RegisterDataComponents(), true);
}  // namespace
