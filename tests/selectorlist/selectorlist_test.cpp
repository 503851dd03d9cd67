// Selector list base: selection rules, mouse toggling, the list geometry, the saved
// selection and drawing, through a small derived list.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>
#include "catalogue/Symbol.h"
#include "engine/ConnOut.h"
#include "engine/SelectorBase.h"
#include "engine/Synth.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/win/msgsink.h"

namespace {
typedef std::vector<BYTE> Bytes;

// The constructor of this global runs before main, so the variable is set before a test can start.
// The folder is one that does not exist, which keeps a user's stored settings out of the results.
struct Environment {
    Environment() { setenv("KORVALUMEN_CONFIG_DIR", "/nonexistent/kv-selectorlist-tests", 1); }
} g_environment;

// Built at the first call and shared by every list after it. The static pointer keeps ownership,
// so callers must not delete what they get. Both outputs start at x 12; the height test checks
// that they move with the width.
CSymbol* ListSymbol() {
    static std::unique_ptr<CSymbol> s;
    if (!s) {
        s.reset(new CSymbol());
        s->m_typeId = 904;
        s->m_sName = "List";
        s->SetBounds(-1, 0, 14, 5);
        s->AddOutput(3, 12, 3, "");
        s->AddOutput(3, 12, 5, "");
    }
    return s.get();
}

// A list whose items and unavailable items the test sets; it counts what the base asks.
class TestList : public CInstSelectorBase {
public:
    explicit TestList(bool single) : CInstSelectorBase(nullptr, nullptr, ListSymbol(), 2, 3) {
        m_bSingleSelect = single ? 1 : 0;
    }
    std::set<int> unavailable;
    // Both vectors are filled before the base is called, so they hold what was asked for,
    // including a call that the base then refuses.
    std::vector<int> activated, deactivated;
    bool IsItemUnavailable(int n) override { return unavailable.count(n) > 0; }
    void ActivateItem(int n) override {
        activated.push_back(n);
        CInstSelectorBase::ActivateItem(n);
    }
    void DeactivateItem(int n) override {
        deactivated.push_back(n);
        CInstSelectorBase::DeactivateItem(n);
    }
    // Replaces the texts only; a selection made earlier is not touched here.
    void SetItems(std::vector<const char*> texts) {
        m_items.RemoveAll();
        for (const char* t : texts) m_items.Add(t);
    }
};

// Builds the bytes expected in a saved record. Each call returns the object itself, so fields can
// be chained in file order and the bytes taken at the end with .b.
struct Rec {
    Bytes b;
    Rec& i32(int v) {
        // Lowest byte first, so 4 becomes 04 00 00 00. The shift is done on an unsigned value,
        // which makes -1 come out as four FF bytes.
        for (int k = 0; k < 4; k++) b.push_back(BYTE(unsigned(v) >> (8 * k)));
        return *this;
    }
    Rec& f32(float f) {
        // The float's bit pattern is copied, not its value converted: 12.0f is 0x41400000 and is
        // stored as 00 00 40 41.
        int v;
        std::memcpy(&v, &f, 4);
        return i32(v);
    }
};

Bytes Save(CInstBase* c) {
    CMemFile file(256);
    {
        CArchive ar(&file, CArchive::store);
        c->SaveData(ar);
        // The archive buffers what it writes, so it must be closed before the file's data and
        // length are read below.
        ar.Close();
    }
    return Bytes(file.GetData(), file.GetData() + file.GetLength());
}

// Takes its bytes by value because the memory file works directly on a buffer that is not const. A
// CException from the archive or the component becomes false; an exception of another type would
// pass through and fail the test.
bool Load(CInstBase* c, Bytes bytes, short version) {
    try {
        CMemFile file(bytes.data(), UINT(bytes.size()));
        CArchive ar(&file, CArchive::load);
        c->LoadData(ar, version);
        return true;
    } catch (CException* e) {
        e->Delete();
        return false;
    }
}

// A left-button press at the middle of item i (schematic grid squares).
void Click(CInstSelectorBase* list, int i) {
    // The rectangle is asked for at zoom 1 and at the list's own position, so its middle can be
    // used as the event's coordinates without scaling.
    CListRect r = list->GetItemRect(i, list->m_x, list->m_y, 1);
    CMouseEvent e;
    e.m_code = 0;
    e.m_x = r.x + r.width / 2;
    e.m_y = r.y + r.height / 2;
    list->OnMouse(&e);
}

class SelectorListTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::MessageSink::Clear();
    }
};
}  // namespace

