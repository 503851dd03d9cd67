// A test component that stands at either end of a path through the link protocol: as a
// consumer it records every notification that reaches its inputs (name, request id, input),
// as a producer it answers every request at its outputs with values of its own and records
// that it was asked.
#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"
#include "engine/InstBase.h"
#include "engine/Schematic.h"
#include "engine/module/Module.h"
#include "engine/SupportRecords.h"

// A symbol with pins of the given codes (kept for the whole test program).
inline CSymbol* RecorderSymbol(const std::vector<int>& out, const std::vector<int>& in) {
    // One list serves the whole program and owns the symbols, so a recorder can keep the bare
    // pointer it gets. Each call makes a new symbol, even for codes seen before.
    static std::vector<std::unique_ptr<CSymbol>> keep;
    auto* s = new CSymbol();
    s->m_typeId = 903;
    // The height leaves two squares per pin on the longer side: with 2 inputs and 1 output it is 2
    // + 2 * 2 = 6, and the inputs sit at 1 and 3. With no pins it is 2.
    s->SetBounds(0, 0, 6, 2 + 2 * float(std::max(in.size(), out.size())));
    for (size_t k = 0; k < in.size(); k++) s->AddInput(in[k], 0, 1 + 2 * float(k), "");
    for (size_t k = 0; k < out.size(); k++) s->AddOutput(out[k], 4, 1 + 2 * float(k), "");
    keep.emplace_back(s);
    return s;
}

// The protocol overrides go through Log and do not call the base class, so a notification ends
// here and a request goes no further up. A test therefore sees what the link in front of the
// recorder sent. The answers come from public fields, which a test sets beforehand.
class Recorder : public CInstBase {
public:
    // Builds the component at 0, 0 without placing it; AddRecorder, or a test with its own
    // subclass, adds it to a schematic before linking it.
    Recorder(CSynth* synth, CInstCustom* parent, CSymbol* symbol) : CInstBase(synth, parent, symbol, 0, 0) {}

    struct Call {
        std::string name;
        // Zero for methods that bring no id, such as L2R_SetLock or R2L_GetOffset, so comparing
        // ids makes sense for the others alone.
        int id;
        int index;  // input index of a notification, output index of a request
        std::string arg;
    };
    std::vector<Call> calls;
    // Matches the name alone, whatever the id, pin or argument; each comparison adds 0 or 1. It
    // runs over everything logged since calls was last cleared.
    int Count(const std::string& name) const {
        int n = 0;
        for (const Call& c : calls) n += c.name == name;
        return n;
    }
    void Log(const char* name, int id, int index, std::string arg = "") {
        // The index passes through ConnIndex first, so the stored value is what that returns, not
        // necessarily the number the method was called with.
        calls.push_back({name, id, ConnIndex(index), arg});
        // The recorder does not own the journal, so the vector must live as long as calls can
        // still arrive.
        if (journal) journal->push_back({this, name});
    }
    // When set, every call is also written here, in the order of all recorders.
    std::vector<std::pair<Recorder*, std::string>>* journal = nullptr;

    // Values answered as a producer.
    float f = 0;
    int i = 0;
    bool b = false;
    std::string s;
    // Handed out by address, like colour, graph and the arrays below, so a test can tell from the
    // pointer which of several producers answered.
    CAreaF area;
    UINT colour = 0;
    CFloatVector floats;
    CStringArray strings;
    CIntVector ints;
    CFloatBuffer graph;
    // False lets a hit test go on to the next receiver; true ends it at this one.
    bool hitAnswer = false;
    // -1 stands for no answer, so a cursor query goes on past this recorder until another gives
    // one.
    int cursorAnswer = -1;
    bool wndAnswer = false;
    float wnd[4] = {0, 0, 0, 0};  // what R2L_GetWndArea writes when it answers true
    // Not owned and never followed here, so a test may store a mere address in it as a marker.
    CRule* rule = nullptr;
    CInstCustom* module = nullptr;
    int slot = 0;  // the stream slot this producer takes

