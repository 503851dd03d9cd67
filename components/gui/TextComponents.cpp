// Text and Multi-line Edit with their windows.
#include "components/gui/TextComponents.h"

#include <algorithm>
#include <cmath>

#include "catalogue/DrawHelpers.h"
#include "components/data/TextForms.h"
#include "components/data/ValueHolders.h"
#include "components/gui/GuiCommon_p.h"
#include "engine/EditorWindow.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"

using namespace kvgui;

namespace {
// A text box is never larger than a schematic.
const float kMaxBoxSquares = 255.0f;

void Fill(Gdiplus::Graphics* g, Gdiplus::ARGB colour, float x, float y, float w, float h) {
    Gdiplus::SolidBrush brush{Gdiplus::Color(colour)};
    g->FillRectangle(&brush, x, y, w, h);
}

// The module's zoom in pixels per square. A component without a module gets 8, so callers need not
// test the parent first.
float Zoom(CInstCustom* module) { return module ? module->GetZoom() : 8.0f; }
}  // namespace

// ================================================================ the editor

void CKVMLRichEdit::OnTextEdited() {
    if (m_pOwner) m_pOwner->OnEditChanged();
}

CMultiLineEditWnd::~CMultiLineEditWnd() {
    // The owner pointers are cleared before the window goes, so that nothing its destruction sets
    // off calls back into an owner that may be half destroyed itself. The window is destroyed here
    // because in the base destructor virtual calls would no longer reach this class's View and
    // PostNcDestroy.
    m_pOwner = m_view.m_pOwner = nullptr;
    if (m_hWnd) DestroyWindow();
}

// The text is read before the window is closed. m_bEnded is set before the owner is told, so an
// EndEdit brought about by the notification itself does not report the change a second time.
void CMultiLineEditWnd::EndEdit(int next, int clickedOutside) {
    if (!m_hWnd || IsClosing()) return;
    const CString text = GetText();
    if (!m_bEnded) {
        m_bEnded = 1;
        if (m_pOwner) m_pOwner->NotifyTextChanged(m_oldText, text, next, clickedOutside);
    }
    CloseEditor();
}

bool CMultiLineEditWnd::Open(const RECT& rect, CWnd* parent, UINT id, float zoom) {
    // Marked before the window is made: its creation and focus already run the view.
    m_open.store(true, std::memory_order_release);
    if (CreateEditor(rect, parent, id, zoom) && m_hWnd) return true;
    // If the mark stayed after a failed creation, IsOpen would remain true and MIDI messages would
    // no longer trigger the Text's output.
    m_open.store(false, std::memory_order_release);
    return false;
}

// Runs when the window is gone, whichever way it was closed, so EndEdit and the destructor need
// not clear the mark themselves.
void CMultiLineEditWnd::PostNcDestroy() { m_open.store(false, std::memory_order_release); }

// ================================================================ Text

