// GDI: fonts and their metrics, brushes, and the text and fill calls of CDC, drawn with pango and
// cairo on the context behind the DC's graphics; on a recording graphics, kept as drawing
// functions that draw the same when the recording is replayed.
#include "platform/x11/gdi.h"
#include "platform/x11/wnd_p.h"
#include <pango/pangocairo.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <strings.h>
#include <tuple>
#include "platform/gdiplus/gdiplusnative.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/gdiplus/textlayer.h"
#include "platform/win/modulepath.h"

namespace kv {
namespace wnd {
namespace {

// The handle registries, the faces and the text layer's context are kept under the text layer's
// lock (Gdiplus::TextLock): a window's drawer lays text out with the same font map, and replays
// the device contexts' text on its own thread.

// --- Faces --------------------------------------------------------------------------------------

struct FaceKey {
    std::string family;
    // The em size in thousandths of a pixel, so that sizes compare as integers: 13.913 pixels
    // becomes 13913.
    long emMilli;
    int weight;
    bool italic, underline, strikeOut, symbol;
    // A field added to the key has to go into both ties, or faces that differ only in it would
    // share one map entry.
    bool operator<(const FaceKey& o) const {
        return std::tie(family, emMilli, weight, italic, underline, strikeOut, symbol) <
               std::tie(o.family, o.emMilli, o.weight, o.italic, o.underline, o.strikeOut, o.symbol);
    }
};

// Released with a plug-in library, as the faces below.
PangoContext* g_context = nullptr;

// Made on first use and shared by measuring and drawing; callers hold the text lock. The release
// hook takes that lock itself because it runs outside any of these calls.
PangoContext* Context() {
    if (!g_context) {
        PangoContext* ctx = pango_font_map_create_context(pango_cairo_font_map_get_default());
        kv::FreeAtModuleEnd([] {
            Gdiplus::TextLock hold;
            g_object_unref(g_context);
            g_context = nullptr;
        });
        cairo_font_options_t* o = cairo_font_options_create();
        // Without metrics hinting the advances keep their fractions, and the advance tables store
        // them that way.
        cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
        pango_cairo_context_set_font_options(ctx, o);
        cairo_font_options_destroy(o);
        g_context = ctx;
    }
    return g_context;
}

// Takes the em in pixels: 12 is passed to pango as 12 * 1024 = 12288 units. Weight 0 stands for
// 400, and the result is held within 100 to 1000. The caller frees the description.
PangoFontDescription* Describe(const std::string& family, double em, int weight, bool italic) {
    PangoFontDescription* fd = pango_font_description_new();
    pango_font_description_set_family(fd, family.c_str());
    pango_font_description_set_absolute_size(fd, em * PANGO_SCALE);
    pango_font_description_set_weight(fd, PangoWeight(std::max(100, std::min(weight ? weight : 400, 1000))));
    pango_font_description_set_style(fd, italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return fd;
}

// A layout without kerning or ligatures, so that a run is as wide as its characters' advances.
PangoLayout* Layout(PangoContext* ctx, const FontFace& face, const std::string& utf8) {
    // The caller owns the layout and must unref it. The description is copied and the attribute
    // list is referenced by the layout, so both local ones are released here.
    PangoLayout* layout = pango_layout_new(ctx);
    PangoFontDescription* fd = Describe(face.family, face.em, face.weight, face.italic);
    pango_layout_set_font_description(layout, fd);
    pango_font_description_free(fd);
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_font_features_new("kern 0, liga 0, clig 0, dlig 0"));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
    return layout;
}

// Control characters have no glyph: they show as a box of this width.
double BoxWidth(const FontFace& f) { return std::max(1.0, std::floor(f.em * 0.5)); }

// Takes an unsigned char on purpose: as a signed char, a byte from 0x80 up would be negative and
// count as a control character.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// The characters of Windows-1252 as UTF-8 (code points pango can show).
std::string Utf8Of(const char* text, int count) {
    std::wstring wide = kv::AnsiToWide(text, count);
    return kv::WideToUtf8(wide.c_str(), int(wide.size()));
}

// Fills in the metrics and the advance table from the family, em, weight, italic and symbol
// fields, which must be set before the call.
void Measure(FontFace& f) {
    // Symbols are drawn as shapes, so no font is asked. Ascent and descent add up to about 1.1 em,
    // which matches the divisor in Resolve: a height of 22 gives em 20, ascent 18 and descent 4.
    if (f.symbol) {
        for (float& a : f.advance) a = float(std::round(f.em));
        f.ascent = int(std::lround(f.em * 0.9));
        f.descent = int(std::lround(f.em * 0.2));
        f.aveCharWidth = f.maxCharWidth = int(std::lround(f.em));
        return;
    }
    PangoContext* ctx = Context();
    PangoFontDescription* fd = Describe(f.family, f.em, f.weight, f.italic);
    PangoFontMetrics* m = pango_context_get_metrics(ctx, fd, nullptr);
    double ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
    double descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
    pango_font_metrics_unref(m);
    pango_font_description_free(fd);
    // The 0.01 keeps rounding noise from adding a pixel. The descent is what remains of the
    // rounded total, so the cell grows by less than a pixel: 10.2 and 2.2 give ascent 11, total 13
    // and descent 2, where rounding each part up would give 14.
    f.ascent = int(std::ceil(ascent - 0.01));
    f.descent = std::max(1, int(std::ceil(ascent + descent - 0.01)) - f.ascent);
    double sum = 0, most = 0;
    int counted = 0;
    for (int c = 0; c < 256; ++c) {
        if (IsControl((unsigned char)c)) continue;
        char ch = char(c);
        // One layout for each byte value, which is costly; FaceFor therefore measures a face only
        // once.
        PangoLayout* layout = Layout(ctx, f, Utf8Of(&ch, 1));
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        g_object_unref(layout);
        f.advance[c] = float(logical.width / double(PANGO_SCALE));
        most = std::max(most, double(f.advance[c]));
        // The average width is taken over a to z and the space.
        if ((c >= 'a' && c <= 'z') || c == ' ') sum += f.advance[c], ++counted;
    }
    float box = float(BoxWidth(f));
    // Set after the loop above, so that the boxes count neither towards the average nor towards
    // the widest character.
    for (int c = 0; c < 256; ++c)
        if (IsControl((unsigned char)c)) f.advance[c] = box;
    f.aveCharWidth = int(std::lround(counted ? sum / counted : f.em / 2));
    f.maxCharWidth = int(std::ceil(most));
}

// Keyed by family, weight and italic. The size is left out because the value is a ratio to the em.
typedef std::map<std::tuple<std::string, int, bool>, double> CellMap;
// Released with a plug-in library, as the faces below, and never at exit.
kv::FreedAtUnload<CellMap> g_cells;

// Character height of a family at a cell height: ascent + descent of one em, from the metrics.
double CellPerEm(const std::string& family, int weight, bool italic) {
    // Measured at an em of 100 pixels and divided back: an ascent of 90.5 and a descent of 21.2
    // give 1.117. Resolve divides a cell height by this to get the em.
    CellMap& cache = g_cells.Get();
    auto key = std::make_tuple(family, weight, italic);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    PangoFontDescription* fd = Describe(family, 100.0, weight, italic);
    PangoFontMetrics* m = pango_context_get_metrics(Context(), fd, nullptr);
    double cell = (pango_font_metrics_get_ascent(m) + pango_font_metrics_get_descent(m)) / double(PANGO_SCALE) / 100.0;
    pango_font_metrics_unref(m);
    pango_font_description_free(fd);
    // Written as a negated range test so that a NaN also ends up at 1.15. The result is a divisor,
    // so it must not be zero.
    if (!(cell > 0.2 && cell < 5.0)) cell = 1.15;
    cache[key] = cell;
    return cell;
}

// The faces are held by pointer so that their addresses stay the same while the map grows: font
// records and recorded drawings keep plain pointers to them.
typedef std::map<FaceKey, std::unique_ptr<FontFace>> FaceMap;
kv::FreedAtUnload<FaceMap> g_faces;

// Returns the one face for a key, measuring it on first request. Fonts with equal keys share it,
// and deleting a font leaves it in the map. Callers hold the text lock.
const FontFace* FaceFor(const FaceKey& key) {
    FaceMap& faces = g_faces.Get();
    auto it = faces.find(key);
    if (it != faces.end()) return it->second.get();
    std::unique_ptr<FontFace> f(new FontFace);
    f->family = key.family;
    // Taken from the key and not from the caller's unrounded size, so the metrics do not depend on
    // which request came first.
    f->em = key.emMilli / 1000.0;
    f->weight = key.weight;
    f->italic = key.italic, f->underline = key.underline, f->strikeOut = key.strikeOut, f->symbol = key.symbol;
    Measure(*f);
    const FontFace* r = f.get();
    faces[key] = std::move(f);
    return r;
}

// --- Font and brush handles ---------------------------------------------------------------------

struct FontRec {
    // The request as it was given, for GetLogFont; the family and size actually used are in the
    // face.
    LOGFONT lf;
    // Borrowed from g_faces, possibly shared with other fonts, and not deleted with the record.
    const FontFace* face;
    // The CFont that created the record, which CFont::FromHandle gives back.
    CFont* owner;
};

typedef detail::LiveObjects<FontRec> LiveFonts;

// A font handle is the address of its FontRec. Handles go through this look-up before the record
// is read, so a null or deleted one yields null instead of being dereferenced.
FontRec* FontOf(HFONT h) { return LiveFonts::Of(h); }

bool IsMarlett(const char* face) { return strcasecmp(face, "Marlett") == 0; }

// The face a LOGFONT asks for; null when its family is not available.
const FontFace* Resolve(const LOGFONT& lf) {
    // One byte longer than the field, so the name is terminated even when it fills all of
    // lfFaceName.
    char name[LF_FACESIZE + 1] = {};
    memcpy(name, lf.lfFaceName, LF_FACESIZE);
    bool symbol = IsMarlett(name);
    std::string family;
    // The symbol face is not looked up among the installed fonts, as DrawSymbol draws it.
    if (symbol) {
        family = "Marlett";
    } else {
        // An empty name asks for Arial.
        std::wstring wide = kv::AnsiToWide(name[0] ? name : "Arial", -1);
        family = Gdiplus::NativeFamilyName(wide.c_str());
        if (family.empty()) return nullptr;
    }
    int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::min<LONG>(lf.lfWeight, 1000);
    bool italic = lf.lfItalic != 0;
    double em;
    // A negative height is the em itself, a positive one the height of the whole cell, and zero
    // gives 12 pixels. With a ratio of 1.15, -16 gives an em of 16 while 16 gives 13.913.
    if (lf.lfHeight < 0)
        em = -double(lf.lfHeight);
    else if (lf.lfHeight > 0)
        em = symbol ? lf.lfHeight / 1.1 : lf.lfHeight / CellPerEm(family, weight, italic);
    else
        em = 12.0;
    // Keeps the em at one pixel or more, and emMilli at 2000000 or less.
    em = std::max(1.0, std::min(em, 2000.0));
    FaceKey key{family, long(std::lround(em * 1000)), weight, italic, lf.lfUnderline != 0, lf.lfStrikeOut != 0, symbol};
    return FaceFor(key);
}

struct BrushRec {
    COLORREF colour;
};

typedef detail::LiveObjects<BrushRec> LiveBrushes;

}  // namespace

// The text must hold count bytes; a count of zero or less gives 0. The cast keeps bytes from 0x80
// up from indexing before the table.
double FontFace::Width(const char* text, int count) const {
    double w = 0;
    for (int i = 0; i < count; ++i) w += advance[static_cast<unsigned char>(text[i])];
    return w;
}

// Gives a usable face for any handle: a null or deleted one gets the default font's. The reference
// outlives the lock because faces stay in their map after the fonts using them are deleted.
const FontFace& FaceOf(HFONT font) {
    Gdiplus::TextLock hold;
    if (FontRec* r = FontOf(font)) return *r->face;
    // DefaultGuiFont takes the text lock again on the same thread, so the lock has to allow
    // nesting.
    FontRec* def = FontOf(DefaultGuiFont());
    if (def) return *def->face;
    static FontFace none;  // only when not even the default face is installed
    return none;
}

HFONT DefaultGuiFont() {
    Gdiplus::TextLock hold;
    static CFont* font = nullptr;
    if (!font) {
        font = new CFont;
        LOGFONT lf{};
        lf.lfHeight = -12;
        lf.lfWeight = FW_NORMAL;
        strcpy(lf.lfFaceName, "Arial");
        // Arial with an em of 12 pixels, or Liberation Sans when Arial does not resolve. If both
        // fail, the CFont is kept without a font and later calls do not try again, since only a
        // null pointer leads here.
        if (!font->CreateFontIndirect(&lf)) {
            strcpy(lf.lfFaceName, "Liberation Sans");
            font->CreateFontIndirect(&lf);
        }
        // The CFont destructor removes the record from the registry; clearing the pointer lets a
        // later call build the font anew.
        kv::FreeAtModuleEnd([] {
            delete font;
            font = nullptr;
        });
    }
    return font->m_hObject;
}

// A brush handle is null, a system colour index plus one (1 to 32), or the address of a BrushRec:
// handle 16 gives GetSysColor(15). When it returns false, *colour is left as it was.
bool BrushColour(HBRUSH brush, COLORREF* colour) {
    UINT_PTR v = reinterpret_cast<UINT_PTR>(brush);
    if (!v) return false;
    if (v <= 32) {
        *colour = GetSysColor(int(v) - 1);
        return true;
    }
    BrushRec* r = reinterpret_cast<BrushRec*>(brush);
    // Looked up before it is read, so a deleted handle is refused without touching its memory.
    if (!LiveBrushes::Of(r)) return false;
    *colour = r->colour;
    return true;
}

}  // namespace wnd
}  // namespace kv

