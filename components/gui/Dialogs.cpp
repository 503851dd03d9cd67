// File Dialog, Colour Dialog, Custom Dialog with its window, and Tooltip Help.
#include "components/gui/Dialogs.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "components/gui/GuiCommon_p.h"
#include "engine/Synth.h"
#include "platform/widgets/dialogs.h"
#include "platform/win/msgsink.h"

using namespace kvgui;

namespace {
// The cursor a Custom Dialog shows over a component that takes the mouse.
const WORD kDialogCursor = 104;
// A Custom Dialog without a size of its own, and the largest one (grid squares).
const float kDefaultSquaresX = 40, kDefaultSquaresY = 30, kMostSquares = 512;


}  // namespace

// ================================================================ File Dialog

CString* CInstFileDialog::GetName(CString* result) { return Put(result, "File Dialog"); }
CString* CInstFileDialog::GetDescription(CString* result) {
    return Put(result,
               "Shows the standard file dialog. When a trigger is received the dialog is diplayed. File type filters "
               "can be provided but are optional\nThe complete path for the selected file is sent to the first "
               "output. The other two outputs trigger depending on whether the OK or Cancel buttons are pressed");
}

void CInstFileDialog::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 0) return;
    CString filter = InString(this, 1, id);
    if (filter.IsEmpty()) filter = "All files (*.*)|*.*||";
    const BOOL open = Linked(this, 2) ? GetInput(2)->R2L_GetInt(id) != 0 : TRUE;
    const CString title = Linked(this, 3) ? InString(this, 3, id) : CString("Choose File");
    CFileDialog dialog(open, nullptr, "filename", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, nullptr);
    dialog.m_ofn.lpstrTitle = title;
    const INT_PTR answer = WithoutEngineLock(EngineLife(m_pSynth), [&] { return dialog.DoModal(); });
    if (answer == IDOK) {
        // The editor window makes the change (and records it for undo); without one the path is
        // stored here, so that an OK never loses it.
        if (m_pSynth && m_pSynth->m_pEditorWnd) {
            m_pSynth->m_pEditorWnd->RecordStringChange(this, m_path, dialog.GetPathName(), 1);
        } else {
            CStringArray values;
            values.Add(dialog.GetPathName());
            SetValueStrings(values);
        }
        Fire(this, 1);
    } else {
        Fire(this, 2);
    }
    if (m_pSynth) m_pSynth->RequestRedraw(nullptr, 0, nullptr, 1);
}

CString* CInstFileDialog::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_path;
    return result;
}

void CInstFileDialog::SetValueStrings(CStringArray& values) {
    if (values.GetSize() == 0) return;
    m_path = values.GetAt(0);
    Fire(this, 0);
}

// ================================================================ Colour Dialog

CString* CInstColourDialog::GetName(CString* result) { return Put(result, "Colour Dialog"); }
CString* CInstColourDialog::GetDescription(CString* result) {
    return Put(result, "Allows you to open the standard Windows colour dialog for selecting a colour");
}

void CInstColourDialog::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 0: {
        CColorDialog dialog(ToColorRef(m_colour), 0, nullptr);
        const INT_PTR answer = WithoutEngineLock(EngineLife(m_pSynth), [&] { return dialog.DoModal(); });
        if (answer != IDOK) {
            GetOutput(2)->L2R_TriggerId(id);
            break;
        }
        const COLORREF old = m_chosen;
        m_chosen = dialog.GetColor() & 0xFFFFFF;
        GetOutput(1)->L2R_TriggerId(id);
        if (m_pSynth && m_pSynth->m_pEditorWnd) m_pSynth->m_pEditorWnd->RecordValueChange(this, old, m_chosen, 1);
        break;
    }
    case 2:
        if (UINT* colour = GetInput(2)->R2L_GetColor(id)) m_colour = *colour;
        break;
    default: break;
    }
}

UINT* CInstColourDialog::R2L_GetColor(int id, int) {
    const UINT alpha = UINT(GetInput(1)->R2L_GetInt(id)) & 0xFF;
    m_colour = (alpha << 24) | (FromColorRef(m_chosen) & 0xFFFFFF);
    return &m_colour;
}

