// What crosses a wireless link: notifications at a transmitter's input go on through output
// 0 of each receiver, and requests at a receiver's output are put to the transmitters' inputs.
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Wireless_p.h"

using namespace kvwireless;

// ---- transmitter: left-to-right notifications, first receiver to last ----

#define KV_TO_RECEIVERS(name, params, args)                                                \
    void CInstWirelessOutput::name params {                                                \
        for (CInstWirelessInput* r : Receivers()) r->GetOutput(0)->name args;              \
    }
// Each line expands to a method that repeats the call on output 0 of the receivers. The unnamed
// last int, the input index, is dropped because it means nothing on the receiver's side, and the
// id is kept so that the pass stays one pass. The loop runs over the copy made by Receivers(), so
// a relink set off by one receiver cannot invalidate the iteration. With no receivers the
// notification simply ends.
KV_TO_RECEIVERS(L2R_TriggerId, (int id, int), (id))
KV_TO_RECEIVERS(L2R_BusTriggerId, (CString bus, int id, int), (bus, id))
KV_TO_RECEIVERS(L2R_MidiEvent, (int id, short status, short channel, short data1, short data2, int),
                (id, status, channel, data1, data2))
KV_TO_RECEIVERS(L2R_MidiAllNotesOff, (int id, int), (id))
KV_TO_RECEIVERS(L2R_GetCompileInsts, (int id, CPtrArray* list, int), (id, list))
KV_TO_RECEIVERS(L2R_BusGetCompileInsts, (CString bus, int id, CPtrArray* list, int), (bus, id, list))
KV_TO_RECEIVERS(L2R_GetGuiInsts, (int id, CPtrArray* list, int), (id, list))
KV_TO_RECEIVERS(L2R_GetPresetInsts, (CPtrArray* list, int), (list))
KV_TO_RECEIVERS(L2R_Draw, (int id, Gdiplus::Graphics* g, float x, float y, float scale, int, CInstBase* comp,
                           CAreaF* clip),
                (id, g, x, y, scale, comp, clip))
KV_TO_RECEIVERS(L2R_SetVstParameter, (int id, int param, float value, int), (id, param, value))
KV_TO_RECEIVERS(L2R_SetNProgs, (int n, int), (n))
KV_TO_RECEIVERS(L2R_SetCurrentProg, (int n, int), (n))
KV_TO_RECEIVERS(L2R_SetProgNames, (CPresetWriter* names, int), (names))
KV_TO_RECEIVERS(L2R_SaveCurrentProg, (int), ())
KV_TO_RECEIVERS(L2R_SetLock, (int value, int), (value))
KV_TO_RECEIVERS(L2R_Compile, (int id, int), (id))
KV_TO_RECEIVERS(L2R_OffsetChange, (int id, int), (id))
KV_TO_RECEIVERS(L2R_ViewAreaChanged, (int id, int), (id))
KV_TO_RECEIVERS(L2R_RelinkInLinksChanged, (int id, int), (id))
#undef KV_TO_RECEIVERS

// Mouse events visit the receivers last to first, as the panel stacks them.
void CInstWirelessOutput::L2R_MouseEvent(int id, CMouseEvent* event, int) {
    // Held in a named copy because Receivers() builds a new vector at each call, and rbegin and
    // rend must come from the same one. The copy also keeps the iteration valid if handling the
    // event changes the links.
    const std::vector<CInstWirelessInput*> receivers = Receivers();
    for (auto r = receivers.rbegin(); r != receivers.rend(); ++r) (*r)->GetOutput(0)->L2R_MouseEvent(id, event);
}

// A plain yes or no, so the order does not affect the result: the first hit ends the search, and
// receivers after it are not asked.
bool CInstWirelessOutput::L2R_MouseHitTest(int value, int id, float x, float y, int) {
    for (CInstWirelessInput* r : Receivers())
        if (r->GetOutput(0)->L2R_MouseHitTest(value, id, x, y)) return true;
    return false;
}

