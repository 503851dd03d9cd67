// The component catalogue: one symbol per component type id, with its tags, bounds, pins and drawing.
//
// How to use it
//   - The catalogue is built once, when the library loads, by the static `g_symbolLibrary`
//     (connection types, then pin symbols, then every component symbol) and is read-only after
//     that, so any thread may read it without a lock.
//   - Look a symbol up by component type id: `CSymbol* s = GetSymbol(typeId);` (null for ids
//     without a row: 0, 363..399, 442 and above). `g_symbolCount` (442) is one more than the
//     highest id. Symbol names are not unique; only the type id identifies a row.
//   - Pins: `s->m_inputs` and `s->m_outputs` hold `CPinSymbolIn*` / `CPinSymbolOut*` in connector
//     order; the index in the array is the connector index that designs link by. Each pin has
//     its position (`m_x`, `m_y`, grid squares relative to the component), its pin type code
//     (`m_code`, see PinSymbol.h), its connection type (`m_typeId`, `m_pConnType`) and its name.
//       for (int i = 0; i < s->m_inputs.GetSize(); i++) {
//           auto* pin = static_cast<CPinSymbolIn*>(s->m_inputs[i]);
//           ... pin->m_code, pin->m_x, pin->m_y, pin->m_sName ...
//       }
//   - A pin of a given code without a row: `g_inPinSymbols[code]`, `g_outPinSymbols[code]`.
//   - `CreateOutputConnectors` / `CreateInputConnectors` turn the pins into connectors; they
//     are defined by the engine (engine/SymbolConnectors.cpp), which owns the connector
//     classes, so only programs that link the engine call them.
//   - Tags: `s->HasTag("GUI")`; the edit area: `s->FindArea("editArea")`.
// Components keep plain pointers into the catalogue and must not outlive it.
#pragma once
#include <cstdint>
#include "platform/mfc/afx.h"
#include "catalogue/ConnType.h"
#include "catalogue/PinSymbol.h"
#include "catalogue/Shape.h"

class CDC;
class CInstBase;
class CSymbolLibrary;

// Four floats, read as a colour A, R, G, B (0..255) or as a rectangle x, y, width, height.
class CFloatQuad : public CObject {
public:
    CFloatQuad(float v0 = 0, float v1 = 0, float v2 = 0, float v3 = 0) : m_v{v0, v1, v2, v3} {}
    ShapeArgb Argb() const { return {int(m_v[0]), int(m_v[1]), int(m_v[2]), int(m_v[3])}; }
    float m_v[4];
};

// A named rectangle of a symbol in whole grid squares; the only name in use is "editArea".
class CSymbolArea : public CObject {
public:
    int m_x = 0, m_y = 0, m_width = 0, m_height = 0;
    CString m_sName;
};

class CSymbol : public CObject {
public:
    explicit CSymbol(CSymbolLibrary* library = nullptr);
    ~CSymbol() override;

    void SetBounds(float x, float y, float width, float height);
    // Appends a copy of the table pin of that code at (x, y) with the pin name; null (and a
    // message) when the code has no pin symbol.
    CPinSymbolIn* AddInput(int code, float x, float y, CString name);
    CPinSymbolOut* AddOutput(int code, float x, float y, CString name);
    void AddRoundRect(float x, float y, float width, float height, const CFloatQuad& colour);
    void AddRoundRectArgb(float x, float y, float width, float height, int a, int r, int g, int b);
    void AddLine(float x, float y, float dx, float dy, const CFloatQuad& colour, float penWidth);
    void AddFillEllipse(float x, float y, float diameter, const CFloatQuad& colour);
    void AddFillRect(float x, float y, float width, float height, const CFloatQuad& colour);
    void AddText(CString text, CString fontFamily, float emSize, const CFloatQuad& rect,
                 const CFloatQuad& boxColour, const CFloatQuad& textColour);
    void AddEditArea(float x, float y, float width, float height);

    bool HasTag(CString text) const;            // exact, case-sensitive
    bool HasTypeConnector(int connTypeId) const; // 5 also finds Poly outputs (type 6)
    CSymbolArea* FindArea(CString name) const;

    // One connector per pin, in pin order, at (trunc(dx + pin x), trunc(dy + pin y)).
    void CreateInputConnectors(CInstBase* owner, CObArray& connectors, int dx, int dy) const;
    void CreateOutputConnectors(CInstBase* owner, CObArray& connectors, int dx, int dy) const;

    // caption and value are accepted and not used.
    void Draw(Gdiplus::Graphics* g, float zoom, int gridX, int gridY, CString caption, double value) const;
    void DrawShadow(Gdiplus::Graphics* g, float zoom, int gridX, int gridY) const;
    // Outlines the bounds with a 3-pixel green pen.
    void DrawFrame(CDC* dc, float zoom, int gridX, int gridY) const;
    // The pixel rectangle DrawFrame outlines.
    void GetFrameRect(float zoom, int gridX, int gridY, int* left, int* top, int* right, int* bottom) const;

    CStringArray m_tags; // release tag, level tag, category; in the order added
    CObArray m_areas;    // CSymbolArea, owned
    CString m_sName;     // symbol text (not the component's display name)
    double m_x = 0, m_y = 0, m_width = 0, m_height = 0; // bounds, grid squares
    uint16_t m_typeId = 0;
    CObArray m_inputs;   // CPinSymbolIn, owned, connector order
    CObArray m_outputs;  // CPinSymbolOut, owned, connector order
    CObArray m_shapes;   // CShape, owned, drawing order
};

// Builds the catalogue on construction; a plug-in library clears it when it is unloaded, never at
// the end of the process (Clear clears it at once).
class CSymbolLibrary {
public:
    CSymbolLibrary();
    ~CSymbolLibrary();
    void Clear();

    void BuildConnTypes();
    void BuildPinSymbols();
    void AddInputPinSymbol(int code, int connTypeId);
    void AddOutputPinSymbol(int code, int connTypeId);
    void BuildSymbols();  // rows 1..140, then BuildSymbols2
    void BuildSymbols2(); // rows 141..362 and 400..441; sets g_symbolCount

    // Row makers. Those that create a symbol return it unstored and untagged.
    void MakeBody(int rows, CSymbol* symbol, float width, CString title);
    CPinSymbolIn* AddLabelledInput(CSymbol* symbol, int row, int code, float labelWidth, CString label,
                                   CString name);
    CSymbol* MakeModuleInSymbol(int16_t typeId, CString text, int code);
    CSymbol* MakeModuleOutSymbol(int16_t typeId, CString text, int code);
    CSymbol* MakeConverter(int16_t typeId, int inCode, int outCode, CString text);
    CSymbol* MakeValueBox(int16_t typeId, CString text, int inCode, int outCode);
    CSymbol* MakeOperator(int16_t typeId, const CFloatQuad& circleColour, const CFloatQuad& signColour,
                          CString op, int inCode, int outCode);
    CSymbol* MakeFunction(int16_t typeId, const CFloatQuad& barColour, const CFloatQuad& textColour,
                          CString text, int inCode, int outCode);
};

enum { kSymbolSlots = 1000 };
extern CSymbol* g_symbols[kSymbolSlots]; // by type id; owned
extern int g_symbolCount;                 // 442 once built, 0 before
extern CSymbolLibrary g_symbolLibrary;

CSymbol* GetSymbol(int16_t typeId); // null outside 0..999 or without a row
