// Shared pieces of the tests of the panel controls, text, bitmap and dialog components: a probe
// component that feeds values and records triggers, a headless window that is the engine's
// editor window, and a design whose front panel fills a large module.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "components/data/ValueHolders.h"
#include "engine/EditorWindow.h"
#include "engine/KVBitmap.h"
#include "platform/x11/headless.h"
#include "platform/x11/windowing.h"
#include "platform/x11/wnd.h"
#include "tests/panel/panel_fixture.h"

namespace gt {

using kv::wnd::Headless;

// A component with pins of the given codes: its outputs answer the values set per output, its
// inputs record the triggers that reach them.
class Tap : public CInstBase {
public:
    Tap(CSynth* synth, CInstCustom* parent, CSymbol* symbol) : CInstBase(synth, parent, symbol, 0, 0) {}
    std::map<int, float> f;
    std::map<int, int> i;
    std::map<int, bool> b;
    std::map<int, std::string> s;
    std::map<int, Gdiplus::Bitmap*> bitmap;
    std::map<int, CKVBitmap*> kvbitmap;
    std::map<int, CBitmapVector*> bitmaps;
    std::map<int, CIntVector*> ints;
    std::map<int, CFontHolder*> fonts;
    std::vector<std::pair<int, int>> triggers;  // (id, input)

    float R2L_GetFloat(int, int out) override { return f[ConnIndex(out)]; }
    int R2L_GetInt(int, int out) override { return i[ConnIndex(out)]; }
    bool R2L_GetBoolean(int, int out) override { return b[ConnIndex(out)]; }
    CString* R2L_GetString(CString* r, int, int out, CInstBase*) override {
        const std::string& v = s[ConnIndex(out)];
        *r = CString(v.data(), int(v.size()));
        return r;
    }
    Gdiplus::Bitmap* R2L_GetBitmap(int, int out) override { return bitmap[ConnIndex(out)]; }
    CKVBitmap* R2L_GetKVBitmap(int, int out) override { return kvbitmap[ConnIndex(out)]; }
    CBitmapVector* R2L_GetBitmapArray(int, int out) override { return bitmaps[ConnIndex(out)]; }
    CIntVector* R2L_GetIntArray(int, int out) override { return ints[ConnIndex(out)]; }
    CFontHolder* R2L_GetFont(int, float, int out) override { return fonts[ConnIndex(out)]; }
    void L2R_TriggerId(int id, int in) override { triggers.push_back({id, ConnIndex(in)}); }
    bool TriggersOnLink(int) override { return false; }
    int Count(int in) const {
        int n = 0;
        for (auto& t : triggers) n += t.second == in;
        return n;
    }
    // The inputs in the order their triggers came.
    std::vector<int> Order() const {
        std::vector<int> v;
        for (auto& t : triggers) v.push_back(t.second);
        return v;
    }
};

// A headless window that is the engine's editor window: it keeps the redraws, menu callbacks
// and text changes the engine and the components send it.
class EditorWnd : public CWnd, public CEditorWindow, public CTextChangeListener {
public:
    bool Open(int width = 640, int height = 480);

    CWnd* GetWindow() override { return this; }
    bool IsVisible() override { return m_hWnd != nullptr; }
    bool IsWhiteBackground() override { return false; }
    void RedrawComponent(CInstBase*) override { redraws++; }
    void RedrawLinkArea(const int*) override { redraws++; }
    void RepaintAll() override { redraws++; }
    void RefreshNavigator(bool) override { navigator++; }
    void HighlightComponent(CInstBase*, bool) override {}
    void CaptureMouse() override { SetCapture(); }
    void GetRegionBounds(Gdiplus::Region* region, Gdiplus::RectF* bounds) override;
    void SetPopupMenuCallback(PopupCallback callback, void* data) override { menu.Set(callback, data); }
    void ForgetPopupMenuCallback(void* data) override { menu.Forget(data); }
    void RebuildBackBuffer() override { rebuilds++; }
    BOOL OnCommand(WPARAM wp, LPARAM lp) override;
    BOOL OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) override;
    void OnTextChange(const CTextChangeNotify& change) override { changes.push_back(change); }

    int redraws = 0, navigator = 0, rebuilds = 0;
    CPendingMenuCallback menu;
    std::vector<CTextChangeNotify> changes;
    std::vector<std::string> notifies;  // "id:code" of the WM_NOTIFY messages
};

class GuiTest : public pt::PanelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A probe with outputs and inputs of the given pin codes.
    Tap* AddTap(std::vector<int> outCodes, std::vector<int> inCodes = {});
    // A left press at a point of the panel (grid squares of the panel), through the module.
    void Mouse(int code, float x, float y);
    // The window pixel of a panel point: the panel sits at (11, 11) of the root at zoom 8.
    static int Px(float panel) { return int(8 * (11 + panel)); }
    // Renders the panel and answers its pixel (straight ARGB).
    Gdiplus::ARGB PanelPixel(int x, int y);
    Gdiplus::Bitmap* Render() { return gui->RenderPanelBitmap(8.0f, nullptr, nullptr); }

    EditorWnd editor;
};

// A key pressed and released, with the characters it gives.
void Press(UINT vk, const char* chars = nullptr);
// A child window's rectangle in its parent's client pixels (empty without one).
CRect ChildRect(CWnd& parent, int id);

Gdiplus::ARGB PixelOf(Gdiplus::Bitmap* b, int x, int y);
// Pixels of the bitmap in a rectangle that are not the colour.
int CountOther(Gdiplus::Bitmap* b, int left, int top, int right, int bottom, Gdiplus::ARGB colour);
// A solid bitmap.
Gdiplus::Bitmap* Solid(int width, int height, Gdiplus::ARGB colour);

}  // namespace gt