TEST_F(SelectorListTest, HeightFollowsTheItems) {
    TestList list(true);
    // Pairs of item count and expected height. From one item on they follow 2 * n + 3, so three
    // items give 9, and an empty list is as high as a list of one.
    const std::pair<int, int> cases[] = {{0, 5}, {1, 5}, {2, 7}, {3, 9}};
    for (auto& c : cases) {
        list.SetItems(std::vector<const char*>(size_t(c.first), "x"));
        EXPECT_EQ(list.GetHeightInGrid(), c.second) << c.first;
        int x, y, w, h;
        list.GetBounds(&x, &y, &w, &h, 10);
        EXPECT_EQ(h, c.second * 10);
        EXPECT_EQ(x, 10);
        EXPECT_EQ(w, 140);
    }
    // The expected widths fit the given width less 2 with a lower limit of 6: 5 would give 3 and
    // becomes 6, while 20.5 gives 18.5. The outputs follow in whole squares, so 18.5 puts them at
    // 18.
    list.SetSize(5, 1);
    EXPECT_EQ(list.m_fListWidth, 6.0f);
    EXPECT_EQ(list.GetOutput(1)->m_x, 6);
    list.SetSize(20.5f, 1);
    EXPECT_EQ(list.m_fListWidth, 18.5f);
    EXPECT_EQ(list.GetOutput(0)->m_x, 18);
    EXPECT_TRUE(list.HitTestEditArea(3, 3));  // inside item 0 at zoom 1, relative to the list
    EXPECT_FALSE(list.HitTestEditArea(3, 4.0f));  // between two rows
    CString empty;
    EXPECT_EQ(list.GetEmptyText(&empty)->str(), "<no options>");
}

TEST_F(SelectorListTest, SingleSelectClicksToggle) {
    TestList list(true);
    list.SetItems({"a", "b", "c"});
    Click(&list, 1);
    EXPECT_EQ(list.m_nSelected, 1);
    EXPECT_EQ(list.GetSelectedItem(), 1);
    Click(&list, 2);  // another item replaces the selection
    EXPECT_EQ(list.m_nSelected, 2);
    Click(&list, 2);  // the selected item deselects
    EXPECT_EQ(list.m_nSelected, -1);
    EXPECT_EQ(list.CountSelected(), 0);
    EXPECT_EQ(list.activated, (std::vector<int>{1, 2}));
    // Item 1 was replaced, not clicked off, and it is missing here: replacing a single selection
    // does not go through DeactivateItem.
    EXPECT_EQ(list.deactivated, (std::vector<int>{2}));
    // Only a press between the rows selects; other codes do nothing.
    CMouseEvent e;
    e.m_code = 1;
    CListRect r = list.GetItemRect(0, list.m_x, list.m_y, 1);
    e.m_x = r.x + 1;
    e.m_y = r.y + 1;
    list.OnMouse(&e);
    EXPECT_EQ(list.m_nSelected, -1);
    // The negative index must not be stored as it is; the selection stays at -1, the value for
    // none.
    list.SelectItem(-3);  // refused
    EXPECT_EQ(list.m_nSelected, -1);
}

TEST_F(SelectorListTest, MultiSelectHonoursUnavailableItems) {
    TestList list(false);
    list.SetItems({"a", "b", "c", "d", "e"});
    Click(&list, 4);
    Click(&list, 1);
    EXPECT_TRUE(list.IsItemSelected(4));
    EXPECT_EQ(list.GetSelectedItem(), 1);
    EXPECT_EQ(list.CountSelected(), 2);
    // Item 4 becomes unavailable only after it was selected, so the clicks below cover both cases:
    // item 2 cannot be turned on, but item 4 can still be turned off.
    list.unavailable = {2, 4};
    Click(&list, 2);  // unavailable: nothing
    EXPECT_FALSE(list.IsItemSelected(2));
    Click(&list, 4);  // selected and now unavailable: still deselects
    EXPECT_FALSE(list.IsItemSelected(4));
    // An index far past the items and the flags answers false.
    EXPECT_FALSE(list.IsItemSelected(99));
    list.ActivateItem(CInstSelectorBase::kMaxItems);  // refused: no huge flag array
    // The flags grow with the indexes accepted, so a small array shows that the refusal came
    // before any growth.
    EXPECT_LT(list.m_selFlags.GetSize(), 10);
    list.ClearSelection();
    EXPECT_EQ(list.GetSelectedItem(), -1);
    // The one entry comes from the click that deselected item 4. Item 1 was still selected when
    // ClearSelection ran, and DeactivateItem was not called for it.
    EXPECT_TRUE(list.deactivated.size() == 1);  // clearing closes nothing
}

