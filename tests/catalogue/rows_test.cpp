// The catalogue rows: totals, tags, pin codes and a table of spot rows.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "catalogue/Symbol.h"

namespace {

// Compares the symbol catalogue with fixed figures, so that a changed row shows up as a wrong
// number. Rows are fetched by id through GetSymbol, which gives null for an empty slot, and the
// helpers that walk a range of ids skip those. The broad tests add up pins, labels, names, tags
// and pin codes over ranges; the later ones look at chosen rows field by field, down to colours,
// texts and edit areas. The symbols are only read and never freed here, so the tests do not depend
// on their order.
CPinSymbolIn* In(const CSymbol* s, int i) { return static_cast<CPinSymbolIn*>(s->m_inputs[i]); }
CPinSymbolOut* Out(const CSymbol* s, int i) { return static_cast<CPinSymbolOut*>(s->m_outputs[i]); }

// Both spans include their ends and leave 0 and 363 to 399 empty: 362 + 42 = 404 rows, the total
// that the "all" case expects.
bool HasRow(int id) { return (id >= 1 && id <= 362) || (id >= 400 && id <= 441); }

TEST(CatalogueRows, EveryRowSitsAtItsTypeIdAndNothingElseIsFilled)
{
    // The count is one past the highest id, 441, and not the number of filled rows, because the
    // empty slots are included.
    EXPECT_EQ(g_symbolCount, 442);
    // Walks every slot rather than stopping at g_symbolCount, so a row placed beyond the last
    // expected id is found too.
    for (int id = 0; id < kSymbolSlots; id++) {
        SCOPED_TRACE(id);
        CSymbol* s = GetSymbol(int16_t(id));
        if (HasRow(id)) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->m_typeId, id);
        } else {
            EXPECT_EQ(s, nullptr);
        }
    }
    // Ids that are negative or far too large must give null as well, since callers such as Count
    // pass ids without checking them first.
    EXPECT_EQ(GetSymbol(-1), nullptr);
    EXPECT_EQ(GetSymbol(1000), nullptr);
    EXPECT_EQ(GetSymbol(int16_t(32767)), nullptr);
}

// Sums over a range of rows. The names figure counts pins with a non-empty name, inputs and
// outputs together, and not the names of the symbols.
struct Totals {
    int rows = 0, inputs = 0, outputs = 0, labels = 0, names = 0, areas = 0;
};

// Labels are the texts drawn beside body inputs: boxes at x 0.7 in label grey.
int CountLabels(const CSymbol* s)
{
    int n = 0;
    for (int i = 0; i < s->m_shapes.GetSize(); i++) {
        auto* t = dynamic_cast<CShapeText*>(static_cast<CShape*>(s->m_shapes[i]));
        // The position began as a float, and 0.7f widened to double is not equal to the double
        // 0.7. Comparing with a plain 0.7 would match nothing and the count would be 0.
        if (t && t->m_x == double(0.7f) && t->m_boxColour.r == 128 && t->m_boxColour.g == 128)
            n++;
    }
    return n;
}

// Both ends are included. Ids without a row add nothing, so a range may run across the gap or past
// the last row, as 0 to 999 does.
Totals Count(int first, int last)
{
    Totals t;
    for (int id = first; id <= last; id++) {
        const CSymbol* s = GetSymbol(int16_t(id));
        if (!s)
            continue;
        t.rows++;
        t.inputs += s->m_inputs.GetSize();
        t.outputs += s->m_outputs.GetSize();
        t.labels += CountLabels(s);
        t.areas += s->m_areas.GetSize();
        // The negated IsEmpty adds 1 for a named pin and 0 for an unnamed one.
        for (int i = 0; i < s->m_inputs.GetSize(); i++)
            t.names += !In(s, i)->m_sName.IsEmpty();
        for (int i = 0; i < s->m_outputs.GetSize(); i++)
            t.names += !Out(s, i)->m_sName.IsEmpty();
    }
    return t;
}

