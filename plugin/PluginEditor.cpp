// The plug-in's editor and the process-wide share of the drawing library.
#include "plugin/PluginEditor.h"

#include <mutex>

ULONG_PTR g_gdiplusToken = 0;
int g_nGdiplusUsers = 0;

namespace {
std::mutex g_gdiplusUsersMutex;

// The editor rectangle of the process: computed by the first getRect, then kept.
ERect g_editorRect;
bool g_bEditorRectKept = false;

// Integer part of a panel size in pixels, kept to what the rectangle can hold.
VstInt16 PixelExtent(float size, float zoom) {
    float pixels = size * zoom;
    if (!(pixels > 0.f)) return 0;
    if (pixels >= 32767.f) return 32767;
    return VstInt16(pixels);
}

// Window background of the front panel.
const Gdiplus::ARGB kPanelBackground = 0xFFD8D8D8;
}  // namespace

void AcquireGdiplus() {
    std::lock_guard<std::mutex> lock(g_gdiplusUsersMutex);
    if (g_nGdiplusUsers == 0) {
        Gdiplus::GdiplusStartupInput input(nullptr, FALSE, FALSE);
        Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr);
    }
    ++g_nGdiplusUsers;
}

void ReleaseGdiplus() {
    std::lock_guard<std::mutex> lock(g_gdiplusUsersMutex);
    if (g_nGdiplusUsers <= 0) return;
    if (--g_nGdiplusUsers == 0) Gdiplus::GdiplusShutdown(g_gdiplusToken);
}

int GetGdiplusUsers() {
    std::lock_guard<std::mutex> lock(g_gdiplusUsersMutex);
    return g_nGdiplusUsers;
}

// Panel window
// ============

bool CPanelWindow::CreateEx(void* parent, int width, int height) {
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    m_pParent = parent;
    m_width = width;
    m_height = height;
    m_pPicture.reset(new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppARGB));
    m_bHasWindow = true;
    return true;
}

bool CPanelWindow::DestroyWindow() {
    if (!m_bHasWindow) return false;
    m_bHasWindow = false;
    m_pPicture.reset();
    m_pParent = nullptr;
    return true;
}

void CPanelWindow::Repaint(CPluginDesign* design) {
    if (!m_bHasWindow || !m_pPicture) return;
    Gdiplus::Graphics g(m_pPicture.get());
    g.Clear(Gdiplus::Color(kPanelBackground));
    if (design) design->DrawPanel(&g);
    ++m_repaints;
}

// Editor
// ======

CVstEditor::CVstEditor(CVstPlugin* plugin, CSynth* synth, CInstCustom* module)
    : AEffEditor(plugin), m_pModule(module), m_pSynth(synth), m_pDesign(plugin ? plugin->GetDesign() : nullptr) {
    AcquireGdiplus();
    if (plugin) plugin->setEditor(this);
}

CVstEditor::~CVstEditor() {
    if (m_pWindow) {
        if (m_pWindow->HasWindow()) m_pWindow->DestroyWindow();
        delete m_pWindow;
        m_pWindow = nullptr;
    }
    ReleaseGdiplus();
}

void CVstEditor::Detach() {
    m_pDesign = nullptr;
    m_pModule = nullptr;
    m_pSynth = nullptr;
}

void CVstEditor::ResetProcessRect() { g_bEditorRectKept = false; }

bool CVstEditor::getRect(ERect** rect) {
    if (!g_bEditorRectKept) {
        CPluginDesign::PanelView view;
        if (m_pDesign) view = m_pDesign->GetPanelView();
        g_editorRect.top = 0;
        g_editorRect.left = 0;
        g_editorRect.bottom = PixelExtent(view.height, view.zoom);
        g_editorRect.right = PixelExtent(view.width, view.zoom);
        g_bEditorRectKept = true;
    }
    if (rect) *rect = &g_editorRect;
    return true;
}

bool CVstEditor::open(void* parent) {
    systemWindow = parent;
    if (!m_pWindow) m_pWindow = new CPanelWindow();
    // The host may open again without destroying its window first.
    if (m_pWindow->HasWindow()) m_pWindow->DestroyWindow();
    // The window gets the size that getRect reported.
    ERect* rect = nullptr;
    getRect(&rect);
    m_pWindow->CreateEx(parent, rect->right - rect->left, rect->bottom - rect->top);
    ++m_windowCreates;
    m_pWindow->m_bEditing = 0;
    if (m_pDesign) {
        CPluginDesign::PanelView view = m_pDesign->GetPanelView();
        m_pDesign->SetViewOrigin((view.x + float(view.column)) * view.zoom, (view.y + float(view.row)) * view.zoom);
    }
    m_pWindow->Repaint(m_pDesign);
    return true;
}

void CVstEditor::update() {
    if (m_pDesign) m_pDesign->FlushRedraws();
    if (m_pWindow) m_pWindow->Repaint(m_pDesign);
    if (effect && m_pDesign) static_cast<CVstPlugin*>(effect)->ClearParameterChanged();
}
