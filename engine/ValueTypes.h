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

// The mouse-event record: one per mouse message on a front panel, passed by pointer down the
// view chain (receivers may change it). The builder (the editor window, a custom dialog) fills
// m_x and m_panelX with pixel x / zoom and m_y and m_panelY with pixel y / zoom in the
// coordinates of the schematic it shows, and reads m_handled after the dispatch.
// Codes: 0 left press, 1 left release, 2 left release ending a press begun on the panel (or
// focus lost during it), 3 move, 4 move during such a press, 5 right press, 6 right release,
// 7 left double-click, 8 right double-click. Codes 2 and 4 travel the capture path only.
struct CMouseEvent {
    Gdiplus::Graphics* m_pGraphics = nullptr;  // on the window that received the message
    float m_x = 0, m_y = 0;            // in the local grid coordinates of the receiver
    float m_panelX = 0, m_panelY = 0;  // in front-panel coordinates (set by the Module GUI)
    float m_zoom = 0;                  // pixels per grid square
    int* m_pPixel = nullptr;           // the pointer in window pixels: x, then y
    BYTE m_handled = 0;                // a receiver that takes the event sets it
    int m_code = 0;
    CInstBase* m_pRoot = nullptr;      // the component that dispatches the record
};

// The connector index travels in the low 16 bits of its argument, signed.
inline short ConnIndex(int arg) { return short(arg & 0xFFFF); }
