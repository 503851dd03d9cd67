// The bitmap components: their records (byte layout, every encoder, damaged records), loading and
// saving files, arrays, resizing, creating and drawing into bitmaps, the channel arrays, and
// drawing bitmaps on a panel.
#include <unistd.h>
#include <algorithm>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "components/gui/Bitmaps.h"
#include "tests/guicontrols/gui_fixture.h"

using namespace gt;

namespace {

// A negative id, the default, takes one from the component's own NextId. Tests that check which id
// is passed on give theirs explicitly.
void Trigger(CInstBase* c, int in, int id = -1) { c->L2R_TriggerId(id < 0 ? c->NextId() : id, in); }

// A temporary folder for image files, removed with its files.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the name has to be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/kv-bitmaps-XXXXXX";
        m_path = mkdtemp(name) ? name : "/tmp";
    }
    ~TempDir() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may fail to reach the disk only when they are flushed here.
    return std::fclose(f) == 0 && ok;
}

Bytes Encoded(Gdiplus::Bitmap* image, const char* mime) {
    std::vector<BYTE> bytes;
    kvbitmap::EncodeImage(image, mime, &bytes);
    return bytes;
}

// The size is checked before memcmp, so a record too short for the signature gives false without
// being read past its end. The length comes from strlen, so a signature cannot contain a zero
// byte.
bool StartsWith(const Bytes& b, size_t at, const char* magic) {
    const size_t n = std::strlen(magic);
    return b.size() >= at + n && std::memcmp(b.data() + at, magic, n) == 0;
}

}  // namespace

// Each test gets an opaque picture of 100 by 50 pixels in one colour and a source tap with five
// outputs: a bitmap, an int, two strings and a float. The arrays of the tap are indexed by output
// number, so the int is i[1], the strings are s[2] and s[3], and the float is f[4]. A test changes
// one of these, which notifies nobody, and then triggers or saves the component under test.
class BitmapTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        picture.reset(Solid(100, 50, 0xFF2080C0));
        source = AddTap({PinCode::Bitmap, PinCode::Int, PinCode::String, PinCode::String, PinCode::Float});
        // The tap gets a plain pointer and the fixture keeps ownership, so the picture has to stay
        // alive while components can still read it.
        source->bitmap[0] = picture.get();
    }
    // A component of the type with the source's pins linked as (source output, input) pairs.
    CInstBase* Make(short type, std::vector<std::pair<int, int>> links) {
        CInstBase* c = Add(design, type);
        for (auto& l : links) Connect(design, source, l.first, c, l.second);
        return c;
    }
    // Links output k of the component to input k of a new tap, so the input numbers in Order() and
    // Count() are the component's output numbers.
    Tap* Listen(CInstBase* c, int outputs) {
        Tap* t = AddTap({}, std::vector<int>(size_t(outputs), PinCode::Trigger));
        for (int k = 0; k < outputs; ++k) Connect(design, c, k, t, k);
        // Whatever the linking itself fired is dropped, so a test counts only what its own
        // triggers cause.
        t->triggers.clear();
        return t;
    }

    std::unique_ptr<Gdiplus::Bitmap> picture;
    Tap* source = nullptr;
    TempDir dir;
};

