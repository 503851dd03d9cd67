// Types carried by link requests and notifications. The framework only passes
// pointers to them; the component family that produces a value defines its type.
#pragma once
#include <atomic>
#include <vector>
#include "platform/mfc/afx.h"

class CInstBase;
class CInstCustom;
class CLink;
class CConnIn;
class CConnOut;
class CSynth;
class CSchematic;
class CSymbol;
class CPinSymbolIn;
class CPinSymbolOut;
class CSoundProcess;
class CVoiceSection;
class CCompiledCode;
class CKVBitmap;
class CPointArray;
class CVstParamInfo;
class CFloatBuffer;
class CDC;
class CWnd;
class CDatabase;
class CRecordset;

// Value holders of the drawing, data and parser components.
class CPenHolder;
class CFontHolder;
class CStringFormatHolder;
class CMemValue;
class CMemArray;
class CRule;
class CPresetWriter;

namespace Gdiplus {
class Graphics;
class Bitmap;
class Region;
}

// An area (Area links, view areas): x, y, width, height in grid squares.
struct CAreaF {
    float x = 0, y = 0, width = 0, height = 0;
};

typedef std::vector<float> CFloatVector;
typedef std::vector<int> CIntVector;
typedef std::vector<Gdiplus::Bitmap*> CBitmapVector;

// Mouse event record built by the editor window for a front-panel mouse message.
// Codes: 0 left down (also on a left double-click), 1 left up, 2 left up or focus
// lost, 3 and 4 moves, 5 right down (also on a right double-click), 6 right up,
// 7 left double-click, 8 right double-click.
struct CMouseEvent {
    int target = 0;
    float x = 0, y = 0;    // grid squares
    float x2 = 0, y2 = 0;  // grid squares, as given by the sender
    float zoom = 0;
    void* pPoint = nullptr;  // the pixel point
    BYTE handled = 0;        // a consumer that takes the event sets it to 1
    int code = 0;
    int last = 0;
};

// The connector index travels in the low 16 bits of its argument, signed.
inline short ConnIndex(int arg) { return short(arg & 0xFFFF); }