// Asks in the same order as mouse events, so the cursor comes from the receiver that gets the
// event first. The value -1 means no preference: if the receivers would answer 5 and -1, the last
// is asked first, its -1 is passed over and 5 is returned.
int CInstWirelessOutput::L2R_GetMouseCursor(int id, int, float x, float y) {
    const std::vector<CInstWirelessInput*> receivers = Receivers();
    for (auto r = receivers.rbegin(); r != receivers.rend(); ++r) {
        int cursor = (*r)->GetOutput(0)->L2R_GetMouseCursor(id, x, y);
        if (cursor != -1) return cursor;
    }
    return -1;
}

CRule* CInstWirelessOutput::L2R_GetRule(int id, int) {
    // A single rule can be returned, so the front receiver speaks for all, even if it answers null
    // while a later one would not. An empty list must be caught first, as front() on it is
    // undefined.
    return m_receivers.empty() ? nullptr : m_receivers.front()->GetOutput(0)->L2R_GetRule(id);
}

// ---- receiver: right-to-left requests, put to the transmitters' inputs ----

namespace {
// A sum or a text made of every transmitter's answer, in list order.
template <class T, class Ask>
T Gather(std::vector<CInstWirelessOutput*> transmitters, Ask ask) {
    // T() is zero for numbers and an empty text for CString, so a receiver without transmitters
    // gives 0 or "". The vector is taken by value, which lets a request change the links without
    // upsetting the loop.
    T all = T();
    // Answers of 0.25 and 0.5 give 0.75, while "ab" and "c" give "abc". Each transmitter must have
    // an input 0, as the pointer is passed on unchecked.
    for (CInstWirelessOutput* t : transmitters) all += ask(t->GetInput(0));
    return all;
}

}  // namespace

float CInstWirelessInput::R2L_GetFloat(int id, int) {
    // The same id goes to each transmitter, so all the questions belong to one request.
    return Gather<float>(m_transmitters, [&](CConnIn* in) { return in->R2L_GetFloat(id); });
}

int CInstWirelessInput::R2L_GetInt(int id, int) {
    return Gather<int>(m_transmitters, [&](CConnIn* in) { return in->R2L_GetInt(id); });
}

CString* CInstWirelessInput::R2L_GetString(CString* result, int id, int, CInstBase* context) {
    *result = Gather<CString>(m_transmitters, [&](CConnIn* in) {
        // A fresh text for each transmitter, since the connector writes its answer into the string
        // it is given. The caller's string is assigned once, after all parts are joined.
        CString part;
        in->R2L_GetString(&part, id, context);
        return part;
    });
    return result;
}

float CInstWirelessInput::R2L_BusGetFloat(CString bus, int id, int) {
    return Gather<float>(m_transmitters, [&](CConnIn* in) { return in->R2L_BusGetFloat(bus, id); });
}

int CInstWirelessInput::R2L_BusGetInt(CString bus, int id, int) {
    // The bus name is passed on unchanged; an int sum starts at 0 like the float one.
    return Gather<int>(m_transmitters, [&](CConnIn* in) { return in->R2L_BusGetInt(bus, id); });
}

CString* CInstWirelessInput::R2L_BusGetString(CString* result, CString bus, int id, int) {
    *result = Gather<CString>(m_transmitters, [&](CConnIn* in) {
        // Collected per transmitter as in R2L_GetString, but without the context argument, which
        // the bus request does not have.
        CString part;
        in->R2L_BusGetString(&part, bus, id);
        return part;
    });
    return result;
}

// The first transmitter answers; without one, the empty answer.
#define KV_FIRST_TRANSMITTER(ret, name, params, args, none) \
    ret CInstWirelessInput::name params {                   \
        CConnIn* in = FirstInput();                         \
        return in ? in->name args : none;                   \
    }