// A single record is one byte, 1 for a picture or 0 for none, followed by a four-byte length and
// the encoded image. The signature therefore starts at offset 5. The names "webp" and "" are both
// expected to give PNG data.
TEST_F(BitmapTest, SingleRecordsOfEveryEncoder) {
    CInstBase* hold = Make(281, {{0, 0}, {2, 2}});
    Trigger(hold, 1);
    struct Case {
        const char* encoder;
        size_t at;
        const char* magic;  // null: nothing stored
    } cases[] = {
        {"none", 0, nullptr}, {"png", 5, "\x89PNG"}, {"webp", 5, "\x89PNG"}, {"PNG", 5, "\x89PNG"},
        {"", 5, "\x89PNG"},   {"bmp", 5, "BM"},      {"jpeg", 5, "\xFF\xD8"}, {"gif", 5, "GIF8"},
        {"tiff", 5, nullptr},
    };
    for (const Case& c : cases) {
        source->s[2] = c.encoder;
        const Bytes saved = pt::SaveData(hold);
        // A null signature alone does not mean an empty record: "tiff" has one as well, but it
        // goes on to the length and read-back checks and skips only the signature comparison.
        if (!c.magic && std::string(c.encoder) == "none") {
            EXPECT_EQ(saved, Bytes{0}) << c.encoder;
            ASSERT_TRUE(pt::LoadData(hold, saved, 77));
            EXPECT_EQ(hold->R2L_GetBitmap(hold->NextId(), 0), nullptr);
            // Loading the empty record has just dropped the held picture. This trigger takes it
            // from the source again, as the encoders that follow need something to save.
            Trigger(hold, 1);
            continue;
        }
        ASSERT_GT(saved.size(), 5u) << c.encoder;
        EXPECT_EQ(saved[0], 1) << c.encoder;
        DWORD length;
        // The length sits at offset 1, which is not aligned for a DWORD, so it is copied out
        // instead of being read through a cast pointer.
        std::memcpy(&length, &saved[1], 4);
        EXPECT_EQ(length, saved.size() - 5) << c.encoder;
        if (c.magic) {
            EXPECT_TRUE(StartsWith(saved, c.at, c.magic)) << c.encoder;
        }
        // Reads back as a picture of the same size (and colour, for the lossless encoders).
        CInstBase* again = Add(design, 281);
        ASSERT_TRUE(pt::LoadData(again, saved, 77)) << c.encoder;
        Gdiplus::Bitmap* back = again->R2L_GetBitmap(again->NextId(), 0);
        ASSERT_NE(back, nullptr) << c.encoder;
        EXPECT_EQ(back->GetWidth(), 100u);
        EXPECT_EQ(back->GetHeight(), 50u);
        if (std::string(c.encoder) != "jpeg") {
            EXPECT_EQ(PixelOf(back, 10, 10), 0xFF2080C0u) << c.encoder;
        }
    }
}

// An array record is a four-byte slot count, then for each slot a flag byte and, if that is 1, a
// four-byte length and the image. Filling slots 0 and 2 leaves slot 1 empty between them.
TEST_F(BitmapTest, ArrayRecordKeepsEmptySlotsInPlace) {
    CInstBase* array = Make(280, {{0, 0}, {1, 1}, {2, 3}});
    source->s[2] = "png";
    for (int index : {0, 2}) {
        source->i[1] = index;
        Trigger(array, 2);
    }
    const Bytes saved = pt::SaveData(array);
    DWORD count;
    std::memcpy(&count, saved.data(), 4);
    EXPECT_EQ(count, 3u);
    DWORD first;
    // Slot 0 has its flag at 4, its length at 5 to 8 and its image from 9. The flag of slot 1 is
    // thus at 9 + first, and since an empty slot is that one byte, the flag of slot 2 follows at
    // 10 + first.
    std::memcpy(&first, &saved[5], 4);
    EXPECT_EQ(saved[4], 1);
    EXPECT_EQ(saved[9 + first], 0) << "the empty slot";
    EXPECT_EQ(saved[10 + first], 1);

    CInstBase* again = Add(design, 280);
    ASSERT_TRUE(pt::LoadData(again, saved, 77));
    CBitmapVector* v = again->R2L_GetBitmapArray(again->NextId(), 0);
    ASSERT_EQ(v->size(), 3u);
    EXPECT_NE((*v)[0], nullptr);
    EXPECT_EQ((*v)[1], nullptr);
    EXPECT_NE((*v)[2], nullptr);
    // No encoder is linked to the second array, yet it has to write the same bytes as the first
    // one did with "png".
    EXPECT_EQ(pt::SaveData(again), saved);

    // "none" stores every slot empty.
    source->s[2] = "none";
    // The count stays 3 and is followed by three zero flags, seven bytes in all, so the array
    // keeps its size although no picture is stored.
    EXPECT_EQ(pt::SaveData(array), (Bytes{3, 0, 0, 0, 0, 0, 0}));
}

