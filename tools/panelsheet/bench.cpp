// The bench of the panel contact sheet.
#include "tools/panelsheet/bench.h"
#include <algorithm>
#include "components/gui/ModuleGui.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "catalogue/Symbol.h"
#include "engine/module/Module.h"

namespace sheet {

Source::Source(CSynth* synth, CInstCustom* parent) : CInstBase(synth, parent, GetSymbol(88), 0, 0) {}

// SetPoints allocates the point array, and the source owns it from then on.
Source::~Source() { delete points; }

// The design must exist before the Module GUI is made, because Part creates its component inside
// the design and adds it to the design's schematic.
Bench::Bench() : synth(new CSynth()) {
    CInstCustom* root = synth->m_pRootModule;
    design = static_cast<CInstCustom*>(CreateComponent(synth, root, 1, 10, 10));
    root->GetSchematic()->AddComponent(design);
    gui = static_cast<CInstModuleGUI*>(Part(16));
    gui->m_x = gui->m_y = 2;
}

Bench::~Bench() { delete synth; }

// Gives null, and adds nothing, when the factory makes no component, so a row must use an id the
// factory knows.
CInstBase* Bench::Part(short typeId) {
    CInstBase* c = CreateComponent(synth, design, typeId, 0, 0);
    if (c) design->GetSchematic()->AddComponent(c);
    return c;
}

void Bench::Set(CInstBase* value, const char* text) {
    CStringArray values;
    values.Add(text);
    value->SetValueStrings(values);
}

// The %g form keeps six significant digits: 0.25 becomes "0.25" and 3.0 becomes "3", which is why
// Int can come through here as well.
void Bench::Set(CInstBase* value, float number) {
    CString text;
    text.Format("%g", double(number));
    Set(value, text.GetString());
}

namespace {
CInstBase* Holding(Bench& b, short type, const char* text) {
    CInstBase* c = b.Part(type);
    b.Set(c, text);
    return c;
}
}  // namespace

CInstBase* Bench::Str(const char* text) { return Holding(*this, 88, text); }
CInstBase* Bench::Num(float value) {
    CInstBase* c = Part(11);
    Set(c, value);
    return c;
}
CInstBase* Bench::Int(int value) {
    CInstBase* c = Part(29);
    Set(c, float(value));
    return c;
}
CInstBase* Bench::Bool(bool value) { return Holding(*this, 406, value ? "True" : "False"); }

void Bench::Link(CInstBase* from, int out, CInstBase* to, int in) {
    design->CreateLink(from, to, out, in);
    CSchematic* s = design->GetSchematic();
    // The link just created is taken to be the last in the schematic, so nothing may add another
    // in between. Both its ends are then told of it here.
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

// Each call starts again at the Module GUI: {a, b} links the GUI to a and a to b. That is why
// Branch can simply call it.
void Bench::Chain(std::initializer_list<CInstBase*> parts) {
    CInstBase* from = gui;
    for (CInstBase* p : parts) {
        Link(from, 0, p, 0);
        from = p;
    }
}

void Bench::Branch(std::initializer_list<CInstBase*> parts) { Chain(parts); }

Source* Bench::AddSource() {
    auto* s = new Source(synth, design);
    design->GetSchematic()->AddComponent(s);
    return s;
}

// Copies the values and announces nothing itself, so the rows fill a source before linking it.
void Bench::SetGraph(Source* s, const std::vector<float>& values) {
    AllocFloatArray(&s->graph, int(values.size()));
    std::copy(values.begin(), values.end(), s->graph.m_pData);
}

void Bench::SetArray(Source* s, const std::vector<float>& values) { s->array = values; }

// Takes x,y pairs, so eight numbers make four points; an odd last number is dropped. The former
// array is freed first.
void Bench::SetPoints(Source* s, const std::vector<float>& xy) {
    delete s->points;
    s->points = new CPointArray(int(xy.size() / 2));
    for (size_t i = 0; i + 1 < xy.size(); i += 2) s->points->m_pPoints[i / 2] = {xy[i], xy[i + 1]};
}

// Input 0 stays free for the view link that Chain makes.
CInstBase* Bench::Fill(const char* area, const char* colour) {
    CInstBase* f = Part(218);
    Link(Str(area), 0, f, 1);
    Link(Str(colour), 0, f, 2);
    return f;
}

CInstBase* Bench::PenOf(const char* colour, float thickness) {
    CInstBase* pen = Part(214);
    Link(Str(colour), 0, pen, 0);
    Link(Num(thickness), 0, pen, 1);
    return pen;
}

CInstBase* Bench::Label(const char* area, CInstBase* from, int out) {
    CInstBase* text = Part(96);
    Link(Str(area), 0, text, 1);
    Link(Str("(255:255:255:255)"), 0, text, 2);
    Link(from, out, text, 3);
    CInstBase* font = Part(215);
    Link(Str("Arial"), 0, font, 0);
    Link(Num(0.9f), 0, font, 1);
    Link(font, 0, text, 4);
    return text;
}

CInstBase* Bench::MouseArea(const char* area) {
    CInstBase* m = Part(65);
    Link(Str(area), 0, m, 1);
    return m;
}

// The codes the rows use are 0 for a press, 2 then 1 for a release, 3 for a move, 4 for a move
// with the button held, and 5 to 8 for right-button and double-click events. Panel squares become
// outer coordinates: with the design at 10,10 and the view at 1,1, a press at 2.5,2 arrives as
// 13.5,13.
void Bench::Mouse(int code, float x, float y) {
    gui->m_viewX = gui->m_viewY = 1;
    gui->m_viewWidth = panelWidth;
    gui->m_viewHeight = panelHeight;
    CMouseEvent e;
    e.m_code = code;
    e.m_zoom = kScale;
    e.m_x = e.m_panelX = float(design->m_x) + gui->m_viewX + x;
    e.m_y = e.m_panelY = float(design->m_y) + gui->m_viewY + y;
    gui->OnMouse(&e);
}

// Sends four equal steps, so x from 3 to 7 passes 4, 5, 6 and 7.
void Bench::Drag(float x0, float y0, float x1, float y1) {
    Press(x0, y0);
    for (int step = 1; step <= 4; step++)
        Mouse(4, x0 + (x1 - x0) * float(step) / 4, y0 + (y1 - y0) * float(step) / 4);
}

void Bench::Trigger(int in) {
    if (subject) subject->L2R_TriggerId(subject->NextId(), in);
}

void Bench::PictureSize(int* width, int* height) {
    if (box) {
        int x, y, w, h;
        // Measuring also places the box, at a fixed spot that leaves room to its left and above;
        // one square is added on the other two sides.
        box->m_x = 2;
        box->m_y = 3;
        box->GetBounds(&x, &y, &w, &h, kScale);
        *width = std::max(1, x + w + int(kScale));
        *height = std::max(1, y + h + int(kScale));
        return;
    }
    // Copied again on each call, because an act may have changed the panel size since the build.
    gui->m_viewX = gui->m_viewY = 1;
    gui->m_viewWidth = panelWidth;
    gui->m_viewHeight = panelHeight;
    *width = *height = 0;
    gui->PanelPictureSize(kScale, width, height);
}

void Bench::Paint(Gdiplus::Graphics* g) {
    int w, h;
    // Called for its side effects: it places the box or refreshes the view size. The numbers
    // themselves are not used here.
    PictureSize(&w, &h);
    if (box) {
        g->SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
        box->Draw(g, kScale, nullptr, nullptr);
    } else {
        gui->DrawPanel(0, 0, g, kScale, nullptr, nullptr);
    }
}

std::unique_ptr<Gdiplus::Bitmap> Bench::Picture() {
    using namespace Gdiplus;
    int w, h;
    PictureSize(&w, &h);
    if (w <= 0 || h <= 0) return nullptr;
    auto picture = std::make_unique<Bitmap>(w, h, PixelFormat32bppARGB);
    Graphics g(picture.get());
    if (!box) g.Clear(Color(0xFF30343C));  // the panel's ground, so that what is drawn shows
    Paint(&g);
    return picture;
}

}  // namespace sheet
