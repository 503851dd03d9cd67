// Component symbols, the library that builds the catalogue, and the row makers.
#include "catalogue/Symbol.h"
#include "platform/win/modulepath.h"
#include "platform/win/msgsink.h"

// Holds the catalogue's symbol table and the code that gives a symbol its pins, shapes, edit areas
// and bounds. Constructing g_symbolLibrary fills the connector types, pin prototypes and symbols,
// in that order. The Make methods compose a symbol from CSymbol's Add methods, which copy pin data
// from the prototypes and store new objects in the symbol's arrays. A symbol owns what its arrays
// hold, and the library's Clear deletes the symbols and the prototypes. Lookups go through
// GetSymbol by type id.
CSymbol* g_symbols[kSymbolSlots];
// One past the largest type id in use, not the number of symbols: null slots can lie below it.
int g_symbolCount;
// Its constructor builds the catalogue during static initialisation, so nothing that runs from
// there may rely on a static object of another file.
CSymbolLibrary g_symbolLibrary;

CSymbol* GetSymbol(int16_t typeId)
{
    // Null also comes back for an id inside the range whose slot has no symbol, so callers must
    // test the result. The symbol stays owned by the table.
    if (typeId < 0 || typeId >= kSymbolSlots)
        return nullptr;
    return g_symbols[typeId];
}

// ---------------------------------------------------------------------------------------------
// CSymbol
// ---------------------------------------------------------------------------------------------

template <class T> static void DeleteAll(CObArray& a)
{
    // CObArray does not delete what its pointers refer to. T must be the class, or a base class,
    // of what was added, because the cast is unchecked.
    for (int i = 0; i < a.GetSize(); i++)
        delete static_cast<T*>(a[i]);
    a.RemoveAll();
}

CSymbol::CSymbol(CSymbolLibrary*) {}

CSymbol::~CSymbol()
{
    DeleteAll<CSymbolArea>(m_areas);
    DeleteAll<CPinSymbolIn>(m_inputs);
    DeleteAll<CPinSymbolOut>(m_outputs);
    DeleteAll<CShape>(m_shapes);
}

void CSymbol::SetBounds(float x, float y, float width, float height)
{
    m_x = x;
    m_y = y;
    m_width = width;
    m_height = height;
}

// Makes a pin by copying the prototype for code and placing it at (x, y). The pin's place in
// m_inputs is its connector index, so calls must come in pin order. A code outside 0 to 99, or one
// without a prototype, shows a message, adds nothing and returns null.
CPinSymbolIn* CSymbol::AddInput(int code, float x, float y, CString name)
{
    const CPinSymbolIn* proto = code >= 0 && code < 100 ? g_inPinSymbols[code] : nullptr;
    if (!proto) {
        CString msg;
        msg.Format("Error trying to find input symbol %d for symbol %d", code, int(m_typeId));
        AfxMessageBox(msg, MB_OK);
        return nullptr;
    }
    CPinSymbolIn* pin = new CPinSymbolIn;
    pin->m_code = proto->m_code;
    pin->m_typeId = proto->m_typeId;
    pin->m_pConnType = proto->m_pConnType;
    pin->m_x = x;
    pin->m_y = y;
    pin->m_sName = name;
    m_inputs.Add(pin);
    return pin;
}

// Works as AddInput does, but with the separate output prototypes: a code known on the input side
// need not exist here.
CPinSymbolOut* CSymbol::AddOutput(int code, float x, float y, CString name)
{
    const CPinSymbolOut* proto = code >= 0 && code < 100 ? g_outPinSymbols[code] : nullptr;
    if (!proto) {
        CString msg;
        msg.Format("Symbol %d: output symbol %d not found", int(m_typeId), code);
        AfxMessageBox(msg, MB_OK);
        return nullptr;
    }
    CPinSymbolOut* pin = new CPinSymbolOut;
    pin->m_code = proto->m_code;
    pin->m_typeId = proto->m_typeId;
    pin->m_pConnType = proto->m_pConnType;
    pin->m_x = x;
    pin->m_y = y;
    pin->m_sName = name;
    m_outputs.Add(pin);
    return pin;
}