CInstTextEntry::CInstTextEntry(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstBase(synth, parent, symbol, x, y), m_editWnd(this), m_drawWnd(nullptr) {}

CInstTextEntry::~CInstTextEntry() {
    // Lowered before anything is freed: the work made by ShowTextWork holds its own share of this
    // flag and can still read it when the component no longer exists.
    m_alive->store(false);
    delete m_pPen;
    delete m_pFont;
    delete m_pStringFormat;
}

CString* CInstTextEntry::GetName(CString* result) { return Put(result, "Text"); }
CString* CInstTextEntry::GetDescription(CString* result) {
    return Put(result,
               "Allows you to enter or view several lines of text at a time.\nUse this to provide inputs to buses or "
               "drop lists");
}

// The frame starts one square above m_y and the text field lies one square in from the frame's
// corner, so the field begins at (m_x + 1, m_y), just where EditRect puts the editor.
void CInstTextEntry::Draw(Gdiplus::Graphics* g, float zoom, void*, void*) {
    DrawContents(g, zoom * m_x, zoom * (m_y - 1), zoom);
    DrawLabelBox(g, 0x80FFFFFF, m_caption, zoom * m_x, zoom * (m_y - 1.5f), 1.1f * zoom, int(zoom * m_boxWidth));
}

// Paints from back to front, so the order of the steps matters. The fills go by px, py but the
// connectors and the text by m_x, m_y; they line up only when the caller passes zoom * m_x and
// zoom * (m_y - 1), as Draw does.
void CInstTextEntry::DrawContents(Gdiplus::Graphics* g, float px, float py, float z) {
    if (!g) return;
    Fill(g, 0x80808080, px + 0.4f * z, py + z, (m_boxWidth + 2) * z, (m_boxHeight + 0.8f) * z);
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->Draw(g, z, m_x, m_y);
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->Draw(g, z, m_x, m_y);
    // The frame reaches from 0.6 to m_boxHeight + 1.4 squares below py and the white field from 1
    // to m_boxHeight + 1, which leaves a border of 0.4 squares above and below and of one square
    // at the sides.
    Fill(g, 0xFF006000, px, py + 0.6f * z, (m_boxWidth + 2) * z, (m_boxHeight + 0.8f) * z);
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->DrawShadow(g, z, m_x, m_y);
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->DrawShadow(g, z, m_x, m_y);
    Fill(g, 0xFFFFFFFF, px + z, py + z, m_boxWidth * z, m_boxHeight * z);

    Gdiplus::REAL e[6] = {1, 0, 0, 1, 0, 0};
    Gdiplus::Matrix m;
    // Only the translation is wanted, since the zoom arrives as z. When the transform cannot be
    // read, the text is placed without an offset.
    if (g->GetTransform(&m) != Gdiplus::Ok || m.GetElements(e) != Gdiplus::Ok) e[4] = e[5] = 0;
    int rect[4];
    // EditRect subtracts a view origin, so the translation goes in negated. With m_x 20, z 8 and a
    // translation of -100, left is 21 * 8 - 100 = 68.
    EditRect(rect, z, -e[4], -e[5]);
    // The painter was built without an owner, so giving it the text at every paint cannot come
    // back as an edit.
    m_drawWnd.SetText(m_text);
    m_drawWnd.DrawToGraphics(g, rect, z);
}

// Keeps the text one pixel inside the white field, rounded to whole pixels. With m_x 0, z 8,
// origin 0 and a box 10 wide, the field covers 8 to 88 and the rectangle runs from int(9.5) = 9 to
// int(87.5) = 87.
void CInstTextEntry::EditRect(int rect[4], float z, float ox, float oy) const {
    const float left = (m_x + 1) * z - ox, top = m_y * z - oy;
    rect[0] = int(left + 1.5f);
    rect[1] = int(top + 1.5f);
    rect[2] = int(left + m_boxWidth * z + 0.5f - 1);
    rect[3] = int(top + m_boxHeight * z + 0.5f - 1);
}

void CInstTextEntry::GetBounds(int* x, int* y, int* w, int* h, float zoom) {
    // Without a symbol the four results are left untouched, so the caller must have set them
    // beforehand.
    if (!m_pSymbol) return;
    *x = int((m_x - 1) * zoom);
    *y = int((m_y - 1) * zoom);
    *w = int((m_boxWidth + 4) * zoom);
    *h = int((m_boxHeight + 2) * zoom);
}

// Takes the outer size that GetBounds reports, not the size of the text field: 14 by 16 squares
// gives a field of 10 by 14. The field never gets smaller than one square either way.
void CInstTextEntry::SetSize(float w, float h) {
    m_boxWidth = std::max(1.0f, w - 4);
    m_boxHeight = std::max(1.0f, h - 2);
    // The outputs sit on the right edge of the frame and have to follow each change of width.
    for (int k = 0; k < GetOutputCount(); k++) GetOutput(k)->m_x = int(m_boxWidth + 2);
}

// x and y are in squares from the component's position. The right and bottom edges no longer
// belong to the field.
bool CInstTextEntry::HitTestEditArea(float x, float y) {
    return 1 <= x && x < m_boxWidth + 1 && 0 <= y && y < m_boxHeight;
}

void CInstTextEntry::OnMouse(CMouseEvent* event) {
    if (event && event->m_code == 0) OpenEdit();
}

void CInstTextEntry::OpenEdit() {
    // An editor that is already open is left alone, so its text and caret are not disturbed.
    if (m_editWnd.m_hWnd || !m_pSynth || !m_pSynth->m_pEditorWnd) return;
    CWnd* parent = m_pSynth->m_pEditorWnd->GetWindow();
    if (!parent || !parent->m_hWnd) return;
    float ox = 0, oy = 0;
    // Without a module the origin stays 0, 0.
    if (m_pParent) m_pParent->GetViewOrigin(&ox, &oy);
    const float z = Zoom(m_pParent);
    int r[4];
    EditRect(r, z, ox, oy);
    m_editWnd.m_pOwner = this;
    m_editWnd.SetText(m_text);
    if (!m_editWnd.Open(CRect(r[0], r[1], r[2], r[3]), parent, 2, z)) return;
    m_editWnd.ShowWindow(SW_SHOW);
    m_editWnd.SetFocus();
}

// Takes the engine lock because chains on other threads use m_text too. The text is stored before
// the output fires, so whoever reads back through the output gets the new one.
void CInstTextEntry::OnEditChanged() {
    SynthLock lock;
    m_text = m_editWnd.GetText();
    if (m_pSynth) Fire(this, 0);
}

void CInstTextEntry::NotifyTextChanged(const CString& oldText, const CString& newText, int next, int clickedOutside) {
    SynthLock lock;
    // The cast gives null for a missing editor window as well as for one that does not listen; the
    // change is then reported to nobody.
    auto* listener = m_pSynth ? dynamic_cast<CTextChangeListener*>(m_pSynth->m_pEditorWnd) : nullptr;
    if (listener) listener->OnTextChange(CTextChangeNotify{this, oldText, newText, BYTE(next), BYTE(clickedOutside)});
}

void CInstTextEntry::RedrawIfShown() {
    if (m_pSynth && m_pParent && m_pSynth->m_pCurrentModule == m_pParent) m_pSynth->RequestRedraw(this, 0, nullptr, 0);
}

// The work reads m_text when it runs, not when it was asked for, so it shows the latest text. The
// flag is tested before any member, as the component may be gone by then, and the window is tested
// again because it may have closed meanwhile.
std::function<void()> CInstTextEntry::ShowTextWork() {
    return [this, alive = m_alive] {
        SynthLock lock;
        if (alive->load() && m_editWnd.m_hWnd) m_editWnd.SetText(m_text);
    };
}

void CInstTextEntry::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 0) return;
    GetInput(0)->R2L_GetString(&m_text, id);
    // The editor's window is the window thread's: another thread leaves the text to it.
    if (!OnWindowThread())
        m_showText.Ask();
    else if (m_editWnd.m_hWnd)
        m_editWnd.SetText(m_text);
    // Comes after m_text is set, since what is linked here reads the text back through
    // R2L_GetString. It does not wait for the window thread to update the editor.
    GetOutput(0)->L2R_TriggerId(id);
    RedrawIfShown();
}

