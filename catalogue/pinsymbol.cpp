// Pin symbols: one input and one output template per pin type code.
#include "catalogue/PinSymbol.h"
#include "catalogue/Symbol.h"

// Keeps the input and output pin templates in two tables indexed by pin code and converts between
// pin codes and connection types. Codes run without gaps from 1, while each direction skips one
// type, so the conversions shift by one above the gap. BuildPinSymbols fills both tables from
// g_connTypes, which must be filled first, and the pins then pass their drawing on to that
// connection type. Module connector symbols come from a separate lookup by type.
CPinSymbolIn* g_inPinSymbols[100];
CPinSymbolOut* g_outPinSymbols[100];

int InputCodeToType(int code)
{
    if (code < 1 || code > PinCode::Count)
        return 0;
    // Type 6 has no input code, so code 5 gives type 5 and code 6 gives type 7.
    return code <= 5 ? code : code + 1;
}

int InputTypeToCode(int typeId)
{
    // 0 means there is no code, which covers type 6 as well as types out of range.
    if (typeId < 1 || typeId > kConnTypeCount || typeId == 6)
        return 0;
    return typeId <= 5 ? typeId : typeId - 1;
}

int OutputCodeToType(int code)
{
    if (code < 1 || code > PinCode::Count)
        return 0;
    // For outputs the gap is at type 5: code 4 gives type 4 and code 5 gives type 6.
    return code <= 4 ? code : code + 1;
}

int OutputTypeToCode(int typeId)
{
    if (typeId < 1 || typeId > kConnTypeCount || typeId == 5)
        return 0;
    // Reverses OutputCodeToType, so type 6 gives code 5 again.
    return typeId <= 4 ? typeId : typeId - 1;
}

CPinSymbolIn::CPinSymbolIn() : m_x(0), m_y(0), m_code(0), m_typeId(0), m_pConnType(nullptr) {}
CPinSymbolIn::~CPinSymbolIn() = default;
CPinSymbolOut::CPinSymbolOut() : m_x(0), m_y(0), m_code(0), m_typeId(0), m_pConnType(nullptr) {}
CPinSymbolOut::~CPinSymbolOut() = default;

void CPinSymbolIn::Draw(Gdiplus::Graphics* g, float zoom, float x, float y) const
{
    // A pin without a connection type, as the constructor leaves it, draws nothing.
    if (m_pConnType)
        m_pConnType->Draw(g, zoom, x, y);
}

void CPinSymbolIn::DrawShadow(Gdiplus::Graphics* g, float zoom, int x, int y) const
{
    if (m_pConnType)
        m_pConnType->DrawShadow(g, zoom, x, y);
}

void CPinSymbolOut::Draw(Gdiplus::Graphics* g, float zoom, float x, float y) const
{
    if (m_pConnType)
        m_pConnType->Draw(g, zoom, x, y);
}

void CPinSymbolOut::DrawShadow(Gdiplus::Graphics* g, float zoom, int x, int y) const
{
    if (m_pConnType)
        m_pConnType->DrawShadow(g, zoom, x, y);
}

void CSymbolLibrary::AddInputPinSymbol(int code, int connTypeId)
{
    CPinSymbolIn* pin = new CPinSymbolIn;
    pin->m_code = code;
    pin->m_typeId = connTypeId;
    // The pointer is copied now, so a later change to this g_connTypes entry does not reach the
    // pin.
    pin->m_pConnType = g_connTypes[connTypeId];
    g_inPinSymbols[code] = pin;
}

void CSymbolLibrary::AddOutputPinSymbol(int code, int connTypeId)
{
    CPinSymbolOut* pin = new CPinSymbolOut;
    pin->m_code = code;
    pin->m_typeId = connTypeId;
    pin->m_pConnType = g_connTypes[connTypeId];
    g_outPinSymbols[code] = pin;
}

void CSymbolLibrary::BuildPinSymbols()
{
    // Codes start at 1, so slot 0 is not filled; Count must stay below the table size of 100.
    for (int code = 1; code <= PinCode::Count; code++) {
        AddInputPinSymbol(code, InputCodeToType(code));
        AddOutputPinSymbol(code, OutputCodeToType(code));
    }
}

// Module connector components by connection type: {type, input-side symbol, output-side symbol}.
// clang-format off
static const int16_t kModuleConnectors[][3] = {
    {1, 2, 4},      {2, 3, 5},      {3, 91, 92},    {4, 73, 74},    {5, 23, 0},
    {6, 0, 24},     {7, 75, 76},    {8, 60, 61},    {9, 82, 83},    {10, 112, 113},
    {14, 80, 81},   {17, 114, 115}, {20, 122, 123}, {21, 138, 139}, {22, 135, 136},
};
// clang-format on

static CSymbol* ModuleConnectorSymbol(int connTypeId, int side)
{
    // A 0 in the table means no symbol on that side: type 5 gives symbol 23 for side 1 and null
    // for side 2. A type with no row, such as 11, also gives null.
    for (auto& row : kModuleConnectors)
        if (row[0] == connTypeId)
            return row[side] ? GetSymbol(row[side]) : nullptr;
    return nullptr;
}

// The side is the column index in the row, where column 0 holds the type.
CSymbol* GetModuleInSymbol(int connTypeId) { return ModuleConnectorSymbol(connTypeId, 1); }
CSymbol* GetModuleOutSymbol(int connTypeId) { return ModuleConnectorSymbol(connTypeId, 2); }