void CSymbol::AddRoundRect(float x, float y, float width, float height, const CFloatQuad& colour)
{
    m_shapes.Add(new CShapeRoundRect(x, y, width, height, colour.Argb()));
}

void CSymbol::AddRoundRectArgb(float x, float y, float width, float height, int a, int r, int g, int b)
{
    m_shapes.Add(new CShapeRoundRect(x, y, width, height, {a, r, g, b}));
}

void CSymbol::AddLine(float x, float y, float dx, float dy, const CFloatQuad& colour, float penWidth)
{
    m_shapes.Add(new CShapeLine(x, y, dx, dy, penWidth, colour.Argb()));
}

void CSymbol::AddFillEllipse(float x, float y, float diameter, const CFloatQuad& colour)
{
    m_shapes.Add(new CShapeFillEllipse(x, y, diameter, diameter, colour.Argb()));
}

void CSymbol::AddFillRect(float x, float y, float width, float height, const CFloatQuad& colour)
{
    m_shapes.Add(new CShapeFillRect(x, y, width, height, colour.Argb()));
}

// rect is a CFloatQuad used as x, y, width and height here, whereas the two colour arguments hold
// alpha, red, green and blue.
void CSymbol::AddText(CString text, CString fontFamily, float emSize, const CFloatQuad& rect,
                      const CFloatQuad& boxColour, const CFloatQuad& textColour)
{
    m_shapes.Add(new CShapeText(text, fontFamily, emSize, rect.m_v[0], rect.m_v[1], rect.m_v[2], rect.m_v[3],
                                boxColour.Argb(), textColour.Argb()));
}

// Fractions are cut off by the conversion to int: a width of 2.8 would become 2. The fixed name is
// what FindArea must be given to get this area back.
void CSymbol::AddEditArea(float x, float y, float width, float height)
{
    CSymbolArea* area = new CSymbolArea;
    area->m_x = int(x);
    area->m_y = int(y);
    area->m_width = int(width);
    area->m_height = int(height);
    area->m_sName = "editArea";
    m_areas.Add(area);
}

bool CSymbol::HasTag(CString text) const
{
    for (int i = 0; i < m_tags.GetSize(); i++)
        if (m_tags[i] == text)
            return true;
    return false;
}

// Asked for 5, it accepts an input of type 5 or an output of type 6; other ids are compared
// unchanged on both sides.
bool CSymbol::HasTypeConnector(int connTypeId) const
{
    for (int i = 0; i < m_inputs.GetSize(); i++)
        if (static_cast<CPinSymbolIn*>(m_inputs[i])->m_typeId == connTypeId)
            return true;
    // Poly is type 5 on an input and type 6 on an output.
    const int outType = connTypeId == 5 ? 6 : connTypeId;
    for (int i = 0; i < m_outputs.GetSize(); i++)
        if (static_cast<CPinSymbolOut*>(m_outputs[i])->m_typeId == outType)
            return true;
    return false;
}

CSymbolArea* CSymbol::FindArea(CString name) const
{
    for (int i = 0; i < m_areas.GetSize(); i++) {
        CSymbolArea* area = static_cast<CSymbolArea*>(m_areas[i]);
        if (area->m_sName == name)
            return area;
    }
    return nullptr;
}

void CSymbol::GetFrameRect(float zoom, int gridX, int gridY, int* left, int* top, int* right, int* bottom) const
{
    // A frame at (-1, 0) sized 8 by 11, with zoom 10 and grid offset (5, 3), gives left 40, top
    // 30, right 120 and bottom 140. Each edge is truncated towards zero on its own.
    const double z = zoom;
    *left = int(z * m_x + z * gridX);
    *top = int(z * m_y + z * gridY);
    *right = int((m_width + m_x) * z + z * gridX);
    *bottom = int((m_height + m_y) * z + z * gridY);
}