// This record has no flag byte: it is a four-byte length and then the image, and a length of zero
// means no picture. The PNG signature is therefore at offset 4 here and not at 5.
TEST_F(BitmapTest, TheBitmapComponentStoresPngAndNothingAsFourZeros) {
    auto* bitmap = static_cast<CInstBitmap*>(Make(105, {{2, 0}}));
    EXPECT_EQ(pt::SaveData(bitmap), (Bytes{0, 0, 0, 0}));
    ASSERT_TRUE(pt::LoadData(bitmap, Bytes{0, 0, 0, 0}, 77));
    EXPECT_EQ(bitmap->m_pHolder, nullptr);

    const Bytes png = Encoded(picture.get(), "image/png");
    Rec r;
    r.i32(int(png.size())).raw(png);
    ASSERT_TRUE(pt::LoadData(bitmap, r.b, 77));
    ASSERT_NE(bitmap->m_pHolder, nullptr);
    EXPECT_EQ(bitmap->GetOutput(1)->R2L_GetInt(bitmap->NextId()), 100);
    EXPECT_EQ(bitmap->GetOutput(2)->R2L_GetInt(bitmap->NextId()), 50);
    // The picture came out of a record and not from disk, so there is no file name to remember.
    EXPECT_TRUE(bitmap->m_pHolder->m_fileName.IsEmpty());
    EXPECT_EQ(PixelOf(bitmap->m_pHolder->m_pBitmap, 3, 3), 0xFF2080C0u);
    const Bytes saved = pt::SaveData(bitmap);
    EXPECT_TRUE(StartsWith(saved, 4, "\x89PNG"));
}

