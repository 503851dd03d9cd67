// What the replay tests share.
#include "tests/replay/replay_probe.h"
#include <cstring>
#include "catalogue/Symbol.h"
#include "engine/InstBase.h"
#include "engine/module/ComponentFactory.h"

namespace kvreplay {

// Walks the ids in ascending order from 1 up to, but not including, g_symbolCount, so id 0 is not
// considered.
std::vector<short> CatalogueTypes() {
    std::vector<short> types;
    for (int id = 1; id < g_symbolCount; id++) {
        const ComponentTypeRow* row = FindComponentType(short(id));
        // The null test has to stand first, since an id without a row gives a null pointer and
        // className is read through it.
        if (row && row->className[0] && HasOwnClass(short(id))) types.push_back(short(id));
    }
    return types;
}

std::string TypeName(short typeId) {
    const ComponentTypeRow* row = FindComponentType(typeId);
    // Falls back in two steps: a row with an empty name gives its class name, and an id with no
    // row gives "type", so the number in brackets still tells failures apart.
    std::string name = row && row->name[0] ? row->name : row ? row->className : "type";
    return name + " (" + std::to_string(typeId) + ")";
}

void GiveShownText(CInstBase* c) {
    struct Shown {
        short type;
        const char* text;
    };
    static const Shown kShown[] = {
        {236, "Low,Mid,High\r\nsecond line"},                                       // Text
        {22, "movaps xmm0,[eax]\r\nmulps xmm0,xmm0\r\nmovaps [ecx],xmm0\r\n"},     // Assembler
        {69, "stored lines\r\nof code\r\n"},                                        // the stored code
        {154, "streamin in;\r\nstreamout out;\r\nout = in*0.5;\r\n"},              // Code
        {155, "monoin in;\r\nmonoout out;\r\nsub event_in\r\nout = in;\r\nend\r\n"},  // Events
        {88, "a string"},                                                           // String
    };
    // Each text goes in as one string with its line breaks inside, so the component gets a single
    // value however many lines it shows. No type stands in the table twice, so at most one row
    // applies.
    for (const Shown& s : kShown)
        if (c->GetTypeId() == s.type) {
            CStringArray values;
            values.Add(s.text);
            c->SetValueStrings(values);
        }
}

void DrawDirect(kvtest::Canvas& canvas, const Paint& paint) { paint(&canvas.g); }

// Nothing is replayed here: the caller gets the list and has to call Replay on it to see pixels.
// The recording graphics ends with this function, while the list lives on through the shared
// pointer.
std::shared_ptr<Gdiplus::DisplayList> Record(kvtest::Canvas& canvas, const Paint& paint) {
    auto list = std::make_shared<Gdiplus::DisplayList>();
    Gdiplus::Graphics rec(list.get(), &canvas.g);
    paint(&rec);
    return list;
}

::testing::AssertionResult SamePicture(const std::string& what, kvtest::Canvas& expected, kvtest::Canvas& actual) {
    using namespace Gdiplus;
    const UINT w = expected.bmp.GetWidth(), h = expected.bmp.GetHeight();
    if (actual.bmp.GetWidth() == w && actual.bmp.GetHeight() == h) {
        const Rect all(0, 0, INT(w), INT(h));
        BitmapData a{}, b{};
        // Stays false when either lock fails, so that case, like a difference in size, ends in the
        // pixel by pixel comparison below instead of passing.
        bool same = false;
        if (expected.bmp.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &a) == Ok) {
            if (actual.bmp.LockBits(&all, ImageLockModeRead, PixelFormat32bppARGB, &b) == Ok) {
                same = true;
                // Rows are compared one at a time, each with its own bitmap's stride, because the
                // strides may differ and bytes past the w * 4 of a row are not pixels.
                for (UINT y = 0; same && y < h; y++)
                    same = std::memcmp(static_cast<const BYTE*>(a.Scan0) + size_t(y) * size_t(a.Stride),
                                       static_cast<const BYTE*>(b.Scan0) + size_t(y) * size_t(b.Stride),
                                       size_t(w) * 4) == 0;
                actual.bmp.UnlockBits(&b);
            }
            expected.bmp.UnlockBits(&a);
        }
        if (same) return ::testing::AssertionSuccess();
    }
    return kvtest::SamePixels(what.c_str(), expected, actual);
}

}  // namespace kvreplay
