// Shared pieces of the front-panel parts (drawing, resources, mouse and keys, areas, drags,
// transforms, selectors and displays): display names and descriptions by type id, and the
// small conversions every draw pass and trigger uses.
#pragma once
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/module/ComponentFactory.h"
#include "platform/gdiplus/gdiplus.h"

class CEmbeddedModule;

namespace kvgui {

// The display name and description of a type of these parts; empty texts for other types.
struct TypeText {
    short typeId;
    const char* name;
    const char* description;
};
const TypeText* FindTypeText(int typeId);

// The factory's row of a part: its type id and how it is made.
struct ClassRow {
    short typeId;
    ComponentCreator create;
};
template <class T>
CInstBase* Make(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}

// A part's rectangle in device pixels: grid rectangle (x, y, w, h) of the draw pass's local
// frame at (scale * x - originX, scale * y - originY), scale * w by scale * h.
inline Gdiplus::RectF DeviceRect(const CAreaF& a, float originX, float originY, float scale) {
    return Gdiplus::RectF(scale * a.x - originX, scale * a.y - originY, scale * a.width, scale * a.height);
}

// A trigger on output out with the id.
inline void Fire(CInstBase* comp, int out, int id) { comp->GetOutput(out)->L2R_TriggerId(id); }

// Asks the engine to redraw the component when its module is the one the editor shows.
void RedrawIfShown(CInstBase* comp);

// Truncation toward zero; outside the i32 range (and NaN) the x86 "integer indefinite" value.
int Trunc(double value);

// A built-in control module (MODULE resource) bound to its owner; a module that cannot be
// loaded or bound gives a record that only keeps a stored layout.
CEmbeddedModule* BindBuiltInModule(CInstBase* owner, WORD resource);

// The leading integer of a text ("12abc" gives 12, "-3" gives -3, "x" gives 0).
int LeadingInt(const CString& text);

}  // namespace kvgui

// A part of the base class Base that takes its name and description from the table above.
template <class Base>
class CGuiPart : public Base {
public:
    using Base::Base;
    CString* GetName(CString* result) override {
        const kvgui::TypeText* t = kvgui::FindTypeText(this->GetTypeId());
        *result = t ? t->name : "";
        return result;
    }
    CString* GetDescription(CString* result) override {
        const kvgui::TypeText* t = kvgui::FindTypeText(this->GetTypeId());
        *result = t ? t->description : "";
        return result;
    }
};
