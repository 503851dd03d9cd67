// Connection types, pin symbols, look-ups and the row makers.
#include <gtest/gtest.h>
#include "catalogue/Symbol.h"
#include "platform/win/msgsink.h"

namespace {

// Names match by exact case, and 0 means not found. Types 5 and 6 are both called "Poly" and the
// look-up returns the lower, so 6 can't be reached by name. Ids outside 1 to 42 give an empty
// string, not null.
TEST(ConnTypes, NamesAndLookUp)
{
    EXPECT_EQ(FindConnTypeByName("Poly"), 5);
    EXPECT_EQ(FindConnTypeByName("poly"), 0);
    EXPECT_EQ(FindConnTypeByName("Nothing"), 0);
    EXPECT_EQ(FindConnTypeByName(""), 0);
    EXPECT_EQ(FindConnTypeByName("RecordSet"), 42);
    EXPECT_EQ(FindConnTypeByName("StringFormat"), 19);
    EXPECT_EQ(FindConnTypeByName("DataBase"), 41);
    EXPECT_STREQ(GetConnTypeName(6), "Poly");
    EXPECT_STREQ(GetConnTypeName(0), "");
    EXPECT_STREQ(GetConnTypeName(-1), "");
    EXPECT_STREQ(GetConnTypeName(43), "");
    // Every name but the second "Poly" finds its own id.
    for (int id = 1; id <= 42; id++)
        if (id != 6) {
            // Type 6 is left out because its name leads back to 5.
            EXPECT_EQ(FindConnTypeByName(GetConnTypeName(id)), id) << id;
        }
}

// The list shows "Poly" once, so 42 types share 41 positions. Up to 5 position and type agree, 6
// falls on 5 as well, and from 7 on the position is one less: 21 goes to 20. The way back from 5
// gives type 5, so type 6 does not survive a round trip.
TEST(ConnTypes, ListPositions)
{
    struct Case { int type, list; };
    const Case cases[] = {{1, 1}, {5, 5}, {6, 5}, {7, 6}, {21, 20}, {40, 39}, {42, 41}};
    for (const Case& c : cases)
        EXPECT_EQ(ConnTypeToListIndex(c.type), c.list) << c.type;
    EXPECT_EQ(ListIndexToConnType(5), 5);
    EXPECT_EQ(ListIndexToConnType(6), 7);
    EXPECT_EQ(ListIndexToConnType(41), 42);
    // A list position is the input pin code of its type.
    for (int list = 1; list <= 41; list++)
        EXPECT_EQ(InputCodeToType(list), ListIndexToConnType(list)) << list;
}

// The table has 100 slots, of which 1 to 42 are filled, and each descriptor's id equals its slot.
// Slot 0 stays null, which lets 0 serve as "no type".
TEST(ConnTypes, DescriptorsAndLinkColours)
{
    EXPECT_EQ(g_connTypes[0], nullptr);
    for (int id = 43; id < 100; id++)
        EXPECT_EQ(g_connTypes[id], nullptr) << id;
    for (int id = 1; id <= 42; id++) {
        ASSERT_NE(g_connTypes[id], nullptr) << id;
        EXPECT_EQ(g_connTypes[id]->m_typeId, id);
        EXPECT_GT(g_connTypes[id]->m_shapes.GetSize(), 0) << id;
    }
    // Colour parts come in the order alpha, red, green, blue. The shape count is the total for the
    // whole picture, so adding a stroke to a glyph changes the number here.
    struct Case { int id; int a, r, g, b; int shapes; };
    const Case cases[] = {
        {2, 128, 0, 192, 0, 5},      // Float: disc + F
        {4, 128, 255, 0, 0, 6},      // Midi: disc + M
        {6, 128, 255, 255, 255, 4},  // Poly output: disc + wave
        {7, 128, 0, 0, 255, 3},      // Mono: disc + dot
        {9, 128, 255, 255, 128, 5},  // Area
        {21, 255, 64, 64, 64, 2},    // Template: dark disc, no glyph
        {22, 128, 0, 0, 0, 5},       // Bus
        {24, 128, 0, 192, 0, 12},    // FloatArray: cluster (9) + F
        {31, 128, 64, 0, 0, 2},      // Rule
        {36, 128, 0, 0, 0, 5},       // Mem: block
        {37, 128, 0, 0, 0, 8},       // MemArray: stack
        {38, 128, 0, 0, 0, 7},       // MemStereo: block + two dots
        {40, 128, 0, 0, 0, 4},       // Stream: dark disc + grey wave
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const CConnType* t = g_connTypes[c.id];
        EXPECT_EQ(t->m_linkColour[0], c.a);
        EXPECT_EQ(t->m_linkColour[1], c.r);
        EXPECT_EQ(t->m_linkColour[2], c.g);
        EXPECT_EQ(t->m_linkColour[3], c.b);
        EXPECT_EQ(t->m_shapes.GetSize(), c.shapes);
    }
    // Discs: a filled circle, then a solid outline of pen 0.3 on the same box.
    auto* outline = dynamic_cast<CShapeEllipse*>(static_cast<CShape*>(g_connTypes[2]->m_shapes[1]));
    // Stops the test before the pointer is used if the second shape is of another class.
    ASSERT_NE(outline, nullptr);
    // The stored double was widened from a float, and -0.9f is not the same number as the double
    // -0.9, so the expected value must go through float too.
    EXPECT_DOUBLE_EQ(outline->m_x, double(-0.9f));
    EXPECT_DOUBLE_EQ(outline->m_penWidth, double(0.3f));
    EXPECT_STREQ(outline->m_sDashStyle, "dashStyleSolid");
    // Packed as alpha, red, green, blue from the top byte down: FF, 80, C0, 80.
    EXPECT_EQ(outline->m_colour.Argb(), 0xFF80C080u);
}

// The scale is half the shorter side and the centre is the middle of the rectangle. For (10, 20,
// 10, 30) that is 10 / 2 = 5 with centre (10 + 5, 20 + 15) = (15, 35). The result is true when the
// scale is above zero.
TEST(ConnTypes, FitInRect)
{
    struct Case { float x, y, w, h; bool draws; double scale, cx, cy; };
    const Case cases[] = {
        {0, 0, 20, 10, true, 5, 10, 5},
        {10, 20, 10, 30, true, 5, 15, 35},
        {0, 0, 8, 8, true, 4, 4, 4},
        {0, 0, 20, 0, false, 0, 10, 0},
        {0, 0, -4, 10, false, -2, -2, 5},
    };
    for (const Case& c : cases) {
        double scale, cx, cy;
        // The three outputs are filled in even when the result is false: width -4 still gives
        // scale -2 and centre x -2.
        EXPECT_EQ(ConnTypeFitInRect(c.x, c.y, c.w, c.h, &scale, &cx, &cy), c.draws);
        EXPECT_DOUBLE_EQ(scale, c.scale);
        EXPECT_DOUBLE_EQ(cx, c.cx);
        EXPECT_DOUBLE_EQ(cy, c.cy);
    }
}

// Pin codes run from 1 to 41 and one code can mean different types on the two sides. Code 5 is
// type 5 for an input and type 6 for an output; from code 6 on both sides have type code + 1, so
// 20 is type 21.
TEST(PinSymbols, CodesAndTypes)
{
    EXPECT_EQ(g_inPinSymbols[0], nullptr);
    EXPECT_EQ(g_outPinSymbols[0], nullptr);
    for (int code = 42; code < 100; code++) {
        EXPECT_EQ(g_inPinSymbols[code], nullptr);
        EXPECT_EQ(g_outPinSymbols[code], nullptr);
    }
    struct Case { int code, inType, outType; };
    const Case cases[] = {{1, 1, 1}, {4, 4, 4}, {5, 5, 6}, {6, 7, 7}, {15, 16, 16},
                          {20, 21, 21}, {39, 40, 40}, {41, 42, 42}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const CPinSymbolIn* in = g_inPinSymbols[c.code];
        const CPinSymbolOut* out = g_outPinSymbols[c.code];
        ASSERT_TRUE(in && out);
        EXPECT_EQ(in->m_code, c.code);
        EXPECT_EQ(in->m_typeId, c.inType);
        // The pin shares the descriptor held in g_connTypes and has no copy, so the descriptor has
        // to outlive the pin's use of it.
        EXPECT_EQ(in->m_pConnType, g_connTypes[c.inType]);
        EXPECT_EQ(out->m_code, c.code);
        EXPECT_EQ(out->m_typeId, c.outType);
        EXPECT_EQ(out->m_pConnType, g_connTypes[c.outType]);
        // Table pins are patterns: they sit at the origin without a name until AddInput places a
        // copy.
        EXPECT_EQ(in->m_x, 0);
        EXPECT_EQ(in->m_y, 0);
        EXPECT_TRUE(in->m_sName.IsEmpty());
    }
    // Code to type and back must be lossless on each side, though the two sides use different
    // types for code 5.
    for (int code = 1; code <= 41; code++) {
        EXPECT_EQ(InputTypeToCode(InputCodeToType(code)), code);
        EXPECT_EQ(OutputTypeToCode(OutputCodeToType(code)), code);
    }
    EXPECT_EQ(InputTypeToCode(6), 0); // no input has type 6 ...
    EXPECT_EQ(OutputTypeToCode(5), 0); // ... and no output type 5
    EXPECT_EQ(InputCodeToType(0), 0);
    EXPECT_EQ(OutputCodeToType(42), 0);
    EXPECT_EQ(InputTypeToCode(43), 0);
}

// A 0 in the case table means that no symbol is expected. The Poly pair is split by direction:
// type 5 has just an in symbol and type 6 just an out symbol. Types without connectors and ids out
// of range give null.
TEST(PinSymbols, ModuleConnectorSymbols)
{
    struct Case { int type, in, out; };
    const Case cases[] = {{1, 2, 4},      {2, 3, 5},      {3, 91, 92},    {4, 73, 74},   {5, 23, 0},
                          {6, 0, 24},     {7, 75, 76},    {8, 60, 61},    {9, 82, 83},   {10, 112, 113},
                          {14, 80, 81},   {17, 114, 115}, {20, 122, 123}, {21, 138, 139}, {22, 135, 136},
                          {11, 0, 0},     {0, 0, 0},      {42, 0, 0},     {-3, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(GetModuleInSymbol(c.type), c.in ? GetSymbol(int16_t(c.in)) : nullptr);
        EXPECT_EQ(GetModuleOutSymbol(c.type), c.out ? GetSymbol(int16_t(c.out)) : nullptr);
    }
    // The module connector's own pin has the type it stands for.
    auto* pin = static_cast<CPinSymbolOut*>(GetModuleInSymbol(9)->m_outputs[0]);
    EXPECT_EQ(pin->m_typeId, 9);
    // The symbol is found by type 6, but its pin is an input and therefore carries code 5 of the
    // input table, where no pin has type 6.
    auto* polyOut = static_cast<CPinSymbolIn*>(GetModuleOutSymbol(6)->m_inputs[0]);
    EXPECT_EQ(polyOut->m_code, PinCode::Poly);
}

// Tags and area names match by exact case, and an empty tag matches nothing here.
TEST(Symbols, TagsTypeConnectorsAndAreas)
{
    const CSymbol* gui = GetSymbol(146); // "sup", "GUI"
    EXPECT_TRUE(gui->HasTag("GUI"));
    EXPECT_FALSE(gui->HasTag("gui"));
    EXPECT_FALSE(gui->HasTag(""));

    const CSymbol* polyOut = GetSymbol(19); // Float in, Poly out
    // Type 5 matches Poly on either side, which suits a type found by name, since "Poly" resolves
    // to 5. Type 6 is stricter and matches a Poly output alone.
    EXPECT_TRUE(polyOut->HasTypeConnector(5));
    EXPECT_TRUE(polyOut->HasTypeConnector(6));
    EXPECT_TRUE(polyOut->HasTypeConnector(2));
    EXPECT_FALSE(polyOut->HasTypeConnector(7));
    const CSymbol* polyIn = GetSymbol(24); // Poly in only
    EXPECT_TRUE(polyIn->HasTypeConnector(5));
    EXPECT_FALSE(polyIn->HasTypeConnector(6));

    // A symbol without the area gives null, so callers must test the result before they use it.
    EXPECT_EQ(GetSymbol(2)->FindArea("editArea"), nullptr);
    EXPECT_NE(GetSymbol(29)->FindArea("editArea"), nullptr);
    EXPECT_EQ(GetSymbol(29)->FindArea("EditArea"), nullptr);
}

// The bounds are x, y, width and height in grid units. Position is added first, then the sum is
// multiplied by the zoom: left (10 - 1) * 8 = 72, top (5 - 1) * 8 = 32, right (9 + 14) * 8 = 184,
// bottom (4 + 4) * 8 = 64.
TEST(Symbols, FrameRect)
{
    // Row 11: bounds (-1, -1, 14, 4).
    int l, t, r, b;
    GetSymbol(11)->GetFrameRect(8, 10, 5, &l, &t, &r, &b);
    EXPECT_EQ(l, 72);
    EXPECT_EQ(t, 32);
    EXPECT_EQ(r, 184);
    EXPECT_EQ(b, 64);
    // A fractional zoom shows the rounding: values are cut toward zero, so -2.5 becomes -2 and not
    // -3.
    GetSymbol(11)->GetFrameRect(2.5f, 1, 0, &l, &t, &r, &b);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(t, -2); // trunc(-2.5)
    EXPECT_EQ(r, 35); // 13 * 2.5 + 2.5
    EXPECT_EQ(b, 7);  // trunc(7.5)
}

// Silences and empties the message sink before each test, and ends quiet mode afterwards so that
// it doesn't leak into other tests.
class Makers : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
    void TearDown() override { kv::MessageSink::SetQuiet(false); }
    // This is the global library itself, not a copy, so changes made through it would last into
    // later tests.
    CSymbolLibrary& lib = g_symbolLibrary;
};

TEST_F(Makers, MissingPinSymbolShowsMessageAndAddsNothing)
{
    CSymbol s;
    // Set before the pins are added because the messages quote this number.
    s.m_typeId = 7;
    // The four codes cover the empty slot 0, the first unused slot 42, a negative code and one
    // beyond the table. Each must be refused with a null result and a message.
    EXPECT_EQ(s.AddInput(0, 0, 1, "x"), nullptr);
    EXPECT_EQ(s.AddOutput(42, 4, 1, ""), nullptr);
    EXPECT_EQ(s.AddInput(-5, 0, 1, ""), nullptr);
    EXPECT_EQ(s.AddOutput(1000, 0, 1, ""), nullptr);
    EXPECT_EQ(s.m_inputs.GetSize(), 0);
    EXPECT_EQ(s.m_outputs.GetSize(), 0);
    const auto messages = kv::MessageSink::Messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], "Error trying to find input symbol 0 for symbol 7");
    EXPECT_EQ(messages[1], "Symbol 7: output symbol 42 not found");
    EXPECT_EQ(messages[2], "Error trying to find input symbol -5 for symbol 7");
    EXPECT_EQ(messages[3], "Symbol 7: output symbol 1000 not found");
}

