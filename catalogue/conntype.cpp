// Connection types: descriptors, icons, names and the chooser's list positions.
#include "catalogue/ConnType.h"
#include <initializer_list>
#include "catalogue/Shape.h"
#include "catalogue/Symbol.h"

// Turns constant tables into one descriptor per connection type, and answers lookups by name, id
// and chooser position. BuildConnTypes takes the kTypes row of each id, lets AddStyle lay down the
// body of the icon and AddGlyph put the strokes on top, then stores the result in g_connTypes.
// Both work through the Add methods of CConnType, and the order of those calls is the drawing
// order. Icon geometry is centred on (0, 0), stays within -1..1 and has y pointing down.
// DrawConnTypeInRect draws nothing until the build has run, while names and list positions come
// from fixed data and work at any time.
CConnType* g_connTypes[100];

// Id 0 belongs to no built type, so a fresh descriptor matches none of the ids 1..42 until
// BuildConnTypes sets its id.
CConnType::CConnType() : m_typeId(0), m_linkColour{0, 0, 0, 0} {}

CConnType::~CConnType()
{
    // The array holds bare pointers and RemoveAll does not free what they point to, so each shape
    // has to be deleted first.
    for (int i = 0; i < m_shapes.GetSize(); i++)
        delete m_shapes[i];
    m_shapes.RemoveAll();
}

// Like the other Add methods, this appends a new shape that the descriptor then owns. A later
// shape is painted over earlier ones, so fills have to be added before the outlines and strokes
// that should stay visible.
void CConnType::AddFillEllipse(int a, int r, int g, int b, float x, float y, float width, float height)
{
    m_shapes.Add(new CShapeFillEllipse(x, y, width, height, {a, r, g, b}));
}

void CConnType::AddFillRect(int a, int r, int g, int b, float x, float y, float width, float height)
{
    m_shapes.Add(new CShapeFillRect(x, y, width, height, {a, r, g, b}));
}

// (dx, dy) is the offset to the end of the line, not the end point: a line from (-0.9, -0.5) with
// (1.8, 0) ends at (0.9, -0.5).
void CConnType::AddLine(int a, int r, int g, int b, float x, float y, float dx, float dy, float penWidth)
{
    m_shapes.Add(new CShapeLine(x, y, dx, dy, penWidth, {a, r, g, b}));
}

void CConnType::AddArc(int a, int r, int g, int b, float x, float y, float width, float height,
                       float penWidth, float startAngle, float sweepAngle)
{
    // The two angles come last in this method but first in the CShapeArc constructor. All the
    // values are plain numbers, so the compiler would not notice a mix-up.
    m_shapes.Add(new CShapeArc(startAngle, sweepAngle, x, y, width, height, penWidth, {a, r, g, b}));
}

void CConnType::AddEllipse(int a, int r, int g, int b, float x, float y, float width, float height,
                           float penWidth, CString dashStyle)
{
    m_shapes.Add(new CShapeEllipse(x, y, width, height, penWidth, {a, r, g, b}, dashStyle));
}

void CConnType::SetLinkColour(int a, int r, int g, int b)
{
    m_linkColour[0] = a;
    m_linkColour[1] = r;
    m_linkColour[2] = g;
    m_linkColour[3] = b;
}

// Maps icon units to pixels: half the smaller side becomes one unit, so the range -1..1 spans that
// side and the icon is centred along the longer one. A 40 by 24 rectangle at (10, 20) gives centre
// (30, 32) and scale 12, which makes a disc of 1.8 units 21.6 pixels wide. The three outputs are
// written even when the result is false.
bool ConnTypeFitInRect(float x, float y, float width, float height, double* scale, double* centreX,
                       double* centreY)
{
    *centreX = x + width / 2;
    *centreY = y + height / 2;
    *scale = width < height ? width / 2 : height / 2;
    // A zero or negative width or height ends up here as a scale of 0 or less, so the caller is
    // told to draw nothing.
    return *scale > 0;
}

// ---------------------------------------------------------------------------------------------
// Names and list positions
// ---------------------------------------------------------------------------------------------

