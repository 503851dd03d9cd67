// Connection types: the 42 kinds of data a connector carries, with their icons and link colours.
#pragma once
#include "platform/mfc/afx.h"

namespace Gdiplus { class Graphics; }

// Type ids are stored in design files and drive the pin codes (see PinSymbol.h); never renumber.
// Ids 5 and 6 are the one kind "Poly", seen from an input (5) and from an output (6).
enum { kConnTypeCount = 42, kConnTypeNameCount = 43 };

class CConnType : public CObject {
public:
    CConnType();
    ~CConnType() override;

    void AddFillEllipse(int a, int r, int g, int b, float x, float y, float width, float height);
    void AddFillRect(int a, int r, int g, int b, float x, float y, float width, float height);
    void AddLine(int a, int r, int g, int b, float x, float y, float dx, float dy, float penWidth);
    void AddArc(int a, int r, int g, int b, float x, float y, float width, float height, float penWidth,
                float startAngle, float sweepAngle);
    void AddEllipse(int a, int r, int g, int b, float x, float y, float width, float height, float penWidth,
                    CString dashStyle);
    void SetLinkColour(int a, int r, int g, int b);

    // The icon at a connector: (x, y) is the connector's grid point, zoom the pixels per grid square.
    void Draw(Gdiplus::Graphics* g, float zoom, float x, float y) const;
    void DrawShadow(Gdiplus::Graphics* g, float zoom, int x, int y) const;
    // The icon around a pixel centre; one icon unit becomes `scale` pixels.
    void DrawShapes(Gdiplus::Graphics* g, double scale, double centreX, double centreY) const;
    // The icon fitted into a pixel rectangle (the connection-type chooser).
    void DrawInRect(Gdiplus::Graphics* g, float x, float y, float width, float height) const;

    int m_typeId;
    CObArray m_shapes;   // CShape, owned, in drawing order
    int m_linkColour[4]; // A, R, G, B of links drawn from an output of this type
};

// Where DrawInRect puts an icon: the rectangle's centre, and half its smaller side as the scale.
// False when nothing is to be drawn (scale not above 0).
bool ConnTypeFitInRect(float x, float y, float width, float height, double* scale, double* centreX,
                       double* centreY);

extern CConnType* g_connTypes[100]; // by type id; 1..42 used

int FindConnTypeByName(CString name);   // exact bytes; 0 when unknown; "Poly" gives 5
CString GetConnTypeName(int typeId);    // "" outside 0..42
int ConnTypeToListIndex(int typeId);    // chooser position: the id up to 5, id - 1 from 6 on
int ListIndexToConnType(int listIndex); // the inverse: position up to 5, position + 1 from 6 on
void DrawConnTypeInRect(Gdiplus::Graphics* g, int typeId, float x, float y, float width, float height);