TEST(CatalogueRows, TotalsOfRowsPinsLabelsAndNames)
{
    struct Case { const char* name; int first, last; int rows, inputs, outputs, labels, names; };
    // The four ranges do not overlap and add up to the last case: 140 + 100 + 100 + 64 = 404 rows
    // and 235 + 202 + 210 + 137 = 784 inputs. A change to one row's pins therefore touches two
    // lines here.
    const Case cases[] = {
        {"1..140", 1, 140, 140, 235, 155, 104, 118},
        {"141..240", 141, 240, 100, 202, 149, 116, 145},
        {"241..340", 241, 340, 100, 210, 141, 95, 112},
        {"341..441", 341, 441, 64, 137, 81, 79, 74},
        {"all", 0, 999, 404, 784, 526, 394, 449},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Totals t = Count(c.first, c.last);
        // These are non-fatal checks, so one run reports all the figures that moved, in every
        // range.
        EXPECT_EQ(t.rows, c.rows);
        EXPECT_EQ(t.inputs, c.inputs);
        EXPECT_EQ(t.outputs, c.outputs);
        EXPECT_EQ(t.labels, c.labels);
        EXPECT_EQ(t.names, c.names);
    }
    // Seven value boxes and rows 22, 25, 69, 154, 155 and 236 have an edit area.
    EXPECT_EQ(Count(0, 999).areas, 13);
}

TEST(CatalogueRows, TagCountsPerBuilder)
{
    struct Case { const char* tag; int first, last, count; };
    // A row can carry several tags, as row 17 does with "rel", "low" and "Button", so the counts
    // need not add up to the number of rows. The zero counts matter too: they fail as soon as a
    // row up to 140 gains "beta" or "qz".
    const Case cases[] = {
        {"rel", 1, 140, 73},   {"sup", 1, 140, 37},   {"alpha", 1, 140, 3},  {"low", 1, 140, 15},
        {"high", 1, 140, 1},   {"beta", 1, 140, 0},   {"qz", 1, 140, 0},
        {"rel", 141, 441, 153}, {"beta", 141, 441, 63}, {"alpha", 141, 441, 18}, {"sup", 141, 441, 17},
        {"qz", 141, 441, 11},   {"low", 141, 441, 16},  {"high", 141, 441, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " from " + std::to_string(c.first));
        int n = 0;
        for (int id = c.first; id <= c.last; id++)
            if (const CSymbol* s = GetSymbol(int16_t(id)))
                n += s->HasTag(c.tag);
        EXPECT_EQ(n, c.count);
    }
    // The counts above would not notice a stray tag of another name, so these rows are checked for
    // having no tags at all, and the next group for having exactly one.
    for (int id : {12, 14, 52, 68})
        EXPECT_EQ(GetSymbol(int16_t(id))->m_tags.GetSize(), 0) << id;
    for (int id : {150, 155, 205, 206})
        EXPECT_EQ(GetSymbol(int16_t(id))->m_tags.GetSize(), 1) << id;
}

// Collects the distinct codes of one pin direction. The set drops repeats, so the result tells
// which codes occur but not how often; the pin totals cover the amount.
std::set<int> Codes(int first, int last, bool inputs)
{
    std::set<int> codes;
    for (int id = first; id <= last; id++) {
        const CSymbol* s = GetSymbol(int16_t(id));
        if (!s)
            continue;
        if (inputs)
            for (int i = 0; i < s->m_inputs.GetSize(); i++)
                codes.insert(In(s, i)->m_code);
        else
            for (int i = 0; i < s->m_outputs.GetSize(); i++)
                codes.insert(Out(s, i)->m_code);
    }
    return codes;
}

// Builds the expected set from spans that include both ends, so {39, 39} stands for the single
// code 39.
std::set<int> Range(std::initializer_list<std::pair<int, int>> spans)
{
    std::set<int> r;
    for (auto [a, b] : spans)
        for (int i = a; i <= b; i++)
            r.insert(i);
    return r;
}

