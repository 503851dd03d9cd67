// The hosted plug-in's window and the plug-in chooser, with their dialog templates.
#include "components/io/hosting/VstDialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "components/io/hosting/HostedPlugin.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/win/msgsink.h"
#include "platform/win/resources.h"
#include "platform/x11/windowing.h"

namespace {
// Templates: client width, height and caption.
const char kGuiTemplate[] = "320 240 VST Plugin";
const char kSelectTemplate[] = "260 300 Select a Plugin";
// The size leaves out the terminating zero, so readers copy the resource into a std::string before
// parsing it.
kv::ResourceRegistrar g_guiTemplate("DIALOG", CDlgVstGui::IDD, reinterpret_cast<const uint8_t*>(kGuiTemplate),
                                    sizeof kGuiTemplate - 1);
kv::ResourceRegistrar g_selectTemplate("DIALOG", CDlgVstSelect::IDD,
                                       reinterpret_cast<const uint8_t*>(kSelectTemplate), sizeof kSelectTemplate - 1);

const UINT_PTR kIdleTimer = 1;
const UINT kIdleMs = 50;
}  // namespace

// ---- CDlgVstGui ----

BEGIN_MESSAGE_MAP(CDlgVstGui, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_LBUTTONUP()
    ON_WM_TIMER()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgVstGui::CDlgVstGui(CHostedPluginView* owner) : CDialog(IDD), m_pOwner(owner) {}

// The editor is closed before its window goes, because it draws inside that window. Clearing the
// flag keeps OnDestroy from closing it a second time. The owner is still asked for its plug-in
// here, so it must outlive this dialog.
CDlgVstGui::~CDlgVstGui()
{
    CVstHostedPlugin* plugin = m_pOwner ? m_pOwner->GetHostedPlugin() : nullptr;
    if (m_bEditorOpen && plugin) plugin->Host().EditClose();
    m_bEditorOpen = 0;
    m_pPicture.reset();
    if (m_hWnd) DestroyWindow();
}

// Builds the window from the text template; FALSE when the template is missing or malformed, or
// when a window already exists.
BOOL CDlgVstGui::Open(CWnd* parent)
{
    const kv::Resource* res = kv::FindResource("DIALOG", IDD);
    if (!res || m_hWnd) return FALSE;
    std::string text(reinterpret_cast<const char*>(res->data), res->size);
    int width = 0, height = 0, used = 0;
    // %n stores the caption's position and does not count as a conversion, so 2 is full success.
    // For "320 240 VST Plugin" used becomes 8, where the caption starts.
    if (std::sscanf(text.c_str(), "%d %d %n", &width, &height, &used) < 2 || width <= 0 || height <= 0) return FALSE;
    m_pParentWnd = parent;
    if (!CreateEx(0, nullptr, text.c_str() + used, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, width, height,
                  parent ? parent->m_hWnd : nullptr, nullptr))
        return FALSE;
    // CreateEx makes a plain window, which gets no WM_INITDIALOG by itself; sending it here runs
    // OnInitDialog, which opens the editor.
    SendMessage(WM_INITDIALOG);
    return m_hWnd != nullptr;
}

BOOL CDlgVstGui::OnInitDialog()
{
    CDialog::OnInitDialog();
    CVstHostedPlugin* plugin = m_pOwner ? m_pOwner->GetHostedPlugin() : nullptr;
    // A plug-in's editor lives in a window of the display; there is none without one.
    const unsigned long native = kv::wnd::NativeId(m_hWnd);
    if (plugin && plugin->Host().HasFlag(effFlagsHasEditor) && native != 0) {
        // Set before EditOpen, so that erase and paint messages served during the call already
        // leave the surface to the editor.
        m_bEditorOpen = 1;
        plugin->Host().EditOpen(reinterpret_cast<void*>(native));
        plugin->Host().EditTop();
        ERect rect;
        if (plugin->Host().EditGetRect(rect)) {
            const int width = rect.right - rect.left, height = rect.bottom - rect.top;
            // Centres the window: a 600 pixel wide editor on a 1920 pixel screen lands at x = 660.
            // The lower bound of 0 keeps the top left corner visible when the editor is larger
            // than the screen.
            const int x = std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
            const int y = std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
            MoveWindow(x, y, width, height);
        }
        // Runs only with an open editor, which depends on these regular idle calls to update
        // itself.
        SetTimer(kIdleTimer, kIdleMs);
    }
    return TRUE;
}

BOOL CDlgVstGui::OnEraseBkgnd(CDC* dc)
{
    // TRUE reports the background as erased, so nothing is painted over the editor's own drawing.
    if (m_bEditorOpen) return TRUE;
    return CWnd::OnEraseBkgnd(dc);
}

void CDlgVstGui::OnPaint()
{
    // Constructed even when the editor does the drawing: it validates the update region, without
    // which Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
    if (m_bEditorOpen) return;
    CRect client;
    GetClientRect(&client);
    DrawParameterList(dc.GetGraphics(), client.Width(), client.Height());
}

void CDlgVstGui::OnLButtonUp(UINT flags, CPoint point)
{
    AfxMessageBox("CDlgVstGui::OnLButtonUp");
    CWnd::OnLButtonUp(flags, point);
}

void CDlgVstGui::OnTimer(UINT_PTR id)
{
    CVstHostedPlugin* plugin = m_pOwner ? m_pOwner->GetHostedPlugin() : nullptr;
    if (id != kIdleTimer || !m_bEditorOpen || !plugin) return;
    plugin->Host().EditIdle();
    // After a capture the picture is read again a limited number of times, kRefreshTicks timer
    // ticks apart, to catch what the editor draws late. With no reads left, only the idle call
    // goes on.
    if (m_nRefreshLeft <= 0 || ++m_nRefreshTick < kRefreshTicks) return;
    m_nRefreshTick = 0;
    // A failed read uses up one of the remaining reads too, so the rereading ends in any case.
    m_nRefreshLeft--;
    bool changed = false;
    // The owner is told only when pixels differ, which spares it needless redraws.
    if (ReadEditor(&changed) && changed && m_pOwner) m_pOwner->OnPictureChanged();
}

void CDlgVstGui::OnDestroy()
{
    // The timer stops first so that no idle call follows the close. The editor is then closed
    // while its window still exists.
    KillTimer(kIdleTimer);
    CVstHostedPlugin* plugin = m_pOwner ? m_pOwner->GetHostedPlugin() : nullptr;
    if (m_bEditorOpen && plugin) plugin->Host().EditClose();
    m_bEditorOpen = 0;
    m_nRefreshLeft = 0;
    CDialog::OnDestroy();
}

// Leaves the list empty when no plug-in is loaded; otherwise the name and program come first, then
// one line per parameter up to kMaxRows.
void CDlgVstGui::GetParameterList(CStringArray& lines)
{
    lines.RemoveAll();
    CVstHostedPlugin* plugin = m_pOwner ? m_pOwner->GetHostedPlugin() : nullptr;
    if (!plugin || !plugin->m_bLoaded) return;
    kv::VstPluginHost& host = plugin->Host();
    lines.Add(plugin->m_sName);
    lines.Add(CString("Program: ") + CString(host.GetProgramName()));
    const int rows = std::min(host.NumParams(), int(kMaxRows));
    for (int i = 0; i < rows; i++) {
        CString text;
        text.Format("%s: %s %s", host.GetParamName(i).c_str(), host.GetParamDisplay(i).c_str(),
                    host.GetParamLabel(i).c_str());
        // A parameter without a label would leave a trailing space after its value.
        lines.Add(text.TrimRight());
    }
}

void CDlgVstGui::DrawParameterList(Gdiplus::Graphics* g, int width, int height)
{
    using namespace Gdiplus;
    if (!g || width <= 0 || height <= 0) return;
    SolidBrush paper{Color(0xFFF0F0F0)};
    g->FillRectangle(&paper, 0, 0, width, height);
    CStringArray lines;
    GetParameterList(lines);
    FontFamily family(L"Arial");
    Font font(&family, REAL(kRowHeight - 4), FontStyleRegular, UnitPixel);
    SolidBrush ink{Color(0xFF000000)};
    // Counts only rows that fit whole. A height below the margin gives zero or less, and the loop
    // draws nothing.
    const int rows = std::min(int(lines.GetSize()), (height - kMargin) / kRowHeight);
    for (int k = 0; k < rows; k++) {
        const CString& text = lines.GetAt(k);
        std::wstring wide = kv::AnsiToWide(text.GetString(), text.GetLength());
        g->DrawString(wide.c_str(), INT(wide.size()), &font,
                      RectF(REAL(kMargin), REAL(kMargin + k * kRowHeight), REAL(width - 2 * kMargin), REAL(kRowHeight)),
                      nullptr, &ink);
    }
}

// Gives the size for a picture taken without a window. The arguments may already be changed when
// this returns false, so callers use them only on true.
bool CDlgVstGui::TemplateSize(int& width, int& height)
{
    const kv::Resource* res = kv::FindResource("DIALOG", IDD);
    if (!res) return false;
    std::string text(reinterpret_cast<const char*>(res->data), res->size);
    return std::sscanf(text.c_str(), "%d %d", &width, &height) == 2 && width > 0 && height > 0;
}

// Draws the list off screen, so it works without a window. Width and height must be positive, and
// the previous picture is dropped.
void CDlgVstGui::MakeParameterPicture(int width, int height)
{
    m_pPicture.reset(new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppARGB));
    Gdiplus::Graphics g(m_pPicture.get());
    DrawParameterList(&g, width, height);
    m_nEditorWidth = width;
    m_nEditorHeight = height;
}

