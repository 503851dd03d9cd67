// The catalogue rows: one symbol per component type id.
//
// Type ids, pin order, pin codes and pin names are stored in (or decide the meaning of) design
// files: connectors are numbered in pin order and designs link by connector index. Never
// renumber a row, reorder its pins or fix the spelling of a pin name.
#include <algorithm>
#include <initializer_list>
#include "catalogue/Symbol.h"

namespace {

using namespace PinCode;

// Describes catalogue symbols as constant table data and turns that data into CSymbol objects. A
// Row combines an id, name, tags, a Form, pin lists and extra drawing, and the small constexpr
// functions fill these structs so that the tables need no run-time construction. BuildSymbols
// walks the first table and calls BuildSymbols2 for the second. Both hand their rows to MakeRow,
// which creates the frame for the form, then adds the remaining pins, the drawing and the tags.
// The results go into g_symbols by id. The pin prototypes must exist beforehand, since adding a
// pin looks up its code.
enum Paint : uint8_t {
    // Each enumerator is an index into kPaint, so the two lists must keep the same order.
    // Inserting a colour here without its entry at the same place there shifts the later colours
    // by one. Being unscoped, the enum can index the table without a cast.
    Grey, White, Black, MidGrey, Green, Red, Blue, Olive, DarkGrey, Navy, PaleGrey, BrightBlue, HalfRed,
    // PaintCount must stay last, since it sizes kPaint. A colour added just before it without a
    // table entry would still compile and come out as four zeros, the same as Clear.
    HalfBlack, Clear, Brown, DarkRed, PaintCount
};

// Plain data, so that the table is ready before any static constructor runs.
struct Rgba { float a, r, g, b; };
// clang-format off
constexpr Rgba kPaint[PaintCount] = {
    /* Grey       */ {255, 96, 96, 96},    /* White     */ {255, 255, 255, 255}, /* Black    */ {255, 0, 0, 0},
    /* MidGrey    */ {255, 128, 128, 128}, /* Green     */ {255, 0, 96, 0},      /* Red      */ {255, 96, 0, 0},
    /* Blue       */ {255, 64, 64, 128},   /* Olive     */ {255, 96, 96, 0},     /* DarkGrey */ {255, 64, 64, 64},
    /* Navy       */ {255, 0, 0, 32},      /* PaleGrey  */ {255, 240, 240, 240}, /* BrightBlue */ {255, 0, 0, 255},
    /* HalfRed    */ {128, 255, 0, 0},     /* HalfBlack */ {128, 0, 0, 0},       /* Clear    */ {0, 0, 0, 0},
    /* Brown      */ {255, 100, 90, 80},   /* DarkRed   */ {255, 64, 0, 0},
};
// clang-format on

CFloatQuad Quad(Paint p) { return CFloatQuad(kPaint[p].a, kPaint[p].r, kPaint[p].g, kPaint[p].b); }

// How a row is made.
//   Body(w, r[, c])   title band and grey body w wide with r pin rows; input k at (0, 2k + 3) with an
//                     optional label box c wide, output k at (w, 2k + 3)
//   ModuleIn/Out      module connector plate for the pin's code
//   Converter         small grey bar, input at (0, 1), output at (4, 1)
//   ValueBox          edit field with a frame chosen by type id
//   Operator(t, c)    circle in c with the sign of operator t; inputs (0, 1), (0, 3), output (4, 2)
//   Function(c)       bar in c with the name in white; input (0, 2), output (5, 2)
//   Circle(c, h)      the operator layout h high with the row's own pins and sign; inputs at
//                     (0, 2k + 1), output at (4, 2)
//   Custom(x, y, w, h) bounds only; every pin has its position and the row draws itself
enum class FormKind : uint8_t { Body, ModuleIn, ModuleOut, Converter, ValueBox, Operator, Function, Circle, Custom };

// Describes how MakeRow builds the frame of a symbol, as one flat aggregate for all nine kinds. A
// field that a kind does not use holds a filler (0, Grey or an empty string), which MakeRow does
// not read for that kind. Body(6, 4, 4), for instance, stores w 6, rows 4 and labelWidth 4, and
// leaves x, y and h at 0. Keeping it an aggregate of literals lets the row tables be constexpr.
struct Form {
    // Selects the case in MakeRow, and with it the number of leading pins that the form's maker
    // creates itself. Body, Circle and Custom leave all their pins to the loops after the switch.
    FormKind kind;
    // For Body, w is the width of the grey body and also the x of its unplaced outputs; the bounds
    // come from MakeBody, which widens them by one unit on each side. Circle stores the fixed -1,
    // 0 and 6 beside its height, so that MakeRow can pass all four values to SetBounds as it does
    // for Custom.
    float x, y, w, h;   // Body: w; Circle: h; Custom: bounds
    // Gives the body height as 2 * rows + 3 and is not derived from the pin lists. It must be at
    // least the longer of the two lists when pins take the form's place: with 1 row the height is
    // 5, while a third pin would sit at y 7, below the body. Row 13 has one input and four
    // outputs, hence 4.
    int rows;           // Body
    // Width of the label boxes for inputs that give no width of their own. In row 70 the form says
    // 4, while the second input's own 5 wins for that pin. It has no effect on a pin with an empty
    // label, which gets no box.
    float labelWidth;   // Body
    // Colour of the circle or bar. For Operator it also settles the colour of the sign, since
    // MakeRow tests it against Green; a circle in any other colour gets bright blue strokes.
    Paint paint;        // Operator, Function, Circle
    // Compared with the keys of kSigns by MakeOperator. A key found there is drawn as strokes, and
    // any other text is written into the circle as it stands, which is how M, m, U, = and &&
    // appear. Case counts, so M and m stay different operators.
    const char* op;     // Operator
};

// The label width may be left out for rows whose unplaced inputs have no label; a labelled input
// would get a box of no width unless the pin brings its own. The other fields are fillers,
// including Grey: MakeBody chooses the body colour itself.
constexpr Form Body(float w, int rows, float labelWidth = 0) { return {FormKind::Body, 0, 0, w, 0, rows, labelWidth, Grey, ""}; }
// The circle's position, the pins and the bounds are fixed in MakeOperator, so only the sign and
// the colour are kept here. MakeRow passes one input code and one output code: both inputs get the
// code of the row's first, and the rows list the second input to match the symbol.
constexpr Form Operator(const char* op, Paint circle) { return {FormKind::Operator, 0, 0, 0, 0, 0, 0, circle, op}; }
// The text on the bar is not stored here, because MakeRow passes the row's name for it and asks
// for white. A row with an empty name, such as 438, gets a bar with no words on it.
constexpr Form Function(Paint bar) { return {FormKind::Function, 0, 0, 0, 0, 0, 0, bar, ""}; }
// The bounds start at x -1 and are 6 wide, as for Operator, but the height varies with the number
// of inputs. Inputs sit at y 1, 3, 5 and so on, so h 4 suits two of them and h 6 suits the three
// of row 94. The output stays at y 2 whatever the height.
constexpr Form Circle(Paint circle, float h) { return {FormKind::Circle, -1, 0, 6, h, 0, 0, circle, ""}; }
// Takes the bounds exactly as written and leaves the rest to the row. Pins need At, because a pin
// without a position would fall through to the placing meant for Circle. In row 35 the bounds (-1,
// 0, 7, 4) span x from -1 to 6, which takes in its pins at x 0 and x 5.
constexpr Form Custom(float x, float y, float w, float h) { return {FormKind::Custom, x, y, w, h, 0, 0, Grey, ""}; }
// A constant rather than a function, as nothing varies but the name and the pin code, and the code
// comes from the row's first output. A row of this form must therefore list an output; MakeRow
// reads it without testing the size of the list.
constexpr Form ModuleIn = {FormKind::ModuleIn, 0, 0, 0, 0, 0, 0, Grey, ""};
// The mirror of ModuleIn: the plate colour and the pin come from the row's first input, which must
// be there. Rows of this form have no outputs.
constexpr Form ModuleOut = {FormKind::ModuleOut, 0, 0, 0, 0, 0, 0, Grey, ""};
// Needs one input and one output, whose codes the maker takes. Further pins are possible when they
// carry a position: row 8 adds a String output with At(String, 4, 3), two units below the output
// that the maker puts at (4, 1).
constexpr Form Converter = {FormKind::Converter, 0, 0, 0, 0, 0, 0, Grey, ""};
// Neither the width nor the frame colour can be set in the row. MakeValueBox derives the width
// from the name, 10 for Boolean and 14 for others, and the frame from the type id.
constexpr Form ValueBox = {FormKind::ValueBox, 0, 0, 0, 0, 0, 0, Grey, ""};

// A pin: {code[, label[, pin name[, label width]]]} at the form's place, or At(code, x, y[, name]).
constexpr float kFormPlace = -1e9f;
// One connector in a row's list. Only the code is required, so {Stream} is a complete pin, and the
// defaults fill the rest. The rows write their pins as positional lists, so moving or inserting a
// field changes the meaning of existing entries: {Float, "x", "X Offset"} is code, label, name.
struct Pin {
    // Index of the prototype that AddInput or AddOutput copies, valid from 0 to 99. The two sides
    // have separate prototype tables, so a code used in an output list needs an output prototype.
    // Without one the pin is left out and the connectors after it move down by one index.
    int code;
    // Drawn beside the pin by AddLabelledInput, which MakeRow calls just for unplaced inputs of a
    // Body. Outputs and placed pins get no label box, so an output that wants a name leaves this
    // empty first, as in {Poly, "", "Vel"}.
    const char* label = "";
    // Goes into the pin's m_sName when one of MakeRow's loops adds the pin. A pin created by a
    // form's maker gets an empty name instead, so a name on the leading pins of a Converter or
    // Operator row would not reach the symbol.
    const char* name = "";
    float labelWidth = 0; // 0: the row's label width
    // Position in the symbol's own grid units. Placed looks at x alone, so a pin must set both or
    // neither; setting only x would leave y at -1e9. At sets the pair together.
    float x = kFormPlace, y = kFormPlace;
};
// Fixes a pin's place instead of letting the form choose it. The label slot is filled with an
// empty string, as placed pins are not labelled, so the fourth argument is the name: At(Stream, 0,
// 2, "Pitch") in an input list gives an input named Pitch at (0, 2).
constexpr Pin At(int code, float x, float y, const char* name = "") { return {code, "", name, 0, x, y}; }

// The row's own drawing, after the form's. Text(t, size, box, text colour, box colour).
enum class DrawKind : uint8_t { FillRect, RoundRect, Disc, Line, Text, EditArea };
// One extra shape of a row, with the same fields for each kind. The numbers change meaning with
// the kind, so entries are written through the functions below, which put the arguments in the
// right fields. The drawing switch in MakeRow turns each record into one call of a CSymbol Add
// method.
struct DrawOp {
    // Picks the Add method. A new kind needs a case in MakeRow's drawing switch as well; without
    // one the entry would be skipped in silence.
    DrawKind kind;
    // Box position and size for rectangles, text and edit areas. For Line, w and h hold the
    // offsets dx and dy and may be negative, as in the rising stroke of a division sign with h
    // -0.8. For Disc both hold the diameter.
    float x, y, w, h;
    // fg is the colour of the shape or of the letters; bg is the box behind the letters and is
    // read for Text alone. The single-colour functions store the same colour in both.
    Paint fg, bg;
    // Points to a string literal of the table, which lives as long as the program, so nothing has
    // to free it. The kinds other than Text hold an empty string rather than null.
    const char* text;
    float size;
};
constexpr DrawOp FillRect(float x, float y, float w, float h, Paint c) { return {DrawKind::FillRect, x, y, w, h, c, c, "", 0}; }
// Serves, for example, as the screen of a display or editor in rows 21 and 25, and as the white
// title band of rows 137 and 149, which are Custom and so get no band from MakeBody.
constexpr DrawOp RoundRect(float x, float y, float w, float h, Paint c) { return {DrawKind::RoundRect, x, y, w, h, c, c, "", 0}; }
// Takes a diameter, not a radius, and the corner of the enclosing square, not the centre. In row
// 248, Disc(1, 0, 2, White) is centred on (2, 1), where its four DarkRed strokes cross.
constexpr DrawOp Disc(float x, float y, float d, Paint c) { return {DrawKind::Disc, x, y, d, d, c, c, "", 0}; }
// The end is given as an offset from the start. Line(1.6, 2.4, 0.8, -0.8, White) runs from (1.6,
// 2.4) to (2.4, 1.6), through the centre (2, 2) of a Circle form. There is no pen argument;
// MakeRow uses 0.2 for each line.
constexpr DrawOp Line(float x, float y, float dx, float dy, Paint c) { return {DrawKind::Line, x, y, dx, dy, c, c, "", 0}; }
constexpr DrawOp Text(const char* t, float size, float x, float y, float w, float h, Paint fg, Paint bg)
{
    // The letter colour comes before the box colour, the reverse of AddText, and the words and
    // size, first among the arguments, are stored last. MakeRow restores AddText's order when it
    // calls it. Clear as the box colour keeps the circle beneath visible, as in row 85.
    return {DrawKind::Text, x, y, w, h, fg, bg, t, size};
}
// Marks a region instead of drawing one: MakeRow turns it into a named area, kept apart from the
// shapes. Clear is a filler that is not read. Use whole numbers, as AddEditArea cuts each value to
// an int.
constexpr DrawOp EditArea(float x, float y, float w, float h) { return {DrawKind::EditArea, x, y, w, h, Clear, Clear, "", 0}; }

// Everything that defines one component's symbol. The initializer lists do not own their pins or
// shapes; they refer to arrays that exist as long as the constexpr table in which they are
// written. A Row copied from a temporary would refer to arrays that are gone, so rows are passed
// by reference and not kept elsewhere.
struct Row {
    // Slot in g_symbols and the key for GetSymbol. It must be below kSymbolSlots, because the
    // builders store without testing, and must fit int16_t, which the makers and GetSymbol take.
    uint16_t id;
    // Title, plate text or bar text, according to the form, and the symbol's m_sName. Operator
    // rows leave it empty, since MakeOperator takes no name. Names repeat, GetAt for example in
    // rows 270 and 273, so a row is told apart by its id.
    const char* name;
    // Up to three tags; a fourth would not compile. Places left out are null pointers, which
    // MakeRow skips, so {} in row 12 means no tags and row 7 has just Convert. HasTag compares
    // them in full and with case.
    const char* tags[3];
    // Also decides which pins must exist: forms other than Body, Circle and Custom have the first
    // input, the first output or both read before any loop runs.
    Form form;
    // The position in the list is the connector index, so a new pin belongs at the end. List the
    // pins that a form's maker creates too, as their codes are taken from here; the loops in
    // MakeRow then skip them.
    std::initializer_list<Pin> in, out;
    // Empty unless given, so a row can end after its outputs. Entries are added in order after the
    // form's own shapes, which lets a sign lie on the circle and words on a plate.
    std::initializer_list<DrawOp> draw = {};
};

// clang-format off
// Rows of type ids 1 to 140 (the first builder).
//  id  name   tags   form   inputs   outputs   [own drawing]
constexpr Row kRows1[] = {
    {1, "Module", {"rel", "Module"}, Custom(-1, -2, 9, 4), {}, {}, {FillRect(0, 0, 7, 3, HalfBlack)}},
    {2, "String", {"sup", "Module"}, ModuleIn, {}, {{String}}},
    {3, "Float", {"sup", "Module"}, ModuleIn, {}, {{Float}}},
    {4, "String", {"sup", "Module"}, ModuleOut, {{String}}, {}},
    {5, "Float", {"sup", "Module"}, ModuleOut, {{Float}}, {}},
    {6, "XMidi", {"sup", "External"}, Custom(-1, 0, 9, 2),
        {},
        {At(Midi, 7, 1)},
        {FillRect(0, 0, 7, 2, Red), Text("XMIDI", 1, 0, 0.2, 5, 1.6, White, Red)}},
    {7, "String", {"Convert"}, Converter, {{Float}}, {{String}}},
    {8, "poly", {"rel", "Modifier"}, Converter, {{Poly}}, {{Mono}, At(String, 4, 3)}},
    {9, "LeftOut", {"sup", "External"}, Custom(-1, 0, 9, 2),
        {At(Mono, 0, 1)},
        {},
        {FillRect(0, 0, 7, 2, Blue), Text("XLeft", 1, 1, 0.2, 5, 1.6, White, Blue)}},
    {10, "RightOut", {"sup", "External"}, Custom(-1, 0, 9, 2),
        {At(Mono, 0, 1)},
        {},
        {FillRect(0, 0, 7, 2, Blue), Text("XRight", 1, 1, 0.2, 5, 1.6, White, Blue)}},
    {11, "Float", {"rel", "Data"}, ValueBox, {{Float}}, {{Float}}},
    {12, "MonoTest", {}, Body(6, 1), {}, {{Mono}}},
    {13, "M to P", {"rel", "high", "MIDI"}, Body(6, 4, 4),
        {{Midi, "MIDI"}},
        {{Poly, "", "Frequency"}, {Poly, "", "Pitch"}, {Poly, "", "Vel"}, {PolyBoolean, "", "Gate"}}},
    {14, "Test", {}, Body(6, 1), {{Poly}}, {{Poly}}},
    {15, "Add", {"rel", "Maths"}, Circle(White, 4),
        {{Stream}, {Stream}},
        {{Stream}},
        {Line(1.6, 2, 0.8, 0, BrightBlue), Line(2, 1.6, 0, 0.8, BrightBlue)}},
    {16, "MGUI", {"rel", "Module"}, Body(5, 4, 3),
        {{View, "", "View Input (opt)"}, {Float, "x", "X-Position (opt)"}, {Float, "y", "Y-Position (opt)"},
         {Boolean, "", "Hide Border (opt)"}},
        {{View}, {Float, "", "View Width"}, {Float, "", "View Height"}}},
    {17, "Trigger", {"rel", "low", "Button"}, Body(5, 1), {}, {{Trigger}}, {RoundRect(1, 2, 2, 2, HalfRed)}},
    {18, "MsgBox", {"rel", "GUI"}, Body(5, 4, 4),
        {{Trigger, "open", "Open message box"}, {String, "msg", "Message text"}, {String, "title", "Dialog title"},
         {Int, "icon", "Icon (0=none, 1=info, 2=question, 3=exclaim, 4=stop)"}},
        {}},
    {19, "poly", {"Convert"}, Converter, {{Float}}, {{Poly}}},
    {20, "Mult", {"rel", "Maths"}, Circle(White, 4),
        {{Stream}, {Stream}},
        {{Stream}},
        {Line(1.6, 1.6, 0.8, 0.8, BrightBlue), Line(1.6, 2.4, 0.8, -0.8, BrightBlue)}},
    {21, "Display", {"sup", "Display"}, Custom(-1, 0, 18, 8),
        {At(Poly, 0, 3)},
        {At(Poly, 16, 3), At(Graph, 16, 5)},
        {RoundRect(1, 1, 14, 6, Navy)}},
    {22, "Assembler", {"rel", "Code"}, Custom(-1, 0, 20, 18), {}, {At(Code, 22, 1)}, {EditArea(2, 2, 32, 38)}},
    {23, "Poly", {"sup", "Module"}, ModuleIn, {}, {{Poly}}},
    {24, "Poly", {"sup", "Module"}, ModuleOut, {{Poly}}, {}},
    {25, "EditML", {"Edit"}, Custom(-1, 0, 38, 42),
        {At(String, 0, 3)},
        {At(String, 36, 3)},
        {RoundRect(1, 1, 34, 40, PaleGrey), EditArea(2, 2, 32, 38)}},
    {26, "FFT", {"rel", "low", "Control"}, Custom(-1, 0, 43, 22),
        {At(Graph, 0, 2)},
        {},
        {RoundRect(1, 1, 40, 20, Navy)}},
    {27, "Sawtooth", {"rel", "low", "OSC"}, Body(6, 2, 4), {{Stream, "Freq"}, {Stream, "Phase"}}, {{Stream}}},
    {28, "ADSR", {"rel", "low", "Envelope"}, Body(6, 5, 4),
        {{Int, "A"}, {Int, "D"}, {Float, "S"}, {Int, "R"}, {Boolean, "Hold"}},
        {{Stream}}},
    {29, "Int", {"rel", "Data"}, ValueBox, {{Int}}, {{Int}}},
    {30, "DelayS", {"rel", "low", "Effect"}, Body(6, 1), {{Stream}}, {{Stream}}},
    {31, "C2S", {"alpha", "Convert"}, Converter, {{Code}}, {{String}}},
    {32, "Ramp", {"rel", "low", "OSC"}, Body(6, 1), {{Stream}}, {{Stream}}},
    {33, "Sine", {"rel", "low", "OSC"}, Body(6, 2, 4), {{Stream, "Freq"}, {Stream, "Phase"}}, {{Stream}}},
    {34, "Chord", {"sup"}, Body(6, 1), {{Midi}}, {{Midi}}},
    {35, "PitchToFreq", {"rel", "Convert"}, Custom(-1, 0, 7, 4),
        {At(Stream, 0, 2, "Pitch")},
        {At(Stream, 5, 2, "Frequency")},
        {Text("P-F", 0.8, 0, 1, 5, 1, White, MidGrey)}},
    {36, "Impulse", {"rel", "low", "Filter"}, Body(6, 1), {}, {{Poly}}},
    {37, "F2T", {"Convert"}, Converter, {{Float}}, {{Trigger}}},
    {38, "1/x", {"Maths"}, Custom(-1, 0, 7, 2),
        {At(Stream, 0, 1)},
        {At(Stream, 5, 1)},
        {Text("1/x", 0.8, 0, 0, 5, 1, White, MidGrey)}},
    {39, "tan", {"Maths"}, Custom(-1, 0, 7, 2),
        {At(Float, 0, 1)},
        {At(Float, 5, 1)},
        {Text("tan", 0.8, 0, 0, 5, 1, White, MidGrey)}},
    {40, "2P2Z", {"rel", "low", "Filter"}, Body(6, 6, 4),
        {{Stream, "in"}, {Stream, "a0"}, {Stream, "a1"}, {Stream, "a2"}, {Stream, "b1"}, {Stream, "b2"}},
        {{Stream}}},
    {41, "Coefs", {"rel", "low", "Filter"}, Body(6, 5, 4),
        {{Stream, "cutoff"}, {Stream, "res"}},
        {{Stream, "", "a0"}, {Stream, "", "a1"}, {Stream, "", "a2"}, {Stream, "", "b0"}, {Stream, "", "b1"}}},
    {42, "sin", {"Maths"}, Custom(-1, 0, 7, 2),
        {At(Stream, 0, 1)},
        {At(Stream, 5, 1)},
        {Text("sin", 0.8, 0, 0, 5, 1, White, MidGrey)}},
    {43, "cos", {"Maths"}, Custom(-1, 0, 7, 2),
        {At(Stream, 0, 1)},
        {At(Stream, 5, 1)},
        {Text("cos", 0.8, 0, 0, 5, 1, White, MidGrey)}},
    {44, "tan", {"Maths"}, Custom(-1, 0, 7, 2),
        {At(Stream, 0, 1)},
        {At(Stream, 5, 1)},
        {Text("tan", 0.8, 0, 0, 5, 1, White, MidGrey)}},
    {45, "RampLFO", {"LFO"}, Body(6, 1), {{Stream}}, {{Stream}}},
    {46, "SineLFO", {"sup", "LFO"}, Body(6, 2, 4), {{Stream, "Freq"}, {Stream, "Phase"}}, {{Stream}}},
    {47, "LowPass", {"rel", "low", "Filter"}, Body(6, 3, 4),
        {{Stream, "In"}, {Stream, "Cutoff", "Cutoff Frequency"}, {Stream, "Res", "Resonance"}},
        {{Stream}}},
    {48, "FFTlog", {"rel", "low", "Control"}, Custom(-1, 0, 43, 22),
        {At(Graph, 0, 2)},
        {},
        {RoundRect(1, 1, 40, 20, Navy)}},
    {49, "DispEnv", {"sup", "Display"}, Custom(-1, 0, 88, 8), {At(Graph, 0, 3)}, {}, {RoundRect(1, 1, 84, 6, Navy)}},
    {50, "ADSR", {"Envelope"}, Custom(-1, 0, 28, 18), {At(View, 0, 3)}, {At(Poly, 26, 3)}},
    {51, "DispWave", {"rel", "low", "Control"}, Custom(-1, 0, 88, 48),
        {At(Graph, 0, 2), At(Float, 0, 4, "Max")},
        {},
        {RoundRect(1, 1, 84, 46, Navy)}},
    {52, "Log", {}, Body(6, 2, 4), {{String, "Filter"}, {Trigger, "Clear"}}, {{String}}},
    {53, "FRRect", {"rel", "GUI"}, Body(6, 4, 5),
        {{View}, {Area, "Area"}, {Colour, "Colour"}, {Float, "Corner"}},
        {{View}}},
    {54, "F2A", {"rel", "Convert"}, Body(4, 4, 3),
        {{Float, "x"}, {Float, "y"}, {Float, "w"}, {Float, "h"}},
        {{Area}}},
    {55, "Drag", {"rel", "GUI"}, Body(4, 3),
        {{Mouse, "", "Mouse Messages"}},
        {{Float, "", "Mouse X"}, {Float, "", "Mouse Y"}, {Boolean, "", "Dragging"}}},
    {56, "", {"rel", "Maths"}, Operator("Mult", Green), {{Float}, {Float}}, {{Float}}},
    {57, "", {"rel", "Maths"}, Operator("m", Green), {{Float}, {Float}}, {{Float}}},
    {58, "", {"rel", "Maths"}, Operator("M", Green), {{Float}, {Float}}, {{Float}}},
    {59, "", {"rel", "Maths"}, Operator("Add", Green), {{Float}, {Float}}, {{Float}}},
    {60, "View", {"sup", "Module"}, ModuleIn, {}, {{View}}},
    {61, "View", {"sup", "Module"}, ModuleOut, {{View}}, {}},
    {62, "Line", {"rel", "GUI"}, Body(6, 3, 5), {{View}, {Area, "Area"}, {Pen, "Pen"}}, {{View}}},
    {63, "Sub", {"rel", "Maths"}, Circle(Green, 4), {{Float}, {Float}}, {{Float}}, {Line(1.6, 2, 0.8, 0, White)}},
    {64, "I2C", {"rel", "Convert"}, Body(4, 4, 3),
        {{Int, "A", "Alpha Transparency (0-255)"}, {Int, "R", "Red (0-255)"}, {Int, "G", "Green (0-255)"},
         {Int, "B", "Blue (0-255)"}},
        {{Colour}}},
    {65, "MArea", {"rel", "GUI"}, Body(6, 2, 5), {{View}, {Area, "Area"}}, {{Mouse, "", "Mouse Messages"}}},
    {66, "Div", {"rel", "Maths"}, Circle(Green, 4),
        {{Float, "", "Numerator"}, {Float, "", "Denominator"}},
        {{Float}},
        {Line(1.6, 2.4, 0.8, -0.8, White)}},
    {67, "TrigStop", {"Flow"}, Custom(-1, 0, 7, 2),
        {At(Float, 0, 1)},
        {At(Float, 5, 1)},
        {Text(">>>", 0.8, 0, 0, 5, 1, White, MidGrey)}},
    {68, "MsgLog", {}, Body(6, 2, 5), {{View}, {Trigger, "Clear"}}, {{View}, {String}}},
    {69, "CodeGEdit", {"Edit"}, Custom(-1, 0, 38, 42),
        {},
        {At(Code, 36, 3)},
        {RoundRect(1, 1, 34, 40, Navy), EditArea(2, 2, 32, 38)}},
    {70, "GTest", {"GUI"}, Body(6, 2, 4), {{View, "in0"}, {Float, "in1", "", 5}}, {{View}, {Float}}},
    {71, "SliderH", {"Slider"}, Custom(-1, 0, 28, 18), {}, {At(Poly, 24, 2)}, {RoundRect(1, 1, 22, 4, Black)}},
    {72, "SawNI", {"low", "OSC"}, Body(6, 2, 4), {{Stream, "Freq"}, {Stream, "Phase"}}, {{Stream}}},
    {73, "MIDI", {"sup", "Module"}, ModuleIn, {}, {{Midi}}},
    {74, "MIDI", {"sup", "Module"}, ModuleOut, {{Midi}}, {}},
    {75, "Mono", {"sup", "Module"}, ModuleIn, {}, {{Mono}}},
    {76, "Mono", {"sup", "Module"}, ModuleOut, {{Mono}}, {}},
    {77, "Delay", {"rel", "low", "Effect"}, Body(6, 2, 4), {{Mono, "In"}, {Int, "NS", "Sample Delay"}}, {{Mono}}},
    {78, "", {"sup", "Maths"}, Operator("Mult", White), {{Mono}, {Mono}}, {{Mono}}},
    {79, "LowPass", {"sup", "Filter"}, Body(6, 3, 4), {{Mono, "In"}, {Mono, "Cutoff"}, {Mono, "Res"}}, {{Mono}}},
    {80, "Colour", {"sup", "Module"}, ModuleIn, {}, {{Colour}}},
    {81, "Colour", {"sup", "Module"}, ModuleOut, {{Colour}}, {}},
    {82, "Area", {"sup", "Module"}, ModuleIn, {}, {{Area}}},
    {83, "Area", {"sup", "Module"}, ModuleOut, {{Area}}, {}},
    {84, "Translate", {"rel", "GUI"}, Body(6, 3, 4),
        {{View}, {Float, "x", "X Offset"}, {Float, "y", "Y Offset"}},
        {{View}}},
    {85, "Max", {"rel", "Maths"}, Circle(White, 4),
        {{Stream}, {Stream}},
        {{Stream}},
        {Text("M", 1, 1.4, 1.4, 1.2, 1.2, BrightBlue, Clear)}},
    {86, "Min", {"rel", "Maths"}, Circle(White, 4),
        {{Stream}, {Stream}},
        {{Stream}},
        {Text("m", 1, 1.4, 1.4, 1.2, 1.2, BrightBlue, Clear)}},
    {87, "FltArray", {"sup", "Data"}, Body(6, 3, 4),
        {{Int, "Size", "Number of Entries"}, {Int, "Index", "Currnet Entry Index"},
         {Float, "Value", "Input to Set Entry"}},
        {{Float, "", "Value at Current Index"}}},
    {88, "String", {"rel", "Data"}, ValueBox, {{String}}, {{String}}},
    {89, "LDown", {"rel", "GUI"}, Body(4, 3),
        {{Mouse, "", "Mouse Messages"}},
        {{Float, "", "Mouse X"}, {Float, "", "Mouse Y"}, {Trigger, "", "Trigger on Click"}}},
    {90, "TSwitch", {"rel", "Flow"}, Circle(Green, 4),
        {{Int}, {Trigger}},
        {{Int}},
        {Text("T", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {91, "Int", {"sup", "Module"}, ModuleIn, {}, {{Int}}},
    {92, "Int", {"sup", "Module"}, ModuleOut, {{Int}}, {}},
    {93, "LSwitch", {"rel", "Flow"}, Circle(Green, 4),
        {{Int}, {Int}},
        {{Int}},
        {Text("L", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {94, "BSel", {"rel", "Flow"}, Circle(Green, 6),
        {{String, "", "FALSE value"}, {String, "", "TRUE value"}, {Boolean}},
        {{String}},
        {Text("S", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {95, "CompInt", {"rel", "Compare"}, Circle(Green, 4),
        {{Int}, {Int}},
        {{Boolean}},
        {Text("==", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {96, "Text", {"rel", "GUI"}, Body(6, 6, 5),
        {{View}, {Area, "Area"}, {Colour, "Colour"}, {String, "Text"}, {Font, "Font"},
         {StringFormat, "SF", "String Format"}},
        {{View}}},
    {97, "LSwitch", {"rel", "Flow"}, Circle(Green, 4),
        {{Float}, {Float}},
        {{Float}},
        {Text("L", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {98, "RRect", {"rel", "GUI"}, Body(6, 4, 5), {{View}, {Area, "Area"}, {Pen, "Pen"}, {Float, "Corner"}}, {{View}}},
    {99, "Pow", {"rel", "Maths"}, Circle(Green, 4),
        {{Float, "", "Exponent"}, {Float, "", "Base Value"}},
        {{Float}},
        {Line(1.6, 2.4, 0.4, -0.8, White), Line(2.4, 2.4, -0.4, -0.8, White)}},
    {100, "TSwitch", {"rel", "Flow"}, Circle(Green, 4),
        {{Float}, {Trigger}},
        {{Float}},
        {Text("T", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {101, "BSel", {"rel", "Flow"}, Circle(Green, 6),
        {{Float, "", "FALSE value"}, {Float, "", "TRUE value"}, {Boolean}},
        {{Float}},
        {Text("S", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {102, "DragAbs", {"alpha", "GUI"}, Body(5, 2),
        {{Mouse, "", "Mouse Messages"}},
        {{Float, "", "Mouse X"}, {Float, "", "Mouse Y"}}},
    {103, "FileDlg", {"rel", "GUI"}, Body(5, 4, 3),
        {{Trigger, "open", "Open Dialog Trigger"}, {String, "filt", "File Filters"},
         {Int, "type", "Type: 0=Save, 1=Open"}, {String, "title", "Dialog Title"}},
        {{String, "", "Chosen File Path"}, {Trigger, "", "OK"}, {Trigger, "", "Cancel"}}},
    {104, "TSwitch", {"rel", "Flow"}, Circle(Green, 4),
        {{String}, {Trigger}},
        {{String}},
        {Text("T", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {105, "Bitmap", {"rel", "GUI"}, Body(5, 3, 3),
        {{String, "Path", "Bitmap File Path"}, {Trigger, "Load", "Load Bitmap"}},
        {{Bitmap}, {Int, "", "Width"}, {Int, "", "Height"}}},
    {106, "Bitmap", {"rel", "GUI"}, Body(5, 4, 4),
        {{View}, {Area, "Area", "Destination Area"}, {Bitmap, "Bitmap", "Source Bitmap"},
         {Int, "Alpha", "Alpha Transparency (0-255)"}},
        {{View}}},
    {107, "Rotate", {"rel", "GUI"}, Body(6, 4, 4),
        {{View}, {Float, "ox", "Origin X"}, {Float, "oy", "Origin Y"}, {Float, "angle"}},
        {{View}}},
    {108, "DragY", {"rel", "GUI"}, Body(5, 6, 4),
        {{Mouse, "", "Mouse Messages"}, {Float, "min", "Minimum Value"}, {Float, "max", "Maximum Value"},
         {Float, "scale", "Change Per Pixel"}, {Float, "set", "Set Current Value"}},
        {{Float, "", "Current Value"}, {Trigger, "", "Before Change"}, {Trigger, "", "After Change"},
         {Trigger, "", "After Drag"}, {Boolean, "", "Dragging"}}},
    {109, "Arc", {"rel", "GUI"}, Body(6, 5, 5),
        {{View}, {Area, "Area"}, {Pen, "Pen"}, {Float, "StartA", "Start Angle"}, {Float, "SweepA", "Sweep Angle"}},
        {{View}}},
    {110, "DragX", {"rel", "GUI"}, Body(5, 6, 4),
        {{Mouse, "", "Mouse Messages"}, {Float, "min", "Minimum Value"}, {Float, "max", "Maximum Value"},
         {Float, "scale", "Change Per Pixel"}, {Float, "set", "Set Current Value"}},
        {{Float, "", "Current Value"}, {Trigger, "", "Value Changed"}, {Trigger, "", "After Change"},
         {Trigger, "", "After Drag"}, {Boolean, "", "Dragging"}}},
    {111, "DrgXY", {"rel", "GUI"}, Body(5, 9, 4),
        {{Mouse}, {Float, "minX", "Minimum X Value"}, {Float, "maxX", "Maximum X Value"},
         {Float, "scaleX", "X Change Per Pixel"}, {Float, "setX", "Set Current X Value"},
         {Float, "minY", "Minimum Y Value"}, {Float, "maxY", "Maximum Y Value"},
         {Float, "scaleY", "Y Change Per Pixel"}, {Float, "setY", "Set Current Y Value"}},
        {{Float, "", "Current X Value"}, {Float, "", "Current Y Value"}, {Trigger, "", "Value Changed"},
         {Trigger, "", "After Change"}, {Trigger, "", "After Drag"}, {Boolean, "", "Dragging"}}},
    {112, "Trigger", {"sup", "Module"}, ModuleIn, {}, {{Trigger}}},
    {113, "Trigger", {"sup", "Module"}, ModuleOut, {{Trigger}}, {}},
    {114, "Bitmap", {"sup", "Module"}, ModuleIn, {}, {{Bitmap}}},
    {115, "Bitmap", {"sup", "Module"}, ModuleOut, {{Bitmap}}, {}},
    {116, "Loop", {"rel", "GUI"}, Body(6, 4, 5),
        {{View}, {Float, "Start"}, {Float, "Step"}, {Float, "End"}},
        {{View}, {Float, "", "Current value"}}},
    {117, "StringVar", {"Edit"}, ValueBox, {{String}}, {{String}}},
    {118, "FloatVar", {"Edit"}, ValueBox, {{Float}}, {{Float}}},
    {119, "IntVar", {"Edit"}, ValueBox, {{Int}}, {{Int}}},
    {120, "Ref", {"Module"}, Body(6, 1), {At(Pointer, 0, 1), At(Template, 0, 3)}, {{Template}}},
    {121, "Pointer", {"Module"}, Body(6, 1), {}, {{Pointer}}},
    {122, "Pointer", {"sup", "Module"}, ModuleIn, {}, {{Pointer}}},
    {123, "Pointer", {"sup", "Module"}, ModuleOut, {{Pointer}}, {}},
    {124, "Child", {"Module"}, Body(6, 2), {{Pointer}, {String}}, {{Pointer}}},
    {125, "LSwitch", {"rel", "Flow"}, Circle(Green, 4),
        {{String}, {String}},
        {{String}},
        {Text("L", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {126, "Sync", {"Module"}, Body(6, 1), {{String}}, {}},
    {127, "Add", {"sup", "Maths"}, Circle(Green, 4),
        {{Template}, {Template}},
        {{Template}},
        {Line(1.6, 2, 0.8, 0, White), Line(2, 1.6, 0, 0.8, White)}},
    {128, "Add", {"rel", "Maths"}, Circle(Green, 4),
        {{String}, {String}},
        {{String}},
        {Line(1.6, 2, 0.8, 0, White), Line(2, 1.6, 0, 0.8, White)}},
    {129, "TSwitch", {"rel", "Flow"}, Circle(Green, 4),
        {{Area}, {Trigger}},
        {{Area}},
        {Text("T", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {130, "A2F", {"rel", "Convert"}, Body(4, 4),
        {{Area}},
        {{Float, "", "X"}, {Float, "", "Y"}, {Float, "", "Width"}, {Float, "", "Height"}}},
    {131, "RedrawA", {"rel", "GUI"}, Body(6, 3, 4),
        {{View}, {Area, "Area", "Area to Redraw"}, {Trigger, "", "Redraw Now"}},
        {{View}}},
    {132, "Redraw", {"rel", "GUI"}, Body(6, 2), {{View}, {Trigger, "", "Redraw Now"}}, {{View}}},
    {133, "", {"rel", "GUI"}, Operator("U", Green), {{Area}, {Area}}, {{Area}}},
    {134, "Bus", {"rel", "Other"}, Body(6, 1), {{String, "", "Channel Names"}}, {{Bus}}},
    {135, "Bus", {"sup", "Module"}, ModuleIn, {}, {{Bus}}},
    {136, "Bus", {"sup", "Module"}, ModuleOut, {{Bus}}, {}},
    {137, "Select", {"rel", "Flow"}, Custom(-1, 0, 8, 7),
        {At(Int, 0, 3, "Index"), At(Template, 0, 5)},
        {At(Template, 6, 3)},
        {RoundRect(0, 0, 6, 1.5, White), Text("Select", 0.8, 0.5, 0, 5, 1.5, Black, White)}},
    {138, "In", {"rel", "Module"}, ModuleIn, {}, {{Template}}},
    {139, "Out", {"rel", "Module"}, ModuleOut, {{Template}}, {}},
    {140, "VST", {"alpha", "Other"}, Body(6, 2), {}, {}},
};

// Rows of type ids 141 to 362 and 400 to 441 (the second builder); 363 to 399 have none.
constexpr Row kRows2[] = {
    {141, "CanDo", {"alpha", "VST"}, Body(6, 2), {{Template}, {String, "", "CanDo"}}, {{Template}, {Boolean}}},
    {142, "VSTparam", {"alpha", "VST"}, Body(6, 4),
        {{Template}, {Int, "", "Index"}},
        {{Float}, {String}, {String}, {String}}},
    {143, "PChange", {"alpha", "VST"}, Body(6, 1), {{Template}}, {{Int}}},
    {144, "MIDI In", {"rel", "MIDI"}, Body(14, 1), {}, {At(Midi, 12, 3)}},
    {145, "Analyser", {"rel", "DSP"}, Body(6, 3, 4),
        {{Poly, "", "Signal"}, {Int, "NS", "Number of Samples"}, {Trigger, "Recalc", "Recalculate Now"}},
        {{Graph, "", "Graph of Samples"}, {String, "", "Code"}, {Graph, "", "Clock Cycles"}}},
    {146, "GUI", {"sup", "GUI"}, Body(5, 3),
        {{View}, {Area, "", "Set Position and Area"}},
        {{View}, {Float, "", "x-position"}, {Float, "", "y-position"}}},
    {147, "sort", {"rel", "GUI"}, Custom(-1, 0, 7, 4),
        {At(Graph, 0, 2)},
        {At(Graph, 5, 2)},
        {Text("sort", 0.8, 0, 1, 5, 1, White, MidGrey)}},
    {148, "sum", {"rel", "GUI"}, Custom(-1, 0, 7, 4),
        {At(Graph, 0, 2)},
        {At(Float, 5, 2)},
        {Text("sum", 0.8, 0, 1, 5, 1, White, MidGrey)}},
    {149, "Multiplexer", {"rel", "Flow"}, Custom(-1, 0, 8, 7),
        {At(Int, 0, 3, "Index"), At(Template, 0, 5)},
        {At(Template, 6, 3)},
        {RoundRect(0, 0, 6, 1.5, White), Text("Multiplexer", 0.8, 0.5, 0, 5, 1.5, Black, White)}},
    {150, "KVPlugin", {"Module"}, Body(6, 2), {}, {}},
    {151, "frame", {"alpha", "Convert"}, Converter, {{Frame}}, {{Poly}}},
    {152, "Sine", {"alpha", "OSC"}, Body(6, 2, 4), {{Frame, "Freq"}, {Frame, "Phase"}}, {{Frame}}},
    {153, "frame", {"alpha", "Convert"}, Converter, {{Poly}}, {{Frame}}},
    {154, "Code", {"rel", "Code"}, Custom(-1, 0, 20, 18), {}, {At(String, 22, 1)}, {EditArea(2, 2, 32, 38)}},
    {155, "CodeEditEvents", {"Code"}, Custom(-1, 0, 20, 18), {}, {At(String, 22, 1)}, {EditArea(2, 2, 32, 38)}},
    {156, "WFile", {"beta", "low", "Effect"}, Body(6, 2), {{String}}, {{Mono}, {Mono}}},
    {157, "Saw HB", {"rel", "low", "OSC"}, Body(6, 2, 4), {{Stream, "Freq"}, {Stream, "Phase"}}, {{Stream}}},
    {158, "ASIO In", {"rel", "External"}, Body(6, 2), {}, {}},
    {159, "MonoToGraph", {"beta", "Convert"}, Body(6, 2, 4), {{Mono, "In"}}, {{Mono}, {Graph}}},
    {160, "ASIO Out", {"rel", "External"}, Body(6, 2), {}, {{String, "", "Code"}}},
    {161, "Triangle", {"alpha", "OSC"}, Body(6, 2, 4), {{Frame, "Freq"}, {Frame, "Phase"}}, {{Frame}}},
    {162, "Scale", {"alpha", "Module"}, Body(6, 3, 4), {{View}, {Float, "sx"}, {Float, "sy"}}, {{View}}},
    {163, "GraphLines", {"rel", "GUI"}, Body(6, 4, 5),
        {{View}, {Graph, "Graph"}, {Area, "Area"}, {Pen, "Pen"}},
        {{View}}},
    {164, "Mult", {"sup", "Maths"}, Circle(Green, 4),
        {{Template}, {Template}},
        {{Template}},
        {Line(1.6, 1.6, 0.8, 0.8, White), Line(1.6, 2.4, 0.8, -0.8, White)}},
    {165, "Triangle", {"rel", "low", "OSC"}, Body(6, 2, 4), {{Stream, "Freq"}, {Stream, "Phase"}}, {{Stream}}},
    {166, "Midi CC", {"rel", "low", "MIDI"}, Body(6, 2, 4),
        {{Midi}, {Int, "Ch", "Control Change Parameter"}},
        {{Int, "", "Control Change Value"}, {Trigger, "", "Change Trigger"}}},
    {167, "Settings", {"rel", "Other"}, Body(14, 1), {}, {At(Float, 12, 3)}},
    {168, "Section", {"rel", "GUI"}, Body(6, 3, 4),
        {{Graph}, {Int, "N", "Number of Values"}, {Int, "First", "Index of First Value"}},
        {{Graph}}},
    {169, "DS Out", {"rel", "External"}, Body(6, 2), {}, {{String, "", "Code"}}},
    {170, "Help", {"rel", "high", "Module"}, Body(5, 1, 3), {{String, "text", "Help Text and Title"}}, {}},
    {171, "ColourDlg", {"rel", "GUI"}, Body(5, 3),
        {{Trigger, "", "Open Dialog Trigger"}, {Int, "", "Alpha Blend"}, {Colour, "", "Set Colour"}},
        {{Colour, "", "Chosen Colour"}, {Trigger, "", "OK"}, {Trigger, "", "Cancel"}}},
    {172, "BmpArea", {"rel", "GUI"}, Body(6, 4, 4),
        {{View}, {Bitmap, "Bmp", "Bitmap"}, {Area, "Src", "Source Area"}, {Area, "Dest", "Destination Area"}},
        {{View}}},
    {173, "Modulus", {"sup", "Maths"}, Circle(Green, 4),
        {{Template}, {Template}},
        {{Template}},
        {Line(1.6, 2.4, 0.8, -0.8, White), Disc(1.5, 1.5, 0.3, White), Disc(2.2, 2.2, 0.3, White)}},
    {174, "Div", {"sup", "Maths"}, Circle(Green, 4),
        {{Template}, {Template}},
        {{Template}},
        {Line(1.6, 2.4, 0.8, -0.8, White)}},
    {175, "ARGBtoBitmap", {"alpha", "GUI"}, Body(6, 7, 4),
        {{Int, "w"}, {Int, "h"}, {IntArray, "A"}, {IntArray, "R"}, {IntArray, "G"}, {IntArray, "B"}, {Trigger}},
        {At(Bitmap, 5, 3)}},
    {176, "BmpToARGB", {"alpha", "GUI"}, Body(6, 5),
        {{Bitmap}},
        {At(IntArray, 5, 3, "A"), At(IntArray, 5, 5, "R"), At(IntArray, 5, 7, "G"), At(IntArray, 5, 9, "B"),
         At(Trigger, 5, 11)}},
    {177, "PolyToGraph", {"rel", "Convert"}, Body(6, 2), {{Poly}}, {{Poly}, {Graph}}},
    {178, "FFT", {"rel", "GUI"}, Body(6, 2), {{Graph}}, {{Graph}, {Graph, "", "phase"}}},
    {179, "TimeInfo", {"rel", "VST"}, Body(6, 2, 4),
        {{Float, "BPM", "Used for testing"}},
        {{Float, "", "Sample Rate"}, {Float, "", "Tempo ( BPM )"}}},
    {180, "SamplePos", {"rel", "VST"}, Body(6, 1, 4),
        {{Trigger, "Start", "Used for testing"}},
        {{Poly, "", "Sample Position"}}},
    {181, "Tick25", {"rel", "Other"}, Body(6, 1), {}, {{Trigger}}},
    {182, "Graph", {"rel", "GUI"}, Body(6, 4, 4),
        {{Int, "N", "Number of entries"}, {Int, "index", "Current index"}, {Float, "value", "Value at current index"},
         {Trigger, "set", "Set value at current index"}},
        {{Graph}}},
    {183, "GtoF", {"rel", "Convert"}, Body(6, 2, 4),
        {{Graph}, {Int, "index", "Index of value"}},
        {{Float, "", "Value at index"}}},
    {184, "GtoP", {"rel", "Convert"}, Body(6, 2, 4),
        {{Graph}, {PolyInt, "index", "Index of value"}},
        {{Poly, "", "Value at index"}}},
    {185, "P2PI", {"rel", "Convert"}, Converter, {{Poly}}, {{PolyInt}}},
    {186, "PI2P", {"rel", "Convert"}, Converter, {{PolyInt}}, {{Poly}}},
    {187, "ToChild", {"sup", "GUI"}, Body(6, 1), {{View}}, {}},
    {188, "ToParent", {"sup", "GUI"}, Body(6, 1), {}, {{View}}},
    {189, "VSTParam", {"rel", "VST"}, Body(6, 8, 4),
        {{Preset}, {Float, "", "Value"}, {String, "Name", "Name of parameter (opt)"},
         {String, "Disp", "Display value (opt)"}, {String, "Label", "Display units (opt)"},
         {Boolean, "Auto", "Can be automated (opt)"}, {Boolean, "Preset", "Store in presets (opt)"},
         {Float, "Def", "Default value (opt)"}},
        {{Float, "", "Current value"}, {Trigger, "", "Before Change"}, {Trigger, "", "After Change"}}},
    {190, "Manager", {"rel", "VST"}, Body(6, 5, 4),
        {{Int, "NPrgs", "Number of programs"}, {Int, "Prog", "Current program"},
         {String, "Name", "Name of the program"}, {Boolean, "Lock", "Lock/Unlock programs"},
         {Trigger, "Save", "Save current program regardless of lock"}},
        {{Preset}, {Int, "", "Current program index"}, {String, "", "Current program name (max 24 chars)"},
         {String, "", "Program name list"}}},
    {191, "PSave", {"alpha", "Module"}, Body(6, 5, 4),
        {{String}, {Int, "N"}, {Int, "i"}, {Trigger, "SN"}, {Trigger, "Si"}},
        {{Preset}}},
    {192, "PSection", {"alpha", "Module"}, Body(6, 2), {{Preset}, {String}}, {{Preset}}},
    {193, "Edit", {"rel", "GUI"}, Body(6, 7, 4),
        {{View}, {Area, "Area", "Size of the control"}, {Font, "Font", "Note: only typeface is used"},
         {Colour, "Text", "Text Colour"}, {Colour, "Back", "Background colour when editing"},
         {String, "Set", "Set Text"}, {Boolean, "Trig", "Only send trigger on finish"}},
        {{View}, {String, "", "Current Text"}, {Boolean, "", "Is Editing"}}},
    {194, "Popup", {"rel", "GUI"}, Body(6, 8, 4),
        {{View}, {Area, "Area", "Size of the control"}, {Font, "Font", "Note: only typeface is used"},
         {Colour, "Text", "Text Colour"}, {Colour, "Back", "Background colour of popup"},
         {String, "List", "List of option strings"}, {Int, "Rows", "Maximum rows visible"},
         {Int, "Set", "Set selected item"}},
        {{View}, {String, "", "Selected String"}, {Int, "", "Selected Index"}}},
    {195, "GNorm", {"rel", "Convert"}, Custom(-1, 0, 7, 4),
        {At(Graph, 0, 2)},
        {At(Graph, 5, 2)},
        {Text("Norm", 0.8, 0, 1, 5, 1, White, MidGrey)}},
    {196, "Saw DB", {"rel", "low", "OSC"}, Body(6, 2, 4), {{Stream, "Freq"}, {Stream, "Phase"}}, {{Stream}}},
    {197, "BtoTu", {"rel", "Convert"}, Custom(-1, 0, 7, 4),
        {At(Boolean, 0, 2)},
        {At(Trigger, 5, 2)},
        {Text("", 0.8, 0, 1, 5, 1, White, MidGrey), Line(1.7, 2, 0.8, 0, White), Line(2.5, 2, 0, -0.6, White),
         Line(2.5, 1.4, 0.8, 0, White)}},
    {198, "BtoTd", {"rel", "Convert"}, Custom(-1, 0, 7, 4),
        {At(Boolean, 0, 2)},
        {At(Trigger, 5, 2)},
        {Text("", 0.8, 0, 1, 5, 1, White, MidGrey), Line(1.7, 1.4, 0.8, 0, White), Line(2.5, 1.4, 0, 0.6, White),
         Line(2.5, 2, 0.8, 0, White)}},
    {199, "MidiEvent", {"rel", "low", "MIDI"}, Body(6, 5, 4),
        {{Int, "St", "Status"}, {Int, "Chn", "Channel"}, {Int, "D1", "Data 1"}, {Int, "D2", "Data 2"},
         {Trigger, "", "Send event"}},
        {{Midi}}},
    {200, "Extract", {"rel", "Other"}, Body(6, 2), {{String}, {Bus}}, {}},
    {201, "P2P", {"alpha", "Convert"}, Custom(-1, 0, 7, 4),
        {At(Poly, 0, 2)},
        {At(Poly, 5, 2)},
        {Text("P2P", 0.8, 0, 1, 5, 1, White, MidGrey)}},
    {202, "ToChild", {"sup", "VST"}, Body(6, 1), {{Preset}}, {}},
    {203, "ToParent", {"sup", "VST"}, Body(6, 1), {}, {{Preset}}},
    {204, "Crash", {"alpha", "VST"}, Body(6, 2, 4), {{Int, "Type"}, {Trigger, "Crash"}}, {{String, "", "type"}}},
    {205, "Pack", {"beta"}, Body(4, 4, 2), {{Mono, "1"}, {Mono, "2"}, {Mono, "3"}, {Mono, "4"}}, {{Mono4}}},
    {206, "Unpack", {"beta"}, Body(4, 4), {{Mono4}}, {{Mono}, {Mono}, {Mono}, {Mono}}},
    {207, "VstIn", {"alpha", "VST"}, Body(6, 1), {}, {{Mono}}},
    {208, "Less", {"rel", "Compare"}, Circle(Green, 4),
        {{Float}, {Float}},
        {{Boolean}},
        {Text("<", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {209, "RDown", {"rel", "GUI"}, Body(4, 3),
        {{Mouse, "", "Mouse Messages"}},
        {{Float, "", "Mouse X"}, {Float, "", "Mouse Y"}, {Trigger, "", "Trigger on Click"}}},
    {210, "KeyDown", {"alpha", "GUI"}, Body(5, 3),
        {{Boolean}},
        {{Int, "", "Char"}, {Int, "", "RepCnt"}, {Int, "", "Flags"}}},
    {211, "KeyUp", {"alpha", "GUI"}, Body(5, 3),
        {{Boolean}},
        {{Int, "", "Char"}, {Int, "", "RepCnt"}, {Int, "", "Flags"}}},
    {212, "NEqual", {"rel", "low", "MIDI"}, Body(5, 2, 3), {{Midi}, {Int, "note"}}, {{Midi}}},
    {213, "LUp", {"rel", "GUI"}, Body(4, 3),
        {{Mouse, "", "Mouse Messages"}},
        {{Float, "", "Mouse X"}, {Float, "", "Mouse Y"}, {Trigger, "", "Trigger on Unclick"}}},
    {214, "Pen", {"rel", "GUI"}, Body(5, 3, 3),
        {{Colour, "Col", "Colour"}, {Float, "Thk", "Line Thickness"}, {String, "Style", "(solid,dot,dash etc.)"}},
        {{Pen, "", "Pen"}}},
    {215, "Font", {"rel", "GUI"}, Body(5, 3, 3),
        {{String, "Face", "Typeface"}, {Float, "Size", "Font Size"}, {String, "Style", "(bold,italic etc.)"}},
        {{Font, "", "Font"}}},
    {216, "SF", {"rel", "GUI"}, Body(5, 3, 3),
        {{String, "Style", "Style Flags (opt)"}, {String, "Horz", "Horizontal Alignment"},
         {String, "Vert", "Vertical Alignment"}},
        {{StringFormat, "", "StringFormat"}}},
    {217, "ADSRsr", {"rel", "low", "Envelope"}, Body(6, 5, 4),
        {{Int, "A"}, {Int, "D"}, {Float, "S"}, {Int, "R"}, {Boolean, "Hold"}},
        {{Stream}}},
    {218, "FRect", {"rel", "GUI"}, Body(6, 3, 5), {{View}, {Area, "Area"}, {Colour, "Colour"}}, {{View}}},
    {219, "Rect", {"rel", "GUI"}, Body(6, 3, 5), {{View}, {Area, "Area"}, {Pen, "Pen"}}, {{View}}},
    {220, "FEllipse", {"rel", "GUI"}, Body(6, 3, 5), {{View}, {Area, "Area"}, {Colour, "Colour"}}, {{View}}},
    {221, "Ellipse", {"rel", "GUI"}, Body(6, 3, 5), {{View}, {Area, "Area"}, {Pen, "Pen"}}, {{View}}},
    {222, "Move", {"rel", "GUI"}, Body(4, 2),
        {{Mouse, "", "Mouse Messages"}},
        {{Float, "", "Mouse X"}, {Float, "", "Mouse Y"}}},
    {223, "C2I", {"rel", "Convert"}, Body(4, 4),
        {{Colour}},
        {{Int, "", "Alpha Transparency (0-255)"}, {Int, "", "Red (0-255)"}, {Int, "", "Green (0-255)"},
         {Int, "", "Blue (0-255)"}}},
    {224, "Smooth", {"rel", "GUI"}, Body(6, 2, 3), {{View}, {Boolean, "on", "Smoothing on"}}, {{View}}},
    {225, "MOver", {"rel", "GUI"}, Body(6, 2, 5), {{View}, {Area, "Area"}}, {{Boolean, "", "Mouse is over"}}},
    {226, "Size", {"rel", "GUI"}, Body(4, 2),
        {{Bitmap, "", "Source Bitmap"}},
        {{Int, "", "Width (pxl)"}, {Int, "", "Height (pxl)"}}},
    {227, "M2F", {"beta", "Convert"}, Body(5, 2), {{Mono}, {Trigger}}, {{Float}}},
    {228, "PBend", {"rel", "low", "MIDI"}, Body(6, 1), {{Midi}}, {{Int, "", "Bend (0-16384,8192=centre)"}}},
    {229, "GLog", {"rel", "Convert"}, Custom(-1, 0, 7, 4),
        {At(Graph, 0, 2)},
        {At(Graph, 5, 2)},
        {Text("Log", 0.8, 0, 1, 5, 1, White, MidGrey)}},
    {230, "GraphLinesCL", {"rel", "GUI"}, Body(6, 6, 5),
        {{View}, {Graph, "Graph"}, {Area, "Area"}, {Pen, "Pen"}, {Boolean, "Center"}, {Boolean, "Log"}},
        {{View}}},
    {231, "Div", {"rel", "Maths"}, Circle(Green, 4),
        {{Trigger}, {Int}},
        {{Trigger}},
        {Line(1.6, 2.4, 0.8, -0.8, White)}},
    {232, "GMax", {"rel", "GUI"}, Body(6, 2), {{Graph}}, {{Int}, {Float}}},
    {233, "MonoToGraph", {"beta", "Convert"}, Body(6, 3, 4), {{Mono, "In"}, {Int, "NS"}, {Trigger}}, {{Graph}}},
    {234, "ATouch", {"beta", "low", "MIDI"}, Body(6, 1), {{Midi}}, {{Int, "", "Pressure (0-127)"}}},
    {235, "Split", {"rel", "low", "MIDI"}, Body(5, 5),
        {{Midi}},
        {{Int, "", "Status"}, {Int, "", "Channel"}, {Int, "", "Data 1"}, {Int, "", "Data 2"},
         {Trigger, "", "Changed"}}},
    {236, "MLEdit", {"rel", "Data"}, Custom(-1, 0, 10, 18),
        {At(String, 0, 1)},
        {At(String, 12, 1)},
        {EditArea(2, 2, 32, 38)}},
    {237, "DropList", {"rel", "GUI"}, Body(6, 6, 4),
        {{View}, {Float, "x", "x coord. of top-left corner"}, {Float, "y", "y coord. of top-left corner"},
         {String, "list", "List of strings"}, {Trigger, "open", "Open the drop list"},
         {Int, "check", "Set checked item (opt)"}},
        {{String, "", "Selected String"}, {Int, "", "Selected Index"}, {Int, "", "Number of Options"}}},
    {238, "Stack", {"beta", "Other"}, Body(5, 3, 4),
        {{Float}, {Trigger, "Push"}, {Trigger, "Pop"}},
        {{Float}, {Int, "", "N"}}},
    {239, "MMono", {"rel", "low", "MIDI"}, Body(5, 3),
        {{Midi}},
        {{Int, "", "Note"}, {Int, "", "N"}, {Float, "", "Freq"}}},
    {240, "log10", {"rel", "Maths"}, Function(MidGrey), {{Float}}, {{Float}}},
    {241, "PALines", {"beta", "GUI"}, Body(5, 4, 4),
        {{View}, {Area, "area"}, {PointArray, "pa"}, {Pen, "pen"}},
        {{View}}},
    {242, "G2PA", {"beta", "Convert"}, Body(5, 2, 4), {{FloatArray, "x"}, {FloatArray, "y"}}, {{PointArray}}},
    {243, "CParser", {"beta", "Parse"}, Body(5, 4),
        {{String}},
        {{Rule}, {Boolean, "", "success"}, {Trigger, "", "before"}, {Trigger, "", "after"}}},
    {244, "RReal", {"beta", "Parse"}, Custom(-1, 0, 6, 4),
        {At(Rule, 0, 1)},
        {At(Rule, 4, 1), At(Float, 4, 3)},
        {Text("real", 0.8, 0.5, 0, 3, 2, DarkRed, White)}},
    {245, "RInt", {"beta", "Parse"}, Custom(-1, 0, 6, 4),
        {At(Rule, 0, 1)},
        {At(Rule, 4, 1), At(Int, 4, 3)},
        {Text("int", 0.8, 0.5, 0, 3, 2, DarkRed, White)}},
    {246, "ROr", {"beta", "Parse"}, Custom(-1, 0, 6, 4),
        {At(Rule, 0, 1)},
        {At(Rule, 4, 1), At(Rule, 4, 3)},
        {Text("|", 0.8, 0.5, 0, 3, 2, DarkRed, White)}},
    {247, "RString", {"beta", "Parse"}, Custom(-1, 0, 6, 4),
        {At(Rule, 0, 1), At(String, 0, 3)},
        {At(Rule, 4, 1)},
        {Text("str", 0.8, 0.5, 0, 3, 2, DarkRed, White)}},
    {248, "RStar", {"beta", "Parse"}, Custom(-1, 0, 6, 2),
        {At(Rule, 0, 1)},
        {At(Rule, 4, 1)},
        {Disc(1, 0, 2, White), Line(1.6, 0.6, 0.8, 0.8, DarkRed), Line(1.6, 1.4, 0.8, -0.8, DarkRed),
         Line(2, 0.5, 0, 1, DarkRed), Line(1.5, 1, 1, 0, DarkRed)}},
    {249, "NL", {"beta", "Other"}, Body(5, 1), {}, {{String}}},
    {250, "RAction", {"beta", "Parse"}, Custom(-1, 0, 8, 6),
        {At(Rule, 0, 1)},
        {At(Rule, 6, 1), At(Rule, 6, 3), At(String, 6, 5)},
        {Text("Action", 0.8, 0.5, 0, 5, 2, DarkRed, White)}},
    {251, "RAlnum", {"beta", "Parse"}, Custom(-1, 0, 8, 2),
        {At(Rule, 0, 1)},
        {At(Rule, 6, 1)},
        {Text("Alnum", 0.8, 0.5, 0, 5, 2, DarkRed, White)}},
    {252, "RSeq", {"beta", "Parse"}, Custom(-1, 0, 6, 4),
        {At(Rule, 0, 1)},
        {At(Rule, 4, 1), At(Rule, 4, 3)},
        {Text(">>", 0.8, 0.5, 0, 3, 2, DarkRed, White)}},
    {253, "Pressed", {"rel", "GUI"}, Body(6, 1, 4),
        {{String, "Key", "Key or virtual key code"}},
        {{Boolean, "", "Pressed?"}}},
    {254, "RAlpha", {"beta", "Parse"}, Custom(-1, 0, 7, 2),
        {At(Rule, 0, 1)},
        {At(Rule, 5, 1)},
        {Text("Alpha", 0.8, 0.5, 0, 4, 2, DarkRed, White)}},
    {255, "RPlus", {"beta", "Parse"}, Custom(-1, 0, 6, 2),
        {At(Rule, 0, 1)},
        {At(Rule, 4, 1)},
        {Text("+", 0.8, 0.5, 0, 3, 2, DarkRed, White)}},
    {256, "Not", {"rel", "Maths"}, Function(MidGrey), {{Boolean}}, {{Boolean}}},
    {257, "CounterUD", {"rel", "Other"}, Body(6, 6, 4),
        {{Trigger, "Step"}, {Trigger, "Reset", "Reset the counter to start"}, {Int, "Max", "Max Value"},
         {Int, "Min", "Min Value"}, {Int, "Type", "0=Up 1=Down 2=UpDown"}, {Int, "Start", "Start Position"}},
        {{Int, "", "Current Value"}, {Trigger, "", "Reached Max"}, {Trigger, "", "Reached Min"}}},
    {258, "AfterLoad", {"rel", "Other"}, Body(6, 1), {}, {{Trigger}}},
    {259, "BSwitchTrig", {"rel", "Other"}, Custom(-1, 0, 6, 4),
        {At(Trigger, 0, 1), At(Boolean, 0, 3)},
        {At(Trigger, 4, 1)},
        {Text(">>", 0.8, 0.5, 0, 3, 2, White, Green)}},
    {260, "Dbg", {"alpha", "Other"}, Body(5, 2, 4),
        {{Trigger, "clear"}, {Int, "type"}},
        {{String}, {String, "", "type name"}}},
    {261, "Sleep", {"sup", "Other"}, Body(5, 2, 4), {{Trigger, "sleep"}, {Int, "time"}}, {{Trigger}}},
    {262, "TThread", {"beta", "Other"}, Body(5, 1), {{Trigger}}, {{Trigger}}},
    {263, "NEvent", {"rel", "low", "MIDI"}, Body(5, 5, 4),
        {{Int, "Chn"}, {Int, "Note"}, {Int, "Vel"}, {Int, "Time", "Duration in ms"}, {Trigger, "Event"}},
        {{Midi}}},
    {264, "ROpt", {"beta", "Parse"}, Custom(-1, 0, 6, 2),
        {At(Rule, 0, 1)},
        {At(Rule, 4, 1)},
        {Text("!", 0.8, 0.5, 0, 3, 2, DarkRed, White)}},
    {265, "RRange", {"beta", "Parse"}, Custom(-1, 0, 6, 4),
        {At(Rule, 0, 1), At(String, 0, 3)},
        {At(Rule, 4, 1)},
        {Text("rng", 0.8, 0.5, 0, 3, 2, DarkRed, White)}},
    {266, "Trans", {"beta", "Other"}, Body(5, 3, 4), {{Int}, {Int, "From"}, {Int, "To"}}, {{Trigger}}},
    {267, "N2I", {"beta", "Other"}, Body(5, 1, 4), {{String, "Name"}}, {{Int}}},
    {268, "State", {"beta", "Other"}, Body(5, 3, 4),
        {{Int, "Ctrl"}, {String, "Map"}, {Trigger, "Init"}},
        {{Int, "", "Current State"}, {Boolean, "", "Map syntax correct"}}},
    {269, "Array", {"beta", "GUI"}, Body(5, 5, 4),
        {{String, "Path"}, {Int, "Index"}, {Trigger, "Load", "Loads bitmap to specified index"},
         {String, "Enc", "Encoder for storing none|bmp|jpeg|gif|tiff|png"}, {Trigger, "Clear", "Clears the array"}},
        {{BitmapArray}, {Trigger, "", "Load complete"}}},
    {270, "GetAt", {"beta", "GUI"}, Body(5, 3, 4),
        {{BitmapArray}, {Int, "Index"}, {Trigger, "Get", "Get bitmap at specified index"}},
        {{Bitmap, "", "Bitmap at specified index"}, {Trigger, "", "Done"}}},
    {271, "Find", {"beta", "Other"}, Body(5, 3, 4),
        {{String, "Filter", "Path to folder + filter"}, {Trigger, "Find", "Starts finding"}},
        {{StringArray, "", "Filenames with extensions"}, {Int, "", "Number of files found"}, {Trigger, "", "Done"}}},
    {272, "Loop", {"beta", "Other"}, Body(5, 3, 4),
        {{Int, "N", "Number of iterations"}, {Int, "First", "First value in the loop"},
         {Trigger, "Start", "Starts the loop"}},
        {{Int, "", "Current loop value"}, {Trigger, "", "Step"}, {Trigger, "", "Finished"}}},
    {273, "GetAt", {"beta", "Other"}, Body(5, 3, 4),
        {{StringArray}, {Int, "Index"}, {Trigger, "Get", "Gets string at specified index"}},
        {{String, "", "String at specified index"}, {Trigger, "", "Done"}}},
    {274, "Save", {"beta", "GUI"}, Body(5, 4, 4),
        {{Bitmap}, {String, "Path", "Path to file to save to"}, {Trigger, "Save", "Saves it"},
         {String, "Enc", "Encoder bmp|jpeg|gif|tiff|png"}},
        {{Trigger, "", "Finished"}}},
    {275, "Resize", {"beta", "GUI"}, Body(5, 3, 4),
        {{Bitmap}, {Float, "Scale", "Scale factor"}, {Trigger, "Resize"}},
        {{Bitmap, "", "Resized bitmap"}, {Trigger, "", "Done"}}},
    {276, "Load", {"beta", "GUI"}, Body(5, 3, 4),
        {{String, "Path", "Path to bitmap file"}, {Trigger, "Load", "Loads the file"},
         {Trigger, "Clear", "Deletes the internal bitmap if any"}},
        {{Bitmap}, {Trigger, "", "Done"}}},
    {277, "Sort", {"beta", "Other"}, Body(5, 1), {{StringArray}}, {{StringArray}}},
    {278, "Draw", {"beta", "GUI"}, Body(5, 3, 4),
        {{Bitmap, "", "Bitmap to draw on"}, {Float, "Step", "Grid Step"},
         {Trigger, "Draw", "Performs the drawing operation"}},
        {{Bitmap, "", "Modified bitmap"}, {View, "", "View for drawing to bitmap"}, {Trigger, "", "Done"}}},
    {279, "Debug", {"beta", "Other"}, Body(5, 2), {{String}, {Trigger}}, {{String}}},
    {280, "Array", {"beta", "GUI"}, Body(5, 5, 4),
        {{Bitmap}, {Int, "Index"}, {Trigger, "Set", "Sets bitmap at specified index"},
         {String, "Enc", "Encoder for storing none|bmp|jpeg|gif|tiff|png"}, {Trigger, "Clear", "Clears the array"}},
        {{BitmapArray}, {Trigger, "", "Done"}}},
    {281, "S&H", {"beta", "GUI"}, Body(5, 3, 4),
        {{Bitmap}, {Trigger}, {String, "Enc", "Encoder bmp|jpeg|gif|tiff|png"}},
        {{Bitmap}, {Trigger, "", "Done"}}},
    {282, "Bitmap", {"beta", "GUI"}, Body(5, 4, 4),
        {{Int, "W", "Width"}, {Int, "H", "Height"}, {Float, "Step", "Grid Step"},
         {Trigger, "Create", "Creates the bitmap"}},
        {{Bitmap}, {View, "", "View for drawing to the bitmap"}, {Trigger, "", "Done"}}},
    {283, "PitchToFreq", {"rel", "Convert"}, Custom(-1, 0, 7, 4),
        {At(Float, 0, 2, "Pitch")},
        {At(Float, 5, 2, "Frequency")},
        {Text("P-F", 0.8, 0, 1, 5, 1, White, MidGrey)}},
    {284, "Clock", {"qz", "Other"}, Body(5, 3, 4),
        {{Poly}, {Trigger, "Update"}},
        {{Poly}, {Int, "", "N cycles"}, {Trigger, "", "Done"}}},
    {285, "Dlg", {"qz", "Other"}, Body(5, 5, 4),
        {{Float, "Width"}, {Float, "Height"}, {Float, "Step"}, {Trigger, "Show"}, {Trigger, "Hide"}},
        {{View}}},
    {286, "Exec", {"beta", "Other"}, Body(5, 3, 4),
        {{String, "Path"}, {String, "Args"}, {Trigger}},
        {{Trigger, "", "Done"}}},
    {287, "Save", {"beta", "Other"}, Body(5, 3, 4),
        {{String, "Text"}, {String, "Path"}, {Trigger, "Save"}},
        {{Trigger, "", "Done"}}},
    {288, "Load", {"beta", "Other"}, Body(5, 2, 4),
        {{String, "Path"}, {Trigger, "Load"}},
        {{String, "", "Text"}, {Trigger, "", "Done"}}},
    {289, "", {"rel", "Maths"}, Operator("Mult", Green), {{Int}, {Int}}, {{Int}}},
    {290, "", {"rel", "Maths"}, Operator("Div", Green), {{Int}, {Int}}, {{Int}}},
    {291, "", {"rel", "Maths"}, Operator("Sub", Green), {{Int}, {Int}}, {{Int}}},
    {292, "", {"rel", "Maths"}, Operator("Add", Green), {{Int}, {Int}}, {{Int}}},
    {293, "BSel", {"rel", "Flow"}, Circle(Green, 6),
        {{Int, "", "FALSE value"}, {Int, "", "TRUE value"}, {Boolean}},
        {{Int}},
        {Text("S", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {294, "", {"rel", "Maths"}, Operator("Div", White), {{Stream}, {Stream}}, {{Stream}}},
    {295, "", {"rel", "Maths"}, Operator("Sub", White), {{Stream}, {Stream}}, {{Stream}}},
    {296, "", {"sup", "Maths"}, Operator("Div", White), {{Mono}, {Mono}}, {{Mono}}},
    {297, "", {"sup", "Maths"}, Operator("Sub", White), {{Mono}, {Mono}}, {{Mono}}},
    {298, "", {"sup", "Maths"}, Operator("Add", White), {{Mono}, {Mono}}, {{Mono}}},
    {299, "", {"rel", "Maths"}, Operator("M", Green), {{Int}, {Int}}, {{Int}}},
    {300, "", {"rel", "Maths"}, Operator("m", Green), {{Int}, {Int}}, {{Int}}},
    {301, "", {"rel", "Maths"}, Operator("Mod", Green), {{Int}, {Int}}, {{Int}}},
    {302, "Abs", {"rel", "Maths"}, Function(MidGrey), {{Int}}, {{Int}}},
    {303, "Inv", {"rel", "Maths"}, Function(MidGrey), {{Int}}, {{Int}}},
    {304, "Abs", {"rel", "Maths"}, Function(MidGrey), {{Float}}, {{Float}}},
    {305, "Inv", {"rel", "Maths"}, Function(MidGrey), {{Float}}, {{Float}}},
    {306, "1/x", {"rel", "Maths"}, Function(MidGrey), {{Float}}, {{Float}}},
    {307, "", {"sup", "Maths"}, Operator("m", White), {{Mono}, {Mono}}, {{Mono}}},
    {308, "", {"sup", "Maths"}, Operator("M", White), {{Mono}, {Mono}}, {{Mono}}},
    {309, "", {"rel", "Compare"}, Operator("<", Green), {{Int}, {Int}}, {{Boolean}}},
    {310, "", {"rel", "Compare"}, Operator("<=", Green), {{Int}, {Int}}, {{Boolean}}},
    {311, "", {"rel", "Compare"}, Operator(">", Green), {{Int}, {Int}}, {{Boolean}}},
    {312, "", {"rel", "Compare"}, Operator(">=", Green), {{Int}, {Int}}, {{Boolean}}},
    {313, "", {"rel", "Compare"}, Operator("=", Green), {{Float}, {Float}}, {{Boolean}}},
    {314, "", {"rel", "Compare"}, Operator("=", Green), {{String}, {String}}, {{Boolean}}},
    {315, "", {"rel", "Compare"}, Operator("<=", Green), {{Float}, {Float}}, {{Boolean}}},
    {316, "", {"rel", "Compare"}, Operator(">", Green), {{Float}, {Float}}, {{Boolean}}},
    {317, "", {"rel", "Compare"}, Operator(">=", Green), {{Float}, {Float}}, {{Boolean}}},
    {318, "", {"rel", "Compare"}, Operator("<", White), {{Poly}, {Poly}}, {{PolyBoolean}}},
    {319, "", {"rel", "Compare"}, Operator("<=", White), {{Poly}, {Poly}}, {{PolyBoolean}}},
    {320, "", {"rel", "Compare"}, Operator(">", White), {{Poly}, {Poly}}, {{PolyBoolean}}},
    {321, "", {"rel", "Compare"}, Operator(">=", White), {{Poly}, {Poly}}, {{PolyBoolean}}},
    {322, "", {"rel", "Compare"}, Operator("<", White), {{Mono}, {Mono}}, {{MonoBoolean}}},
    {323, "", {"rel", "Compare"}, Operator("<=", White), {{Mono}, {Mono}}, {{MonoBoolean}}},
    {324, "", {"rel", "Compare"}, Operator(">", White), {{Mono}, {Mono}}, {{MonoBoolean}}},
    {325, "", {"rel", "Compare"}, Operator(">=", White), {{Mono}, {Mono}}, {{MonoBoolean}}},
    {326, "Counter", {"rel", "Other"}, Body(6, 2, 4),
        {{Trigger, "Inc", "Increment counter by 1"}, {Trigger, "Reset", "Reset the counter to 0"}},
        {{Int, "", "Current Value"}}},
    {327, "Timer", {"rel", "Other"}, Body(6, 3, 4),
        {{Int, "Dur", "Time Duration in Milliseconds"}, {Trigger, "Start", "Starts the timer"},
         {Trigger, "Stop", "Stops the timer"}},
        {{Trigger, "", "Trigger when duration has elapsed"}}},
    {328, "Slide", {"rel", "Other"}, Body(6, 4, 4),
        {{Float, "Target", "Float Input"}, {Int, "Rate", "Rate of transition in ms/step"},
         {Float, "Step", "Step value"}, {Float, "Set", "Set current value (opt)"}},
        {{Float, "", "Smoothed float transition"}}},
    {329, "ShowCur", {"rel", "GUI"}, Body(6, 2, 4),
        {{Boolean, "Show", "Show the mouse cursor"}, {Boolean, "Hold", "Hold the cursor position while hidden"}},
        {}},
    {330, "MIDI Out", {"rel", "MIDI"}, Body(14, 1), {{Midi, "", "MIDI Data"}}, {}},
    {331, "XMidi", {"sup", "External"}, Custom(-1, 0, 9, 2),
        {At(Midi, 0, 1)},
        {},
        {FillRect(0, 0, 7, 2, DarkRed), Text("XMIDI", 1, 3, 0.2, 5, 1.6, White, DarkRed)}},
    {332, "XMono", {"sup", "External"}, Custom(-1, 0, 9, 2),
        {At(Mono, 0, 1)},
        {},
        {FillRect(0, 0, 7, 2, Blue), Text("XMono", 1, 1, 0.2, 5, 1.6, White, Blue)}},
    {333, "RUp", {"rel", "GUI"}, Body(4, 3),
        {{Mouse, "", "Mouse Messages"}},
        {{Float, "", "Mouse X"}, {Float, "", "Mouse Y"}, {Trigger, "", "Event Trigger"}}},
    {334, "LDbl", {"rel", "GUI"}, Body(4, 3),
        {{Mouse, "", "Mouse Messages"}},
        {{Float, "", "Mouse X"}, {Float, "", "Mouse Y"}, {Trigger, "", "Event Trigger"}}},
    {335, "RDbl", {"rel", "GUI"}, Body(4, 3),
        {{Mouse, "", "Mouse Messages"}},
        {{Float, "", "Mouse X"}, {Float, "", "Mouse Y"}, {Trigger, "", "Event Trigger"}}},
    {336, "Array", {"beta", "Other"}, Body(5, 3, 4),
        {{Int}, {Int, "Index"}, {Trigger, "Set"}},
        {{IntArray}, {Trigger, "", "Done"}}},
    {337, "GetAt", {"beta", "Other"}, Body(5, 3, 4),
        {{IntArray}, {Int, "Index"}, {Trigger, "Get"}},
        {{Int}, {Trigger, "", "Done"}}},
    {338, "Array", {"beta", "Other"}, Body(5, 4, 4),
        {{String}, {Int, "Index"}, {Trigger, "Set"}, {Trigger, "Clear"}},
        {{StringArray}, {Trigger, "", "Done"}, {Int, "", "N"}}},
    {339, "Buffer", {"beta", "Other"}, Body(5, 3, 4),
        {{Midi}, {Trigger, "Flush"}, {Trigger, "Clear"}},
        {{Midi}, {Trigger, "", "Done"}}},
    {340, "Wave", {"beta", "Other"}, Body(6, 4, 4),
        {{String, "Path"}, {Trigger, "Load"}},
        {{MemStereo}, {Int, "", "Samples per second"}, {Int, "", "Number of channels"},
         {Int, "", "Number of samples per channels"}}},
    {341, "ToInt", {"qz", "Other"}, Body(6, 2), {{Mem}}, {{Int, "", "Address"}, {Int, "", "N bytes"}}},
    {342, "Read", {"beta", "Other"}, Body(6, 2, 4),
        {{MemStereo}, {Poly, "Index"}},
        {{Poly, "", "Left"}, {Poly, "", "Right"}}},
    {343, "Counter", {"qz", "Other"}, Body(6, 1, 4), {{Trigger, "Reset"}}, {{Poly}}},
    {344, "Mem", {"beta", "Other"}, Body(6, 3, 4),
        {{Int, "Size", "Size in bytes"}, {Trigger, "Create"}, {Trigger, "Delete"}},
        {{Mem}}},
    {345, "Write", {"beta", "Other"}, Body(6, 4, 4),
        {{MemStereo}, {Mono, "Index"}, {Mono, "Left"}, {Mono, "Right"}},
        {{Mono, "", "Left"}, {Mono, "", "Right"}}},
    {346, "GetAt", {"qz", "Other"}, Body(5, 3, 4),
        {{MemArray}, {Int, "Index"}, {Trigger, "Get", "Gets the memory at specified index"}},
        {{Mem, "", "Mem at specified index"}, {Trigger, "", "Done"}}},
    {347, "Array", {"beta", "Other"}, Body(5, 5, 4),
        {{MemStereo}, {Int, "Step"}},
        {{FloatArray, "", "Left Min"}, {FloatArray, "", "Left Max"}, {FloatArray, "", "Right Min"},
         {FloatArray, "", "Right Max"}, {Int, "", "N samples"}}},
    {348, "GetAt", {"beta", "Other"}, Body(5, 3, 4),
        {{FloatArray}, {Int, "Index"}, {Trigger, "Get"}},
        {{Float}, {Trigger, "", "Done"}}},
    {349, "Read", {"beta", "Other"}, Body(6, 2, 4), {{MemMono}, {Poly, "Index"}}, {{Poly}}},
    {350, "Array", {"beta", "Other"}, Body(5, 3, 4),
        {{Float}, {Int, "Index"}, {Trigger, "Set"}},
        {{FloatArray}, {Trigger, "", "Done"}}},
    {351, "DataBase", {"qz", "Other"}, Body(5, 2, 4), {{String}, {Trigger, "Open"}}, {{DataBase}, {Boolean}}},
    {352, "Query", {"qz", "Other"}, Body(5, 3, 4),
        {{DataBase}, {String, "SQL"}, {Trigger, "Open"}},
        {{RecordSet}, {Trigger, "", "Done"}}},
    {353, "GetField", {"qz", "Other"}, Body(5, 2, 4), {{RecordSet}, {String, "Name"}}, {{RecordSet}, {String}}},
    {354, "Loop", {"qz", "Other"}, Body(5, 1), {{RecordSet}}, {{RecordSet}}},
    {355, "Write1", {"beta", "Other"}, Body(6, 3, 4),
        {{MemMono}, {Mono, "Index"}, {Mono, "In"}},
        {{Mono, "", "Out"}}},
    {356, "BiFreq", {"beta", "Other"}, Body(6, 12, 4),
        {{Float, "a0"}, {Float, "a1"}, {Float, "a2"}, {Float, "b0"}, {Float, "b1"}, {Float, "b2"}, {Float, "start"},
         {Float, "end"}, {Int, "n"}, {Float, "sr"}, {Boolean, "logA"}, {Boolean, "logF"}},
        {{FloatArray, "", "Mag"}}},
    {357, "BiPhase", {"beta", "Other"}, Body(6, 11, 4),
        {{Float, "a0"}, {Float, "a1"}, {Float, "a2"}, {Float, "b0"}, {Float, "b1"}, {Float, "b2"}, {Float, "start"},
         {Float, "end"}, {Int, "n"}, {Float, "sr"}, {Boolean, "logF"}},
        {{FloatArray, "", "Phase"}}},
    {358, "Mult", {"beta", "Maths"}, Circle(Green, 4),
        {{FloatArray}, {Float}},
        {{FloatArray}},
        {Line(1.6, 1.6, 0.8, 0.8, White), Line(1.6, 2.4, 0.8, -0.8, White)}},
    {359, "Add", {"beta", "Maths"}, Circle(Green, 4),
        {{FloatArray}, {Float}},
        {{FloatArray}},
        {Line(1.6, 2, 0.8, 0, White), Line(2, 1.6, 0, 0.8, White)}},
    {360, "Add", {"beta", "Maths"}, Circle(Green, 4),
        {{FloatArray}, {FloatArray}},
        {{FloatArray}},
        {Line(1.6, 2, 0.8, 0, White), Line(2, 1.6, 0, 0.8, White)}},
    {361, "GetAt", {"qz", "Other"}, Body(6, 2, 5), {{MemArray}, {Int, "index"}}, {{Mem}}},
    {362, "M2MA", {"qz", "Other"}, Body(6, 2, 5), {{Mem}, {Int, "size"}}, {{MemArray}}},
    {400, "Props", {"rel", "Module"}, Body(5, 3, 3),
        {{View, "", "View Input (opt)"}, {Float, "x", "X-Position (opt)"}, {Float, "y", "Y-Position (opt)"}},
        {{View}, {Float, "", "Propety View Width"}, {Float, "", "Propety View Height"}}},
    {401, "Link", {"rel", "low", "Module"}, Custom(-1, 0, 8, 2),
        {At(Template, 0, 1)},
        {},
        {FillRect(0, 0, 7, 2, DarkGrey), Text("Link", 1.2, 0.2, 0.2, 6, 1.6, White, DarkGrey)}},
    {402, "Link", {"rel", "low", "Module"}, Custom(0, 0, 8, 2),
        {},
        {At(Template, 7, 1)},
        {FillRect(0, 0, 7, 2, DarkGrey), Text("Link", 1.2, 1.2, 0.2, 5, 1.6, White, DarkGrey)}},
    {403, "Colour", {"rel", "GUI"}, Body(5, 1), {}, {{Colour, "", "Colour"}}},
    {404, "LSwitch", {"rel", "Flow"}, Circle(Green, 4),
        {{Colour}, {Colour}},
        {{Colour}},
        {Text("L", 1, 1.4, 1.4, 1.2, 1.2, White, Clear)}},
    {405, "Developer", {"rel", "Other"}, Body(7, 1), {}, {}},
    {406, "Boolean", {"rel", "Data"}, ValueBox, {{Boolean}}, {{Boolean}}},
    {407, "Format", {"rel", "Convert"}, Body(6, 2, 5),
        {{String, "Value", "Float or Int for formatting"}, {String, "Format", "Format specification string"}},
        {{String, "", "Formatted String"}}},
    {408, "Index Selector", {"rel", "Flow"}, Body(12, 2, 5),
        {{String, "List", "List of option strings"}, {Boolean, "Sort", "Sorts in alphabetical order"}},
        {{Int, "", "Index of selected"}}},
    {409, "VSTArray", {"rel", "VST"}, Body(6, 10, 4),
        {{Preset}, {Int, "N", "Number of entries"}, {Int, "Index", "Current index"},
         {Float, "Value", "Value at current index"}, {String, "Name", "Name for array of params (opt)"},
         {String, "Disp", "Display value for param at current index (opt)"}, {String, "Label", "Display units (opt)"},
         {Boolean, "Auto", "Can be automated (opt)"}, {Boolean, "Preset", "Store in presets (opt)"},
         {Float, "Def", "Default value (opt)"}},
        {{Graph, "", "Graph of parameters"}, {Float, "", "Value at current index"}, {Int, "", "Current index"},
         {Trigger, "", "Before Change"}, {Trigger, "", "After Change"}}},
    {410, "sin", {"rel", "Maths"}, Function(Brown), {{Float}}, {{Float}}},
    {411, "cos", {"rel", "Maths"}, Function(Brown), {{Float}}, {{Float}}},
    {412, "tan", {"rel", "Maths"}, Function(Brown), {{Float}}, {{Float}}},
    {413, "asin", {"rel", "Maths"}, Function(Brown), {{Float}}, {{Float}}},
    {414, "acos", {"rel", "Maths"}, Function(Brown), {{Float}}, {{Float}}},
    {415, "atan", {"rel", "Maths"}, Function(Brown), {{Float}}, {{Float}}},
    {416, "sinh", {"rel", "Maths"}, Function(Brown), {{Float}}, {{Float}}},
    {417, "cosh", {"rel", "Maths"}, Function(Brown), {{Float}}, {{Float}}},
    {418, "tanh", {"rel", "Maths"}, Function(Brown), {{Float}}, {{Float}}},
    {419, "Out", {"rel", "low", "Module"}, ModuleOut, {{Template}}, {}},
    {420, "Area", {"rel", "GUI"}, Body(5, 1), {{View}}, {{Area, "", "View Area"}}},
    {421, "Size", {"rel", "GUI"}, Body(5, 2), {{View}}, {{Float, "", "View Width"}, {Float, "", "View Height"}}},
    {422, "Pixel", {"rel", "GUI"}, Function(MidGrey), {{Float}}, {{Float}}},
    {423, "Pixel", {"rel", "GUI"}, Function(MidGrey), {{Area}}, {{Area}}},
    {424, "Grid", {"rel", "GUI"}, Function(MidGrey), {{Float}}, {{Float}}},
    {425, "Grid", {"rel", "GUI"}, Function(MidGrey), {{Area}}, {{Area}}},
    {426, "Capture", {"sup", "GUI"}, Body(6, 3, 4),
        {{Mouse, "", "Mouse Messages"}, {Trigger, "Start", "Start capturing"}, {Trigger, "Stop", "Stop capturing"}},
        {{Mouse, "", "Mouse Messages"}}},
    {427, "VST", {"rel", "VST"}, Body(5, 6, 4),
        {{Int, "Type", "Type: 0=effect, 1=instrument"}, {String, "Name", "Plugin Name"},
         {String, "Vendor", "Vendor Name"}, {Int, "Ver", "Version Number"}, {String, "Folder", "Target Folder"},
         {String, "ID", "Four Character ID"}},
        {}},
    {428, "Clip", {"rel", "GUI"}, Body(6, 3, 5),
        {{View}, {Area, "Area", "Clipping Area"}, {Int, "Mode", "0=intersect,1=union,2=complement,3=exclude,4=xor"}},
        {{View}}},
    {429, "LMouse", {"rel", "GUI"}, Body(6, 1), {}, {{Boolean, "", "Down"}}},
    {430, "RMouse", {"rel", "GUI"}, Body(6, 1), {}, {{Boolean, "", "Down"}}},
    {431, "Ascii", {"rel", "Convert"}, Function(MidGrey), {{Int}}, {{String}}},
    {432, "Ascii", {"rel", "Convert"}, Function(MidGrey), {{String}}, {{Int}}},
    {433, "Extract", {"rel", "Maths"}, Body(6, 3, 5),
        {{String}, {Int, "Pos", "Start Position"}, {Int, "Count", "Number of characters"}},
        {{String}}},
    {434, "Len", {"rel", "Maths"}, Function(MidGrey), {{String}}, {{Int}}},
    {435, "Find", {"rel", "Maths"}, Body(6, 3, 5),
        {{String}, {String, "Find", "Sub string to find"}, {Boolean, "Case", "Case Sensitive"}},
        {{Int, "", "Position or -1"}}},
    {436, "Split", {"rel", "Maths"}, Body(6, 2, 5),
        {{String}, {Int, "Pos", "Split Position"}},
        {{String, "", "Left of Pos"}, {String, "", "Right of Pos"}}},
    {437, "Replace", {"rel", "Maths"}, Body(6, 3, 5),
        {{String}, {Int, "Pos", "Replace Position"}, {String, "Str", "Replacement String"}},
        {{String}}},
    {438, "", {"rel", "Convert"}, Function(MidGrey), {{String}}, {{StringArray}}},
    {439, "", {"rel", "Maths"}, Operator("&&", Green), {{Boolean}, {Boolean}}, {{Boolean}}},
    {440, "", {"rel", "Maths"}, Operator("Or", Green), {{Boolean}, {Boolean}}, {{Boolean}}},
    {441, "", {"rel", "Convert"}, Function(MidGrey), {{StringArray}}, {{String}}},
};
// clang-format on

// Each id has one row at most: the rows of a builder come in ascending order.
constexpr bool Ascending(const Row* rows, size_t count, int after)
{
    // Runs in the compiler, inside the static assertions. The variable after holds the largest id
    // seen so far and starts as the bound that the first row must exceed. An empty table passes.
    for (size_t k = 0; k < count; k++) {
        // Equality fails too, which is what rules out duplicates: ids 7, 7 stop at the second,
        // where 7 <= 7. A duplicate would otherwise overwrite the first symbol's slot and leave
        // that symbol without an owner.
        if (rows[k].id <= after)
            return false;
        after = rows[k].id;
    }
    return true;
}
// Fixes the first table at 140 rows with rising ids from 1 up, so dropping or inserting a row
// stops the build. New components therefore belong in kRows2.
static_assert(sizeof(kRows1) / sizeof(kRows1[0]) == 140 && Ascending(kRows1, 140, 0), "rows 1 to 140");
// Starting from 140 keeps the second table clear of the ids of the first. Gaps are allowed, as
// from 362 to 400, and the row count is free, so a new row can go at the end with a higher id.
// That id also has to stay below kSymbolSlots.
static_assert(Ascending(kRows2, sizeof(kRows2) / sizeof(kRows2[0]), 140), "rows above 140, in order");

// std::initializer_list has no index operator, hence begin(). Passing the list by value copies
// just a view, so the returned reference stays valid after the call. k is not checked: callers
// pass a loop index below size(), or 0 for a pin which the form requires.
const Pin& PinAt(std::initializer_list<Pin> pins, int k) { return pins.begin()[k]; }
// An exact comparison of floats is right here, because an unplaced pin holds the very constant
// kFormPlace and not a computed value.
bool Placed(const Pin& p) { return p.x != kFormPlace; }

// Creates the symbol for one row and hands its ownership to the caller, which stores it in
// g_symbols. It works in four steps: the switch makes the frame and perhaps the leading pins, two
// loops add the rest of the inputs and outputs, the next adds the row's drawing, and the last adds
// the tags.
CSymbol* MakeRow(CSymbolLibrary& lib, const Row& row)
{
    const Form& f = row.form;
    const int16_t id = int16_t(row.id);
    // Each of the nine kinds assigns s in the switch. A kind added without a case would leave it
    // null for the pin loops and the tags, which use it without a test.
    CSymbol* s = nullptr;
    // Must equal the number of pins that the case's maker has added. Too low a value would add a
    // pin twice, and too high a value would drop one; both can shift the connector indexes that
    // designs rely on. Body, Circle and Custom keep 0, as they add no pins in the switch.
    int firstIn = 0, firstOut = 0; // pins before these were made by the form's maker
    switch (f.kind) {
    case FormKind::ModuleIn:
        // The pin code comes from the outputs, because a ModuleIn symbol has its pin on the right.
        // Row 2 thus gets a String output at (7, 1) and the plate colour of that code, {255, 0,
        // 96, 0}.
        s = lib.MakeModuleInSymbol(id, row.name, PinAt(row.out, 0).code);
        firstOut = 1;
        break;
    case FormKind::ModuleOut:
        // Reads the inputs here. Row 4 gets a String input at (0, 1), with bounds from -1 to 7
        // that take in the pin on the left.
        s = lib.MakeModuleOutSymbol(id, row.name, PinAt(row.in, 0).code);
        firstIn = 1;
        break;
    case FormKind::Converter:
        // The name is stored in the symbol but not written on the bar.
        s = lib.MakeConverter(id, PinAt(row.in, 0).code, PinAt(row.out, 0).code, row.name);
        // Row 8 shows why the count matters: the maker adds the Poly input at (0, 1) and the Mono
        // output at (4, 1), then the output loop starts at 1 and adds the String output at (4, 3).
        firstIn = firstOut = 1;
        break;
    case FormKind::ValueBox:
        // Row 406, named Boolean, becomes 10 wide with its output at x 8; row 11, named Float,
        // becomes 14 wide with its output at x 12. Renaming a row to or from Boolean would
        // therefore move its pin and resize its edit field.
        s = lib.MakeValueBox(id, row.name, PinAt(row.in, 0).code, PinAt(row.out, 0).code);
        firstIn = firstOut = 1;
        break;
    case FormKind::Operator:
        // Green circles carry white signs, white circles bright blue ones.
        s = lib.MakeOperator(id, Quad(f.paint), Quad(f.paint == Green ? White : BrightBlue), f.op,
                             PinAt(row.in, 0).code, PinAt(row.out, 0).code);
        // MakeOperator adds two inputs, both with the code of input 0, so the loop must not add
        // the second one again. Row 56 gets Float inputs at (0, 1) and (0, 3) and a Float output
        // at (4, 2), and neither loop adds anything.
        firstIn = 2;
        firstOut = 1;
        break;
    case FormKind::Function:
        // The same name serves as m_sName and as the text on the bar. White letters go with the
        // bar colours in use, MidGrey and Brown.
        s = lib.MakeFunction(id, Quad(f.paint), Quad(White), row.name, PinAt(row.in, 0).code,
                             PinAt(row.out, 0).code);
        firstIn = firstOut = 1;
        break;
    case FormKind::Body:
        // MakeBody fills a symbol that exists already, unlike the other makers, which create their
        // own. Hence the object is made here.
        s = new CSymbol(&lib);
        // Set before any pin is added, as the message for an unknown pin code names the symbol by
        // this id. MakeBody does not set it.
        s->m_typeId = row.id;
        // Adds title, grey body and bounds but no pins. Row 13 with w 6 and 4 rows gets a body 11
        // high and bounds from x -1 to 7.
        lib.MakeBody(f.rows, s, f.w, row.name);
        break;
    case FormKind::Circle:
    case FormKind::Custom:
        s = new CSymbol(&lib);
        s->m_typeId = row.id;
        // Stored but not drawn: any words on these symbols come from the row's own Text entries.
        // Row 149 repeats its name there, while row 35, named PitchToFreq, shows P-F.
        s->m_sName = row.name;
        s->SetBounds(f.x, f.y, f.w, f.h);
        // The disc has the position and size that MakeOperator uses, so it fills x and y from 1 to
        // 3 around the centre (2, 2). It is added before the row's own drawing, which puts the
        // sign on top.
        if (f.kind == FormKind::Circle)
            s->AddFillEllipse(1, 1, 2, Quad(f.paint));
        break;
    }

    // Needed in both pin loops: a Body starts its pins at y 3, below the title band of 1.5, while
    // a Circle has no title and starts its inputs at y 1.
    const bool body = f.kind == FormKind::Body;
    // k is the pin's index in the whole list, not a count of unplaced pins. A placed pin therefore
    // still uses up its grid row, and an unplaced one after it keeps the position that its index
    // gives.
    for (int k = firstIn; k < int(row.in.size()); k++) {
        const Pin& p = PinAt(row.in, k);
        // An explicit position wins over the form's place, also within a Body. Row 120 uses this
        // to put its Pointer input at (0, 1), above where the first body pin would be, and its
        // Template input at (0, 3). Row 27 leaves the choice to the form and gets Freq at (0, 3)
        // and Phase at (0, 5), with label boxes 4 wide.
        if (Placed(p))
            s->AddInput(p.code, p.x, p.y, p.name);
        else if (body)
            lib.AddLabelledInput(s, k, p.code, p.labelWidth ? p.labelWidth : f.labelWidth, p.label, p.name);
        else // circle
            s->AddInput(p.code, 0, float(2 * k + 1), p.name);
    }
    // Follows the input loop but without labels, and unplaced outputs of a Body sit at its right
    // edge, x = w. Row 13 gets its four outputs at (6, 3), (6, 5), (6, 7) and (6, 9), inside a
    // body 11 high.
    for (int k = firstOut; k < int(row.out.size()); k++) {
        const Pin& p = PinAt(row.out, k);
        // A Circle row can have one unplaced output, because the last branch gives (4, 2) for any
        // k; a second would lie on top of the first and so needs At. Row 144 is a Body with a
        // placed output: its body is 14 wide but the pin is put at x 12.
        if (Placed(p))
            s->AddOutput(p.code, p.x, p.y, p.name);
        else if (body)
            s->AddOutput(p.code, f.w, float(2 * k + 3), p.name);
        else // circle
            s->AddOutput(p.code, 4, 2, p.name);
    }

    // Shapes are added in list order, after those of the form. Row 401 relies on it: its DarkGrey
    // plate comes first and the white text Link follows. A row without a drawing list has an empty
    // one, and the loop does nothing.
    for (const DrawOp& d : row.draw) {
        switch (d.kind) {
        case DrawKind::FillRect: s->AddFillRect(d.x, d.y, d.w, d.h, Quad(d.fg)); break;
        case DrawKind::RoundRect: s->AddRoundRect(d.x, d.y, d.w, d.h, Quad(d.fg)); break;
        // d.w is the diameter. Disc stored it in h as well, which is not needed here, since
        // AddFillEllipse uses one value for both directions.
        case DrawKind::Disc: s->AddFillEllipse(d.x, d.y, d.w, Quad(d.fg)); break;
        // w and h are the offsets dx and dy. The pen is 0.2 for each row line, the same as for the
        // plus sign in kSigns, so the plus of row 15 has the same strokes as that of row 59, which
        // MakeOperator draws.
        case DrawKind::Line: s->AddLine(d.x, d.y, d.w, d.h, Quad(d.fg), 0.2f); break;
        case DrawKind::Text:
            // AddText takes the box colour before the letter colour, so bg goes ahead of fg;
            // swapped, the letters would take the plate's colour and the box that of the letters.
            // The first quad is the text box as x, y, width and height, not a colour.
            s->AddText(d.text, "Arial", d.size, CFloatQuad(d.x, d.y, d.w, d.h), Quad(d.bg), Quad(d.fg));
            break;
        // Adds to the symbol's areas, not to its shapes, under the name editArea. FindArea returns
        // the first area of that name, so a row should have at most one EditArea entry.
        case DrawKind::EditArea: s->AddEditArea(d.x, d.y, d.w, d.h); break;
        }
    }
    // Null entries are the unused places of the three. Tags are added in table order, without a
    // check for repeats.
    for (const char* tag : row.tags)
        if (tag)
            s->m_tags.Add(tag);
    return s;
}

} // namespace

// Runs last in the CSymbolLibrary constructor, after the connector types and pin prototypes on
// which MakeRow depends. It clears the slots, builds the first table, adjusts row 8 and then has
// BuildSymbols2 do the second. Slots are overwritten without deleting, so it must start from a
// table that owns nothing, as at start-up or after Clear.
void CSymbolLibrary::BuildSymbols()
{
    // Makes GetSymbol return null for each id without a row, such as 0 and 363 to 399.
    for (auto& s : g_symbols)
        s = nullptr;
    for (const Row& row : kRows1)
        g_symbols[row.id] = MakeRow(*this, row);
    // Row 8 "poly" is a converter with a second output and so twice the converter's height.
    g_symbols[8]->SetBounds(-1, 0, 6, 4);
    // Comes after the slots have been nulled, since the second builder writes to them and does not
    // reset any. It also sets g_symbolCount, which covers both tables once it returns.
    BuildSymbols2();
}

// Builds the rows above 140 and computes g_symbolCount over both tables. It is not meant to run
// alone: the count includes ids whose symbols BuildSymbols has made.
void CSymbolLibrary::BuildSymbols2()
{
    // Holds the largest id seen. Both tables are scanned instead of taking the last row, so the
    // result does not depend on their order or on which of them holds the largest id.
    int highest = 0;
    for (const Row& row : kRows1)
        highest = std::max(highest, int(row.id));
    for (const Row& row : kRows2) {
        // No slot is written twice, because the ids of this table are distinct and all above 140.
        g_symbols[row.id] = MakeRow(*this, row);
        highest = std::max(highest, int(row.id));
    }
    // With 441 as the largest id the count is 442: an upper bound for loops over g_symbols, not
    // the number of symbols. Such loops must skip null slots, as 0 and 363 to 399 are empty.
    g_symbolCount = highest + 1;
}