TEST(CatalogueRows, PinCodesUsedPerBuilder)
{
    // The sets must be equal, which works both ways: a code that appears in a new row fails the
    // test, and so does one whose last use has gone.
    EXPECT_EQ(Codes(1, 140, true), Range({{1, 21}, {39, 39}}));
    EXPECT_EQ(Codes(1, 140, false), Range({{1, 13}, {15, 16}, {19, 21}, {25, 25}, {39, 39}}));
    EXPECT_EQ(Codes(141, 441, true),
              Range({{1, 10}, {12, 17}, {20, 24}, {26, 30}, {32, 33}, {35, 41}}));
    EXPECT_EQ(Codes(141, 441, false),
              Range({{1, 10}, {12, 18}, {20, 20}, {22, 33}, {35, 37}, {39, 41}}));
}

TEST(CatalogueRows, EveryPinCarriesItsTablePinsTypeAndIcon)
{
    // Starts at 1 because slot 0 is empty, and ends at 441, the last id below the count.
    for (int id = 1; id < g_symbolCount; id++) {
        const CSymbol* s = GetSymbol(int16_t(id));
        if (!s)
            continue;
        for (int i = 0; i < s->m_inputs.GetSize(); i++) {
            const CPinSymbolIn* p = In(s, i);
            // Inputs and outputs have separate code-to-type functions, so each direction is
            // checked against its own.
            EXPECT_EQ(p->m_typeId, InputCodeToType(p->m_code)) << id;
            // Compares pointers: the pin has to refer to the entry in the shared table, and an
            // equal copy would not do.
            EXPECT_EQ(p->m_pConnType, g_connTypes[p->m_typeId]) << id;
        }
        for (int i = 0; i < s->m_outputs.GetSize(); i++) {
            const CPinSymbolOut* p = Out(s, i);
            EXPECT_EQ(p->m_typeId, OutputCodeToType(p->m_code)) << id;
            EXPECT_EQ(p->m_pConnType, g_connTypes[p->m_typeId]) << id;
        }
    }
}

} // namespace