void CInstColourDialog::SetValueStrings(CStringArray& values) {
    if (values.GetSize() == 0) return;
    m_chosen = COLORREF(std::strtoul(values.GetAt(0).GetString(), nullptr, 0)) & 0xFFFFFF;
}

void CInstColourDialog::SaveData(CArchive& ar) {
    ar << BYTE(GetRValue(m_chosen)) << BYTE(GetGValue(m_chosen)) << BYTE(GetBValue(m_chosen));
}

void CInstColourDialog::LoadData(CArchive& ar, short) {
    BYTE r = 0, g = 0, b = 0;
    ar >> r >> g >> b;
    m_chosen = RGB(r, g, b);
}

// ================================================================ Custom Dialog

BEGIN_MESSAGE_MAP(CKVCustomDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
END_MESSAGE_MAP()

CKVCustomDlg::CKVCustomDlg(CInstCustomDialog* host) : CDialog(179, nullptr), m_pHost(host) {}

void CKVCustomDlg::InvalidateAll() {
    if (m_pHost) m_pHost->Redraw();
}

void CKVCustomDlg::OnPaint() {
    CPaintDC dc(this);
    Gdiplus::Graphics* g = dc.GetGraphics();
    if (!g) return;
    // The view draws over a cleared client area, so that what moved leaves no trace.
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    g->Clear(Gdiplus::Color(FromColorRef(face)));
    g->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    g->SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    // The design is read under the engine lock into a recording; it is drawn on the window after.
    Gdiplus::DisplayList list;
    {
        Gdiplus::Graphics rec(&list, g);
        SynthLock lock;
        if (m_pHost) m_pHost->DrawDialog(&rec);
    }
    list.Replay(g);
}

void CKVCustomDlg::Send(int code, CPoint point) {
    if (!m_pHost) return;
    CClientDC dc(this);
    Gdiplus::Graphics* screen = dc.GetGraphics();
    // What the design draws with the event's graphics is recorded, and drawn once the lock is let go.
    Gdiplus::DisplayList list;
    std::unique_ptr<Gdiplus::Graphics> rec;
    if (screen) rec.reset(new Gdiplus::Graphics(&list, screen));
    int pixel[2] = {point.x, point.y};
    CMouseEvent e;
    e.m_pGraphics = rec.get();
    e.m_x = e.m_panelX = float(point.x) / CInstCustomDialog::kScale;
    e.m_y = e.m_panelY = float(point.y) / CInstCustomDialog::kScale;
    e.m_zoom = CInstCustomDialog::kScale;
    e.m_pPixel = pixel;
    e.m_code = code;
    {
        SynthLock lock;
        if (m_pHost) m_pHost->OnMouse(&e);
    }
    rec.reset();
    if (screen && !list.IsEmpty()) list.Replay(screen);
}

void CKVCustomDlg::OnLButtonDown(UINT flags, CPoint point) {
    {
        SynthLock lock;
        if (m_pHost && m_pHost->HitTestEditArea(float(point.x) / CInstCustomDialog::kScale,
                                                float(point.y) / CInstCustomDialog::kScale))
            m_bDrag = 1;
    }
    Send(0, point);
    // A drag keeps the mouse in this window, whoever asked for it meanwhile, so that its moves and
    // its release come here.
    if (m_bDrag && m_hWnd) SetCapture();
    CDialog::OnLButtonDown(flags, point);
}

void CKVCustomDlg::OnLButtonUp(UINT flags, CPoint point) {
    const bool drag = m_bDrag != 0;
    m_bDrag = 0;
    if (drag && GetCapture() == this) ReleaseCapture();
    Send(drag ? 2 : 1, point);
    CDialog::OnLButtonUp(flags, point);
}

void CKVCustomDlg::OnMouseMove(UINT flags, CPoint point) {
    bool over = false;
    {
        SynthLock lock;
        over = m_pHost && m_pHost->HitTestEditArea(float(point.x) / CInstCustomDialog::kScale,
                                                   float(point.y) / CInstCustomDialog::kScale);
    }
    if (over)
        if (HCURSOR cursor = LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(kDialogCursor))) SetCursor(cursor);
    Send(m_bDrag ? 4 : 3, point);
    CDialog::OnMouseMove(flags, point);
}