TEST_F(Makers, BuildingTheCatalogueShowsNoMessage)
{
    // The static library has already been built; nothing it used was missing.
    EXPECT_TRUE(kv::MessageSink::Messages().empty());
}

// AddInput makes a new pin from the table entry. Were the table pin itself handed out, naming it
// "Signal" would rename that pattern for every later symbol.
TEST_F(Makers, PlacedPinCopiesItsTablePin)
{
    CSymbol s;
    CPinSymbolIn* pin = s.AddInput(PinCode::Poly, 0, 3, "Signal");
    ASSERT_NE(pin, nullptr);
    EXPECT_NE(pin, g_inPinSymbols[PinCode::Poly]);
    EXPECT_EQ(pin->m_code, 5);
    EXPECT_EQ(pin->m_typeId, 5);
    EXPECT_DOUBLE_EQ(pin->m_y, 3);
    EXPECT_STREQ(pin->m_sName, "Signal");
    EXPECT_TRUE(g_inPinSymbols[PinCode::Poly]->m_sName.IsEmpty());
}

// The text picks the width: 10 for "Boolean", 14 for "Float". The output pin sits 2 units inside
// the right edge and the edit area is 4 units narrower than the box, so 14 gives 12 and 10. Id 500
// gets one shape fewer than the catalogue ids.
TEST_F(Makers, ValueBoxWidths)
{
    struct Case { const char* text; int16_t id; double w; double outX; int shapes; };
    const Case cases[] = {{"Boolean", 406, 10, 8, 2}, {"Float", 11, 14, 12, 2}, {"Float", 500, 14, 12, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        CSymbol* s = lib.MakeValueBox(c.id, c.text, PinCode::Float, PinCode::Float);
        EXPECT_DOUBLE_EQ(s->m_width, c.w);
        EXPECT_DOUBLE_EQ(static_cast<CPinSymbolOut*>(s->m_outputs[0])->m_x, c.outX);
        EXPECT_EQ(s->m_shapes.GetSize(), c.shapes);
        EXPECT_EQ(s->FindArea("editArea")->m_width, int(c.w) - 4);
        // The maker hands its symbol to the caller, who has to delete it.
        delete s;
    }
}

// An empty label adds the pin but no text shape; the pin's name does not count as a label.
TEST_F(Makers, LabelledInput)
{
    CSymbol s;
    CPinSymbolIn* pin = lib.AddLabelledInput(&s, 2, PinCode::Int, 4, "", "name");
    ASSERT_NE(pin, nullptr);
    EXPECT_DOUBLE_EQ(pin->m_x, 0);
    EXPECT_DOUBLE_EQ(pin->m_y, 7);
    EXPECT_EQ(s.m_shapes.GetSize(), 0);
    lib.AddLabelledInput(&s, 2, PinCode::Int, 4, "lbl", "");
    ASSERT_EQ(s.m_shapes.GetSize(), 1);
    auto* t = static_cast<CShapeText*>(s.m_shapes[0]);
    // The text is 1.6 high and starts 0.8 above the pin, so its middle, 6.2 + 0.8 = 7, lies level
    // with it.
    EXPECT_DOUBLE_EQ(t->m_y, double(6.2f));
    EXPECT_DOUBLE_EQ(t->m_height, double(1.6f));
}

// For an id such as 500 the maker still adds the pin but draws nothing.
TEST_F(Makers, ModuleConnectorWithoutPlate)
{
    CSymbol* s = lib.MakeModuleInSymbol(500, "Graph", PinCode::Graph);
    EXPECT_EQ(s->m_outputs.GetSize(), 1);
    EXPECT_EQ(s->m_shapes.GetSize(), 0);
    delete s;
}

// Known operator words are drawn from lines and dots, while others are shown as text. Case
// matters: "Add" becomes two lines, but "add" falls through to the text form, as does "=".
TEST_F(Makers, OperatorSigns)
{
    struct Case { const char* op; int lines, dots, texts; };
    const Case cases[] = {{"Add", 2, 0, 0}, {"Sub", 1, 0, 0}, {"Div", 1, 0, 0}, {"Mult", 2, 0, 0},
                          {"Mod", 1, 2, 0}, {"<", 2, 0, 0},   {"<=", 3, 0, 0},  {">", 2, 0, 0},
                          {">=", 3, 0, 0},  {"Or", 2, 0, 0},  {"=", 0, 0, 1},   {"add", 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        CSymbol* s = lib.MakeOperator(500, CFloatQuad(255, 0, 96, 0), CFloatQuad(255, 255, 255, 255), c.op,
                                      PinCode::Int, PinCode::Boolean);
        int lines = 0, dots = 0, texts = 0;
        // Starts at 1 because shape 0 is not part of the sign.
        for (int i = 1; i < s->m_shapes.GetSize(); i++) {
            CShape* shape = static_cast<CShape*>(s->m_shapes[i]);
            // A comparison counts as 1 or 0, so each line adds one for shapes of that class.
            lines += dynamic_cast<CShapeLine*>(shape) != nullptr;
            dots += dynamic_cast<CShapeFillEllipse*>(shape) != nullptr;
            texts += dynamic_cast<CShapeText*>(shape) != nullptr;
        }
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(dots, c.dots);
        EXPECT_EQ(texts, c.texts);
        EXPECT_TRUE(s->m_sName.IsEmpty());
        EXPECT_EQ(s->m_inputs.GetSize(), 2);
        delete s;
    }
}

// Clearing the catalogue would leave later tests without symbols, so this must not happen in the
// test process itself.
TEST(CatalogueLifetime, ClearEmptiesEveryTable)
{
    // The block runs in a child process and reports through its exit code, 0 when each table slot
    // is null and GetSymbol finds nothing. std::exit also runs static destructors, so the
    // library's own teardown has to cope with tables that Clear has already emptied.
    EXPECT_EXIT(
        {
            g_symbolLibrary.Clear();
            bool empty = true;
            for (int i = 0; i < kSymbolSlots; i++)
                empty = empty && !g_symbols[i];
            for (int i = 0; i < 100; i++)
                empty = empty && !g_connTypes[i] && !g_inPinSymbols[i] && !g_outPinSymbols[i];
            std::exit(empty && !GetSymbol(441) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