// ---------------------------------------------------------------------------------------------
// CSymbolLibrary
// ---------------------------------------------------------------------------------------------

CSymbolLibrary::CSymbolLibrary()
{
    // The order matters: AddInput and AddOutput look up prototypes while symbols are built, and a
    // prototype carries a pointer to a connector type.
    BuildConnTypes();
    BuildPinSymbols();
    BuildSymbols();
    kv::FreeAtModuleEnd([] { g_symbolLibrary.Clear(); });
}

// Nothing is cleared at the end of the process: a host may end it while another of its threads
// draws an editor, which reads the symbols; a plug-in library clears them when it is unloaded.
CSymbolLibrary::~CSymbolLibrary() {}

// Empties the four tables. Symbols go first, while the connector types their pins point to still
// exist. Each slot is nulled, so GetSymbol then returns null and a second call does nothing.
void CSymbolLibrary::Clear()
{
    for (auto& s : g_symbols) {
        delete s;
        s = nullptr;
    }
    for (auto& t : g_connTypes) {
        delete t;
        t = nullptr;
    }
    for (auto& p : g_inPinSymbols) {
        delete p;
        p = nullptr;
    }
    for (auto& p : g_outPinSymbols) {
        delete p;
        p = nullptr;
    }
}

namespace {
// Made on use: the library is built by a static constructor, which may run before this file's.
CFloatQuad Grey() { return {255, 96, 96, 96}; }
CFloatQuad White() { return {255, 255, 255, 255}; }
CFloatQuad Black() { return {255, 0, 0, 0}; }
CFloatQuad LabelGrey() { return {255, 128, 128, 128}; }
CFloatQuad Transparent() { return {0, 0, 0, 0}; }

// Plate colours of the module connector symbols by pin code; alpha 0 means no plate.
CFloatQuad PlateColour(int code)
{
    switch (code) {
    case PinCode::String: case PinCode::Float: case PinCode::Int: case PinCode::Trigger:
        return {255, 0, 96, 0};
    case PinCode::Midi:
        return {255, 96, 0, 0};
    case PinCode::Poly:
        return {255, 96, 96, 96};
    case PinCode::Mono:
        return {255, 64, 64, 128};
    case PinCode::View: case PinCode::Area: case PinCode::Colour: case PinCode::Bitmap: case PinCode::Pointer:
        return {255, 96, 96, 0};
    case PinCode::Template: case PinCode::Bus:
        return {255, 64, 64, 64};
    // The makers test the alpha in m_v[0]: a code that ends up here gets neither plate nor text,
    // just its pin.
    default:
        return {0, 0, 0, 0};
    }
}

// Operator signs as lines {x, y, dx, dy, pen} and dots {x, y, diameter, 0, 1}; unused entries
// are zero (pen 0).
struct SignStroke { float x, y, dx, dy, pen; };
// At most three lines and two dots fit. The pen test in MakeOperator skips unused entries, so a
// dot needs a non-zero last value too.
struct SignDef { const char* op; SignStroke lines[3]; SignStroke dots[2]; };
// clang-format off
const SignDef kSigns[] = {
    {"Add",  {{1.6f, 2, 0.8f, 0, 0.2f}, {2, 1.6f, 0, 0.8f, 0.2f}}, {}},
    {"Sub",  {{1.6f, 2, 0.8f, 0, 0.2f}}, {}},
    {"Div",  {{1.6f, 2.4f, 0.8f, -0.8f, 0.2f}}, {}},
    {"Mult", {{1.6f, 1.6f, 0.8f, 0.8f, 0.2f}, {1.6f, 2.4f, 0.8f, -0.8f, 0.2f}}, {}},
    {"Mod",  {{1.6f, 2.4f, 0.8f, -0.8f, 0.2f}}, {{1.5f, 1.5f, 0.3f, 0, 1}, {2.2f, 2.2f, 0.3f, 0, 1}}},
    {"<",    {{1.8f, 2, 0.4f, -0.3f, 0.1f}, {1.8f, 2, 0.4f, 0.3f, 0.1f}}, {}},
    {"<=",   {{1.8f, 2, 0.4f, -0.3f, 0.1f}, {1.8f, 2, 0.4f, 0.3f, 0.1f}, {1.75f, 2.25f, 0.4f, 0.3f, 0.1f}}, {}},
    {">",    {{1.8f, 1.7f, 0.4f, 0.3f, 0.1f}, {1.8f, 2.3f, 0.4f, -0.3f, 0.1f}}, {}},
    {">=",   {{1.8f, 1.7f, 0.4f, 0.3f, 0.1f}, {1.8f, 2.3f, 0.4f, -0.3f, 0.1f}, {1.85f, 2.55f, 0.4f, -0.3f, 0.1f}}, {}},
    {"Or",   {{1.8f, 1.6f, 0, 0.8f, 0.2f}, {2.2f, 1.6f, 0, 0.8f, 0.2f}}, {}},
};
// clang-format on
} // namespace