namespace {

// One expected pin. The name is compared letter by letter as the catalogue spells it, and an empty
// string means that the pin must be unnamed.
struct PinExp {
    int code;
    double x, y;
    const char* name;
};

// One expected row. Tags and pins are listed in the order in which the symbol holds them, since
// they are compared by index. For shapes only the number is given; their kinds and colours are
// checked in the tests further down.
struct SpotRow {
    int id;
    const char* name;
    std::vector<const char*> tags;
    double x, y, w, h;
    std::vector<PinExp> in, out;
    int shapes;
};

using namespace PinCode;

// clang-format off
const SpotRow kSpotRows[] = {
    {1, "Module", {"rel", "Module"}, -1, -2, 9, 4, {}, {}, 1},
    {2, "String", {"sup", "Module"}, 0, 0, 8, 2, {}, {{String, 7, 1, ""}}, 2},
    {8, "poly", {"rel", "Modifier"}, -1, 0, 6, 4, {{Poly, 0, 1, ""}}, {{Mono, 4, 1, ""}, {String, 4, 3, ""}}, 1},
    {11, "Float", {"rel", "Data"}, -1, -1, 14, 4, {{Float, 0, 1, ""}}, {{Float, 12, 1, ""}}, 2},
    {13, "M to P", {"rel", "high", "MIDI"}, -1, 0, 8, 11, {{Midi, 0, 3, ""}},
     {{Poly, 6, 3, "Frequency"}, {Poly, 6, 5, "Pitch"}, {Poly, 6, 7, "Vel"}, {PolyBoolean, 6, 9, "Gate"}}, 4},
    {17, "Trigger", {"rel", "low", "Button"}, -1, 0, 7, 5, {}, {{Trigger, 5, 3, ""}}, 4},
    {22, "Assembler", {"rel", "Code"}, -1, 0, 20, 18, {}, {{Code, 22, 1, ""}}, 0},
    {24, "Poly", {"sup", "Module"}, -1, 0, 8, 2, {{Poly, 0, 1, ""}}, {}, 2},
    {50, "ADSR", {"Envelope"}, -1, 0, 28, 18, {{View, 0, 3, ""}}, {{Poly, 26, 3, ""}}, 0},
    {56, "", {"rel", "Maths"}, -1, 0, 6, 4, {{Float, 0, 1, ""}, {Float, 0, 3, ""}}, {{Float, 4, 2, ""}}, 3},
    {70, "GTest", {"GUI"}, -1, 0, 8, 7, {{View, 0, 3, ""}, {Float, 0, 5, ""}}, {{View, 6, 3, ""}, {Float, 6, 5, ""}}, 5},
    {87, "FltArray", {"sup", "Data"}, -1, 0, 8, 9,
     {{Int, 0, 3, "Number of Entries"}, {Int, 0, 5, "Currnet Entry Index"}, {Float, 0, 7, "Input to Set Entry"}},
     {{Float, 6, 3, "Value at Current Index"}}, 6},
    {94, "BSel", {"rel", "Flow"}, -1, 0, 6, 6,
     {{String, 0, 1, "FALSE value"}, {String, 0, 3, "TRUE value"}, {Boolean, 0, 5, ""}}, {{String, 4, 2, ""}}, 2},
    {120, "Ref", {"Module"}, -1, 0, 8, 5, {{Pointer, 0, 1, ""}, {Template, 0, 3, ""}}, {{Template, 6, 3, ""}}, 3},
    {137, "Select", {"rel", "Flow"}, -1, 0, 8, 7, {{Int, 0, 3, "Index"}, {Template, 0, 5, ""}}, {{Template, 6, 3, ""}}, 2},
    {140, "VST", {"alpha", "Other"}, -1, 0, 8, 7, {}, {}, 3},
    {144, "MIDI In", {"rel", "MIDI"}, -1, 0, 16, 5, {}, {{Midi, 12, 3, ""}}, 3},
    {176, "BmpToARGB", {"alpha", "GUI"}, -1, 0, 8, 13, {{Bitmap, 0, 3, ""}},
     {{IntArray, 5, 3, "A"}, {IntArray, 5, 5, "R"}, {IntArray, 5, 7, "G"}, {IntArray, 5, 9, "B"}, {Trigger, 5, 11, ""}}, 3},
    {179, "TimeInfo", {"rel", "VST"}, -1, 0, 8, 7, {{Float, 0, 3, "Used for testing"}},
     {{Float, 6, 3, "Sample Rate"}, {Float, 6, 5, "Tempo ( BPM )"}}, 4},
    {244, "RReal", {"beta", "Parse"}, -1, 0, 6, 4, {{Rule, 0, 1, ""}}, {{Rule, 4, 1, ""}, {Float, 4, 3, ""}}, 1},
    {269, "Array", {"beta", "GUI"}, -1, 0, 7, 13,
     {{String, 0, 3, ""}, {Int, 0, 5, ""}, {Trigger, 0, 7, "Loads bitmap to specified index"},
      {String, 0, 9, "Encoder for storing none|bmp|jpeg|gif|tiff|png"}, {Trigger, 0, 11, "Clears the array"}},
     {{BitmapArray, 5, 3, ""}, {Trigger, 5, 5, "Load complete"}}, 8},
    {293, "BSel", {"rel", "Flow"}, -1, 0, 6, 6,
     {{Int, 0, 1, "FALSE value"}, {Int, 0, 3, "TRUE value"}, {Boolean, 0, 5, ""}}, {{Int, 4, 2, ""}}, 2},
    {331, "XMidi", {"sup", "External"}, -1, 0, 9, 2, {{Midi, 0, 1, ""}}, {}, 2},
    {340, "Wave", {"beta", "Other"}, -1, 0, 8, 11, {{String, 0, 3, ""}, {Trigger, 0, 5, ""}},
     {{MemStereo, 6, 3, ""}, {Int, 6, 5, "Samples per second"}, {Int, 6, 7, "Number of channels"},
      {Int, 6, 9, "Number of samples per channels"}}, 5},
    {400, "Props", {"rel", "Module"}, -1, 0, 7, 9,
     {{View, 0, 3, "View Input (opt)"}, {Float, 0, 5, "X-Position (opt)"}, {Float, 0, 7, "Y-Position (opt)"}},
     {{View, 5, 3, ""}, {Float, 5, 5, "Propety View Width"}, {Float, 5, 7, "Propety View Height"}}, 5},
    {402, "Link", {"rel", "low", "Module"}, 0, 0, 8, 2, {}, {{Template, 7, 1, ""}}, 2},
    {406, "Boolean", {"rel", "Data"}, -1, -1, 10, 4, {{Boolean, 0, 1, ""}}, {{Boolean, 8, 1, ""}}, 2},
    {410, "sin", {"rel", "Maths"}, -1, 0, 7, 4, {{Float, 0, 2, ""}}, {{Float, 5, 2, ""}}, 2},
    {419, "Out", {"rel", "low", "Module"}, -1, 0, 8, 2, {{Template, 0, 1, ""}}, {}, 2},
    {438, "", {"rel", "Convert"}, -1, 0, 7, 4, {{String, 0, 2, ""}}, {{StringArray, 5, 2, ""}}, 2},
    {440, "", {"rel", "Maths"}, -1, 0, 6, 4, {{Boolean, 0, 1, ""}, {Boolean, 0, 3, ""}}, {{Boolean, 4, 2, ""}}, 3},
};
// clang-format on

TEST(CatalogueRows, SpotRows)
{
    for (const SpotRow& r : kSpotRows) {
        SCOPED_TRACE(r.id);
        const CSymbol* s = GetSymbol(int16_t(r.id));
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->m_sName, r.name);
        // Sizes are asserted before each loop, because the loops index the symbol's arrays by the
        // length of the expected list and would run past the end of a shorter one.
        ASSERT_EQ(s->m_tags.GetSize(), int(r.tags.size()));
        for (size_t i = 0; i < r.tags.size(); i++)
            EXPECT_STREQ(s->m_tags[int(i)], r.tags[i]);
        EXPECT_DOUBLE_EQ(s->m_x, r.x);
        EXPECT_DOUBLE_EQ(s->m_y, r.y);
        EXPECT_DOUBLE_EQ(s->m_width, r.w);
        EXPECT_DOUBLE_EQ(s->m_height, r.h);
        ASSERT_EQ(s->m_inputs.GetSize(), int(r.in.size()));
        for (size_t i = 0; i < r.in.size(); i++) {
            // The trace adds the pin's index to the row id, so a failure names both.
            SCOPED_TRACE("input " + std::to_string(i));
            EXPECT_EQ(In(s, int(i))->m_code, r.in[i].code);
            EXPECT_DOUBLE_EQ(In(s, int(i))->m_x, r.in[i].x);
            EXPECT_DOUBLE_EQ(In(s, int(i))->m_y, r.in[i].y);
            EXPECT_STREQ(In(s, int(i))->m_sName, r.in[i].name);
        }
        ASSERT_EQ(s->m_outputs.GetSize(), int(r.out.size()));
        for (size_t i = 0; i < r.out.size(); i++) {
            SCOPED_TRACE("output " + std::to_string(i));
            EXPECT_EQ(Out(s, int(i))->m_code, r.out[i].code);
            EXPECT_DOUBLE_EQ(Out(s, int(i))->m_x, r.out[i].x);
            EXPECT_DOUBLE_EQ(Out(s, int(i))->m_y, r.out[i].y);
            EXPECT_STREQ(Out(s, int(i))->m_sName, r.out[i].name);
        }
        EXPECT_EQ(s->m_shapes.GetSize(), r.shapes);
    }
}

