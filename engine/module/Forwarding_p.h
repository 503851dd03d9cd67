// The link operations that cross a module boundary, as X-macro lists:
//   X(ret, name, params, args, none)
// `params` are the component operation's parameters, with the connector index named idx;
// `args` are those of the connector operation of the same name; `none` is the answer when
// nothing is asked (void operations give `void()`).
#pragma once

// Requests: from a Module Input component out to the module's input pin, and from the
// module's output pin in to its Module Output component.
#define KV_MODULE_REQUESTS(X)                                                                           \
    X(void, R2L_AllocateOffsets, (int id, int* cursor, int idx), (id, cursor), void())                   \
    X(void, R2L_BusAllocateOffsets, (CString bus, int id, int* cursor, int idx), (bus, id, cursor), void()) \
    X(void, R2L_Compile, (int id, void* ctx, int stage, BYTE* code, int* length, int idx),                \
      (id, ctx, stage, code, length), void())                                                            \
    X(void, R2L_BusCompile, (CString bus, int id, void* ctx, int stage, BYTE* code, int* length, int idx), \
      (bus, id, ctx, stage, code, length), void())                                                       \
    X(void, R2L_InitSound, (int id, CVoiceSection* list, int idx), (id, list), void())                   \
    X(void, R2L_InitData, (int id, CSoundProcess* process, int lane, int idx), (id, process, lane), void()) \
    X(void, R2L_BusInitData, (CString bus, int id, CSoundProcess* process, int lane, int idx),           \
      (bus, id, process, lane), void())                                                                  \
    X(void, R2L_BusInitSound, (CString bus, int id, CVoiceSection* list, int idx), (bus, id, list), void()) \
    X(int, R2L_GetOffset, (int idx), (), 0)                                                              \
    X(int, R2L_BusGetOffset, (CString bus, int idx), (bus), 0)                                           \
    X(void, R2L_SetCapture, (int id, CLink* link, int idx), (id), void())                                \
    X(void, R2L_ReleaseCapture, (int id, int idx), (id), void())                                         \
    X(float, R2L_GetFloat, (int id, int idx), (id), 0.0f)                                                \
    X(int, R2L_GetInt, (int id, int idx), (id), 0)                                                       \
    X(bool, R2L_GetBoolean, (int id, int idx), (id), false)                                              \
    X(CAreaF*, R2L_GetArea, (int id, int idx), (id), nullptr)                                            \
    X(UINT*, R2L_GetColor, (int id, int idx), (id), nullptr)                                             \
    X(CPenHolder*, R2L_GetPen, (int id, float zoom, int idx), (id, zoom), nullptr)                       \
    X(CFontHolder*, R2L_GetFont, (int id, float zoom, int idx), (id, zoom), nullptr)                     \
    X(CKVBitmap*, R2L_GetKVBitmap, (int id, int idx), (id), nullptr)                                     \
    X(CFloatBuffer*, R2L_GetGraph, (int id, int idx), (id), nullptr)                                     \
    X(float, R2L_BusGetFloat, (CString bus, int id, int idx), (bus, id), 0.0f)                           \
    X(int, R2L_BusGetInt, (CString bus, int id, int idx), (bus, id), 0)                                  \
    X(CAreaF*, R2L_BusGetArea, (CString bus, int id, int idx), (bus, id), nullptr)                       \
    X(UINT*, R2L_BusGetColor, (CString bus, int id, int idx), (bus, id), nullptr)                        \
    X(CFloatBuffer*, R2L_BusGetGraph, (CString bus, int id, int idx), (bus, id), nullptr)                \
    X(CPenHolder*, R2L_BusGetPen, (CString bus, int id, float zoom, int idx), (bus, id, zoom), nullptr)  \
    X(bool, R2L_GetVstCanDo, (int id, CString text, int idx), (id, text), false)                         \
    X(CInstCustom*, R2L_GetInstCustom, (int id, int idx), (id), nullptr)                                 \
    X(void, R2L_Redraw, (int id, int idx), (id), void())                                                 \
    X(void, R2L_RedrawRegion, (int id, Gdiplus::Region* region, int idx), (id, region), void())          \
    X(void, R2L_PresetChange, (float value, CInstBase* preset, int idx), (value, preset), void())        \
    X(void, R2L_GetProcessInsts, (int id, CPtrArray* list, int idx), (id, list), void())                 \
    X(bool, R2L_GetWndArea, (int id, float* x, float* y, float* w, float* h, int idx), (id, x, y, w, h), false) \
    X(CBitmapVector*, R2L_GetBitmapArray, (int id, int idx), (id), nullptr)                              \
    X(Gdiplus::Bitmap*, R2L_GetBitmap, (int id, int idx), (id), nullptr)                                 \
    X(CStringArray*, R2L_GetStringArray, (int id, int idx), (id), nullptr)                               \
    X(CIntVector*, R2L_GetIntArray, (int id, int idx), (id), nullptr)                                    \
    X(CMemValue*, R2L_GetMem, (int id, int idx), (id), nullptr)                                          \
    X(CMemArray*, R2L_GetMemArray, (int id, int idx), (id), nullptr)                                     \
    X(CFloatVector*, R2L_GetFloatArray, (int id, int idx), (id), nullptr)                                \
    X(CAreaF*, R2L_GetViewArea, (int id, int idx), (id), nullptr)                                        \
    X(CDatabase*, R2L_GetDataBase, (int id, int idx), (id), nullptr)                                     \
    X(CFloatVector*, R2L_BusGetFloatArray, (CString bus, int id, int idx), (bus, id), nullptr)           \
    X(CStringArray*, R2L_BusGetStringArray, (CString bus, int id, int idx), (bus, id), nullptr)