// Shown by the connection-type chooser and matched by name; index = type id.
static const char* const kConnTypeNames[kConnTypeNameCount] = {
    "",            "String",      "Float",      "Int",        "Midi",       "Poly",
    "Poly",        "Mono",        "View",       "Area",       "Trigger",    "Graph",
    "Code",        "Mouse",       "Colour",     "Pen",        "Boolean",    "Bitmap",
    "Font",        "StringFormat", "Pointer",   "Template",   "Bus",        "Frame",
    "FloatArray",  "IntArray",    "PolyBoolean", "PolyInt",   "Preset",     "Mono4",
    "PointArray",  "Rule",        "MonoBoolean", "BitmapArray", "StringArray", "MonoInt",
    "Mem",         "MemArray",    "MemStereo",  "MemMono",    "Stream",     "DataBase",
    "RecordSet",
};

// Searches upwards and stops at the first match. "Poly" stands at 5 and 6, so 6 is never returned,
// and a caller that needs the output side has to make that change itself.
int FindConnTypeByName(CString name)
{
    for (int i = 0; i < kConnTypeNameCount; i++)
        if (name == kConnTypeNames[i])
            return i;
    // 0 can mean "not found" because real type ids start at 1.
    return 0;
}

// Ids 5 and 6 give the same text, so going from id to name and back through FindConnTypeByName
// turns 6 into 5.
CString GetConnTypeName(int typeId)
{
    // Both ends are checked because the id indexes the table directly.
    if (typeId < 0 || typeId >= kConnTypeNameCount)
        return CString();
    return kConnTypeNames[typeId];
}

// The chooser shows Poly once, so 5 and 6 share position 5 and later ids move down by one: 7
// becomes 6 and 42 becomes 41. There is no range check.
int ConnTypeToListIndex(int typeId) { return typeId <= 5 ? typeId : typeId - 1; }
// Position 5 gives type 5 and position 6 gives type 7, so type 6 never comes out of the chooser. A
// type 6 sent through both functions returns as 5.
int ListIndexToConnType(int listIndex) { return listIndex <= 5 ? listIndex : listIndex + 1; }