using namespace kv::wnd;

// --- CFont, CBrush ------------------------------------------------------------------------------

CFont::~CFont() { DeleteObject(); }

// Gives the CFont that created the handle, not a new wrapper, and null for a handle that is no
// live font.
CFont* CFont::FromHandle(HFONT font) {
    Gdiplus::TextLock hold;
    FontRec* r = FontOf(font);
    return r ? r->owner : nullptr;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* lf) {
    Gdiplus::TextLock hold;
    // A CFont that still holds a live font refuses a second one: DeleteObject has to come first.
    // On failure the object is left unchanged.
    if (!lf || FontOf(m_hObject)) return FALSE;
    const FontFace* face = Resolve(*lf);
    if (!face) return FALSE;
    FontRec* r = new FontRec{*lf, face, this};
    LiveFonts::Add(r);
    m_hObject = reinterpret_cast<HFONT>(r);
    m_bCreated = true;
    return TRUE;
}

BOOL CFont::CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                       BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision,
                       BYTE quality, BYTE pitchAndFamily, LPCTSTR faceName) {
    // The values are listed in the order of the LOGFONT fields. The name starts zeroed, so copying
    // at most LF_FACESIZE - 1 bytes leaves it terminated; a null name stays empty and resolves to
    // Arial.
    LOGFONT lf{height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
               outPrecision, clipPrecision, quality, pitchAndFamily, {}};
    if (faceName) strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

BOOL CFont::CreatePointFont(int pointSize, LPCTSTR faceName, CDC*) {
    LOGFONT lf{};
    // The size is in tenths of a point, 720 to the inch, at 96 pixels to the inch: 90 is 9 points
    // and gives a height of -12. The DC plays no part.
    lf.lfHeight = -LONG(std::lround(pointSize * 96.0 / 720.0));
    lf.lfWeight = FW_NORMAL;
    if (faceName) strncpy(lf.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

int CFont::GetLogFont(LOGFONT* lf) const {
    Gdiplus::TextLock hold;
    FontRec* r = FontOf(m_hObject);
    if (!r || !lf) return 0;
    *lf = r->lf;
    return int(sizeof(LOGFONT));
}

// Deletes the record but not the face, which recorded drawings may still use. A DC that has this
// CFont selected reads the handle at each call, so it falls back to the default face from here on.
BOOL CFont::DeleteObject() {
    Gdiplus::TextLock hold;
    FontRec* r = FontOf(m_hObject);
    m_hObject = nullptr;
    m_bCreated = false;
    if (!r) return FALSE;
    LiveFonts::Remove(r);
    delete r;
    return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    // Only the low 24 bits are kept as the colour. The caller owns the brush until DeleteBrush.
    BrushRec* r = new BrushRec{colour & 0xFFFFFF};
    LiveBrushes::Add(r);
    return reinterpret_cast<HBRUSH>(r);
}

BOOL DeleteBrush(HBRUSH brush) {
    // Null and system colour handles have no record to delete.
    if (reinterpret_cast<UINT_PTR>(brush) <= 32) return FALSE;
    BrushRec* r = reinterpret_cast<BrushRec*>(brush);
    if (!LiveBrushes::Remove(r)) return FALSE;
    delete r;
    return TRUE;
}

// The added one keeps index 0 apart from the null handle. BrushColour takes 1 to 32 as such
// handles, so the index must lie within 0 to 31.
HBRUSH GetSysColorBrush(int index) { return reinterpret_cast<HBRUSH>(UINT_PTR(index + 1)); }

CBrush::~CBrush() { DeleteObject(); }

CBrush* CBrush::FromHandle(HBRUSH brush) {
    if (!brush) return nullptr;
    Gdiplus::TextLock hold;
    // One wrapper for each handle, so repeated calls return the same pointer. The map is on the
    // heap and is not destroyed at exit.
    static std::map<HBRUSH, CBrush*>& wrappers = *new std::map<HBRUSH, CBrush*>;
    // Looking up a new handle inserts a null entry, and the reference lets it be filled in place.
    CBrush*& w = wrappers[brush];
    if (!w) {
        w = new CBrush;  // never deleted: a wrapper must not delete the brush it stands for
        w->m_hObject = brush;
    }
    return w;
}

BOOL CBrush::CreateSolidBrush(COLORREF colour) {
    // A brush that already holds a handle is refused, as replacing it would leak the record.
    if (m_hObject) return FALSE;
    m_hObject = ::CreateSolidBrush(colour);
    m_bCreated = true;
    return TRUE;
}

BOOL CBrush::CreateSysColorBrush(int index) {
    if (m_hObject) return FALSE;
    m_hObject = GetSysColorBrush(index);
    m_bCreated = true;
    return TRUE;
}

BOOL CBrush::DeleteObject() {
    HBRUSH h = m_hObject;
    m_hObject = nullptr;
    m_bCreated = false;
    // DeleteBrush returns FALSE for system colour handles, yet letting go of one counts as success
    // here; only an object without a handle, or one whose brush is already gone, gives FALSE.
    return h ? DeleteBrush(h) || reinterpret_cast<UINT_PTR>(h) <= 32 : FALSE;
}

// --- CDC: text and fills ------------------------------------------------------------------------

namespace {

// The cairo context behind a DC for one call: device pixels, the graphics' clip and the DC's
// own clip applied; everything is put back when it goes.
class DcContext {
public:
    DcContext(Gdiplus::Graphics* g, const RECT* clips, size_t count) : m_graphics(g) {
        // With no graphics, or no context behind it, cr() stays null; callers test it before
        // drawing.
        if (!g) return;
        m_hdc = g->GetHDC();
        m_cr = m_hdc ? Gdiplus::NativeContextOfHdc(m_hdc) : nullptr;
        if (!m_cr) return;
        cairo_save(m_cr);
        for (size_t i = 0; i < count; ++i) {
            const RECT& r = clips[i];
            // Each clip narrows the ones before it. An inverted rectangle is made empty and hides
            // everything; with a negative size cairo would take the mirrored area instead.
            cairo_rectangle(m_cr, r.left, r.top, std::max(0L, r.right - r.left), std::max(0L, r.bottom - r.top));
            cairo_clip(m_cr);
        }
    }
    DcContext(Gdiplus::Graphics* g, const std::vector<RECT>& clips) : DcContext(g, clips.data(), clips.size()) {}
    ~DcContext() {
        if (m_cr) {
            cairo_restore(m_cr);
            // Has to follow the restore, which brings back the clip in force at the save; this
            // clears that one too.
            cairo_reset_clip(m_cr);
        }
        // Done last, once the context is no longer used, and also when a handle was got but no
        // context.
        if (m_hdc) m_graphics->ReleaseHDC(m_hdc);
    }
    cairo_t* cr() const { return m_cr; }

private:
    // Borrowed; it must outlive this object, whose destructor releases the handle through it.
    Gdiplus::Graphics* m_graphics;
    HDC m_hdc = nullptr;
    cairo_t* m_cr = nullptr;
};

typedef std::function<void(cairo_t*)> DcDrawing;

// A null graphics is not a recording one: the call goes on to DcContext, which then has no
// context.
bool IsRecording(Gdiplus::Graphics* g) { return g && g->IsRecording(); }

// A recording graphics has no context: a DC on it keeps each drawing call as a drawing function
// of the graphics, with the DC's clip and `draw`, which holds copies of everything it draws from
// (text, font face, colours, position). Replayed, the call is drawn on the graphics replayed on,
// in the state the graphics had when the call was made, through a DC context made there: the
// pixels are those the call draws directly.
void RecordDcDrawing(Gdiplus::Graphics* g, const std::vector<RECT>& clips, DcDrawing draw) {
    g->DrawFunction([clips = Gdiplus::DrawCopy<RECT>(clips.data(), clips.size()),
                     draw = std::move(draw)](Gdiplus::Graphics& target) {
        // A recording replayed onto another recording is recorded again, with the same clips,
        // because that target has no context either. `draw` is copied and not moved, so this
        // function can be replayed again.
        if (target.IsRecording()) {
            RecordDcDrawing(&target, std::vector<RECT>(clips.begin(), clips.end()), draw);
            return;
        }
        DcContext dc(&target, clips.data(), clips.size());
        if (dc.cr()) draw(dc.cr());
    });
}

void SetColour(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

void Fill(cairo_t* cr, double x, double y, double w, double h, COLORREF c) {
    // Cairo would fill the mirrored area for a negative size. After a fill the source colour stays
    // set to c, so later drawing must set its own.
    if (w <= 0 || h <= 0) return;
    SetColour(cr, c);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

// The shapes of the symbol face in a cell of em by em at (x, y).
void DrawSymbol(cairo_t* cr, const FontFace& f, double x, double y, unsigned char c) {
    // (cx, cy) is the centre of an em square standing on the baseline. For an em of 20, an ascent
    // of 18 and a cell at (0, 0) it is (10, 8).
    double e = f.em, cx = x + e / 2, cy = y + f.ascent - e / 2;
    auto triangle = [&](double ax, double ay, double bx, double by, double qx, double qy) {
        cairo_move_to(cr, ax, ay);
        cairo_line_to(cr, bx, by);
        cairo_line_to(cr, qx, qy);
        cairo_close_path(cr);
        cairo_fill(cr);
    };
    // Half the long side of the large arrows. With the numbers above it is 5, so '6' is the
    // triangle (5, 5.5), (15, 5.5), (10, 11), pointing down; '3' points left, '4' and '8' right,
    // '5' up.
    double big = e * 0.25;
    switch (c) {
    case '3': triangle(cx + big / 2, cy - big, cx + big / 2, cy + big, cx - big / 2 - 0.5, cy); break;
    case '4': triangle(cx - big / 2, cy - big, cx - big / 2, cy + big, cx + big / 2 + 0.5, cy); break;
    case '5': triangle(cx - big, cy + big / 2, cx + big, cy + big / 2, cx, cy - big / 2 - 0.5); break;
    case '6': triangle(cx - big, cy - big / 2, cx + big, cy - big / 2, cx, cy + big / 2 + 0.5); break;
    case '8': triangle(cx - big / 2, cy - big, cx - big / 2, cy + big, cx + big / 2 + 0.5, cy); break;
    // The small scroll arrows sit in the left part of their cell.
    case 't': triangle(x + e * 0.05, y + e * 0.55, x + e * 0.65, y + e * 0.55, x + e * 0.35, y + e * 0.2); break;
    // The same band of the cell as 't' but pointing down. Both are measured from the top of the
    // cell, not from its centre.
    case 'u': triangle(x + e * 0.05, y + e * 0.2, x + e * 0.65, y + e * 0.2, x + e * 0.35, y + e * 0.55); break;
    case 'a':
        cairo_set_line_width(cr, std::max(1.0, e / 8));
        cairo_move_to(cr, cx - e * 0.25, cy);
        cairo_line_to(cr, cx - e * 0.07, cy + e * 0.2);
        cairo_line_to(cr, cx + e * 0.27, cy - e * 0.22);
        cairo_stroke(cr);
        break;
    // Both arms go into one path, so a single stroke draws the cross.
    case 'r':
        cairo_set_line_width(cr, std::max(1.0, e / 9));
        cairo_move_to(cr, cx - e * 0.22, cy - e * 0.22);
        cairo_line_to(cr, cx + e * 0.22, cy + e * 0.22);
        cairo_move_to(cr, cx + e * 0.22, cy - e * 0.22);
        cairo_line_to(cr, cx - e * 0.22, cy + e * 0.22);
        cairo_stroke(cr);
        break;
    // An unlisted character draws nothing, but DrawRun still moves on by its advance.
    default: break;
    }
}

// Draws text with its cell's top left at (x, y): printable runs through pango, control
// characters as boxes, the symbol face as shapes. dx places every character when given.
double DrawRun(cairo_t* cr, const FontFace& f, double x, double y, const char* text, int count, const int* dx,
               COLORREF colour) {
    SetColour(cr, colour);
    double start = x;
    PangoContext* ctx = Context();
    // The pango context is shared between targets, so it has to take on this one's transformation
    // and options before a layout is made with it.
    pango_cairo_update_context(cr, ctx);
    int i = 0;
    while (i < count) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // These cases go one character at a time, since each needs its own shape or position.
        // Given dx values replace the face's advances.
        if (f.symbol || IsControl(c) || dx) {
            double adv = dx ? dx[i] : f.advance[c];
            if (f.symbol) {
                DrawSymbol(cr, f, x, y, c);
            } else if (IsControl(c)) {
                // The half pixels centre the one-pixel outline on whole pixels. With an advance of
                // 6, an ascent of 11 and the cell at (10, 0), the box is 3 by 6 at (11.5, 4.5).
                double w = f.advance[c], h = std::max(2.0, std::floor(f.ascent * 0.7));
                cairo_set_line_width(cr, 1);
                cairo_rectangle(cr, std::floor(x + 1) + 0.5, std::floor(y + f.ascent - h) + 0.5, std::max(1.0, w - 3),
                                h - 1);
                cairo_stroke(cr);
            } else {
                PangoLayout* layout = Layout(ctx, f, Utf8Of(text + i, 1));
                // Moves the layout so that its own baseline falls on the face's. The two can
                // differ, as the face's ascent is rounded and pango may take a glyph from another
                // font.
                cairo_move_to(cr, x, y + f.ascent - pango_layout_get_baseline(layout) / double(PANGO_SCALE));
                pango_cairo_show_layout(cr, layout);
                g_object_unref(layout);
            }
            x += adv;
            ++i;
            continue;
        }
        // The character at i is printable here, so the run has at least one character and the loop
        // moves on.
        int j = i;
        while (j < count && !IsControl(static_cast<unsigned char>(text[j]))) ++j;
        PangoLayout* layout = Layout(ctx, f, Utf8Of(text + i, j - i));
        cairo_move_to(cr, x, y + f.ascent - pango_layout_get_baseline(layout) / double(PANGO_SCALE));
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        // Uses the advance table and not the layout's width, so positions agree with
        // FontFace::Width and GetTextExtent.
        x += f.Width(text + i, j - i);
        i = j;
    }
    if (f.underline || f.strikeOut) {
        // About a fourteenth of the em but at least one pixel: 1 for an em of 12, 2 for 28. The
        // lines also span boxes and characters placed by dx.
        double t = std::max(1.0, std::round(f.em / 14));
        if (f.underline) Fill(cr, start, y + f.ascent + 1, x - start, t, colour);
        if (f.strikeOut) Fill(cr, start, y + f.ascent - std::round(f.em * 0.3), x - start, t, colour);
    }
    return x - start;
}

HFONT Selected(CFont* font) { return font ? font->m_hObject : nullptr; }

}  // namespace

// The DC only borrows the font and reads its handle at each call, so the CFont must outlive its
// selection. Null selects the default face.
CFont* CDC::SelectObject(CFont* font) {
    CFont* old = m_pFont;
    m_pFont = font;
    return old;
}

CBrush* CDC::SelectObject(CBrush* brush) {
    CBrush* old = m_pBrush;
    m_pBrush = brush;
    return old;
}

COLORREF CDC::SetTextColor(COLORREF colour) {
    COLORREF old = m_textColour;
    m_textColour = colour & 0xFFFFFF;
    return old;
}

COLORREF CDC::SetBkColor(COLORREF colour) {
    COLORREF old = m_bkColour;
    m_bkColour = colour & 0xFFFFFF;
    return old;
}

int CDC::SetBkMode(int mode) {
    int old = m_bkMode;
    // Other modes are ignored, and the mode in force is still returned.
    if (mode == TRANSPARENT || mode == OPAQUE) m_bkMode = mode;
    return old;
}

BOOL CDC::TextOut(int x, int y, LPCTSTR text, int count) { return ExtTextOut(x, y, 0, nullptr, text, UINT(count)); }

namespace {

// What ExtTextOut draws: the background asked for, then the text, cut to the clip first.
void DrawTextCall(cairo_t* cr, const FontFace& f, int x, int y, UINT options, const RECT* rect, const char* text,
                  int n, const int* dx, COLORREF textColour, COLORREF bkColour, int bkMode) {
    // Taken here because a recorded call may run on the thread that replays it, where ExtTextOut
    // holds no lock.
    Gdiplus::TextLock hold;
    // This clip also bounds the backgrounds below, and lasts until the DcContext around the call
    // restores the state.
    if (rect && (options & ETO_CLIPPED)) {
        cairo_rectangle(cr, rect->left, rect->top, std::max(0L, rect->right - rect->left),
                        std::max(0L, rect->bottom - rect->top));
        cairo_clip(cr);
    }
    // Fills the whole rectangle whatever the background mode; the OPAQUE mode below fills just the
    // text's own cell.
    if (rect && (options & ETO_OPAQUE))
        Fill(cr, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, bkColour);
    if (bkMode == OPAQUE) {
        // Measured before the text is trimmed, so the background covers the full run.
        double w = 0;
        for (int i = 0; i < n; ++i) w += dx ? dx[i] : f.advance[static_cast<unsigned char>(text[i])];
        Fill(cr, x, y, std::ceil(w), f.Height(), bkColour);
    }
    // Only what can show is laid out: a long line is cut to the clip first.
    double x1, y1, x2, y2;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    if (y + f.Height() <= y1 || y >= y2) return;
    int first = 0;
    double left = x;
    // Skips characters that end left of the clip and stops after the first that passes its right
    // edge. With advances of 10, x at 0 and a clip from 50 to 100, first is 4, left is 40 and n
    // becomes 11. Text placed by dx is not trimmed.
    if (!dx) {
        while (first < n && left + f.advance[static_cast<unsigned char>(text[first])] < x1) {
            left += f.advance[static_cast<unsigned char>(text[first])];
            ++first;
        }
        int last = first;
        double right = left;
        while (last < n && right <= x2) right += f.advance[static_cast<unsigned char>(text[last++])];
        n = last;
    }
    DrawRun(cr, f, left, y, text + first, n - first, dx ? dx + first : nullptr, textColour);
}

}  // namespace

BOOL CDC::ExtTextOut(int x, int y, UINT options, LPCRECT rect, LPCTSTR text, UINT count, const int* dx) {
    // Null text is fine with a count of 0, which allows a call that only fills the rectangle.
    if (!text && count) return FALSE;
    // Faces live as long as the library: a recorded call keeps the face, not the font handle.
    const FontFace* f = &FaceOf(Selected(m_pFont));
    const int n = int(std::min<UINT>(count, 0x7FFFFFFF));
    if (IsRecording(m_pGraphics)) {
        // The rectangle, text and advances are copied, and the colours and mode taken by value,
        // because the caller's buffers and the DC may have changed by the time of the replay.
        // hasRect tells a missing rectangle from an empty one.
        const RECT area = rect ? *rect : RECT{};
        RecordDcDrawing(m_pGraphics, m_clips,
                        [f, x, y, options, hasRect = rect != nullptr, area, chars = Gdiplus::DrawCopy<char>(text, size_t(n)),
                         advances = Gdiplus::DrawCopy<int>(dx, dx ? size_t(n) : 0), textColour = m_textColour,
                         bkColour = m_bkColour, bkMode = m_bkMode](cairo_t* cr) {
                            DrawTextCall(cr, *f, x, y, options, hasRect ? &area : nullptr, chars.data(),
                                         int(chars.size()), advances.empty() ? nullptr : advances.data(), textColour,
                                         bkColour, bkMode);
                        });
        return TRUE;
    }
    DcContext dc(m_pGraphics, m_clips);
    cairo_t* cr = dc.cr();
    if (!cr) return FALSE;
    DrawTextCall(cr, *f, x, y, options, rect, text, n, dx, m_textColour, m_bkColour, m_bkMode);
    return TRUE;
}

SIZE CDC::GetTextExtent(LPCTSTR text, int count) const {
    Gdiplus::TextLock hold;
    const FontFace& f = FaceOf(Selected(m_pFont));
    double w = text && count > 0 ? f.Width(text, count) : 0;
    // The 0.001 absorbs the float noise of summed advances: 42.0004 gives 42, while 42.3 gives 43.
    // Empty text still has the height of a line.
    return SIZE{LONG(std::ceil(w - 0.001)), f.Height()};
}

BOOL CDC::GetTextMetrics(TEXTMETRIC* tm) const {
    if (!tm) return FALSE;
    Gdiplus::TextLock hold;
    const FontFace& f = FaceOf(Selected(m_pFont));
    *tm = TEXTMETRIC{};
    tm->tmHeight = f.Height();
    tm->tmAscent = f.ascent;
    tm->tmDescent = f.descent;
    // The part of the cell height beyond the em: a height of 14 at an em of 12 gives 2.
    tm->tmInternalLeading = std::max(0L, LONG(f.Height() - std::lround(f.em)));
    tm->tmAveCharWidth = f.aveCharWidth;
    tm->tmMaxCharWidth = f.maxCharWidth;
    tm->tmWeight = f.weight;
    tm->tmItalic = f.italic, tm->tmUnderlined = f.underline, tm->tmStruckOut = f.strikeOut;
    tm->tmCharSet = f.symbol ? SYMBOL_CHARSET : ANSI_CHARSET;
    return TRUE;
}

namespace {

struct TextLine {
    // The text to draw, with prefix marks removed and, where a line was wrapped, without the
    // spaces before the break.
    std::string text;
    int mnemonic;  // index of the underlined character, -1 for none
};

// Splits text into lines at line breaks, and at word boundaries to fit width when wrapping.
std::vector<TextLine> BreakLines(const FontFace& f, LPCTSTR text, int count, UINT format, double width) {
    // Works in two passes: the first splits at line breaks, resolves '&' and expands tabs, the
    // second wraps each paragraph. Widths are thus taken from the text as it will be drawn.
    std::vector<TextLine> lines;
    std::vector<std::string> paragraphs;
    // marks[p] holds the marked positions in paragraphs[p], so the two lists must be appended to
    // together.
    std::vector<std::vector<int>> marks;
    std::string cur;
    std::vector<int> curMarks;
    bool single = format & DT_SINGLELINE;
    for (int i = 0; i < count; ++i) {
        char c = text[i];
        if (!single && (c == '\r' || c == '\n')) {
            // A CR LF pair is one break; either character alone is also one.
            if (c == '\r' && i + 1 < count && text[i + 1] == '\n') ++i;
            paragraphs.push_back(cur), marks.push_back(curMarks);
            cur.clear(), curMarks.clear();
            continue;
        }
        // "&&" gives a plain '&', a single one marks the character after it, and one at the very
        // end is dropped: "&Save && Exit" becomes "Save & Exit" with mark 0.
        if (c == '&' && !(format & DT_NOPREFIX)) {
            if (i + 1 < count && text[i + 1] == '&') {
                cur += '&';
                ++i;
            } else if (i + 1 < count) {
                curMarks.push_back(int(cur.size()));
            }
            continue;
        }
        if (c == '\t' && (format & DT_EXPANDTABS)) {
            // A tab becomes eight spaces wherever it stands; there are no tab stops.
            cur += "        ";
            continue;
        }
        cur += c;
    }
    // Added even when empty, so the result has at least one line and a trailing line break gives
    // an empty last line.
    paragraphs.push_back(cur), marks.push_back(curMarks);
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        const std::string& s = paragraphs[p];
        // Only the first mark of a paragraph is underlined.
        int mark = marks[p].empty() ? -1 : marks[p].front();
        if (!(format & DT_WORDBREAK) || single || width <= 0) {
            lines.push_back(TextLine{s, mark});
            continue;
        }
        size_t start = 0;
        // The second condition lets an empty paragraph in once, to produce its empty line.
        while (start < s.size() || (start == 0 && s.empty())) {
            double w = 0;
            size_t end = start, lastBreak = std::string::npos;
            while (end < s.size()) {
                double a = f.advance[static_cast<unsigned char>(s[end])];
                // A line takes at least one character even if that is wider than the width;
                // otherwise the loop would not advance.
                if (w + a > width && end > start) break;
                w += a;
                if (s[end] == ' ') lastBreak = end;
                ++end;
            }
            // Goes back to just after the last space, if there is one past the line's start; a
            // longer word is cut where the width ends. With advances of 10 and a width of 50, "one
            // two" stops at 5, goes back to 4 and gives "one" and "two".
            if (end < s.size() && lastBreak != std::string::npos && lastBreak > start) end = lastBreak + 1;
            std::string piece = s.substr(start, end - start);
            while (!piece.empty() && piece.back() == ' ' && end < s.size()) piece.pop_back();
            // Makes the mark relative to its line: mark 4 in "one two" becomes 0 in the line
            // "two".
            int m = mark >= int(start) && mark < int(end) ? mark - int(start) : -1;
            lines.push_back(TextLine{piece, m});
            if (end == start) break;
            start = end;
            if (s.empty()) break;
        }
    }
    return lines;
}

}  // namespace

int CDC::DrawText(LPCTSTR text, int count, LPRECT rect, UINT format) {
    if (!rect || !text) return 0;
    // A negative count means the text ends at its null character.
    if (count < 0) count = int(strlen(text));
    const FontFace& f = FaceOf(Selected(m_pFont));
    double width = rect->right - rect->left;
    std::vector<TextLine> lines = BreakLines(f, text, count, format, width);
    // Drops characters from the end until the rest and the dots fit; in a very narrow rectangle
    // only the dots remain. This comes before DT_CALCRECT, which thus measures the shortened text.
    if ((format & DT_SINGLELINE) && (format & DT_END_ELLIPSIS) && !lines.empty()) {
        std::string& s = lines[0].text;
        if (f.Width(s.data(), int(s.size())) > width) {
            double dots = f.Width("...", 3);
            while (!s.empty() && f.Width(s.data(), int(s.size())) + dots > width) s.pop_back();
            s += "...";
        }
    }
    int lineHeight = f.Height();
    int total = int(lines.size()) * lineHeight;
    // Measures without drawing. The bottom is always set, but the right edge only when not
    // wrapping, since wrapped text was fitted to the given width.
    if (format & DT_CALCRECT) {
        double widest = 0;
        for (const TextLine& l : lines) widest = std::max(widest, f.Width(l.text.data(), int(l.text.size())));
        if (!(format & DT_WORDBREAK)) rect->right = rect->left + LONG(std::ceil(widest));
        rect->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    // Vertical placement applies to single lines only, and DT_BOTTOM wins over DT_VCENTER. A line
    // of 14 centred in a height of 20 starts 3 below the top.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        if (format & DT_BOTTOM) y = rect->bottom - lineHeight;
    }
    // Paired with the RestoreDC below, which removes the rectangle's clip; a return added in
    // between would leave it on the DC.
    int saved = SaveDC();
    if (!(format & DT_NOCLIP)) IntersectClipRect(rect);
    for (const TextLine& l : lines) {
        double w = f.Width(l.text.data(), int(l.text.size()));
        double x = rect->left;
        if (format & DT_CENTER) x = rect->left + (width - w) / 2;
        if (format & DT_RIGHT) x = rect->right - w;
        // Lines start on a whole pixel. A centred line wider than the rectangle starts left of it
        // and is cut by the clip.
        int xi = int(std::floor(x));
        TextOut(xi, y, l.text.data(), int(l.text.size()));
        // The mark can lie past the end of the line, when a trimmed space, the ellipsis or a line
        // break took its character.
        if (l.mnemonic >= 0 && l.mnemonic < int(l.text.size())) {
            double mx = xi + f.Width(l.text.data(), l.mnemonic);
            double mw = f.advance[static_cast<unsigned char>(l.text[l.mnemonic])];
            // A rule one pixel high, widened to whole pixels: from 17.4 with a width of 6.2 it
            // runs from 17 to 24.
            RECT u{LONG(std::floor(mx)), y + f.ascent + 1, LONG(std::ceil(mx + mw)), y + f.ascent + 2};
            FillSolidRect(&u, m_textColour);
        }
        y += lineHeight;
    }
    RestoreDC(saved);
    return total;
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF colour) {
    if (!rect) return;
    // Taken out of the rectangle first, because a recorded fill runs after the caller's RECT may
    // be gone.
    const double x = rect->left, y = rect->top, w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (IsRecording(m_pGraphics)) {
        RecordDcDrawing(m_pGraphics, m_clips, [x, y, w, h, colour](cairo_t* cr) { Fill(cr, x, y, w, h, colour); });
        return;
    }
    DcContext dc(m_pGraphics, m_clips);
    if (cairo_t* cr = dc.cr()) Fill(cr, x, y, w, h, colour);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF colour) {
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, colour);
}

BOOL CDC::FillRect(LPCRECT rect, CBrush* brush) {
    COLORREF c;
    if (!rect || !brush || !BrushColour(brush->m_hObject, &c)) return FALSE;
    FillSolidRect(rect, c);
    return TRUE;
}

BOOL CDC::FrameRect(LPCRECT rect, CBrush* brush) {
    COLORREF c;
    if (!rect || !brush || !BrushColour(brush->m_hObject, &c)) return FALSE;
    const RECT& r = *rect;
    // An empty rectangle would otherwise still get lines, as the sides are one pixel wide whatever
    // its width.
    if (r.right <= r.left || r.bottom <= r.top) return FALSE;
    FillSolidRect(r.left, r.top, r.right - r.left, 1, c);
    // The frame lies inside the rectangle, whose right and bottom edges are exclusive; hence the
    // one taken off here and for the right side.
    FillSolidRect(r.left, r.bottom - 1, r.right - r.left, 1, c);
    FillSolidRect(r.left, r.top, 1, r.bottom - r.top, c);
    FillSolidRect(r.right - 1, r.top, 1, r.bottom - r.top, c);
    return TRUE;
}

int CDC::IntersectClipRect(int left, int top, int right, int bottom) {
    // Clips are only collected here, and DcContext intersects them at each drawing call. The
    // return value describes the new rectangle alone.
    m_clips.push_back(RECT{left, top, right, bottom});
    return right > left && bottom > top ? 2 : 1;  // SIMPLEREGION or NULLREGION
}

int CDC::SaveDC() {
    // A saved state is just the number of clips at that moment; font, brush, colours and mode are
    // not part of it. The returned numbers start at 1.
    m_saved.push_back(UINT(m_clips.size()));
    return int(m_saved.size());
}

BOOL CDC::RestoreDC(int saved) {
    // Negative numbers count back from the latest state: with three saved, -1 is state 3 and -3 is
    // state 1.
    if (saved < 0) saved = int(m_saved.size()) + saved + 1;
    if (saved < 1 || saved > int(m_saved.size())) return FALSE;
    // Clips are only added at the end, so cutting the list back restores the earlier clip. The
    // restored state and those saved after it are then dropped.
    m_clips.resize(m_saved[size_t(saved - 1)]);
    m_saved.resize(size_t(saved - 1));
    return TRUE;
}
