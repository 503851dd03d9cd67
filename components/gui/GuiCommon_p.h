// Small helpers the control, text, bitmap and dialog components share.
#pragma once
#include <string>
#include <utility>
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/Synth.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/mfc/afxwin.h"
#include "platform/x11/windowing.h"

namespace kvgui {

inline CString* Put(CString* result, const char* text) {
    *result = text;
    return result;
}

// A colour of a link (ARGB) as a window colour: red and blue swapped, alpha dropped.
inline COLORREF ToColorRef(UINT argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }
// And back, opaque.
inline UINT FromColorRef(COLORREF c) { return 0xFF000000u | (UINT(GetRValue(c)) << 16) | (UINT(GetGValue(c)) << 8) | GetBValue(c); }

// The string of an input.
inline CString InString(CInstBase* c, int in, int id) {
    CString s;
    c->GetInput(in)->R2L_GetString(&s, id);
    return s;
}

inline bool Linked(CInstBase* c, int in) { return c->GetInput(in)->GetLinkCount() > 0; }

// Fires an output with a fresh request id.
inline void Fire(CInstBase* c, int out) { c->GetOutput(out)->L2R_TriggerId(c->NextId()); }

inline std::wstring Wide(const CString& text) { return kv::AnsiToWide(text.GetString(), text.GetLength()); }

// Windows belong to the window thread: a trigger from another thread (a worker, MIDI input)
// changes no window and opens no modal one.
inline bool OnWindowThread() { return kv::wnd::IsWindowThread(); }

}  // namespace kvgui