    // ---- notifications ----
    void L2R_TriggerId(int id, int in) override { Log("L2R_TriggerId", id, in); }
    void L2R_BusTriggerId(CString bus, int id, int in) override { Log("L2R_BusTriggerId", id, in, bus.str()); }
    // The four values are joined in parameter order: status 144, channel 1 and data 60 and 100 are
    // logged as "144,1,60,100".
    void L2R_MidiEvent(int id, short status, short channel, short d1, short d2, int in) override {
        Log("L2R_MidiEvent", id, in, std::to_string(status) + "," + std::to_string(channel) + "," +
                                         std::to_string(d1) + "," + std::to_string(d2));
    }
    void L2R_MidiAllNotesOff(int id, int in) override { Log("L2R_MidiAllNotesOff", id, in); }
    void L2R_TestData(int id, int, int in) override { Log("L2R_TestData", id, in); }
    // Adding itself shows that the caller's own list, and not just the call, came across the link.
    // With a null list the call is only logged.
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override {
        Log("L2R_GetCompileInsts", id, in);
        if (list) list->Add(this);
    }
    // Unlike the plain form, this one leaves the list alone, so recorders found in it come from
    // other calls.
    void L2R_BusGetCompileInsts(CString bus, int id, CPtrArray*, int in) override {
        Log("L2R_BusGetCompileInsts", id, in, bus.str());
    }
    void L2R_GetGuiInsts(int id, CPtrArray* list, int in) override {
        Log("L2R_GetGuiInsts", id, in);
        if (list) list->Add(this);
    }
    void L2R_GetPresetInsts(CPtrArray*, int in) override { Log("L2R_GetPresetInsts", 0, in); }
    // The event is changed only when handles is set. By default it leaves as it came, so a test
    // can follow an unhandled event through several receivers.
    void L2R_MouseEvent(int id, CMouseEvent* event, int in) override {
        Log("L2R_MouseEvent", id, in);
        if (event && handles) event->m_handled = 1;
    }
    void L2R_Draw(int id, Gdiplus::Graphics*, float, float, float, int in, CInstBase*, CAreaF*) override {
        Log("L2R_Draw", id, in);
    }
    bool L2R_MouseHitTest(int, int id, float, float, int in) override {
        Log("L2R_MouseHitTest", id, in);
        return hitAnswer;
    }
    void L2R_SetType(int id, int, int, int in) override { Log("L2R_SetType", id, in); }
    void L2R_SetVstParameter(int id, int param, float, int in) override {
        Log("L2R_SetVstParameter", id, in, std::to_string(param));
    }
    void L2R_SetNProgs(int n, int in) override { Log("L2R_SetNProgs", 0, in, std::to_string(n)); }
    void L2R_SetCurrentProg(int n, int in) override { Log("L2R_SetCurrentProg", 0, in, std::to_string(n)); }
    void L2R_SetProgNames(CPresetWriter*, int in) override { Log("L2R_SetProgNames", 0, in); }
    void L2R_SaveCurrentProg(int in) override { Log("L2R_SaveCurrentProg", 0, in); }
    void L2R_SetLock(int value, int in) override { Log("L2R_SetLock", 0, in, std::to_string(value)); }
    CRule* L2R_GetRule(int id, int in) override {
        Log("L2R_GetRule", id, in);
        return rule;
    }
    void L2R_Compile(int id, int in) override { Log("L2R_Compile", id, in); }
    void L2R_OffsetChange(int id, int in) override { Log("L2R_OffsetChange", id, in); }
    void L2R_DataChange(int id, int in) override { Log("L2R_DataChange", id, in); }
    void L2R_BusReLink(CString bus, int id, int in) override { Log("L2R_BusReLink", id, in, bus.str()); }
    void L2R_BusOffsetChange(int id, CString bus, int in) override {
        Log("L2R_BusOffsetChange", id, in, bus.str());
    }
    void L2R_GetWirelessOuts(int id, CPtrArray*, int in) override { Log("L2R_GetWirelessOuts", id, in); }
    // The input index stands before the two coordinates here, not after them as in
    // L2R_MouseHitTest.
    int L2R_GetMouseCursor(int id, int in, float, float) override {
        Log("L2R_GetMouseCursor", id, in);
        return cursorAnswer;
    }
    void L2R_ViewAreaChanged(int id, int in) override { Log("L2R_ViewAreaChanged", id, in); }
    void L2R_RelinkInLinksChanged(int id, int in) override { Log("L2R_RelinkInLinksChanged", id, in); }
    void L2R_ReLink(int id, int in) override { Log("L2R_ReLink", id, in); }
    int L2R_GetInType(int id, int in) override {
        Log("L2R_GetInType", id, in);
        return inType;
    }
    int inType = 0;  // the type its inputs ask for
    void L2R_SetRecordSet(int id, CRecordset*, int in) override { Log("L2R_SetRecordSet", id, in); }
    bool TriggersOnLink(int) override { return false; }
    bool handles = false;  // a mouse event that reaches it is marked handled