// Two kinds of damage are kept apart. A length or count that the remaining bytes cannot satisfy
// fails the whole load, such as 1000 bytes announced with three present. Bytes that are all there
// but do not decode cost only their own picture: the load succeeds and a message is reported. The
// -1 and -2 read as unsigned are 4294967295 and 4294967294.
TEST_F(BitmapTest, DamagedRecordsFailOrLoseOnlyTheirPicture) {
    const Bytes png = Encoded(picture.get(), "image/png");
    struct Case {
        const char* what;
        short type;
        Bytes record;
        bool loads;
    } cases[] = {
        {"single: length beyond the data", 281, Rec().u8(1).i32(1000).raw({1, 2, 3}).b, false},
        {"single: length of two gigabytes", 281, Rec().u8(1).i32(0x7FFFFFF0).b, false},
        {"single: cut before the length", 281, Rec().u8(1).u16(4).b, false},
        {"bitmap: huge length", 105, Rec().i32(-1).b, false},
        {"array: count beyond the data", 280, Rec().i32(1000).u8(0).b, false},
        {"array: count of four billion", 269, Rec().i32(-2).b, false},
        {"single: bytes that are no image", 281, Rec().u8(1).i32(6).raw({'n', 'o', 'p', 'e', 0, 1}).b, true},
        {"bitmap: a truncated picture", 105, Rec().i32(40).raw(Bytes(png.begin(), png.begin() + 40)).b, true},
        {"array: a bad slot between good ones", 280,
         Rec().i32(3).u8(1).i32(int(png.size())).raw(png).u8(1).i32(3).raw({1, 2, 3}).u8(1).i32(int(png.size())).raw(png).b,
         true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a message found below comes from this record and not from
        // an earlier one.
        kv::MessageSink::Clear();
        CInstBase* comp = Add(design, c.type);
        EXPECT_EQ(pt::LoadData(comp, c.record, 77), c.loads) << c.what;
        if (!c.loads) continue;
        EXPECT_FALSE(kv::MessageSink::Messages().empty()) << c.what << ": the user hears of the lost picture";
        if (c.type == 280) {
            CBitmapVector* v = comp->R2L_GetBitmapArray(comp->NextId(), 0);
            // The bad slot states a length of 3 and has three bytes, so the reader still finds
            // where the next slot begins. All three slots remain, with null in the middle.
            ASSERT_EQ(v->size(), 3u);
            EXPECT_EQ((*v)[1], nullptr);
            EXPECT_NE((*v)[2], nullptr) << "the slot after the bad one keeps its place";
        } else {
            EXPECT_EQ(comp->R2L_GetBitmap(comp->NextId(), 0), nullptr) << c.what;
        }
    }
}

TEST_F(BitmapTest, LoadingFiles) {
    const std::string good = dir.File("good.png"), junk = dir.File("junk.png"), missing = dir.File("none.png");
    ASSERT_TRUE(WriteFile(good, Encoded(picture.get(), "image/png")));
    // This file exists and can be read but is no image, which takes a different path from the
    // missing file: "Bitmap" reports it and ends up without a picture.
    ASSERT_TRUE(WriteFile(junk, Bytes(300, 7)));

    // "Bitmap": a missing file leaves it empty and fires nothing; a file fires all three.
    auto* bitmap = static_cast<CInstBitmap*>(Make(105, {{2, 0}}));
    Tap* t = Listen(bitmap, 3);
    source->s[2] = missing;
    Trigger(bitmap, 1);
    EXPECT_EQ(bitmap->m_pHolder, nullptr);
    EXPECT_TRUE(t->triggers.empty());
    source->s[2] = good;
    Trigger(bitmap, 1);
    ASSERT_NE(bitmap->m_pHolder, nullptr);
    EXPECT_EQ(bitmap->m_pHolder->m_fileName.str(), good);
    EXPECT_EQ(t->Order(), (std::vector<int>{0, 1, 2}));
    kv::MessageSink::Clear();
    source->s[2] = junk;
    Trigger(bitmap, 1);
    EXPECT_EQ(bitmap->R2L_GetBitmap(bitmap->NextId(), 0), nullptr);
    // The message is matched by its literal text, so rewording it in the component breaks this
    // test.
    EXPECT_NE(Messages().find("CKVBitmap::LoadBitmap> m_pBitmap=NULL"), std::string::npos);

    // "Bitmap Load": done in every case; a missing file keeps what it held.
    CInstBase* load = Make(276, {{2, 0}});
    t = Listen(load, 2);
    source->s[2] = good;
    Trigger(load, 1);
    ASSERT_NE(load->R2L_GetBitmap(load->NextId(), 0), nullptr);
    EXPECT_EQ(PixelOf(load->R2L_GetBitmap(load->NextId(), 0), 5, 5), 0xFF2080C0u);
    source->s[2] = missing;
    Trigger(load, 1);
    EXPECT_NE(load->R2L_GetBitmap(load->NextId(), 0), nullptr);
    // One pair comes from the good file and one from the missing one, which shows that the second
    // load also reported done.
    EXPECT_EQ(t->Order(), (std::vector<int>{0, 1, 0, 1}));
    // Input 2 drops the held picture.
    Trigger(load, 2);
    EXPECT_EQ(load->R2L_GetBitmap(load->NextId(), 0), nullptr);

    // "Bitmap Array" of files: into a slot, done in every case.
    CInstBase* store = Make(269, {{2, 0}, {1, 1}});
    source->s[2] = good;
    source->i[1] = 2;
    Trigger(store, 2);
    CBitmapVector* v = store->R2L_GetBitmapArray(store->NextId(), 0);
    ASSERT_EQ(v->size(), 3u);
    EXPECT_NE((*v)[2], nullptr);
    Trigger(store, 4);
    // v points at the component's own vector, so it shows the clearing by input 4 without being
    // fetched again.
    EXPECT_TRUE(v->empty());
}

// The cases run in order on one array. Index 5 grows it to six slots, index 2 already fits, and -1
// and 70000 are refused and leave the size at 6.
TEST_F(BitmapTest, ArraysGrowToTheIndexAndFetchInRange) {
    CInstBase* array = Make(280, {{0, 0}, {1, 1}});
    struct Case {
        int index;
        size_t size;
    } cases[] = {{5, 6}, {2, 6}, {-1, 6}, {70000, 6}};
    for (const Case& c : cases) {
        source->i[1] = c.index;
        Trigger(array, 2);
        EXPECT_EQ(array->R2L_GetBitmapArray(array->NextId(), 0)->size(), c.size) << c.index;
    }
    CBitmapVector* v = array->R2L_GetBitmapArray(array->NextId(), 0);
    // Only slots 5 and 2 were filled, so four of the six are still null.
    EXPECT_EQ(std::count(v->begin(), v->end(), nullptr), 4);

    // Get At: only a filled slot inside the array; fires with the incoming id.
    Tap* index = AddTap({PinCode::BitmapArray, PinCode::Int});
    index->bitmaps[0] = v;
    CInstBase* get = Add(design, 270);
    Connect(design, index, 0, get, 0);
    Connect(design, index, 1, get, 1);
    Tap* t = Listen(get, 2);
    // Index 6 is one past the end, -1 lies before the start and 0 is inside but empty. None of
    // them may fire, whatever id the trigger carries.
    for (int i : {6, -1, 0}) {
        index->i[1] = i;
        Trigger(get, 2, 900 + i);
    }
    EXPECT_TRUE(t->triggers.empty());
    index->i[1] = 5;
    Trigger(get, 2, 905);
    EXPECT_EQ(t->Order(), (std::vector<int>{0, 1}));
    EXPECT_EQ(t->triggers[0].first, 905);
    // Asking through the output and asking the component directly have to give the same bitmap.
    EXPECT_EQ(get->GetOutput(0)->R2L_GetBitmap(get->NextId()), get->R2L_GetBitmap(0, 0));
    EXPECT_EQ(get->R2L_GetInt(get->NextId(), 1), 100);
    EXPECT_EQ(get->R2L_GetInt(get->NextId(), 2), 50);
}

TEST_F(BitmapTest, SavingResizingAndCreating) {
    // Save: the file holds the picture; a path that cannot be written tells the user and does
    // not say finished.
    CInstBase* save = Make(274, {{0, 0}, {2, 1}, {3, 3}});
    Tap* t = Listen(save, 1);
    source->s[2] = dir.File("out.bmp");
    source->s[3] = "bmp";
    Trigger(save, 2);
    EXPECT_EQ(t->Count(0), 1);
    CString why;
    std::unique_ptr<Gdiplus::Bitmap> back(kvbitmap::ReadImageFile(CString(dir.File("out.bmp").c_str()), &why));
    ASSERT_NE(back, nullptr);
    // The last pixel of the 100 by 50 picture, so a file that was cut short or saved smaller would
    // not pass.
    EXPECT_EQ(PixelOf(back.get(), 99, 49), 0xFF2080C0u);
    kv::MessageSink::Clear();
    source->s[2] = dir.File("no/such/folder/out.png");
    Trigger(save, 2);
    // The count is still 1 from the first save, so the failed one fired nothing.
    EXPECT_EQ(t->Count(0), 1);
    EXPECT_NE(Messages().find("Bitmap Save"), std::string::npos);

    // Resize by a factor; a factor that gives no possible size changes nothing.
    CInstBase* resize = Make(275, {{0, 0}, {4, 1}});
    // The factor applies to the linked source and not to the previous result: 2.0 after 0.5 gives
    // 200 by 100, where scaling the 50 by 25 result would give 100 by 50. The last three cases
    // expect that 200 by 100 result to be kept. A factor of 0.001 would give 0.1 by 0.05 pixels,
    // and 1e6 a width of 100 million.
    struct Case {
        float scale;
        UINT width, height;
    } cases[] = {{0.5f, 50, 25}, {2.0f, 200, 100}, {1e6f, 200, 100}, {NAN, 200, 100}, {0.001f, 200, 100}};
    for (const Case& c : cases) {
        source->f[4] = c.scale;
        Trigger(resize, 2);
        Gdiplus::Bitmap* result = resize->R2L_GetBitmap(resize->NextId(), 0);
        ASSERT_NE(result, nullptr) << c.scale;
        EXPECT_EQ(result->GetWidth(), c.width) << c.scale;
        EXPECT_EQ(result->GetHeight(), c.height) << c.scale;
    }

    // Create: a bitmap the View draws into at the grid step; sizes beyond reason make nothing.
    Tap* sizes = AddTap({PinCode::Int, PinCode::Int, PinCode::Float});
    CInstBase* create = Add(design, 282);
    for (int k = 0; k < 3; ++k) Connect(design, sizes, k, create, k);
    // The fill draws through output 1 of the creating component, its View, while output 0 is the
    // bitmap itself.
    CInstBase* fill = Add(design, 53);
    Connect(design, create, 1, fill, 0);
    Connect(design, Text(design, "1,1,2,2"), 0, fill, 1);
    Connect(design, Text(design, "(255:255:0:0)"), 0, fill, 2);
    Connect(design, Text(design, "0"), 0, fill, 3);
    sizes->i[0] = 40;
    sizes->i[1] = 20;
    // With a grid step of 4 the area "1,1,2,2", read as x, y, width and height, covers pixels 4 to
    // 11 both ways. Pixel (6, 6) is therefore red, and (20, 15) keeps the zero alpha of a new
    // bitmap.
    sizes->f[2] = 4;
    Trigger(create, 3);
    Gdiplus::Bitmap* made = create->R2L_GetBitmap(create->NextId(), 0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetWidth(), 40u);
    EXPECT_EQ(PixelOf(made, 6, 6), 0xFFFF0000u);
    EXPECT_EQ(PixelOf(made, 20, 15) >> 24, 0u);
    // Zero and negative sides are refused as well as huge ones: 32000 by 32000 at four bytes a
    // pixel would take 4,096,000,000 bytes, more than a signed 32-bit size can hold. Comparing
    // with made shows that a refused size keeps the bitmap created before.
    for (auto wh : {std::make_pair(100000, 100000), std::make_pair(0, 5), std::make_pair(-3, 5),
                    std::make_pair(32000, 32000)}) {
        sizes->i[0] = wh.first;
        sizes->i[1] = wh.second;
        Trigger(create, 3);
        EXPECT_EQ(create->R2L_GetBitmap(create->NextId(), 0), made) << wh.first << "x" << wh.second;
    }

    // Draw on a copy of a bitmap.
    CInstBase* drawOn = Make(278, {{0, 0}, {4, 1}});
    CInstBase* fill2 = Add(design, 53);
    Connect(design, drawOn, 1, fill2, 0);
    Connect(design, Text(design, "0,0,1,1"), 0, fill2, 1);
    Connect(design, Text(design, "(255:0:255:0)"), 0, fill2, 2);
    Connect(design, Text(design, "0"), 0, fill2, 3);
    // A grid step of 10 makes the area "0,0,1,1" cover pixels 0 to 9, so (5, 5) is green while
    // (50, 30) still shows the copied picture.
    source->f[4] = 10;
    Trigger(drawOn, 2);
    Gdiplus::Bitmap* drawn = drawOn->R2L_GetBitmap(drawOn->NextId(), 0);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(PixelOf(drawn, 5, 5), 0xFF00FF00u);
    EXPECT_EQ(PixelOf(drawn, 50, 30), 0xFF2080C0u);
    EXPECT_EQ(PixelOf(picture.get(), 5, 5), 0xFF2080C0u) << "the source is not changed";
}

// Outputs 0 to 3 of the split give alpha, red, green and blue, one entry for each pixel. For
// 0x80102030 the first entry is 0x80 in output 0 and 0x30 in output 3. The white pixel (2, 1) is
// the last of the six, at index 5.
TEST_F(BitmapTest, ChannelsOutAndBackIn) {
    CKVBitmap holder(Solid(3, 2, 0x80102030));
    holder.m_pBitmap->SetPixel(2, 1, Gdiplus::Color(0xFFFFFFFF));
    Tap* h = AddTap({PinCode::Bitmap});
    h->kvbitmap[0] = &holder;
    CInstBase* split = Add(design, 176);
    Connect(design, h, 0, split, 0);
    Trigger(split, 0);
    CIntVector* a = split->GetOutput(0)->R2L_GetIntArray(split->NextId());
    CIntVector* b = split->GetOutput(3)->R2L_GetIntArray(split->NextId());
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), 6u);
    EXPECT_EQ((*a)[0], 0x80);
    EXPECT_EQ((*b)[0], 0x30);
    EXPECT_EQ((*b)[5], 0xFF);

    CInstBase* join = Add(design, 175);
    Tap* in = AddTap({PinCode::Int, PinCode::Int});
    in->i[0] = 3;
    in->i[1] = 2;
    Connect(design, in, 0, join, 0);
    Connect(design, in, 1, join, 1);
    // Inputs 0 and 1 of the join take width and height, so channel k goes to input 2 + k and the
    // trigger is input 6.
    for (int k = 0; k < 4; ++k) Connect(design, split, k, join, 2 + k);
    Trigger(join, 6);
    Gdiplus::Bitmap* rebuilt = join->R2L_GetBitmap(join->NextId(), 0);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(PixelOf(rebuilt, 0, 0), 0x80102030u);
    EXPECT_EQ(PixelOf(rebuilt, 2, 1), 0xFFFFFFFFu);
    // Sizes beyond what the arrays hold read zeros; impossible sizes make nothing.
    in->i[0] = 4;
    Trigger(join, 6);
    // Four by two needs eight entries and the arrays hold six, so the last pixel finds no value in
    // any channel and comes out as zero.
    EXPECT_EQ(PixelOf(join->R2L_GetBitmap(join->NextId(), 0), 3, 1), 0u);
    in->i[0] = -4;
    Trigger(join, 6);
    // An impossible size drops the earlier picture here, whereas the creating component in the
    // test above keeps its last one.
    EXPECT_EQ(join->R2L_GetBitmap(join->NextId(), 0), nullptr);

    // Bitmap Size reads a plain bitmap or a holder, and fires with the incoming id.
    CInstBase* size = Add(design, 226);
    Connect(design, h, 0, size, 0);
    // No trigger is sent first: the size is worked out from the linked holder when it is asked
    // for.
    EXPECT_EQ(size->GetOutput(0)->R2L_GetInt(size->NextId()), 3);
    EXPECT_EQ(size->GetOutput(1)->R2L_GetInt(size->NextId()), 2);
}