// Notifications: from the module's input pin in to its Module Input component, and from a
// Module Output component out of the module's output pin.
#define KV_MODULE_NOTIFICATIONS(X)                                                                      \
    X(void, L2R_TriggerId, (int id, int idx), (id), void())                                              \
    X(void, L2R_BusTriggerId, (CString bus, int id, int idx), (bus, id), void())                         \
    X(void, L2R_MidiEvent, (int id, short status, short channel, short data1, short data2, int idx),     \
      (id, status, channel, data1, data2), void())                                                       \
    X(void, L2R_MidiAllNotesOff, (int id, int idx), (id), void())                                        \
    X(void, L2R_GetCompileInsts, (int id, CPtrArray* list, int idx), (id, list), void())                 \
    X(void, L2R_BusGetCompileInsts, (CString bus, int id, CPtrArray* list, int idx), (bus, id, list), void()) \
    X(void, L2R_GetGuiInsts, (int id, CPtrArray* list, int idx), (id, list), void())                     \
    X(void, L2R_GetPresetInsts, (CPtrArray* list, int idx), (list), void())                              \
    X(void, L2R_MouseEvent, (int id, CMouseEvent* event, int idx), (id, event), void())                  \
    X(bool, L2R_MouseHitTest, (int value, int id, float x, float y, int idx), (value, id, x, y), false)  \
    X(void, L2R_SetVstParameter, (int id, int param, float value, int idx), (id, param, value), void())  \
    X(void, L2R_SetNProgs, (int n, int idx), (n), void())                                                \
    X(void, L2R_SetCurrentProg, (int n, int idx), (n), void())                                           \
    X(void, L2R_SetProgNames, (CPresetWriter* names, int idx), (names), void())                          \
    X(void, L2R_SaveCurrentProg, (int idx), (), void())                                                  \
    X(void, L2R_SetLock, (int value, int idx), (value), void())                                          \
    X(CRule*, L2R_GetRule, (int id, int idx), (id), nullptr)                                             \
    X(void, L2R_Compile, (int id, int idx), (id), void())                                                \
    X(void, L2R_OffsetChange, (int id, int idx), (id), void())                                           \
    X(void, L2R_BusReLink, (CString bus, int id, int idx), (bus, id), void())                            \
    X(void, L2R_BusOffsetChange, (int id, CString bus, int idx), (id, bus), void())                      \
    X(void, L2R_GetWirelessOuts, (int id, CPtrArray* list, int idx), (id, list), void())                 \
    X(int, L2R_GetMouseCursor, (int id, int idx, float x, float y), (id, x, y), -1)                      \
    X(void, L2R_ViewAreaChanged, (int id, int idx), (id), void())                                        \
    X(void, L2R_RelinkInLinksChanged, (int id, int idx), (id), void())

// L2R_Draw carries the index sixth of eight; it is listed apart.
#define KV_MODULE_DRAW_PARAMS \
    (int id, Gdiplus::Graphics* g, float x, float y, float scale, int idx, CInstBase* comp, CAreaF* clip)
// The call arguments that pair with KV_MODULE_DRAW_PARAMS: the same names in the same order,
// without idx, because the index is used up in choosing the connector. In Module.cpp the pair goes
// through KV_MODULE_NOTIFY, so the body becomes InnerOut(idx) followed by o->L2R_Draw(id, g, x, y,
// scale, comp, clip), or void() when there is no connector. The outer parentheses are part of the
// value: they form the call's own brackets and keep the commas from splitting the list into
// several macro arguments. A parameter added to one macro has to be added to the other at the same
// position.
#define KV_MODULE_DRAW_ARGS (id, g, x, y, scale, comp, clip)