// Each line expands to a method that puts the request to FirstInput() and returns that answer as
// it is, even a null or false one; later transmitters are not tried. The last macro argument is
// the result without a transmitter: null for pointers, false for the two yes-or-no requests.
KV_FIRST_TRANSMITTER(CAreaF*, R2L_GetArea, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(UINT*, R2L_GetColor, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(CPenHolder*, R2L_GetPen, (int id, float zoom, int), (id, zoom), nullptr)
KV_FIRST_TRANSMITTER(bool, R2L_GetBoolean, (int id, int), (id), false)
KV_FIRST_TRANSMITTER(CFontHolder*, R2L_GetFont, (int id, float zoom, int), (id, zoom), nullptr)
KV_FIRST_TRANSMITTER(CKVBitmap*, R2L_GetKVBitmap, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(CFloatBuffer*, R2L_GetGraph, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(bool, R2L_GetVstCanDo, (int id, CString text, int), (id, text), false)
KV_FIRST_TRANSMITTER(CInstCustom*, R2L_GetInstCustom, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(CBitmapVector*, R2L_GetBitmapArray, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(Gdiplus::Bitmap*, R2L_GetBitmap, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(CStringArray*, R2L_GetStringArray, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(CIntVector*, R2L_GetIntArray, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(CMemValue*, R2L_GetMem, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(CMemArray*, R2L_GetMemArray, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(CFloatVector*, R2L_GetFloatArray, (int id, int), (id), nullptr)
KV_FIRST_TRANSMITTER(CAreaF*, R2L_BusGetArea, (CString bus, int id, int), (bus, id), nullptr)
KV_FIRST_TRANSMITTER(UINT*, R2L_BusGetColor, (CString bus, int id, int), (bus, id), nullptr)
KV_FIRST_TRANSMITTER(CFloatBuffer*, R2L_BusGetGraph, (CString bus, int id, int), (bus, id), nullptr)
KV_FIRST_TRANSMITTER(CPenHolder*, R2L_BusGetPen, (CString bus, int id, float zoom, int), (bus, id, zoom), nullptr)
KV_FIRST_TRANSMITTER(CFloatVector*, R2L_BusGetFloatArray, (CString bus, int id, int), (bus, id), nullptr)
KV_FIRST_TRANSMITTER(CStringArray*, R2L_BusGetStringArray, (CString bus, int id, int), (bus, id), nullptr)
KV_FIRST_TRANSMITTER(CAreaF*, R2L_GetViewArea, (int id, int), (id), nullptr)
#undef KV_FIRST_TRANSMITTER

// Sent to every transmitter in list order.
#define KV_EVERY_TRANSMITTER(name, params, args)                              \
    void CInstWirelessInput::name params {                                    \
        for (CInstWirelessOutput* t : std::vector<CInstWirelessOutput*>(m_transmitters)) \
            t->GetInput(0)->name args;                                        \
    }
KV_EVERY_TRANSMITTER(R2L_ReleaseCapture, (int id, int), (id))
KV_EVERY_TRANSMITTER(R2L_Redraw, (int id, int), (id))
KV_EVERY_TRANSMITTER(R2L_RedrawRegion, (int id, Gdiplus::Region* region, int), (id, region))
KV_EVERY_TRANSMITTER(R2L_PresetChange, (float value, CInstBase* preset, int), (value, preset))
#undef KV_EVERY_TRANSMITTER

void CInstWirelessInput::R2L_SetCapture(int id, CLink*, int) {
    // Goes round a copy of the list, like the requests above that are sent to all, and passes on
    // the id without the link.
    for (CInstWirelessOutput* t : std::vector<CInstWirelessOutput*>(m_transmitters)) t->GetInput(0)->R2L_SetCapture(id);
}

// Every transmitter is asked, each from the caller's values; the last one's answer counts.
bool CInstWirelessInput::R2L_GetWndArea(int id, float* x, float* y, float* w, float* h, int) {
    // The arguments are both input and output, so the caller's values are kept for restoring
    // before each question.
    const float x0 = *x, y0 = *y, w0 = *w, h0 = *h;
    bool answer = false;
    for (CInstWirelessOutput* t : m_transmitters) {
        *x = x0;
        *y = y0;
        *w = w0;
        *h = h0;
        // Without the reset above, each transmitter would start from the previous one's result:
        // two that each move x by 5 would turn 10 into 20 instead of 15. An earlier true is
        // overwritten by a later false.
        answer = t->GetInput(0)->R2L_GetWndArea(id, x, y, w, h);
    }
    // On a final false the caller gets its own four values back, whatever the transmitters wrote
    // meanwhile. Without transmitters this changes nothing.
    if (!answer) {
        *x = x0;
        *y = y0;
        *w = w0;
        *h = h0;
    }
    return answer;
}