TEST_F(BitmapTest, DrawingOnThePanel) {
    auto* draw = Add(design, 106);
    Connect(design, gui, 0, draw, 0);
    Connect(design, source, 0, draw, 2);
    // Without an area, at the default zoom the picture keeps its own size at the corner.
    Gdiplus::Bitmap* panel = Render();
    // (99, 49) is the last pixel of the picture and (101, 20) lies just past its right edge.
    // Shifting by 24 leaves the alpha, and zero there means nothing was drawn.
    EXPECT_EQ(PixelOf(panel, 99, 49), 0xFF2080C0u);
    EXPECT_EQ(PixelOf(panel, 101, 20) >> 24, 0u);
    // At zoom 16 it is twice as large.
    Gdiplus::Bitmap* twice = gui->RenderPanelBitmap(16.0f, nullptr, nullptr);
    // Zoom 16 is double the default of 8 pixels per grid unit, so the picture covers 200 by 100
    // pixels: (198, 98) is inside and (203, 50) is outside.
    EXPECT_EQ(PixelOf(twice, 198, 98), 0xFF2080C0u);
    EXPECT_EQ(PixelOf(twice, 203, 50) >> 24, 0u);

    // In an area, half transparent.
    Connect(design, Text(design, "2,2,4,2"), 0, draw, 1);
    source->i[1] = 128;
    Connect(design, source, 1, draw, 3);
    panel = Render();
    // At 8 pixels per grid unit the area "2,2,4,2" covers pixels 16 to 47 across and 16 to 31
    // down, with (32, 24) at its centre. Pixel (10, 10) was covered while there was no area and
    // has to be empty now.
    const Gdiplus::ARGB p = PixelOf(panel, 32, 24);
    // The 128 from the source's int output is the opacity. A difference of 2 is allowed for
    // rounding while scaling and blending.
    EXPECT_NEAR(int(p >> 24), 128, 2);
    EXPECT_EQ(PixelOf(panel, 10, 10) >> 24, 0u);

    // Bitmap Area: a piece of a holder's picture into an area.
    CKVBitmap holder(Solid(10, 10, 0xFF0000FF));
    holder.m_pBitmap->SetPixel(0, 0, Gdiplus::Color(0xFFFFFF00));
    Tap* h = AddTap({PinCode::Bitmap});
    h->kvbitmap[0] = &holder;
    CInstBase* area = Add(design, 172);
    Connect(design, draw, 0, area, 0);
    Connect(design, h, 0, area, 1);
    Connect(design, Text(design, "5,5,5,5"), 0, area, 2);
    Connect(design, Text(design, "10,1,2,2"), 0, area, 3);
    panel = Render();
    // The piece "5,5,5,5" is taken from the blue part and leaves out the yellow corner pixel. Its
    // target "10,1,2,2" covers pixels 80 to 95 across and 8 to 23 down, so (88, 16) is its centre
    // and (110, 16) lies to the right of it.
    EXPECT_EQ(PixelOf(panel, 88, 16), 0xFF0000FFu);
    EXPECT_EQ(PixelOf(panel, 110, 16) >> 24, 0u);
}

