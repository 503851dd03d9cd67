// Private state of a Graphics and the per-call drawing scope, shared by the graphics sources.
#pragma once
#include <functional>
#include "platform/gdiplus/gdiplus_p.h"
#include "platform/gdiplus/textlayer.h"

namespace Gdiplus
{
namespace detail
{
struct GraphicsData
{
    ~GraphicsData()
    {
        if (mask)
            cairo_surface_destroy(mask);
        if (pango) {
            TextLock hold;
            g_object_unref(pango);
        }
        LetGo();
    }

    struct State
    {
        SmoothingMode smoothing = SmoothingModeNone;
        TextRenderingHint hint = TextRenderingHintSystemDefault;
        InterpolationMode interpolation = InterpolationModeBilinear;
        Matrix world;
        Region clip; // device space, infinite by default
    };

    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    // A graphics on an image: the image, and the pixels it draws on now (the surface is made over
    // them). Before each drawing it takes the image's pixels as they are then, its own (Follow).
    std::shared_ptr<ImageSlot> slot;
    ImageRef bound;
    int width = 0, height = 0;
    State st;
    std::vector<std::pair<GraphicsState, State>> saved;
    GraphicsState nextState = 1;

    // Clip cache, rebuilt when the clip changes.
    enum ClipKind { kNone, kRect, kMask, kEmpty };
    bool clipValid = false;
    ClipKind clipKind = kNone;
    int cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0; // pixel bounds of the clip
    cairo_surface_t* mask = nullptr;

    PangoContext* pango = nullptr;
    int pangoHint = -1;

    // Set on a recording graphics: drawing calls go here instead of to the surface.
    DisplayList* list = nullptr;

    void ClipChanged() { clipValid = false; }
    void UpdateClip();
    // Makes the context ready to draw (again, after cairo failed), on the image's own pixels for
    // a graphics on an image; false when it cannot.
    bool Reset();
    // Lets the context, the surface and the image's pixels go.
    void LetGo();
    // Draws from now on on these pixels of the image.
    void Bind(const ImageRef& pixels);
    // Takes the image's pixels, copied first when anything else holds them (a recording, a copy
    // of the image), and draws on them from now on; false when there is no memory for the copy.
    bool Follow();
};


inline bool AntiAliased(SmoothingMode m) { return m == SmoothingModeHighQuality || m == SmoothingModeAntiAlias || m == SmoothingModeAntiAlias8x8; }

enum class Space { World, WorldNoOffset, Device };

// One drawing call: sets up matrix, antialiasing and clip on entry, composites through the clip
// mask (when the clip is not a rectangle) and checks the context on exit.
class Scope
{
public:
    Scope(GraphicsData& d, Space space = Space::World) : d(d)
    {
        if (!d.Reset())
            return;
        cairo_matrix_t w = Access::ToCairo(d.st.world);
        if (space != Space::Device && (!Finite(d.st.world) || !d.st.world.IsInvertible()))
            return;
        d.UpdateClip();
        if (d.clipKind == GraphicsData::kEmpty)
            return;
        cr = d.cr;
        cairo_save(cr);
        cairo_new_path(cr);
        cairo_identity_matrix(cr);
        if (d.clipKind != GraphicsData::kNone) {
            cairo_rectangle(cr, d.cx0, d.cy0, d.cx1 - d.cx0, d.cy1 - d.cy0);
            cairo_clip(cr);
        }
        if (d.clipKind == GraphicsData::kMask)
            cairo_push_group(cr);
        if (space != Space::Device) {
            cairo_matrix_t off, m;
            // Pixel centres sit on whole coordinates, cairo's half a pixel further on.
            cairo_matrix_init_translate(&off, space == Space::World ? 0.5 : 0.0, space == Space::World ? 0.5 : 0.0);
            cairo_matrix_multiply(&m, &w, &off);
            cairo_set_matrix(cr, &m);
        }
        cairo_set_antialias(cr, AntiAliased(d.st.smoothing) ? CAIRO_ANTIALIAS_FAST : CAIRO_ANTIALIAS_NONE);
        cairo_set_tolerance(cr, 0.25);
    }
    ~Scope()
    {
        if (!cr)
            return;
        cairo_new_path(cr);
        if (d.clipKind == GraphicsData::kMask) {
            cairo_pop_group_to_source(cr);
            cairo_identity_matrix(cr);
            cairo_mask_surface(cr, d.mask, 0, 0);
        }
        cairo_restore(cr);
        d.Reset();
    }
    explicit operator bool() const { return cr != nullptr; }
    cairo_t* cr = nullptr;

private:
    GraphicsData& d;
};


PangoContext* PangoFor(GraphicsData& d, TextRenderingHint hint);

// One call of a display list: the state it was made in and the call itself, holding copies of
// everything it draws.
struct RecordedCall
{
    GraphicsData::State st;
    std::function<void(Graphics&)> draw;
};

// Keeps a call on a recording graphics; answers Ok, as the drawing would.
Status Record(GraphicsData& d, std::function<void(Graphics&)> draw);

template <class T> std::shared_ptr<T> Keep(const T* object)
{
    return std::shared_ptr<T>(object ? object->Clone() : nullptr);
}
} // namespace detail
} // namespace Gdiplus