// Four rows give a height of 11, with the last pin at y 9. The bounds reach one unit past the body
// on each side; for width 6 they run from -1 to 7. The type id is left to the caller.
void CSymbolLibrary::MakeBody(int rows, CSymbol* symbol, float width, CString title)
{
    symbol->m_sName = title;
    const float h = float(2 * rows + 3);
    symbol->SetBounds(-1, 0, width + 2, h);
    symbol->AddRoundRect(0, 0, width, h, Grey());
    symbol->AddRoundRect(0, 0, width, 1.5f, White());
    symbol->AddText(title, "Arial", 0.8f, CFloatQuad(0.5f, 0, width - 1, 1.5f), White(), Black());
}

// The label box is centred on the pin: for row 1 the pin is at y 5 and the box spans 4.2 to 5.8.
CPinSymbolIn* CSymbolLibrary::AddLabelledInput(CSymbol* symbol, int row, int code, float labelWidth, CString label,
                                               CString name)
{
    CPinSymbolIn* pin = symbol->AddInput(code, 0, float(2 * row + 3), name);
    if (!label.IsEmpty())
        symbol->AddText(label, "Arial", 0.8f, CFloatQuad(0.7f, float(2 * row) + 2.2f, labelWidth, 1.6f), LabelGrey(),
                        White());
    return pin;
}

// The plate ends at x 7, where the output pin sits, and the bounds go one unit further.
// MakeModuleOutSymbol mirrors this with an input at x 0 and bounds that start at -1.
CSymbol* CSymbolLibrary::MakeModuleInSymbol(int16_t typeId, CString text, int code)
{
    CSymbol* s = new CSymbol(this);
    s->m_typeId = uint16_t(typeId);
    s->m_sName = text;
    s->SetBounds(0, 0, 8, 2);
    s->AddOutput(code, 7, 1, "");
    const CFloatQuad plate = PlateColour(code);
    if (plate.m_v[0] != 0) {
        s->AddFillRect(0, 0, 7, 2, plate);
        s->AddText(text, "Arial", 1.2f, CFloatQuad(0.2f, 0.2f, 6, 1.6f), plate, White());
    }
    return s;
}

CSymbol* CSymbolLibrary::MakeModuleOutSymbol(int16_t typeId, CString text, int code)
{
    CSymbol* s = new CSymbol(this);
    s->m_typeId = uint16_t(typeId);
    s->m_sName = text;
    s->SetBounds(-1, 0, 8, 2);
    s->AddInput(code, 0, 1, "");
    const CFloatQuad plate = PlateColour(code);
    if (plate.m_v[0] != 0) {
        s->AddFillRect(0, 0, 7, 2, plate);
        s->AddText(text, "Arial", 1.2f, CFloatQuad(0.2f, 0.2f, 6, 1.6f), plate, White());
    }
    return s;
}