// Records of every kind these components write, cut short and with bytes changed at random: each
// loads or fails, and none crashes or allocates beyond its bytes.
TEST_F(BitmapTest, DamagedRecordsOfEveryKindLoadOrFailCleanly) {
    // Each type is filled below as far as its class allows and saved once as a seed. A type that
    // matches none of the casts contributes the record it writes when newly added.
    const short types[] = {105, 269, 280, 281, 193, 194, 237, 236, 25, 171};
    std::vector<Bytes> seeds;
    for (short type : types) {
        CInstBase* c = Add(design, type);
        if (auto* array = dynamic_cast<CInstBitmapArrayBase*>(c)) {
            // Storing at 1 and 3 leaves slots 0 and 2 empty, so the seed has both kinds of slot
            // for the damage to hit.
            array->Store(1, Solid(3, 2, 0xFF102030));
            array->Store(3, Solid(2, 2, 0x80FFFFFF));
        }
        if (auto* bitmap = dynamic_cast<CInstBitmap*>(c)) bitmap->m_pHolder = new CKVBitmap(Solid(4, 4, 0xFF00FF00));
        if (auto* hold = dynamic_cast<CInstBitmapOwner*>(c)) hold->Hold(Solid(5, 1, 0xFFFF0000));
        seeds.push_back(pt::SaveData(c));
    }
    unsigned state = 12345;
    // A fixed starting value makes each run damage the same bytes, so a failure can be repeated.
    // The low eight bits are shifted away because in a generator modulo a power of two they repeat
    // after short cycles, which would show in the small remainders taken below.
    auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
    kv::MessageSink::SetQuiet(true);
    for (int round = 0; round < 400; ++round) {
        const size_t k = next() % seeds.size();
        // The damage is done to a copy, so it does not add up over the rounds.
        Bytes record = seeds[k];
        switch (next() % 3) {
        // The + 1 lets the cut fall anywhere from an empty record to the complete one.
        case 0: record.resize(next() % (record.size() + 1)); break;
        case 1:
            // Up to four single bits are flipped, which may hit a flag, a length or the image
            // data. An empty record is left alone, since the remainder by its size would divide by
            // zero.
            for (int flips = 0; flips < 4 && !record.empty(); ++flips) record[next() % record.size()] ^= BYTE(1 << (next() % 8));
            break;
        default:
            // Aims at the leading count or length. These are stored low byte first, so 0xFF in
            // byte 3 turns a small value into one above four billion.
            if (record.size() > 4) record[next() % 4] = 0xFF;
            break;
        }
        CInstBase* c = Add(design, types[k]);
        pt::LoadData(c, record, 77);  // true or false; it returns
        // The component leaves the schematic before it is deleted, so the design keeps no pointer
        // to freed memory and 400 rounds do not fill it up.
        design->GetSchematic()->RemoveComponent(c);
        delete c;
    }
}

