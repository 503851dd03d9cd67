// Pin symbols and pin type codes: the template of a pin of one kind on one side.
#pragma once
#include "platform/mfc/afx.h"
#include "catalogue/ConnType.h"

// Pin type codes, the numbers connectors, code languages and conversions use for a pin's kind.
// They are stored in design files; never renumber. A kind has the same code on both sides:
// input code c has connection type c for c <= 5 and c + 1 above; output code c has type c for
// c <= 4 and c + 1 above (so Poly is code 5 with type 5 on an input and type 6 on an output).
namespace PinCode {
enum : int {
    String = 1, Float, Int, Midi, Poly, Mono, View, Area, Trigger, Graph,
    Code, Mouse, Colour, Pen, Boolean, Bitmap, Font, StringFormat, Pointer, Template,
    Bus, Frame, FloatArray, IntArray, PolyBoolean, PolyInt, Preset, Mono4, PointArray, Rule,
    MonoBoolean, BitmapArray, StringArray, MonoInt, Mem, MemArray, MemStereo, MemMono, Stream, DataBase,
    RecordSet,
    Count = RecordSet // codes 1..41 have pin symbols
};
}

// Conversions between the two numberings; 0 for anything outside the tables.
int InputCodeToType(int code);
int InputTypeToCode(int typeId);
int OutputCodeToType(int code);
int OutputTypeToCode(int typeId);

class CPinSymbolIn : public CObject {
public:
    CPinSymbolIn();
    ~CPinSymbolIn() override;
    // (x, y) is the connector's grid point; m_x and m_y are not added again.
    void Draw(Gdiplus::Graphics* g, float zoom, float x, float y) const;
    void DrawShadow(Gdiplus::Graphics* g, float zoom, int x, int y) const;

    double m_x, m_y;         // relative to the component's grid position; (0, 0) in the tables
    int m_code;              // pin type code
    int m_typeId;            // connection type id
    CString m_sName;         // pin name (empty in the tables)
    CConnType* m_pConnType;  // from g_connTypes, not owned
};

class CPinSymbolOut : public CObject {
public:
    CPinSymbolOut();
    ~CPinSymbolOut() override;
    void Draw(Gdiplus::Graphics* g, float zoom, float x, float y) const;
    void DrawShadow(Gdiplus::Graphics* g, float zoom, int x, int y) const;

    double m_x, m_y;
    int m_code;
    int m_typeId;
    CString m_sName;
    CConnType* m_pConnType;
};

extern CPinSymbolIn* g_inPinSymbols[100];   // by pin code; 1..41 used
extern CPinSymbolOut* g_outPinSymbols[100]; // by pin code; 1..41 used

class CSymbol;
// The symbol of the module connector component for a connection type, null for types without one.
// Poly is asked as type 5 on the input side and type 6 on the output side.
CSymbol* GetModuleInSymbol(int connTypeId);
CSymbol* GetModuleOutSymbol(int connTypeId);
