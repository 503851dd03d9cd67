// Scalar types, enumerations, colours and geometry of the drawing layer.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cmath>
#include <algorithm>
#include "platform/base/wintypes.h"

// Defines the plain vocabulary that the drawing classes exchange: integer and handle aliases,
// result codes, option enumerations, colours, points, sizes, rectangles and the structs for
// startup, codecs and locked pixels. The values are small and copied directly, and pointers inside
// the structs carry no ownership of their own. Some enumerations are single choices and others are
// bits to combine, while a pixel format packs several facts into one number. Rect converts to
// RectF implicitly, so whole-number rectangles can enter the float interface.
typedef wchar_t WCHAR;
typedef int INT;
typedef long HRESULT;
typedef WORD LANGID;
typedef struct HDC__* HDC;
typedef unsigned long ULONG_PTR;

#ifndef GUID_DEFINED
#define GUID_DEFINED
// The guard covers the comparisons and CLSID as well, so a header that defines GUID_DEFINED first
// has to supply all of them.
struct GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
inline bool operator==(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(a.Data4, a.Data4 + 8, b.Data4);
}
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
typedef GUID CLSID;
#endif

#ifndef S_OK
// Only S_OK is tested, so a header that defines it earlier has to bring the other four codes too.
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#endif
#ifndef LANG_NEUTRAL
#define LANG_NEUTRAL 0x00
#endif
#ifndef LF_FACESIZE
#define LF_FACESIZE 32
#endif