// Compares stored ids instead of indexing with typeId, so an id outside the table simply draws
// nothing and cannot read past the array.
void DrawConnTypeInRect(Gdiplus::Graphics* g, int typeId, float x, float y, float width, float height)
{
    // Slot 0 is always empty; the search skips empty slots.
    for (int i = 0; i < kConnTypeNameCount; i++) {
        CConnType* t = g_connTypes[i];
        if (t && t->m_typeId == typeId) {
            t->DrawInRect(g, x, y, width, height);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Icons
// ---------------------------------------------------------------------------------------------

namespace {

// The order matters: AddStyle treats everything up to RuleDisc as a disc and uses the value as the
// row in kDiscs. A new disc style has to go before ValueCluster, with a matching row at the same
// place in kDiscs.
enum Style : uint8_t {
    ValueDisc, ViewDisc, PolyDisc, MonoDisc, MidiDisc, DarkDisc, BusDisc, RuleDisc,
    ValueCluster, ViewCluster, MemBlock, MemStack
};

// The values index kGlyphs, so the order here and the order of its rows must agree. GlyphCount
// sizes that table and has to stay last. GF and Gf are different glyphs.
enum Glyph : uint8_t {
    NoGlyph, GS, GF, GI, GM, GWave, GGreyWave, GDot, GTwoDots, GFourDots, GBigDot, GV, GA, GT, GBars,
    GBars3, GC, GMouse, GNib, GPulse, GSquare, Gf, GSF, GArrow, GB, GP, GDB, GR, GlyphCount
};

struct Argb { int a, r, g, b; };

// One stroke of a glyph: a line (x, y, dx, dy), an arc (box, start, sweep) or a dot (box).
struct Stroke { char kind; float x, y, w, h, start, sweep; };

// An initializer_list only refers to its elements. That works for kGlyphs, whose lists last as
// long as the table, but a GlyphDef copied from a temporary would be left pointing at dead
// strokes.
struct GlyphDef { Argb colour; std::initializer_list<Stroke> strokes; };

constexpr Argb kWhite = {255, 255, 255, 255};

// Keep these three helpers constexpr: they let kGlyphs be initialised at compile time, so it is
// ready when the static g_symbolLibrary builds the catalogue during start-up. For a line, w and h
// hold the offset to its end.
constexpr Stroke L(float x, float y, float dx, float dy) { return {'L', x, y, dx, dy, 0, 0}; }
// Angles are in degrees, clockwise on screen from the right. The C glyph starts at 45 (lower
// right) and sweeps 270 through the bottom, left and top to 315 (upper right), leaving its gap on
// the right.
constexpr Stroke A(float x, float y, float w, float h, float start, float sweep) { return {'A', x, y, w, h, start, sweep}; }
constexpr Stroke D(float x, float y, float w, float h) { return {'D', x, y, w, h, 0, 0}; }

// clang-format off
const GlyphDef kGlyphs[GlyphCount] = {
    /* none      */ {kWhite, {}},
    /* S         */ {kWhite, {A(-0.2f, -0.4f, 0.4f, 0.4f, 90, 240), A(-0.2f, 0, 0.4f, 0.4f, -90, 240)}},
    /* F         */ {kWhite, {L(-0.1f, -0.5f, 0, 1), L(-0.1f, -0.5f, 0.4f, 0), L(-0.1f, 0, 0.3f, 0)}},
    /* I         */ {kWhite, {L(0, -0.5f, 0, 1), L(-0.2f, -0.5f, 0.4f, 0), L(-0.2f, 0.5f, 0.4f, 0)}},
    /* M         */ {kWhite, {L(-0.3f, -0.3f, 0, 0.6f), L(-0.3f, -0.3f, 0.3f, 0.3f), L(0, 0, 0.3f, -0.3f), L(0.3f, -0.3f, 0, 0.6f)}},
    /* wave      */ {kWhite, {A(-0.6f, -0.3f, 0.6f, 0.6f, 180, 180), A(0, -0.3f, 0.5f, 0.5f, 0, 180)}},
    /* grey wave */ {{255, 116, 116, 116}, {A(-0.6f, -0.3f, 0.6f, 0.6f, 180, 180), A(0, -0.3f, 0.5f, 0.5f, 0, 180)}},
    /* dot       */ {kWhite, {D(-0.2f, -0.2f, 0.4f, 0.4f)}},
    /* two dots  */ {kWhite, {D(-0.5f, -0.2f, 0.4f, 0.4f), D(0.1f, -0.2f, 0.4f, 0.4f)}},
    /* four dots */ {kWhite, {D(-0.45f, -0.45f, 0.4f, 0.4f), D(0.05f, -0.45f, 0.4f, 0.4f), D(-0.45f, 0.05f, 0.4f, 0.4f), D(0.05f, 0.05f, 0.4f, 0.4f)}},
    /* big dot   */ {kWhite, {D(-0.3f, -0.3f, 0.6f, 0.6f)}},
    /* V         */ {kWhite, {L(-0.4f, -0.4f, 0.4f, 0.8f), L(0.4f, -0.4f, -0.4f, 0.8f)}},
    /* A         */ {kWhite, {L(0, -0.5f, -0.3f, 0.7f), L(0, -0.5f, 0.3f, 0.7f), L(-0.1f, 0, 0.3f, 0)}},
    /* T         */ {kWhite, {L(-0.5f, 0.3f, 1, 0), L(0, 0.3f, 0, -0.6f)}},
    /* bars      */ {kWhite, {L(-0.3f, -0.3f, 0, 0.3f), L(0, -0.1f, 0, 0.2f), L(0.3f, 0.1f, 0, 0.3f)}},
    /* bars3     */ {kWhite, {L(-0.3f, -0.4f, 0.6f, 0), L(-0.3f, 0, 0.6f, 0), L(-0.3f, 0.4f, 0.6f, 0)}},
    /* C         */ {kWhite, {A(-0.4f, -0.4f, 0.8f, 0.8f, 45, 270)}},
    /* mouse     */ {kWhite, {L(-0.5f, 0.3f, 1, 0), A(-0.5f, -0.5f, 1, 1.5f, -180, 180)}},
    /* nib       */ {kWhite, {L(-0.2f, -0.5f, 0, 0.8f), L(0.2f, -0.5f, 0, 0.8f), L(-0.2f, -0.5f, 0.4f, 0), L(-0.2f, 0.3f, 0.2f, 0.2f), L(0.2f, 0.3f, -0.2f, 0.2f)}},
    /* pulse     */ {kWhite, {L(-0.5f, 0.3f, 0.3f, 0), L(-0.2f, 0.3f, 0, -0.6f), L(-0.2f, -0.3f, 0.4f, 0), L(0.2f, -0.3f, 0, 0.6f), L(0.2f, 0.3f, 0.3f, 0)}},
    /* square    */ {kWhite, {L(-0.4f, -0.4f, 0.8f, 0), L(-0.4f, -0.4f, 0, 0.8f), L(0.4f, 0.4f, 0, -0.8f), L(0.4f, 0.4f, -0.8f, 0)}},
    /* f         */ {kWhite, {L(-0.2f, 0.4f, 0.4f, 0), L(-0.2f, -0.1f, 0.4f, 0), L(0, -0.4f, 0, 0.8f), A(0, -0.5f, 0.3f, 0.3f, 180, 180)}},
    /* SF        */ {kWhite, {A(-0.4f, -0.4f, 0.3f, 0.4f, 90, 240), A(-0.4f, 0, 0.3f, 0.4f, -90, 240), L(0.2f, -0.4f, 0, 0.8f), L(0.2f, -0.4f, 0.2f, 0), L(0.2f, 0, 0.1f, 0)}},
    /* arrow     */ {kWhite, {L(-0.4f, 0, 0.8f, 0), L(0.4f, 0, -0.4f, -0.4f), L(0.4f, 0, -0.4f, 0.4f)}},
    /* B         */ {{255, 210, 210, 210}, {L(-0.2f, -0.4f, 0, 0.8f), A(-0.2f, -0.4f, 0.4f, 0.4f, -90, 180), A(-0.2f, 0, 0.4f, 0.4f, -90, 180)}},
    /* P         */ {kWhite, {L(-0.1f, -0.5f, 0, 1), A(-0.4f, -0.5f, 0.6f, 0.6f, -90, 180)}},
    /* DB        */ {kWhite, {A(0.1f, -0.4f, 0.3f, 0.4f, -90, 240), A(0.1f, 0, 0.3f, 0.4f, -90, 240), L(-0.4f, -0.4f, 0, 0.8f), A(-0.4f, -0.4f, 0.3f, 0.8f, -90, 240)}},
    /* R         */ {kWhite, {L(-0.4f, -0.4f, 0, 0.8f), A(-0.4f, -0.4f, 0.3f, 0.4f, -90, 240), L(-0.4f, 0, 0.3f, 0.4f)}},
};

// Icon and link colour of every type; index = type id.
struct TypeDef { Style style; Glyph glyph; Argb link; };
// Alpha 128 makes these links about half transparent. They are shared by whole families of types,
// so changing one recolours the links of every row that names it.
constexpr Argb kValueLink = {128, 0, 192, 0}, kMidiLink = {128, 255, 0, 0}, kPolyLink = {128, 255, 255, 255},
               kMonoLink = {128, 0, 0, 255}, kViewLink = {128, 255, 255, 128}, kDarkLink = {128, 0, 0, 0};
// The position of a row is its type id; the numbers in the row comments are not checked by
// anything, so a row inserted in the middle would shift all later types. Rows 5 and 6 are
// identical, which makes Poly look the same on inputs and outputs.
const TypeDef kTypes[kConnTypeNameCount] = {
    {ValueDisc, NoGlyph, {}},
    /*  1 String       */ {ValueDisc, GS, kValueLink},
    /*  2 Float        */ {ValueDisc, GF, kValueLink},
    /*  3 Int          */ {ValueDisc, GI, kValueLink},
    /*  4 Midi         */ {MidiDisc, GM, kMidiLink},
    /*  5 Poly         */ {PolyDisc, GWave, kPolyLink},
    /*  6 Poly         */ {PolyDisc, GWave, kPolyLink},
    /*  7 Mono         */ {MonoDisc, GDot, kMonoLink},
    /*  8 View         */ {ViewDisc, GV, kViewLink},
    /*  9 Area         */ {ViewDisc, GA, kViewLink},
    /* 10 Trigger      */ {ValueDisc, GT, kValueLink},
    /* 11 Graph        */ {ViewDisc, GBars, kViewLink},
    /* 12 Code         */ {ValueDisc, GC, kValueLink},
    /* 13 Mouse        */ {ViewDisc, GMouse, kViewLink},
    /* 14 Colour       */ {ViewDisc, GC, kViewLink},
    /* 15 Pen          */ {ViewDisc, GNib, kViewLink},
    /* 16 Boolean      */ {ValueDisc, GPulse, kValueLink},
    /* 17 Bitmap       */ {ViewDisc, GSquare, kViewLink},
    /* 18 Font         */ {ViewDisc, Gf, kViewLink},
    /* 19 StringFormat */ {ViewDisc, GSF, kViewLink},
    /* 20 Pointer      */ {ViewDisc, GArrow, kViewLink},
    /* 21 Template     */ {DarkDisc, NoGlyph, {255, 64, 64, 64}},
    /* 22 Bus          */ {BusDisc, GB, kDarkLink},
    /* 23 Frame        */ {PolyDisc, GBars3, kPolyLink},
    /* 24 FloatArray   */ {ValueCluster, GF, kValueLink},
    /* 25 IntArray     */ {ValueCluster, GI, kValueLink},
    /* 26 PolyBoolean  */ {PolyDisc, GPulse, kPolyLink},
    /* 27 PolyInt      */ {PolyDisc, GI, kPolyLink},
    /* 28 Preset       */ {ValueDisc, GP, kValueLink},
    /* 29 Mono4        */ {MonoDisc, GFourDots, kMonoLink},
    /* 30 PointArray   */ {ViewCluster, GBigDot, kViewLink},
    /* 31 Rule         */ {RuleDisc, NoGlyph, {128, 64, 0, 0}},
    /* 32 MonoBoolean  */ {MonoDisc, GPulse, kMonoLink},
    /* 33 BitmapArray  */ {ViewCluster, GSquare, kViewLink},
    /* 34 StringArray  */ {ValueCluster, GS, kValueLink},
    /* 35 MonoInt      */ {MonoDisc, GI, kMonoLink},
    /* 36 Mem          */ {MemBlock, NoGlyph, kDarkLink},
    /* 37 MemArray     */ {MemStack, NoGlyph, kDarkLink},
    /* 38 MemStereo    */ {MemBlock, GTwoDots, kDarkLink},
    /* 39 MemMono      */ {MemBlock, GDot, kDarkLink},
    /* 40 Stream       */ {DarkDisc, GGreyWave, kDarkLink},
    /* 41 DataBase     */ {ValueDisc, GDB, kValueLink},
    /* 42 RecordSet    */ {ValueDisc, GR, kValueLink},
};

// Disc styles: fill and outline colours.
const Argb kDiscs[8][2] = {
    /* value */ {{255, 0, 64, 0}, {255, 128, 192, 128}},
    /* view  */ {{255, 0, 64, 0}, {255, 255, 255, 0}},
    /* poly  */ {{255, 96, 96, 96}, {255, 255, 255, 255}},
    /* mono  */ {{255, 0, 0, 128}, {255, 128, 128, 255}},
    /* midi  */ {{255, 96, 0, 0}, {255, 255, 128, 128}},
    /* dark  */ {{255, 64, 64, 64}, {128, 0, 0, 0}},
    /* bus   */ {{255, 0, 0, 0}, {255, 225, 225, 225}},
    /* rule  */ {{255, 255, 255, 255}, {255, 64, 0, 0}},
};
// clang-format on

const char kSolid[] = "dashStyleSolid";

// Adds the body of the icon, on which AddGlyph then draws. Fills go in before the outlines around
// them.
void AddStyle(CConnType* t, Style style)
{
    if (style <= RuleDisc) {
        const Argb f = kDiscs[style][0], o = kDiscs[style][1];
        t->AddFillEllipse(f.a, f.r, f.g, f.b, -0.9f, -0.9f, 1.8f, 1.8f);
        t->AddEllipse(o.a, o.r, o.g, o.b, -0.9f, -0.9f, 1.8f, 1.8f, 0.3f, kSolid);
        return;
    }
    // Clusters are four circles of diameter 1, one in each quarter of the icon, touching at the
    // axes.
    if (style == ValueCluster || style == ViewCluster) {
        // These repeat the outline colours of the value and view rows in kDiscs; a change there
        // does not reach the clusters.
        const Argb o = style == ValueCluster ? Argb{255, 128, 192, 128} : Argb{255, 255, 255, 0};
        static const float boxes[4][2] = {{-1, -1}, {0, -1}, {0, 0}, {-1, 0}};
        for (auto& b : boxes)
            t->AddFillEllipse(255, 0, 64, 0, b[0], b[1], 1, 1);
        // A second loop, so that all four fills lie below all four outlines. In a single loop a
        // later circle's fill could cover the edge of the outline next to it.
        for (auto& b : boxes)
            t->AddEllipse(o.a, o.r, o.g, o.b, b[0], b[1], 1, 1, 0.3f, kSolid);
        // Added after the outlines to hide their inner parts, which gives the glyph a plain ground
        // in the middle.
        t->AddFillEllipse(255, 0, 64, 0, -0.7f, -0.7f, 1.4f, 1.4f);
        return;
    }
    // A black block 1.8 wide and 1 high, with each side drawn as a separate line.
    if (style == MemBlock) {
        t->AddFillRect(255, 0, 0, 0, -0.9f, -0.5f, 1.8f, 1);
        t->AddLine(255, 128, 128, 128, -0.9f, -0.5f, 1.8f, 0, 0.3f);
        t->AddLine(255, 128, 128, 128, -0.9f, 0.5f, 1.8f, 0, 0.3f);
        t->AddLine(255, 128, 128, 128, -0.9f, -0.5f, 0, 1, 0.3f);
        t->AddLine(255, 128, 128, 128, 0.9f, -0.5f, 0, 1, 0.3f);
        return;
    }
    // memory stack
    t->AddFillRect(255, 0, 0, 0, -0.9f, -0.5f, 1.4f, 0.8f);
    // The front block is the back one moved by 0.4 right and down, and it covers part of it. Any
    // style not handled above ends up here, so a new one needs its own branch.
    t->AddFillRect(255, 0, 0, 0, -0.5f, -0.1f, 1.4f, 0.8f);
    // The first two lines are the top and left edges of the back block, which gets no others; the
    // remaining four outline the front block.
    static const float lines[6][4] = {{-0.9f, -0.5f, 1.4f, 0}, {-0.9f, -0.5f, 0, 0.8f}, {-0.5f, -0.1f, 1.4f, 0},
                                      {-0.5f, 0.7f, 1.4f, 0},  {-0.5f, -0.1f, 0, 0.8f}, {0.9f, -0.1f, 0, 0.8f}};
    for (auto& l : lines)
        t->AddLine(255, 128, 128, 128, l[0], l[1], l[2], l[3], 0.3f);
}

// Must run after AddStyle, or the body would cover the strokes. NoGlyph has an empty stroke list
// and adds nothing.
void AddGlyph(CConnType* t, Glyph glyph)
{
    const GlyphDef& def = kGlyphs[glyph];
    const Argb c = def.colour;
    for (const Stroke& s : def.strokes) {
        // Strokes use a 0.2 pen, thinner than the 0.3 of the body outlines. Any kind other than
        // 'L' or 'A' is treated as a dot, which is filled and needs no pen.
        if (s.kind == 'L')
            t->AddLine(c.a, c.r, c.g, c.b, s.x, s.y, s.w, s.h, 0.2f);
        else if (s.kind == 'A')
            t->AddArc(c.a, c.r, c.g, c.b, s.x, s.y, s.w, s.h, 0.2f, s.start, s.sweep);
        else
            t->AddFillEllipse(c.a, c.r, c.g, c.b, s.x, s.y, s.w, s.h);
    }
}

} // namespace

// Has to run before the pin symbols are built, since those keep pointers taken from g_connTypes.
// It expects empty slots, because it stores new descriptors without deleting old ones.
void CSymbolLibrary::BuildConnTypes()
{
    // Starts at 1 and includes kConnTypeCount itself, so slots 1..42 are filled and slot 0 stays
    // null.
    for (int id = 1; id <= kConnTypeCount; id++) {
        const TypeDef& def = kTypes[id];
        CConnType* t = new CConnType;
        t->m_typeId = id;
        // Body first, glyph second. For type 24 this gives four fills, four outlines, the centre
        // disc and the three lines of the F: 12 shapes in drawing order.
        AddStyle(t, def.style);
        AddGlyph(t, def.glyph);
        t->SetLinkColour(def.link.a, def.link.r, def.link.g, def.link.b);
        g_connTypes[id] = t;
    }
}