CSymbol* CSymbolLibrary::MakeConverter(int16_t typeId, int inCode, int outCode, CString text)
{
    CSymbol* s = new CSymbol(this);
    s->m_typeId = uint16_t(typeId);
    s->m_sName = text;
    s->SetBounds(-1, 0, 6, 2);
    s->AddInput(inCode, 0, 1, "");
    s->AddOutput(outCode, 4, 1, "");
    s->AddRoundRect(0, 0.4f, 4, 1.2f, Grey());
    return s;
}

CSymbol* CSymbolLibrary::MakeValueBox(int16_t typeId, CString text, int inCode, int outCode)
{
    // Decides the horizontal measures below: 10 puts the output at x 8 and makes the field 6 wide,
    // 14 gives 12 and 10.
    const float w = text == "Boolean" ? 10 : 14;
    CSymbol* s = new CSymbol(this);
    s->m_typeId = uint16_t(typeId);
    s->m_sName = text;
    s->SetBounds(-1, -1, w, 4);
    s->AddInput(inCode, 0, 1, "");
    s->AddOutput(outCode, w - 2, 1, "");
    // The frame depends on the type id, so a new value box row has no frame until its id is listed
    // here.
    if (typeId == 11 || typeId == 29 || typeId == 88 || typeId == 406)
        s->AddFillRect(0, -0.4f, w - 2, 2.8f, CFloatQuad(255, 0, 96, 0));
    else if (typeId >= 117 && typeId <= 119)
        s->AddFillRect(0, -0.4f, w - 2, 2.8f, CFloatQuad(255, 96, 0, 0));
    s->AddFillRect(1, 0, w - 4, 2, White());
    s->AddEditArea(1, 0, w - 4, 2);
    return s;
}

// A sign found in kSigns is drawn as strokes and ends the search; any other op, such as M or &&,
// is written as text in the circle. Both inputs share inCode.
CSymbol* CSymbolLibrary::MakeOperator(int16_t typeId, const CFloatQuad& circleColour, const CFloatQuad& signColour,
                                      CString op, int inCode, int outCode)
{
    CSymbol* s = new CSymbol(this);
    s->m_typeId = uint16_t(typeId);
    s->SetBounds(-1, 0, 6, 4);
    s->AddInput(inCode, 0, 1, "");
    s->AddInput(inCode, 0, 3, "");
    s->AddOutput(outCode, 4, 2, "");
    s->AddFillEllipse(1, 1, 2, circleColour);
    for (const SignDef& sign : kSigns) {
        if (op != sign.op)
            continue;
        for (const SignStroke& l : sign.lines)
            if (l.pen > 0)
                s->AddLine(l.x, l.y, l.dx, l.dy, signColour, l.pen);
        for (const SignStroke& d : sign.dots)
            if (d.pen > 0)
                s->AddFillEllipse(d.x, d.y, d.dx, signColour);
        return s;
    }
    s->AddText(op, "Arial", 1.0f, CFloatQuad(1.5f, 1.4f, 1.2f, 1.2f), circleColour, signColour);
    return s;
}

CSymbol* CSymbolLibrary::MakeFunction(int16_t typeId, const CFloatQuad& barColour, const CFloatQuad& textColour,
                                      CString text, int inCode, int outCode)
{
    CSymbol* s = new CSymbol(this);
    s->m_typeId = uint16_t(typeId);
    s->m_sName = text;
    s->SetBounds(-1, 0, 7, 4);
    s->AddInput(inCode, 0, 2, "");
    s->AddOutput(outCode, 5, 2, "");
    s->AddFillRect(0, 1, 5, 1.6f, barColour);
    s->AddText(text, "Arial", 0.8f, CFloatQuad(0, 1.25f, 5, 1), Transparent(), textColour);
    return s;
}
