// Shared helpers of the data and logic components: display names and descriptions by
// type id, float-to-int truncation as the connectors do it, and redraw requests.
#pragma once
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/module/ComponentFactory.h"

namespace kvdata {

// Display name and description of a type id of this family; empty texts for others.
const char* TypeName(int typeId);
const char* TypeDescription(int typeId);

// A group of the family that keeps its own table of texts adds it here (from its
// registration, before any component is made); TypeName and TypeDescription then know it.
struct TypeText {
    short typeId;
    const char* name;
    const char* description;
};
void AddTypeTexts(const TypeText* rows, int count);
template <size_t N>
void AddTypeTexts(const TypeText (&rows)[N]) {
    AddTypeTexts(rows, int(N));
}

// The factory's creator of a class that takes the common constructor.
template <class T>
CInstBase* Make(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}
// A group's classes by type id, and its texts, registered with the factory in one go.
struct ClassRow {
    short typeId;
    ComponentCreator create;
};
template <size_t N, size_t M>
void RegisterGroup(const ClassRow (&classes)[N], const TypeText (&texts)[M]) {
    AddTypeTexts(texts);
    for (const ClassRow& row : classes) RegisterComponentClass(row.typeId, row.create);
}

// Truncation toward zero; values outside the i32 range (and NaN) give -2147483648, the
// x86 "integer indefinite" value, as the input connectors do.
inline int Trunc(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return int(0x80000000u);
    return int(d);
}

// Asks the engine to redraw the component when its module is the one on show.
void RedrawIfShown(CInstBase* comp);

// Sends a trigger on an output when the component has it.
inline void Fire(CInstBase* comp, int out, int id) {
    if (out >= 0 && out < comp->GetOutputCount()) comp->GetOutput(out)->L2R_TriggerId(id);
}
inline CConnIn* In(CInstBase* comp, int i) { return i < comp->GetInputCount() ? comp->GetInput(i) : nullptr; }
inline float InFloat(CInstBase* c, int i, int id) { CConnIn* p = In(c, i); return p ? p->R2L_GetFloat(id) : 0.0f; }
inline int InInt(CInstBase* c, int i, int id) { CConnIn* p = In(c, i); return p ? p->R2L_GetInt(id) : 0; }
inline bool InBool(CInstBase* c, int i, int id) { CConnIn* p = In(c, i); return p && p->R2L_GetBoolean(id); }
inline CString InString(CInstBase* c, int i, int id, CInstBase* context = nullptr) {
    CString s;
    if (CConnIn* p = In(c, i)) p->R2L_GetString(&s, id, context);
    return s;
}
inline int InLinks(CInstBase* c, int i) { CConnIn* p = In(c, i); return p ? p->GetLinkCount() : 0; }

}  // namespace kvdata

// Defines a group's registration function, which registers its classes and texts once, and
// calls it before main wherever the group's object file is linked in.
#define KV_DATA_GROUP_REGISTRAR(function, classes, texts)                     \
    void function() {                                                         \
        static const bool once = (kvdata::RegisterGroup(classes, texts), true); \
        (void)once;                                                           \
    }                                                                         \
    namespace {                                                               \
    const int kRegistered = (function(), 1);                                  \
    }

// Base of the components of this family that take their display name and description
// from the family's table by their type id.
class CInstDataComponent : public CInstBase {
public:
    CInstDataComponent(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
        : CInstBase(synth, parent, symbol, x, y) {}
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
};

namespace kvdata {
// Number text in the "C" locale, whatever locale the host set: atof, and "%g"/"%d"
// style formatting of one number.
double AtoF(const char* text);
int AtoI(const char* text);
CString FormatG(float value);   // "%g"
CString FormatD(int value);     // "%d"

// Byte position of the first occurrence of pattern in text; -1 when there is none or the
// pattern is empty. It takes time in proportion to the two lengths whatever the texts (a
// prefix-function search); `comparisons`, when given, receives the byte comparisons it made.
int FindFirst(const CString& text, const CString& pattern, long long* comparisons = nullptr);

// Runs the thread in the "C" locale while it lives (for printf-style formatting).
using CLocaleScope = kv::CLocaleScope;
}  // namespace kvdata