CInstCustomDialog::~CInstCustomDialog() {
    if (m_pDialog) m_pDialog->m_pHost = nullptr;
}

CString* CInstCustomDialog::GetName(CString* result) { return Put(result, "Custom Dialog"); }
CString* CInstCustomDialog::GetDescription(CString* result) { return Put(result, "Used for creating a custom dialog box"); }

void CInstCustomDialog::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 3: Run(id); break;
    case 4:
        if (m_pDialog) m_hide.Run();
        break;
    default: break;
    }
}

// The dialog's client area is Width by Height grid squares (40 by 30 when they are not given).
void CInstCustomDialog::Run(int id) {
    if (m_pDialog) return;
    if (!OnWindowThread()) {
        AfxMessageBox("Custom Dialog: a dialog opens only on the window thread; this one stays closed.", MB_OK);
        return;
    }
    auto squares = [&](int in, float fallback) {
        const float v = Linked(this, in) ? GetInput(in)->R2L_GetFloat(id) : 0.0f;
        return v >= 1 && v <= kMostSquares ? v : fallback;
    };
    const int width = int(squares(0, kDefaultSquaresX) * kScale), height = int(squares(1, kDefaultSquaresY) * kScale);
    CKVCustomDlg dialog(this);
    m_pDialog = &dialog;
    if (m_pSynth) m_pSynth->m_pCustomDlg = &dialog;
    // The redraws and the end other threads ask for while the dialog is up are made by its loop
    // (each round serves the window work asked for, and this work keeps the rounds short), as the
    // editors' queued ones are; the work goes with the dialog, however the loop ends.
    struct LoopWork {
        explicit LoopWork(CKVCustomDlg* d) : dialog(d) { kv::wnd::AddModalLoopWork(d, [] { kv::wnd::RunAskedWindowWork(); }); }
        ~LoopWork() { kv::wnd::RemoveModalLoopWork(dialog); }
        CKVCustomDlg* dialog;
    } work(&dialog);
    WithoutEngineLock(EngineLife(m_pSynth), [&] {
        return dialog.DoModalSized(width, height, m_caption.IsEmpty() ? CString("Custom Dialog") : m_caption);
    });
    m_pDialog = nullptr;
    if (m_pSynth && m_pSynth->m_pCustomDlg == &dialog) m_pSynth->m_pCustomDlg = nullptr;
}

void CInstCustomDialog::DrawDialog(Gdiplus::Graphics* g) {
    GetOutput(0)->L2R_Draw(NextId(), g, 0, 0, kScale, nullptr, nullptr);
}

void CInstCustomDialog::OnMouse(CMouseEvent* event) {
    if (!event) return;
    event->m_pRoot = this;
    GetOutput(0)->L2R_MouseEvent(NextId(), event);
}

bool CInstCustomDialog::HitTestEditArea(float x, float y) {
    return GetOutput(0)->L2R_MouseHitTest(0, NextId(), x, y);
}

bool CInstCustomDialog::R2L_GetWndArea(int, float* x, float* y, float* w, float* h, int) {
    *x *= kScale;
    *y *= kScale;
    *w *= kScale;
    *h *= kScale;
    return true;
}

void CInstCustomDialog::R2L_Redraw(int, int) {
    if (m_pDialog) Redraw();
}

void CInstCustomDialog::R2L_RedrawRegion(int, Gdiplus::Region*, int) {
    if (m_pDialog) Redraw();
}

// ================================================================ Tooltip Help

CString* CInstTooltipHelp::GetName(CString* result) { return Put(result, "Tooltip Help"); }
CString* CInstTooltipHelp::GetDescription(CString* result) {
    return Put(result,
               "Allows you to add help text for your module. This appears as a tooltip when you hover over a "
               "component\nStart with the title then add \\n before writing the text. Use \\n subsequently to start a "
               "new paragraph");
}

CString CInstTooltipHelp::GetHelpText() { return InString(this, 0, NextId()); }