namespace Gdiplus
{
typedef float REAL;
typedef DWORD ARGB;
typedef UINT PixelFormat;
typedef UINT GraphicsState;

enum Status
{
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

enum SmoothingMode
{
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
    SmoothingModeAntiAlias8x8 = 5,
};

enum TextRenderingHint
{
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};

enum InterpolationMode
{
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

// The last two modes are mirror images. With an existing area from 0 to 10 and a new one from 5 to
// 15, Exclude keeps 0 to 5 (existing minus new), Complement gives 10 to 15 (new minus existing)
// and Xor gives both parts.
enum CombineMode
{
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};

enum MatrixOrder
{
    MatrixOrderPrepend = 0,
    MatrixOrderAppend = 1,
};

enum CoordinateSpace
{
    CoordinateSpaceWorld = 0,
    CoordinateSpacePage = 1,
    CoordinateSpaceDevice = 2,
};

// Decides whether overlapping figures leave holes. For two nested squares drawn in the same
// direction, a ray from the inner one crosses two edges: Alternate sees an even count and leaves a
// hole, Winding sees a sum of 2, not zero, and fills it.
enum FillMode
{
    FillModeAlternate = 0,
    FillModeWinding = 1,
};

// One inch is 72 points, 300 document units or 25.4 millimetres, so those units have a physical
// size, while a pixel's size depends on the device's dpi.
enum Unit
{
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

enum DashStyle
{
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3,
    DashStyleDashDotDot = 4,
    DashStyleCustom = 5,
};

enum DashCap
{
    DashCapFlat = 0,
    DashCapRound = 2,
    DashCapTriangle = 3,
};

// The anchor shapes start at 0x10, so a test of the upper four bits separates them and
// LineCapCustom from the plain caps 0 to 3.
enum LineCap
{
    LineCapFlat = 0,
    LineCapSquare = 1,
    LineCapRound = 2,
    LineCapTriangle = 3,
    LineCapNoAnchor = 0x10,
    LineCapSquareAnchor = 0x11,
    LineCapRoundAnchor = 0x12,
    LineCapDiamondAnchor = 0x13,
    LineCapArrowAnchor = 0x14,
    LineCapCustom = 0xff,
};

enum LineJoin
{
    LineJoinMiter = 0,
    LineJoinBevel = 1,
    LineJoinRound = 2,
    LineJoinMiterClipped = 3,
};

enum PenAlignment
{
    PenAlignmentCenter = 0,
    PenAlignmentInset = 1,
};

enum BrushType
{
    BrushTypeSolidColor = 0,
    BrushTypeHatchFill = 1,
    BrushTypeTextureFill = 2,
    BrushTypePathGradient = 3,
    BrushTypeLinearGradient = 4,
};

enum WrapMode
{
    WrapModeTile = 0,
    WrapModeTileFlipX = 1,
    WrapModeTileFlipY = 2,
    WrapModeTileFlipXY = 3,
    WrapModeClamp = 4,
};

enum LinearGradientMode
{
    LinearGradientModeHorizontal = 0,
    LinearGradientModeVertical = 1,
    LinearGradientModeForwardDiagonal = 2,
    LinearGradientModeBackwardDiagonal = 3,
};

// Bit flags: BoldItalic is 1 | 2. A mix such as Bold with Underline is 5, which has no enumerator,
// so combined styles travel as INT.
enum FontStyle
{
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

enum StringAlignment
{
    StringAlignmentNear = 0,
    StringAlignmentCenter = 1,
    StringAlignmentFar = 2,
};

enum StringFormatFlags
{
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoFitBlackBox = 0x0004,
    StringFormatFlagsDisplayFormatControl = 0x0020,
    StringFormatFlagsNoFontFallback = 0x0400,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000,
};

enum StringTrimming
{
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};

enum ImageType
{
    ImageTypeUnknown = 0,
    ImageTypeBitmap = 1,
    ImageTypeMetafile = 2,
};

enum ColorMatrixFlags
{
    ColorMatrixFlagsDefault = 0,
    ColorMatrixFlagsSkipGrays = 1,
    ColorMatrixFlagsAltGray = 2,
};

enum ColorAdjustType
{
    ColorAdjustTypeDefault = 0,
    ColorAdjustTypeBitmap = 1,
    ColorAdjustTypeBrush = 2,
    ColorAdjustTypePen = 3,
    ColorAdjustTypeText = 4,
    ColorAdjustTypeCount = 5,
    ColorAdjustTypeAny = 6,
};

enum ImageLockMode
{
    ImageLockModeRead = 1,
    ImageLockModeWrite = 2,
    ImageLockModeUserInputBuf = 4,
};

// The low three bits give the kind of point and 0x80 marks the end of a closed figure. A closed
// triangle is 0, 1, 0x81, so apply the mask (0x81 & 0x07 = 1) before comparing, or the last point
// is not recognised as a line. A Bezier segment adds three points of type 3.
enum PathPointType
{
    PathPointTypeStart = 0,
    PathPointTypeLine = 1,
    PathPointTypeBezier = 3,
    PathPointTypePathTypeMask = 0x07,
    PathPointTypeCloseSubpath = 0x80,
};

// Pixel format codes: index | bits << 8 | flags.
const PixelFormat PixelFormatIndexed = 0x00010000;
const PixelFormat PixelFormatGDI = 0x00020000;
const PixelFormat PixelFormatAlpha = 0x00040000;
const PixelFormat PixelFormatPAlpha = 0x00080000;
const PixelFormat PixelFormatCanonical = 0x00200000;
const PixelFormat PixelFormatUndefined = 0;
const PixelFormat PixelFormat24bppRGB = 8 | (24 << 8) | PixelFormatGDI;
const PixelFormat PixelFormat32bppRGB = 9 | (32 << 8) | PixelFormatGDI;
// Adds up to 0x26200A, from 10, 0x2000, 0x40000, 0x20000 and 0x200000. The bits per pixel come
// back as (format >> 8) & 0xFF, here 0x20, which is 32.
const PixelFormat PixelFormat32bppARGB =
    10 | (32 << 8) | PixelFormatAlpha | PixelFormatGDI | PixelFormatCanonical;
const PixelFormat PixelFormat32bppPARGB = 11 | (32 << 8) | PixelFormatAlpha | PixelFormatPAlpha | PixelFormatGDI;

// Colour: straight (not premultiplied) ARGB, alpha in the top byte.
class Color
{
public:
    Color() : Argb(0xFF000000) {}
    Color(ARGB argb) : Argb(argb) {}
    Color(BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(a, r, g, b)) {}
    BYTE GetA() const { return BYTE(Argb >> 24); }
    BYTE GetR() const { return BYTE(Argb >> 16); }
    BYTE GetG() const { return BYTE(Argb >> 8); }
    BYTE GetB() const { return BYTE(Argb); }
    BYTE GetAlpha() const { return GetA(); }
    BYTE GetRed() const { return GetR(); }
    BYTE GetGreen() const { return GetG(); }
    BYTE GetBlue() const { return GetB(); }
    ARGB GetValue() const { return Argb; }
    void SetValue(ARGB argb) { Argb = argb; }
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        // Each byte is widened to ARGB before the shift; a BYTE would otherwise be promoted to
        // signed int, where 255 << 24 does not fit. (255, 128, 64, 32) becomes 0xFF804020.
        return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
    }
    enum : ARGB
    {
        Black = 0xFF000000,
        White = 0xFFFFFFFF,
        Red = 0xFFFF0000,
        Green = 0xFF008000,
        Blue = 0xFF0000FF,
        Transparent = 0x00FFFFFF,
    };

protected:
    ARGB Argb;
};

class SizeF
{
public:
    SizeF() : Width(0), Height(0) {}
    SizeF(REAL w, REAL h) : Width(w), Height(h) {}
    REAL Width, Height;
};

class Size
{
public:
    Size() : Width(0), Height(0) {}
    Size(INT w, INT h) : Width(w), Height(h) {}
    INT Width, Height;
};

class PointF
{
public:
    PointF() : X(0), Y(0) {}
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    PointF operator+(const PointF& p) const { return PointF(X + p.X, Y + p.Y); }
    PointF operator-(const PointF& p) const { return PointF(X - p.X, Y - p.Y); }
    bool Equals(const PointF& p) const { return X == p.X && Y == p.Y; }
    REAL X, Y;
};

class Point
{
public:
    Point() : X(0), Y(0) {}
    Point(INT x, INT y) : X(x), Y(y) {}
    INT X, Y;
};

class RectF
{
public:
    RectF() : X(0), Y(0), Width(0), Height(0) {}
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
    RectF(const PointF& p, const SizeF& s) : X(p.X), Y(p.Y), Width(s.Width), Height(s.Height) {}
    RectF* Clone() const { return new RectF(*this); }
    void GetLocation(PointF* p) const { p->X = X, p->Y = Y; }
    void GetSize(SizeF* s) const { s->Width = Width, s->Height = Height; }
    void GetBounds(RectF* r) const { *r = *this; }
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    BOOL Equals(const RectF& r) const
    {
        return X == r.X && Y == r.Y && Width == r.Width && Height == r.Height;
    }
    BOOL Contains(REAL x, REAL y) const
    {
        // Left and top edges are inside, right and bottom are not, so two rectangles that touch
        // never both claim a point on the shared edge.
        return x >= X && x < X + Width && y >= Y && y < Y + Height;
    }
    BOOL Contains(const PointF& p) const { return Contains(p.X, p.Y); }
    // Moves each side by the amount, hence the doubling: (10, 10, 20, 20) inflated by 2 gives (8,
    // 8, 24, 24). Negative amounts shrink, and nothing stops the size at zero.
    void Inflate(REAL dx, REAL dy) { X -= dx, Y -= dy, Width += 2 * dx, Height += 2 * dy; }
    void Offset(REAL dx, REAL dy) { X += dx, Y += dy; }
    BOOL Intersect(const RectF& r) { return Intersect(*this, *this, r); }
    // The edges are computed before c is written, so c may be the same object as a or b, as the
    // member version relies on. c is written even without an overlap: x spans 0 to 10 and 20 to 25
    // give l = 20, r = 10 and a width of -10, and the result is FALSE.
    static BOOL Intersect(RectF& c, const RectF& a, const RectF& b)
    {
        REAL r = std::min(a.GetRight(), b.GetRight()), t = std::max(a.Y, b.Y);
        REAL l = std::max(a.X, b.X), bo = std::min(a.GetBottom(), b.GetBottom());
        c = RectF(l, t, r - l, bo - t);
        return !c.IsEmptyArea();
    }
    // Gives the bounding rectangle and does not skip empty inputs: (0, 0, 0, 0) with (10, 10, 5,
    // 5) yields (0, 0, 15, 15), so do not start an accumulation from a default RectF.
    static BOOL Union(RectF& c, const RectF& a, const RectF& b)
    {
        REAL r = std::max(a.GetRight(), b.GetRight()), t = std::min(a.Y, b.Y);
        REAL l = std::min(a.X, b.X), bo = std::max(a.GetBottom(), b.GetBottom());
        c = RectF(l, t, r - l, bo - t);
        return !c.IsEmptyArea();
    }
    REAL X, Y, Width, Height;
};

class Rect
{
public:
    Rect() : X(0), Y(0), Width(0), Height(0) {}
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
    INT GetLeft() const { return X; }
    INT GetTop() const { return Y; }
    INT GetRight() const { return X + Width; }
    INT GetBottom() const { return Y + Height; }
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    // Implicit, so a Rect can be passed where a RectF is expected. A float holds whole numbers
    // exactly only up to 16777216 without gaps; 16777217 would become 16777216.
    operator RectF() const { return RectF(REAL(X), REAL(Y), REAL(Width), REAL(Height)); }
    INT X, Y, Width, Height;
};

struct GdiplusStartupInput
{
    UINT GdiplusVersion;
    void* DebugEventCallback;
    BOOL SuppressBackgroundThread;
    BOOL SuppressExternalCodecs;
    GdiplusStartupInput(void* callback = nullptr, BOOL suppressBackground = FALSE,
                        BOOL suppressCodecs = FALSE)
        : GdiplusVersion(1), DebugEventCallback(callback),
          SuppressBackgroundThread(suppressBackground), SuppressExternalCodecs(suppressCodecs)
    {
    }
};

struct GdiplusStartupOutput
{
    void* NotificationHook;
    void* NotificationUnhook;
};

struct ImageCodecInfo
{
    CLSID Clsid;
    GUID FormatID;
    const WCHAR* CodecName;
    const WCHAR* DllName;
    const WCHAR* FormatDescription;
    const WCHAR* FilenameExtension;
    const WCHAR* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};

struct EncoderParameters;

// Alpha scaling is the only colour-matrix effect the system relies on; the whole matrix is kept.
struct ColorMatrix
{
    // Rows and columns run red, green, blue, alpha and the constant term, so alpha scaling sits in
    // m[3][3]: 0.5 there turns alpha 200 into 100. Empty braces give all zeros, not the identity,
    // so the diagonal has to be filled in.
    REAL m[5][5];
};

class BitmapData
{
public:
    UINT Width;
    UINT Height;
    // The distance in bytes from one row to the next: row y starts at Scan0 plus y * Stride, so
    // step with a BYTE pointer. It is signed, as rows may run upwards in memory.
    INT Stride;
    // The type is qualified because the member has the same name and would otherwise hide it.
    Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    UINT_PTR Reserved;
};

} // namespace Gdiplus