void CInstTextEntry::L2R_MidiEvent(int id, short status, short channel, short data1, short data2, int) {
    // The message replaces m_text even while the editor is open and the output stays silent, so a
    // later read of the output answers the message.
    kvdata::MidiMessageText(status, channel, data1, data2, &m_text);
    // While the editor is open the message only shows there, whichever thread it came on: the
    // editor's window is the window thread's, so another thread leaves the text to it.
    if (!m_editWnd.IsOpen())
        GetOutput(0)->L2R_TriggerId(id);
    else if (OnWindowThread())
        m_editWnd.SetText(m_text);
    else
        m_showText.Ask();
    RedrawIfShown();
}

void CInstTextEntry::SetValueStrings(CStringArray& values) {
    if (values.GetSize() > 0) m_text = values.GetAt(0);
}

CString* CInstTextEntry::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_text;
    return result;
}

// Compares the whole text, ignoring case but not surrounding spaces: "yes" is true, " yes" and "1"
// are false.
bool CInstTextEntry::R2L_GetBoolean(int, int) {
    CString upper = m_text;
    upper.MakeUpper();
    return upper == "TRUE" || upper == "YES" || upper == "T" || upper == "Y" || upper == "ON";
}

// The answer points to a member that the next request overwrites, so a caller that needs it longer
// must copy it.
CAreaF* CInstTextEntry::R2L_GetArea(int, int) {
    m_area = m_parsedArea.Of(m_text);
    return &m_area;
}