// Without a window the parameter list is drawn at template size. With an open editor its pixels
// are read, and otherwise the list is drawn at the window's size.
void CDlgVstGui::CaptureToBitmap()
{
    if (!m_hWnd) {
        int width = 0, height = 0;
        if (TemplateSize(width, height)) MakeParameterPicture(width, height);
        return;
    }
    // Serves waiting messages first, so that pending moves and paints are done before the pixels
    // are read.
    kv::wnd::Pump();
    if (!m_hWnd) return;  // it went while its messages were served
    if (m_bEditorOpen) {
        // The editor draws on a connection of its own, when its idle call serves it.
        if (CVstHostedPlugin* plugin = m_pOwner ? m_pOwner->GetHostedPlugin() : nullptr) plugin->Host().EditIdle();
        // Each capture starts the count of later rereads in OnTimer afresh.
        m_nRefreshLeft = kRefreshReads;
        m_nRefreshTick = 0;
        // A failed read keeps an earlier picture, which shows more of the editor than the
        // parameter list would.
        if (ReadEditor(nullptr) || m_pPicture) return;
        // Nothing could be read and no picture was taken before: the parameter list stands in.
    }
    CRect rect;
    GetWindowRect(&rect);
    MakeParameterPicture(std::max(1, int(rect.Width())), std::max(1, int(rect.Height())));
}