TEST_F(SelectorListTest, SavedSelection) {
    TestList multi(false);
    multi.SetItems({"a", "b", "c", "d", "e"});
    multi.ActivateItem(4);
    multi.ActivateItem(1);
    // A multiple selection is saved as width, height, count and then the indexes. They are in
    // ascending order, although item 4 was activated before item 1.
    const Bytes saved = Rec().f32(12).f32(8).i32(2).i32(1).i32(4).b;
    EXPECT_EQ(Save(&multi), saved);

    // This list gets no items before loading, so a saved index is accepted without a text to match
    // it.
    TestList back(false);
    back.unavailable = {4};
    ASSERT_TRUE(Load(&back, saved, 13));
    EXPECT_EQ(back.activated, (std::vector<int>{1}));  // the unavailable one is skipped
    EXPECT_EQ(back.m_fListWidth, 12.0f);

    TestList single(true);
    // With single selection the third field is the selected index itself, not a count, so 3
    // selects item 3 and no indexes follow.
    ASSERT_TRUE(Load(&single, Rec().f32(9).f32(4).i32(3).b, 77));
    EXPECT_EQ(single.m_nSelected, 3);
    EXPECT_EQ(single.m_fListWidth, 9.0f);
    EXPECT_EQ(single.m_fListHeight, 4.0f);
    EXPECT_EQ(Save(&single), Rec().f32(9).f32(4).i32(3).b);

    // Version 12 records have nothing of the list.
    TestList old(true);
    ASSERT_TRUE(Load(&old, Bytes(), 12));
    EXPECT_EQ(old.m_fListWidth, 12.0f);
    EXPECT_EQ(old.m_fListHeight, 8.0f);
    EXPECT_EQ(old.m_nSelected, -1);

    // Damaged records fail cleanly and select nothing of what they hold.
    const Bytes damaged[] = {Rec().f32(12).f32(8).i32(-1).b, Rec().f32(12).f32(8).i32(2000000000).b,
                             Rec().f32(12).f32(8).i32(1).i32(70000).b, Rec().f32(12).f32(8).i32(3).i32(1).b};
    // The records hold, in turn, a negative count, a count of two billion, an index out of range,
    // and a count of three with one index present. In the last one index 1 is valid by itself, so
    // the empty list of activations shows that nothing is selected until the whole record has been
    // read.
    for (const Bytes& d : damaged) {
        TestList list(false);
        EXPECT_FALSE(Load(&list, d, 77));
        EXPECT_TRUE(list.activated.empty());
    }
    // A width that is not a number keeps the list drawable.
    TestList odd(true);
    ASSERT_TRUE(Load(&odd, Rec().f32(NAN).f32(1e30f).i32(-1).b, 77));
    // NaN fails every ordered comparison, so a simple limit check can let it through; here it has
    // to end as the minimum width of 6.
    EXPECT_EQ(odd.m_fListWidth, 6.0f);
}

TEST_F(SelectorListTest, DrawingShowsTheSelection) {
    TestList list(false);
    list.SetItems({"first", "second", "third item with a very long name"});
    // The three rows show one state each: item 0 is selected, item 1 is plain and item 2 is
    // unavailable.
    list.ActivateItem(0);
    list.unavailable = {2};
    const float z = 10;
    Gdiplus::Bitmap surface(200, 120);
    Gdiplus::Graphics g(&surface);
    list.Draw(&g, z, nullptr, nullptr);
    // Reads one pixel of a row. The rectangle is already in pixels at zoom z, while the offsets
    // are in grid squares: 0.15 at zoom 10 is 1.5 pixels in from the edge, before the sum is cut
    // to a whole pixel.
    auto at = [&](int item, float dx) {
        CListRect r = list.GetItemRect(item, list.m_x, list.m_y, z);
        Gdiplus::Color c;
        surface.GetPixel(int(r.x + dx * z), int(r.y + 0.15f * z), &c);
        return c.GetValue();
    };
    // Sample near the bars' top edge, left of the text, inside the bar.
    EXPECT_EQ(at(0, 0.15f), list.m_colItemDark);
    EXPECT_EQ(at(1, 0.15f), 0xff808080u);
    EXPECT_EQ(at(2, 0.15f), 0xff737373u);
    Gdiplus::Color header;
    surface.GetPixel(int((list.m_x + 6) * z), int((list.m_y + 0.05f) * z), &header);
    // The alpha bits are forced on, so only the colour is compared. A pixel that was not drawn
    // would read as black here and fail.
    EXPECT_EQ(header.GetValue() | 0xff000000u, 0xffffffffu);
}