UINT* CInstTextEntry::R2L_GetColor(int, int) {
    m_colour = m_parsedColour.Of(m_text);
    return &m_colour;
}

// The holder is made at the first request, stays owned by the component and is filled again from
// the text and zoom at each request, so a changed text needs no separate refresh.
CPenHolder* CInstTextEntry::R2L_GetPen(int, float zoom, int) {
    if (!m_pPen) m_pPen = new CPenHolder;
    kvdata::BuildPen(m_text, zoom, &m_colour, m_pPen);
    return m_pPen;
}

CFontHolder* CInstTextEntry::R2L_GetFont(int, float zoom, int) {
    if (!m_pFont) m_pFont = new CFontHolder;
    kvdata::BuildFont(m_text, zoom, m_pFont);
    return m_pFont;
}

CStringFormatHolder* CInstTextEntry::R2L_GetStringFormat(int, int) {
    if (!m_pStringFormat) m_pStringFormat = new CStringFormatHolder;
    kvdata::BuildStringFormat(m_text, m_pStringFormat);
    return m_pStringFormat;
}

// LoadData reads these three in the same order. The size is that of the text field, not the outer
// size SetSize takes.
void CInstTextEntry::SaveData(CArchive& ar) { ar << m_boxWidth << m_boxHeight << m_text; }

void CInstTextEntry::LoadData(CArchive& ar, short) {
    float width = 0, height = 0;
    ar >> width >> height >> m_text;
    // A damaged size must not make a box wider than a schematic.
    if (!(width >= 1 && width <= kMaxBoxSquares)) width = std::isfinite(width) && width > kMaxBoxSquares ? kMaxBoxSquares : 1;
    // The negated test also catches a value that is not a number. 300 becomes 255, while 0.5, -3,
    // infinity and not-a-number become 1.
    if (!(height >= 1 && height <= kMaxBoxSquares))
        height = std::isfinite(height) && height > kMaxBoxSquares ? kMaxBoxSquares : 1;
    m_editWnd.SetText(m_text);
    // Adds what SetSize takes off again, so a stored width of 10 stays 10; going through SetSize
    // also moves the outputs.
    SetSize(width + 4, height + 2);
}

// ================================================================ Multi-line Edit

BEGIN_MESSAGE_MAP(CWndEditML, CEdit)
    ON_CONTROL_REFLECT(EN_CHANGE, OnChange)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CWndEditML::~CWndEditML() {
    // Cleared first, so a change notice during destruction finds no owner in OnChange.
    m_pOwner = nullptr;
    if (m_hWnd) DestroyWindow();
}

void CWndEditML::OnChange() {
    if (!m_pOwner) return;
    CString text;
    GetWindowText(text);
    m_pOwner->OnTextChanged(text);
}

CInstMultiLineEdit::~CInstMultiLineEdit() {
    m_alive->store(false);
    delete m_pWnd;
}