TEST_F(BitmapTest, APictureWithoutAnAreaStartsAtTheCornerOfItsView) {
    auto* object = static_cast<CInstGUIObject*>(Add(design, 146));
    object->m_posX = 4;
    object->m_posY = 2;
    Connect(design, gui, 0, object, 0);
    Connect(design, Text(design, "4,2,20,10"), 0, object, 1);
    object->L2R_TriggerId(object->NextId(), 1);
    auto* draw = Add(design, 106);
    Connect(design, object, 0, draw, 0);
    Connect(design, source, 0, draw, 2);
    Gdiplus::Bitmap* panel = Render();
    // The object starts at grid position 4,2, which is pixel (32, 16) at 8 pixels per unit, and
    // its 20 by 10 units give 160 by 80 pixels, enough for the whole picture. The probes (34, 18)
    // and (130, 64) lie just inside two opposite corners of the picture, and x = 29 lies just left
    // of it.
    EXPECT_EQ(PixelOf(panel, 8 * 4 + 2, 8 * 2 + 2), 0xFF2080C0u);
    EXPECT_EQ(PixelOf(panel, 8 * 4 + 98, 8 * 2 + 48), 0xFF2080C0u);
    EXPECT_EQ(PixelOf(panel, 8 * 4 - 3, 8 * 2 + 2) >> 24, 0u);
}