namespace {
// A missing bitmap or a different size counts as different, so the first picture taken is reported
// as a change.
bool SamePixels(Gdiplus::Bitmap* a, Gdiplus::Bitmap* b)
{
    using namespace Gdiplus;
    if (!a || !b || a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight()) return false;
    BitmapData da, db;
    if (a->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &da) != Ok) return false;
    if (b->LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &db) != Ok) {
        // The first bitmap must be unlocked on this path too, or later use of it would fail.
        a->UnlockBits(&da);
        return false;
    }
    // At 32 bits per pixel the rows have no padding, so one comparison covers the image: 100 by 50
    // pixels is 400 * 50 = 20000 bytes.
    const bool same = std::memcmp(da.Scan0, db.Scan0, size_t(da.Stride) * da.Height) == 0;
    a->UnlockBits(&da);
    b->UnlockBits(&db);
    return same;
}
}  // namespace

// Reads into a new bitmap and replaces m_pPicture only on success, so a failure leaves the old
// picture and its size as they were.
bool CDlgVstGui::ReadEditor(bool* changed)
{
    if (!m_hWnd) return false;
    CRect rect;
    GetWindowRect(&rect);
    const int width = std::max(1, int(rect.Width())), height = std::max(1, int(rect.Height()));
    auto picture = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppARGB);
    {
        // What lies off the screen: the window's frame colour.
        Gdiplus::Graphics g(picture.get());
        Gdiplus::SolidBrush frame{Gdiplus::Color(0xFF808080)};
        g.FillRectangle(&frame, 0, 0, width, height);
    }
    if (!kv::wnd::ReadWindowPixels(m_hWnd, picture.get())) return false;
    // Must come before the move below, which gives up the old picture.
    if (changed) *changed = !SamePixels(m_pPicture.get(), picture.get());
    m_pPicture = std::move(picture);
    m_nEditorWidth = width;
    m_nEditorHeight = height;
    return true;
}

// ---- CDlgVstSelect ----

BEGIN_MESSAGE_MAP(CDlgVstSelect, CDialog)
    ON_CONTROL(LBN_SELCHANGE, IDC_PLUGIN_LIST, OnListSelChange)
END_MESSAGE_MAP()

CDlgVstSelect::CDlgVstSelect(CWnd* parent) : CDialog(IDD, parent) {}

BOOL CDlgVstSelect::OnInitDialog()
{
    CDialog::OnInitDialog();
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    // LBS_NOTIFY makes the list send the LBN_SELCHANGE that the message map handles. There is no
    // sort style, so a row's index equals its index in m_items. In a 260 by 300 client area the
    // list spans 10 to 250 across and 10 to 254 down.
    m_list.Create(WS_VISIBLE | WS_TABSTOP | WS_BORDER | LBS_NOTIFY, CRect(10, 10, w - 10, h - 46), this,
                  IDC_PLUGIN_LIST);
    for (int i = 0; i < m_items.GetSize(); i++) m_list.AddString(m_items.GetAt(i));
    m_ok.Create("OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, CRect(w - 210, h - 34, w - 110, h - 10), this, IDOK);
    m_cancel.Create("Cancel", WS_VISIBLE | WS_TABSTOP, CRect(w - 100, h - 34, w - 10, h - 10), this, IDCANCEL);
    return TRUE;
}

// GetCurSel gives -1 when nothing is selected, which OnSelChange takes as no choice.
void CDlgVstSelect::OnListSelChange() { OnSelChange(m_list.GetCurSel()); }

// Copies the names and clears any earlier choice. Call it before the dialog opens, because the
// list box is filled only in OnInitDialog.
void CDlgVstSelect::SetItems(const CStringArray& items)
{
    m_items.RemoveAll();
    for (int i = 0; i < items.GetSize(); i++) m_items.Add(items.GetAt(i));
    m_nSelected = -1;
    m_sSelected.Empty();
}

// Index and name change together: an index outside the list resets them to -1 and empty, so they
// never describe different items.
void CDlgVstSelect::OnSelChange(int index)
{
    if (index < 0 || index >= m_items.GetSize()) {
        m_nSelected = -1;
        m_sSelected.Empty();
        return;
    }
    m_nSelected = index;
    m_sSelected = m_items.GetAt(index);
}
