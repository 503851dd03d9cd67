// Shared pieces of the front-panel parts tests.
#include "tests/guiparts/parts_fixture.h"
#include <algorithm>

namespace gp {

Recorder::Recorder(CSynth* synth, CInstCustom* parent) : CInstBase(synth, parent, GetSymbol(111), 0, 0) {}

std::vector<int> Recorder::Inputs() const {
    std::vector<int> inputs;
    for (const auto& g : got) inputs.push_back(g.first);
    return inputs;
}

Source::Source(CSynth* synth, CInstCustom* parent) : CInstBase(synth, parent, GetSymbol(88), 0, 0) {}

Source::~Source() { delete points; }

// Sends no trigger. A part that is already linked has to be triggered to read the new graph, while
// one linked afterwards needs nothing more.
void Source::SetGraph(const std::vector<float>& values) {
    AllocFloatArray(&graph, int(values.size()));
    std::copy(values.begin(), values.end(), graph.m_pData);
}

// The source owns its array and replaces it here, so a pointer handed out earlier by
// R2L_GetPointArray dies with this call.
void Source::SetPoints(const std::vector<std::pair<float, float>>& p) {
    delete points;
    points = new CPointArray(int(p.size()));
    for (size_t i = 0; i < p.size(); i++) points->m_pPoints[i] = {p[i].first, p[i].second};
}

void PartsTest::SetUp() { pt::PanelTest::SetUp(); }

// Component pointers from the previous case must be fetched again afterwards. SetUp is virtual, so
// a derived fixture's own preparation runs again on the new engine; TearDown does not run in
// between.
void PartsTest::Fresh() {
    delete m_synth;
    m_synth = nullptr;
    picture = nullptr;
    panelWidth = 4, panelHeight = 3;
    SetUp();
}

// The value passes through text with six significant digits: 0.1234567 arrives as 0.123457.
CInstBase* PartsTest::Num(float value) {
    CInstBase* c = Add(design, 11);
    CString text;
    text.Format("%g", double(value));
    SetValue(c, text);
    return c;
}

CInstBase* PartsTest::Int(int value) {
    CInstBase* c = Add(design, 29);
    CString text;
    text.Format("%d", value);
    SetValue(c, text);
    return c;
}

CInstBase* PartsTest::Bool(bool value) {
    CInstBase* c = Add(design, 406);
    SetValue(c, value ? "True" : "False");
    return c;
}

void PartsTest::SetValue(CInstBase* value, const char* text) {
    CStringArray values;
    values.Add(text);
    value->SetValueStrings(values);
}

// Each call starts at the Module GUI again, so a second call adds another branch instead of
// extending the first chain.
void PartsTest::Chain(std::initializer_list<CInstBase*> parts) {
    CInstBase* from = gui;
    for (CInstBase* p : parts) {
        Link(from, 0, p, 0);
        from = p;
    }
}

Recorder* PartsTest::AddRecorder() {
    auto* r = new Recorder(m_synth, design);
    design->GetSchematic()->AddComponent(r);
    return r;
}

// Output n goes to recorder input n, so a recorded input index names the output that fired.
Recorder* PartsTest::Watch(CInstBase* part) {
    Recorder* r = AddRecorder();
    for (int out = 0; out < part->GetOutputCount(); out++) Link(part, out, r, out);
    r->got.clear();
    return r;
}

Source* PartsTest::AddSource() {
    auto* s = new Source(m_synth, design);
    design->GetSchematic()->AddComponent(s);
    return s;
}

Gdiplus::Bitmap* PartsTest::Render(float scale) {
    gui->m_viewX = gui->m_viewY = 1;
    gui->m_viewWidth = panelWidth;
    gui->m_viewHeight = panelHeight;
    picture = gui->RenderPanelBitmap(scale, nullptr, nullptr);
    return picture;
}

Gdiplus::ARGB PartsTest::Px(int x, int y) {
    Gdiplus::Color c;
    // Differs from 0, which would read as a fully transparent pixel.
    if (!picture || picture->GetPixel(x, y, &c) != Gdiplus::Ok) return 0xDEADBEEF;
    return c.GetValue();
}

PartsTest::Ink PartsTest::InkOf(Gdiplus::ARGB mask) {
    Ink ink;
    if (!picture) return ink;
    const int w = int(picture->GetWidth()), h = int(picture->GetHeight());
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const Gdiplus::ARGB p = Px(x, y);
            // A mask keeps pixels sharing at least one bit with it: 0x00FF0000 accepts 0xFF100000
            // but skips 0xFF0000FF.
            if ((p >> 24) == 0 || (mask && (p & mask) == 0)) continue;
            // The first hit seeds the box; otherwise left and top would stay at their initial 0.
            if (ink.count++ == 0) ink.left = ink.right = x, ink.top = ink.bottom = y;
            ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        }
    return ink;
}

// Local and panel points start equal, and only a translation on the way separates them. With the
// design at 10 and the view at 1, x = 2 becomes 13.
CMouseEvent PartsTest::Mouse(int code, float x, float y) {
    gui->m_viewX = gui->m_viewY = 1;
    gui->m_viewWidth = panelWidth;
    gui->m_viewHeight = panelHeight;
    CMouseEvent e;
    e.m_code = code;
    e.m_zoom = 8;
    e.m_x = e.m_panelX = float(design->m_x) + gui->m_viewX + x;
    e.m_y = e.m_panelY = float(design->m_y) + gui->m_viewY + y;
    gui->OnMouse(&e);
    return e;
}

}  // namespace gp
