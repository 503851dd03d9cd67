// Graphics text: layout, drawing and measuring through pango.
#include "platform/gdiplus/graphics_p.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/gdiplus/textlayer.h"
#include <pthread.h>
#include <cwchar>

namespace Gdiplus
{
namespace detail
{
namespace
{
// Font options per rendering hint. Metrics are never hinted, so layout and measurement do not
// depend on the hint or the transform.
void ApplyHint(PangoContext* ctx, TextRenderingHint hint)
{
    // Built anew for each change of hint. Pango copies the options into the context, so this
    // object is destroyed at the end.
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    switch (hint) {
    case TextRenderingHintSingleBitPerPixelGridFit:
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_FULL);
        break;
    case TextRenderingHintSingleBitPerPixel:
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_NONE);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        break;
    case TextRenderingHintAntiAlias:
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
        break;
    default: // system default, grid-fit and ClearType: grey antialiasing with slight hinting
        cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
        break;
    }
    pango_cairo_context_set_font_options(ctx, o);
    cairo_font_options_destroy(o);
}

// Turns the caller's text into what pango is given. A negative length means the string ends at its
// NUL. Both "\r\n" and a lone "\r" become one "\n", so "a\r\nb\rc" comes out as "a\nb\nc" and a
// line break is never doubled.
std::string TextToUtf8(const WCHAR* s, INT len)
{
    size_t n = len < 0 ? std::wcslen(s) : size_t(len);
    // The API stops at a NUL inside the given length.
    n = std::find(s, s + n, L'\0') - s;
    std::string u = kv::WideToUtf8(s, int(n)), out;
    out.reserve(u.size());
    // Walking bytes is enough: in UTF-8 a '\r' byte cannot be part of a longer character.
    for (size_t i = 0; i < u.size(); ++i) {
        if (u[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < u.size() && u[i + 1] == '\n')
                ++i;
        } else
            out.push_back(u[i]);
    }
    return out;
}

// Share of the spare room that goes before the text. With 100 to fill and 40 of text it gives an
// offset of 0, 30 or 60.
double Fraction(StringAlignment a) { return a == StringAlignmentCenter ? 0.5 : a == StringAlignmentFar ? 1.0 : 0.0; }

// A laid-out text: `origin` is where the layout's top-left goes in the local frame, `box` the
// bounds of the lines in that frame. Vertical text uses a frame turned a quarter clockwise.
struct TextLayout
{
    // Runs while the caller still holds the TextLock: both callers declare the lock before the
    // TextLayout, so it is released after this.
    ~TextLayout()
    {
        if (layout)
            g_object_unref(layout);
    }
    PangoLayout* layout = nullptr;
    bool vertical = false;
    RectF frame; // layout rectangle in the local frame
    PointF origin;
    RectF box;
    // Read by MeasureString only. DrawString sets its own clip before the layout exists.
    bool clip = false;
    int lines = 0;
};

// Fills `t` from the text, font and format. The caller holds the TextLock and has already set the
// context's matrix. `t` must be fresh, because its layout pointer is overwritten without a
// release.
bool BuildLayout(PangoContext* ctx, const std::string& text, const Font& font, const RectF& rect,
                 const StringFormat& fmt, TextLayout& t)
{
    INT flags = Access::Flags(fmt);
    t.vertical = flags & StringFormatFlagsDirectionVertical;
    // The frame starts at 0,0; FrameToWorld and BoxToWorld add the rectangle's corner. For
    // vertical text the sides swap: a rectangle 100 wide and 20 high gives a frame 20 wide and 100
    // high, so lines run along the height.
    t.frame = t.vertical ? RectF(0, 0, rect.Height, rect.Width) : RectF(0, 0, rect.Width, rect.Height);
    bool rtl = flags & StringFormatFlagsDirectionRightToLeft;
    StringAlignment align = fmt.GetAlignment();
    // Near means the side where reading starts, so right-to-left text swaps near and far. Only the
    // alignment along the line is swapped, not the line alignment used for `oy` below.
    if (rtl && align != StringAlignmentCenter)
        align = align == StringAlignmentNear ? StringAlignmentFar : StringAlignmentNear;

    t.layout = pango_layout_new(ctx);
    PangoFontDescription* fd = pango_font_description_new();
    pango_font_description_set_family(fd, Access::FamilyOf(font).c_str());
    // An absolute size is in device units times PANGO_SCALE and does not go through the font map's
    // resolution: 16 pixels become 16384.
    pango_font_description_set_absolute_size(fd, Access::PixelSize(font) * PANGO_SCALE);
    pango_font_description_set_weight(fd, (font.GetStyle() & FontStyleBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(fd, (font.GetStyle() & FontStyleItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(t.layout, fd);
    pango_font_description_free(fd);
    {
        PangoAttrList* attrs = pango_attr_list_new();
        if (font.GetStyle() & FontStyleUnderline)
            pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        if (font.GetStyle() & FontStyleStrikeout)
            pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
        // Lines break between words and never show a hyphen that is not in the text.
        pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
        pango_layout_set_attributes(t.layout, attrs);
        pango_attr_list_unref(attrs);
    }
    // With automatic direction each paragraph takes its direction from its own text. With the
    // right-to-left flag it follows the context's base direction instead.
    pango_layout_set_auto_dir(t.layout, !rtl);
    pango_layout_set_text(t.layout, text.c_str(), int(text.size()));
    // Indexed by StringAlignment, so the order must stay near, center, far.
    static const PangoAlignment kAlign[3] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER, PANGO_ALIGN_RIGHT};
    pango_layout_set_alignment(t.layout, kAlign[align]);
    // A frame of no width, as the PointF overloads pass, means unlimited width: lines then break
    // only where the text has a newline.
    bool wrap = t.frame.Width > 0 && !(flags & StringFormatFlagsNoWrap);
    if (wrap) {
        // The cap keeps the product within an int: 1e6 * 1024 is about 1.02e9, below the limit of
        // about 2.15e9.
        pango_layout_set_width(t.layout, int(std::min<double>(t.frame.Width, 1e6) * PANGO_SCALE));
        // A word wider than the rectangle stays whole on its line, placed as the alignment says.
        pango_layout_set_wrap(t.layout, PANGO_WRAP_WORD);
    }
    PangoRectangle log;
    // The logical extents count line height and advance widths, not just inked pixels, so text
    // without ink still has a size.
    pango_layout_get_extents(t.layout, nullptr, &log);
    double lx = log.x / double(PANGO_SCALE), ly = log.y / double(PANGO_SCALE);
    double lw = log.width / double(PANGO_SCALE), lh = log.height / double(PANGO_SCALE);
    // When wrapping, pango has already aligned the lines inside the width, so the layout starts at
    // the frame's edge. Otherwise the block is placed here: 40 wide, centered in 100, starts at
    // 30. In a frame of width 0 it starts at -20, which centers it on the point.
    double ox = wrap ? t.frame.X : t.frame.X + (t.frame.Width - lw) * Fraction(align) - lx;
    double oy = t.frame.Y + (t.frame.Height - lh) * Fraction(fmt.GetLineAlignment()) - ly;
    t.origin = PointF(REAL(ox), REAL(oy));
    // Adding `lx` and `ly` back gives where the lines really are. Wrapped text 40 wide, centered
    // in 100, has `ox` 0 and `lx` 30, so the box starts at 30.
    t.box = RectF(REAL(ox + lx), REAL(oy + ly), REAL(lw), REAL(lh));
    t.clip = t.frame.Width > 0 && t.frame.Height > 0 && !(flags & StringFormatFlagsNoClip);
    t.lines = pango_layout_get_line_count(t.layout);
    return true;
}

// Local frame to world: the layout rectangle's corner, turned for vertical text.
void FrameToWorld(cairo_t* cr, const RectF& rect, bool vertical)
{
    // The origin moves to the top-right corner, then the axes turn: local x runs down and local y
    // runs left. For a rectangle at (10, 20), 100 wide, local (5, 3) lands on (107, 25).
    if (vertical) {
        cairo_translate(cr, rect.X + rect.Width, rect.Y);
        cairo_rotate(cr, M_PI / 2);
    } else
        cairo_translate(cr, rect.X, rect.Y);
}

// The mapping of FrameToWorld applied to a whole box; the two must stay in step. For the same
// rectangle at (10, 20), 100 wide, a vertical box at (5, 3) sized 40 by 12 becomes (95, 25) sized
// 12 by 40.
RectF BoxToWorld(const RectF& box, const RectF& rect, bool vertical)
{
    if (!vertical)
        return RectF(rect.X + box.X, rect.Y + box.Y, box.Width, box.Height);
    return RectF(rect.X + rect.Width - box.Y - box.Height, rect.Y + box.X, box.Height, box.Width);
}
} // namespace
} // namespace detail


namespace detail
{
// Hands out the one context kept per graphics, which GraphicsData releases; callers do not unref
// it. Options are applied again only when the hint differs from the last one. Callers keep their
// own TextLock while they use the context, since the lock here ends on return.
PangoContext* PangoFor(GraphicsData& d, TextRenderingHint hint)
{
    TextLock hold;
    if (!d.pango) {
        d.pango = pango_font_map_create_context(pango_cairo_font_map_get_default());
        // Matches no hint, so the new context gets its options just below.
        d.pangoHint = -1;
    }
    if (d.pangoHint != int(hint)) {
        ApplyHint(d.pango, hint);
        d.pangoHint = int(hint);
    }
    return d.pango;
}
} // namespace detail

using detail::Access;
using detail::Finite;

Status Graphics::DrawString(const WCHAR* string, INT length, const Font* font, const RectF& rect,
                            const StringFormat* format, const Brush* brush)
{
    const Font* f = Access::Valid(font);
    if (!d->cr || !string || !f || !brush || !Finite(rect))
        return SetStatus(InvalidParameter);
    // The caller may free the string, font, format and brush before the replay, so the call keeps
    // copies. They sit in shared pointers because a std::function must be copyable. A null format
    // stays null.
    if (d->list) {
        // Converted when it is replayed.
        std::wstring copy(string, length < 0 ? std::wcslen(string) : size_t(length));
        if (copy.empty())
            return Ok;
        return detail::Record(*d, [copy = std::move(copy), font = detail::Keep(f), rect, format = detail::Keep(format),
                                   brush = detail::Keep(brush)](Graphics& g) {
            g.DrawString(copy.c_str(), INT(copy.size()), font.get(), rect, format.get(), brush.get());
        });
    }
    std::string text = detail::TextToUtf8(string, length);
    if (text.empty())
        return Ok;
    // Taken before the scope and the layout, so both are torn down before it is released.
    TextLock hold;
    PangoContext* ctx = detail::PangoFor(*d, d->st.hint);
    detail::Scope s(*d);
    // An empty clip or a world matrix without an inverse leaves nothing to draw, which counts as
    // success.
    if (!s)
        return Ok;
    // Set while the matrix is still the plain world one. Cairo ties a source to the user space
    // current when it is set, so after FrameToWorld a pattern would shift with the rectangle.
    if (!Access::SetSource(s.cr, brush))
        return SetStatus(InvalidParameter);
    // Not turned even for vertical text, because the clip is the caller's own rectangle. Cairo
    // keeps the clip when the matrix is replaced below.
    detail::FrameToWorld(s.cr, rect, false);
    if (rect.Width > 0 && rect.Height > 0 && !(Access::Flags(Access::Format(format)) & StringFormatFlagsNoClip)) {
        cairo_rectangle(s.cr, 0, 0, rect.Width, rect.Height);
        cairo_clip(s.cr);
    }
    cairo_identity_matrix(s.cr);
    cairo_matrix_t m;
    {
        // Must equal the matrix Scope sets for world space, half-pixel shift included, or text
        // would sit apart from shapes.
        cairo_matrix_t w = Access::ToCairo(d->st.world), off;
        cairo_matrix_init_translate(&off, 0.5, 0.5);
        cairo_matrix_multiply(&m, &w, &off);
    }
    cairo_set_matrix(s.cr, &m);
    detail::FrameToWorld(s.cr, rect, Access::Flags(Access::Format(format)) & StringFormatFlagsDirectionVertical);
    // Hands the final matrix to pango, so it comes after the last transform and before the layout
    // is built.
    pango_cairo_update_context(s.cr, ctx);
    detail::TextLayout t;
    detail::BuildLayout(ctx, text, *f, rect, Access::Format(format), t);
    cairo_move_to(s.cr, t.origin.X, t.origin.Y);
    pango_cairo_show_layout(s.cr, t.layout);
    return Ok;
}

Status Graphics::DrawString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush)
{
    // A rectangle without size turns off wrapping and clipping, and alignment then works around
    // the point itself.
    return DrawString(string, length, font, RectF(origin.X, origin.Y, 0, 0), format, brush);
}

Status Graphics::MeasureString(const WCHAR* string, INT length, const Font* font, const RectF& rect,
                               const StringFormat* format, RectF* box, INT* fitted, INT* lines) const
{
    const Font* f = Access::Valid(font);
    if (!string || !f || !box || !Finite(rect))
        return SetStatus(InvalidParameter);
    std::string text = detail::TextToUtf8(string, length);
    // Reports the whole given length, whatever the rectangle cuts off.
    if (fitted)
        *fitted = INT(length < 0 ? std::wcslen(string) : size_t(length));
    if (text.empty()) {
        *box = RectF(rect.X, rect.Y, 0, 0);
        if (lines)
            *lines = 0;
        return Ok;
    }
    TextLock hold;
    PangoContext* ctx = detail::PangoFor(*d, d->st.hint);
    // The context is shared with DrawString, which leaves its last transform in it. Measuring is
    // in world units, so that matrix is cleared first.
    pango_context_set_matrix(ctx, nullptr);
    detail::TextLayout t;
    detail::BuildLayout(ctx, text, *f, rect, Access::Format(format), t);
    RectF b = t.box;
    // Done in the local frame, before BoxToWorld, because `t.frame` is local. A box 60 high,
    // centered in 50, spans -5 to 55 and is cut to 0 to 50.
    if (t.clip) {
        // Lines past the layout rectangle do not count.
        RectF::Intersect(b, b, t.frame);
        b.Width = std::max(0.0f, b.Width), b.Height = std::max(0.0f, b.Height);
    }
    *box = detail::BoxToWorld(b, rect, t.vertical);
    if (lines)
        *lines = t.lines;
    return Ok;
}

Status Graphics::MeasureString(const WCHAR* string, INT length, const Font* font, const PointF& origin,
                               const StringFormat* format, RectF* box) const
{
    // Without a size nothing is cut off, and the box can start left of or above the point when the
    // format centers the text.
    return MeasureString(string, length, font, RectF(origin.X, origin.Y, 0, 0), format, box);
}

Status Graphics::MeasureString(const WCHAR* string, INT length, const Font* font, const SizeF& area,
                               const StringFormat* format, SizeF* size, INT* fitted, INT* lines) const
{
    if (!size)
        return SetStatus(InvalidParameter);
    RectF box;
    Status s = MeasureString(string, length, font, RectF(0, 0, area.Width, area.Height), format, &box, fitted, lines);
    // `size` is left untouched on failure. Only the extent is passed on, as the position depends
    // on the alignment.
    if (s == Ok)
        *size = SizeF(box.Width, box.Height);
    return s;
}

// ---- the text layer's share between threads ------------------------------------------------

namespace
{
// Made once and never destroyed: a thread may still lay text out while the process ends.
pthread_mutex_t g_textMutex;
pthread_once_t g_textMutexMade = PTHREAD_ONCE_INIT;

// Recursive, because DrawString and MeasureString hold the lock while PangoFor takes it again.
// Priority inheritance lifts a low-priority holder while a more urgent thread waits.
void MakeTextMutex()
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&g_textMutex, &attr);
    pthread_mutexattr_destroy(&attr);
}
} // namespace

TextLock::TextLock()
{
    // Made on first use, so the lock works whichever thread comes first, even during static
    // initialization.
    pthread_once(&g_textMutexMade, MakeTextMutex);
    pthread_mutex_lock(&g_textMutex);
}

TextLock::~TextLock() { pthread_mutex_unlock(&g_textMutex); }

// Returns this thread's default font map with a reference the caller owns. It is meant to be
// passed to UseTextOf on another thread, which uses that reference up.
void* TextOfThisThread()
{
    TextLock hold;
    PangoFontMap* map = pango_cairo_font_map_get_default();
    return map ? g_object_ref(map) : nullptr;
}

void UseTextOf(void* text)
{
    if (!text)
        return;
    TextLock hold;
    // Pango keeps the default font map per thread, so this must run on the thread that is to share
    // it. Contexts made earlier keep their old map. The setter takes its own reference, so the one
    // passed in is dropped next.
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(text));
    g_object_unref(text);
}

} // namespace Gdiplus