std::function<void()> CInstMultiLineEdit::ShowTextWork() {
    return [this, alive = m_alive] {
        SynthLock lock;
        // The window may have been deleted by OnHideView since the request; OnShowView then puts
        // in the text at the next showing.
        if (alive->load() && m_pWnd && m_pWnd->m_hWnd) m_pWnd->SetWindowText(m_text);
    };
}

CString* CInstMultiLineEdit::GetName(CString* result) { return Put(result, "Multi-line Edit"); }

// The leading :: is needed because this member hides the helper of the same name.
float CInstMultiLineEdit::Zoom() const { return ::Zoom(m_pParent); }

void CInstMultiLineEdit::OnTextChanged(const CString& text) {
    SynthLock lock;
    m_text = text;
    Fire(this, 0);
}

void CInstMultiLineEdit::OnShowView(CWnd* parent, int originX, int originY, float zoom) {
    if (!parent || !parent->m_hWnd) return;
    if (!m_pWnd) m_pWnd = new CWndEditML(this);
    if (!m_pWnd->m_hWnd) {
        const CRect rect(0, 0, 1, 1);
        // The size given here does not matter, as MoveWindow follows. After a failure the object
        // stays without a window, and the next showing tries again.
        if (!m_pWnd->Create(WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, rect, parent, 1)) return;
        // 0 asks for the largest length the control allows, not for an empty text.
        m_pWnd->LimitText(0);
    }
    // The box lies two squares in from the component. With m_x 10, zoom 8 and origin 40 its left
    // is 12 * 8 - 40 = 56, its size 256 by 304 pixels.
    m_pWnd->MoveWindow(int((m_x + 2) * zoom - originX), int((m_y + 2) * zoom - originY), int(32 * zoom),
                       int(38 * zoom));
    m_pWnd->ShowWindow(SW_SHOW);
    m_pWnd->SetWindowText(m_text);
}

// The text survives in m_text, from which OnShowView fills a new window.
void CInstMultiLineEdit::OnHideView() {
    delete m_pWnd;
    m_pWnd = nullptr;
}

void CInstMultiLineEdit::SetPosition(int x, int y, int flag) {
    CInstBase::SetPosition(x, y, flag);
    if (!m_pWnd || !m_pWnd->m_hWnd) return;
    const float z = Zoom();
    m_pWnd->MoveWindow(int((m_x + 2) * z), int((m_y + 2) * z), int(32 * z), int(38 * z));
}

void CInstMultiLineEdit::OffsetPosition(int dx, int dy, int flag) {
    CInstBase::OffsetPosition(dx, dy, flag);
    if (!m_pWnd || !m_pWnd->m_hWnd) return;
    const float z = Zoom();
    CRect r;
    m_pWnd->GetWindowRect(&r);
    // GetWindowRect answers in screen coordinates, but a child window is moved in those of its
    // parent.
    if (CWnd* parent = m_pWnd->GetParent()) parent->ScreenToClient(&r);
    r.OffsetRect(int(z * dx), int(z * dy));
    m_pWnd->MoveWindow(&r);
}

// Triggers no output itself; that happens in OnTextChanged, when the edit window reports a change.
void CInstMultiLineEdit::L2R_TriggerId(int id, int) {
    GetInput(0)->R2L_GetString(&m_text, id);
    // The edit window is the window thread's: another thread leaves the text to it.
    if (!OnWindowThread())
        m_showText.Ask();
    else if (m_pWnd && m_pWnd->m_hWnd)
        m_pWnd->SetWindowText(m_text);
}

// Answers its text, so that what its output announces at every change can be read.
CString* CInstMultiLineEdit::R2L_GetString(CString* result, int, int, CInstBase*) {
    *result = m_text;
    return result;
}

void CInstMultiLineEdit::SaveData(CArchive& ar) { ar << m_text; }
void CInstMultiLineEdit::LoadData(CArchive& ar, short) { ar >> m_text; }