// Returns shape i as the wanted kind, or null after recording a failure if it is of another kind.
// EXPECT is used because ASSERT cannot leave a function that returns a value, so callers must test
// the pointer before using it. The index is not checked against the number of shapes.
template <class T> const T* ShapeAt(const CSymbol* s, int i)
{
    const T* shape = dynamic_cast<const T*>(static_cast<CShape*>(s->m_shapes[i]));
    EXPECT_NE(shape, nullptr) << "shape " << i << " of row " << s->m_typeId;
    return shape;
}

TEST(CatalogueRows, BodyRowDrawing)
{
    // Row 70: body 6/2 with label widths 4 and 5.
    const CSymbol* s = GetSymbol(70);
    // The indexes follow the order of the shape list: body, title band, title, then one label per
    // input.
    auto* body = ShapeAt<CShapeRoundRect>(s, 0);
    auto* band = ShapeAt<CShapeRoundRect>(s, 1);
    auto* title = ShapeAt<CShapeText>(s, 2);
    auto* label0 = ShapeAt<CShapeText>(s, 3);
    auto* label1 = ShapeAt<CShapeText>(s, 4);
    ASSERT_TRUE(body && band && title && label0 && label1);
    EXPECT_EQ(body->m_colour.Argb(), 0xFF606060u);
    EXPECT_DOUBLE_EQ(body->m_height, 7);
    EXPECT_EQ(band->m_colour.Argb(), 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(band->m_height, 1.5);
    EXPECT_STREQ(title->m_sText, "GTest");
    EXPECT_STREQ(title->m_sFontFamily, "Arial");
    EXPECT_DOUBLE_EQ(title->m_x, 0.5);
    EXPECT_DOUBLE_EQ(title->m_width, 5);
    EXPECT_EQ(title->m_textColour.Argb(), 0xFF000000u);
    EXPECT_STREQ(label0->m_sText, "in0");
    EXPECT_DOUBLE_EQ(label0->m_width, 4);
    // Each label starts 0.8 above its pin: the inputs of this row are at y 3 and 5, which gives
    // 2.2 and 4.2. The expected value is a float widened to double, as with the label position in
    // CountLabels.
    EXPECT_DOUBLE_EQ(label0->m_y, double(2.2f));
    EXPECT_STREQ(label1->m_sText, "in1");
    EXPECT_DOUBLE_EQ(label1->m_width, 5);
    EXPECT_DOUBLE_EQ(label1->m_y, double(4.2f));
    EXPECT_EQ(label1->m_boxColour.Argb(), 0xFF808080u);
    EXPECT_EQ(label1->m_textColour.Argb(), 0xFFFFFFFFu);

    // Row 17 ends with its half-red square; row 137 draws the title band but no grey body.
    auto* square = ShapeAt<CShapeRoundRect>(GetSymbol(17), 3);
    ASSERT_TRUE(square);
    EXPECT_EQ(square->m_colour.Argb(), 0x80FF0000u);
    auto* band137 = ShapeAt<CShapeRoundRect>(GetSymbol(137), 0);
    ASSERT_TRUE(band137);
    EXPECT_EQ(band137->m_colour.Argb(), 0xFFFFFFFFu);
}

TEST(CatalogueRows, FormColours)
{
    struct Case { int id; int shape; uint32_t argb; };
    const Case cases[] = {
        {2, 0, 0xFF006000},   // String connector plate: green
        {24, 0, 0xFF606060},  // Poly: grey
        {73, 0, 0xFF600000},  // Midi: red
        {75, 0, 0xFF404080},  // Mono: blue
        {60, 0, 0xFF606000},  // View: olive
        {135, 0, 0xFF404040}, // Bus: dark grey
        {11, 0, 0xFF006000},  // value box frames
        {117, 0, 0xFF600000},
        {406, 0, 0xFF006000},
        {15, 0, 0xFFFFFFFF},  // white circle ...
        {15, 1, 0xFF0000FF},  // ... with a bright blue sign
        {298, 1, 0xFF0000FF},
        {292, 1, 0xFFFFFFFF}, // green circle with a white sign
        {410, 0, 0xFF645A50}, // brown function bar
        {304, 0, 0xFF808080}, // mid grey function bar
        {331, 0, 0xFF400000}, // XMidi plate: dark red
        {332, 0, 0xFF404080},
        {1, 0, 0x80000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CSymbol* s = GetSymbol(int16_t(c.id));
        ASSERT_LT(c.shape, s->m_shapes.GetSize());
        const CShape* shape = static_cast<CShape*>(s->m_shapes[c.shape]);
        // Stays 0 if the shape is none of the three kinds below. No case expects 0, so an
        // unexpected kind fails instead of slipping through.
        uint32_t argb = 0;
        if (auto* r = dynamic_cast<const CShapeFillRect*>(shape))
            argb = r->m_colour.Argb();
        else if (auto* e = dynamic_cast<const CShapeFillEllipse*>(shape))
            argb = e->m_colour.Argb();
        else if (auto* l = dynamic_cast<const CShapeLine*>(shape))
            argb = l->m_colour.Argb();
        EXPECT_EQ(argb, c.argb);
    }
}

TEST(CatalogueRows, OperatorTextsAndNotes)
{
    // "m", "M", "U", "=" and "&&" have no line sign; they are drawn as text on the circle colour.
    for (int id : {57, 58, 133, 299, 300, 313, 314, 439}) {
        SCOPED_TRACE(id);
        // Shape 0 is the circle, so the text is looked up at index 1.
        auto* t = ShapeAt<CShapeText>(GetSymbol(int16_t(id)), 1);
        ASSERT_TRUE(t);
        EXPECT_DOUBLE_EQ(t->m_x, 1.5);
        EXPECT_DOUBLE_EQ(t->m_emSize, 1.0);
        EXPECT_EQ(t->m_boxColour.Argb(), 0xFF006000u);
        EXPECT_EQ(t->m_textColour.Argb(), 0xFFFFFFFFu);
    }
    auto* bar = ShapeAt<CShapeText>(GetSymbol(246), 0);
    ASSERT_TRUE(bar);
    EXPECT_STREQ(bar->m_sText, "|");
    EXPECT_EQ(bar->m_textColour.Argb(), 0xFF400000u);
    // These names contain bars, commas, equals signs and parentheses, which have to arrive as
    // plain text and not split the name. Indexes count from 0, so this is the fourth input.
    EXPECT_STREQ(In(GetSymbol(274), 3)->m_sName, "Encoder bmp|jpeg|gif|tiff|png");
    EXPECT_STREQ(In(GetSymbol(257), 4)->m_sName, "0=Up 1=Down 2=UpDown");
    EXPECT_STREQ(In(GetSymbol(428), 2)->m_sName, "0=intersect,1=union,2=complement,3=exclude,4=xor");
    EXPECT_STREQ(Out(GetSymbol(228), 0)->m_sName, "Bend (0-16384,8192=centre)");
}

TEST(CatalogueRows, EditAreas)
{
    struct Case { int id, x, y, w, h; };
    // For the value boxes the area is the symbol's box less 4 in width and 2 in height: row 11 is
    // 14 by 4 and gives 10 by 2, row 406 is 10 by 4 and gives 6 by 2. Row 22 shows that this is no
    // general rule, as its area of 32 by 38 is larger than its box of 20 by 18.
    const Case cases[] = {
        {11, 1, 0, 10, 2}, {406, 1, 0, 6, 2}, {22, 2, 2, 32, 38}, {25, 2, 2, 32, 38}, {236, 2, 2, 32, 38},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CSymbolArea* a = GetSymbol(int16_t(c.id))->FindArea("editArea");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->m_x, c.x);
        EXPECT_EQ(a->m_y, c.y);
        EXPECT_EQ(a->m_width, c.w);
        EXPECT_EQ(a->m_height, c.h);
    }
    // A symbol without an area of that name gives null, so callers have to check the result.
    EXPECT_EQ(GetSymbol(13)->FindArea("editArea"), nullptr);
}

} // namespace