    // ---- requests ----
    float R2L_GetFloat(int id, int out) override { Log("R2L_GetFloat", id, out); return f; }
    int R2L_GetInt(int id, int out) override { Log("R2L_GetInt", id, out); return i; }
    bool R2L_GetBoolean(int id, int out) override { Log("R2L_GetBoolean", id, out); return b; }
    // The text is written into the caller's string, which must not be null, and the same pointer
    // is returned.
    CString* R2L_GetString(CString* r, int id, int out, CInstBase*) override {
        Log("R2L_GetString", id, out);
        *r = CString(s);
        return r;
    }
    CAreaF* R2L_GetArea(int id, int out) override { Log("R2L_GetArea", id, out); return &area; }
    UINT* R2L_GetColor(int id, int out) override { Log("R2L_GetColor", id, out); return &colour; }
    // The number given to Tag differs for each type of value, from 1 to 11, so the address names
    // both the recorder and the kind. The plain and the bus request for a pen share 1; the logged
    // name tells them apart.
    CPenHolder* R2L_GetPen(int id, float, int out) override { Log("R2L_GetPen", id, out); return Tag<CPenHolder>(1); }
    CPointArray* R2L_GetPointArray(int id, int out) override {
        Log("R2L_GetPointArray", id, out);
        return Tag<CPointArray>(2);
    }
    CFontHolder* R2L_GetFont(int id, float, int out) override { Log("R2L_GetFont", id, out); return Tag<CFontHolder>(3); }
    CKVBitmap* R2L_GetKVBitmap(int id, int out) override { Log("R2L_GetKVBitmap", id, out); return Tag<CKVBitmap>(4); }
    CStringFormatHolder* R2L_GetStringFormat(int id, int out) override {
        Log("R2L_GetStringFormat", id, out);
        return Tag<CStringFormatHolder>(5);
    }
    CFloatBuffer* R2L_GetGraph(int id, int out) override { Log("R2L_GetGraph", id, out); return &graph; }
    // Shares b with R2L_GetBoolean, so one setting drives both answers.
    bool R2L_GetVstCanDo(int id, CString, int out) override { Log("R2L_GetVstCanDo", id, out); return b; }
    CInstCustom* R2L_GetInstCustom(int id, int out) override { Log("R2L_GetInstCustom", id, out); return module; }
    CBitmapVector* R2L_GetBitmapArray(int id, int out) override {
        Log("R2L_GetBitmapArray", id, out);
        return Tag<CBitmapVector>(6);
    }
    Gdiplus::Bitmap* R2L_GetBitmap(int id, int out) override { Log("R2L_GetBitmap", id, out); return Tag<Gdiplus::Bitmap>(7); }
    CStringArray* R2L_GetStringArray(int id, int out) override { Log("R2L_GetStringArray", id, out); return &strings; }
    CIntVector* R2L_GetIntArray(int id, int out) override { Log("R2L_GetIntArray", id, out); return &ints; }
    CMemValue* R2L_GetMem(int id, int out) override { Log("R2L_GetMem", id, out); return Tag<CMemValue>(8); }
    CMemArray* R2L_GetMemArray(int id, int out) override { Log("R2L_GetMemArray", id, out); return Tag<CMemArray>(9); }
    CFloatVector* R2L_GetFloatArray(int id, int out) override { Log("R2L_GetFloatArray", id, out); return &floats; }
    // Gives the same address as R2L_GetArea; only the logged name shows which of the two was
    // asked.
    CAreaF* R2L_GetViewArea(int id, int out) override { Log("R2L_GetViewArea", id, out); return &area; }
    CDatabase* R2L_GetDataBase(int id, int out) override { Log("R2L_GetDataBase", id, out); return Tag<CDatabase>(10); }
    float R2L_BusGetFloat(CString bus, int id, int out) override { Log("R2L_BusGetFloat", id, out, bus.str()); return f; }
    int R2L_BusGetInt(CString bus, int id, int out) override { Log("R2L_BusGetInt", id, out, bus.str()); return i; }
    CString* R2L_BusGetString(CString* r, CString bus, int id, int out) override {
        Log("R2L_BusGetString", id, out, bus.str());
        *r = CString(s);
        return r;
    }
    CAreaF* R2L_BusGetArea(CString bus, int id, int out) override { Log("R2L_BusGetArea", id, out, bus.str()); return &area; }
    UINT* R2L_BusGetColor(CString bus, int id, int out) override { Log("R2L_BusGetColor", id, out, bus.str()); return &colour; }
    CFloatBuffer* R2L_BusGetGraph(CString bus, int id, int out) override {
        Log("R2L_BusGetGraph", id, out, bus.str());
        return &graph;
    }
    CPenHolder* R2L_BusGetPen(CString bus, int id, float, int out) override {
        Log("R2L_BusGetPen", id, out, bus.str());
        return Tag<CPenHolder>(1);
    }
    CFloatVector* R2L_BusGetFloatArray(CString bus, int id, int out) override {
        Log("R2L_BusGetFloatArray", id, out, bus.str());
        return &floats;
    }
    CStringArray* R2L_BusGetStringArray(CString bus, int id, int out) override {
        Log("R2L_BusGetStringArray", id, out, bus.str());
        return &strings;
    }
    void R2L_SetCapture(int id, CLink*, int out) override { Log("R2L_SetCapture", id, out); }
    // The wanted code is logged as text, but the recorder's own pin keeps its type. A test can so
    // see the request without the source following it.
    void R2L_SetInOutType(int id, int code, int out) override { Log("R2L_SetInOutType", id, out, std::to_string(code)); }
    CCompiledCode* R2L_GetCode(int id, int out) override { Log("R2L_GetCode", id, out); return Tag<CCompiledCode>(11); }
    void R2L_ReleaseCapture(int id, int out) override { Log("R2L_ReleaseCapture", id, out); }
    void R2L_Redraw(int id, int out) override { Log("R2L_Redraw", id, out); }
    void R2L_RedrawRegion(int id, Gdiplus::Region*, int out) override { Log("R2L_RedrawRegion", id, out); }
    void R2L_PresetChange(float, CInstBase*, int out) override { Log("R2L_PresetChange", 0, out); }
    bool R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int out) override {
        // x is logged before anything is written to it, which shows the values the caller asked
        // with; 1 is logged as "1.000000".
        Log("R2L_GetWndArea", id, out, std::to_string(*x));
        if (!wndAnswer) {
            *x = *y = *w = *h = -99;  // scribbles; the caller must restore
            return false;
        }
        *x = wnd[0];
        *y = wnd[1];
        *w = wnd[2];
        *h = wnd[3];
        return true;
    }
    // Stream passes: the producer takes one slot.
    void R2L_AllocateOffsets(int id, int* cursor, int out) override {
        // There is no check for repeated ids: every call takes a new slot, so a caller that fails
        // to filter repeats shows up as a cursor moved too far. From 4160, the slot is 4160 and
        // the cursor becomes 4176.
        Log("R2L_AllocateOffsets", id, out);
        slot = *cursor;
        *cursor += 16;
    }
    // Writes no bytes and leaves the position alone, so whatever a test finds in the code buffer
    // did not come from the recorder.
    void R2L_Compile(int id, void*, int stage, BYTE*, int*, int out) override {
        Log("R2L_Compile", id, out, std::to_string(stage));
    }
    void R2L_InitSound(int id, CVoiceSection*, int out) override { Log("R2L_InitSound", id, out); }
    void R2L_InitData(int id, CSoundProcess*, int lane, int out) override {
        Log("R2L_InitData", id, out, std::to_string(lane));
    }
    int R2L_GetOffset(int out) override {
        Log("R2L_GetOffset", 0, out);
        return slot;
    }
    // One slot is kept for all bus names, the last one taken. After "x" at 4176 and "y" at 4224,
    // R2L_BusGetOffset answers 4224 for either name.
    void R2L_BusAllocateOffsets(CString bus, int id, int* cursor, int out) override {
        Log("R2L_BusAllocateOffsets", id, out, bus.str());
        slot = *cursor;
        *cursor += 16;
    }
    void R2L_BusCompile(CString bus, int id, void*, int stage, BYTE*, int*, int out) override {
        Log("R2L_BusCompile", id, out, bus.str() + "," + std::to_string(stage));
    }
    void R2L_BusInitSound(CString bus, int id, CVoiceSection*, int out) override {
        Log("R2L_BusInitSound", id, out, bus.str());
    }
    void R2L_BusInitData(CString bus, int id, CSoundProcess*, int lane, int out) override {
        Log("R2L_BusInitData", id, out, bus.str() + "," + std::to_string(lane));
    }
    int R2L_BusGetOffset(CString bus, int out) override {
        Log("R2L_BusGetOffset", 0, out, bus.str());
        return slot;
    }

    // A pointer that names this recorder and the kind of value, never dereferenced.
    template <class T>
    T* Tag(int kind) {
        // kind must stay below 16 to point inside tags. Each recorder has its own array, so two
        // recorders never give the same address. T may be void, for tests that compare untyped
        // pointers.
        return reinterpret_cast<T*>(reinterpret_cast<char*>(&tags) + kind);
    }
    char tags[16] = {};
};

// A recorder with pins of the given codes, placed in a module's schematic.
inline Recorder* AddRecorder(CSynth* synth, CInstCustom* module, const std::vector<int>& out,
                             const std::vector<int>& in = {}) {
    // The tests never delete a recorder themselves; it is handed to the module's schematic and the
    // returned pointer is for linking and reading its log.
    auto* r = new Recorder(synth, module, RecorderSymbol(out, in));
    module->GetSchematic()->AddComponent(r);
    return r;
}
