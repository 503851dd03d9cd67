// A paint is recorded under the engine lock and drawn after it, when the design may have changed
// or gone (an instance closed on another thread): what a recording draws comes from what the paint
// copied, never from the design. Each type of the catalogue is recorded as the schematic draws its
// box, and each row of the panel sheet as its panel draws it; the design is deleted with its freed
// memory poisoned (poisoned_heap.h), and the recording replayed. The replay must draw what it drew
// before; one that reads the design draws otherwise or faults, and either way names the type. Two
// parts broken on purpose, whose drawing functions read their component when they are replayed,
// show that it does.
#include <dlfcn.h>

#include <set>

#include "catalogue/Symbol.h"
#include "components/gui/Primitives.h"
#include "engine/Factory.h"
#include "engine/GuiViewBase.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "platform/x11/headless.h"
#include "tests/replay/poisoned_heap.h"
#include "tests/replay/replay_probe.h"
#include "tools/panelsheet/bench.h"

using namespace Gdiplus;
using kvtest::Canvas;

namespace {

// A paint recorded, what it is called, and how its design goes.
struct Recording {
    std::string name;
    std::shared_ptr<DisplayList> list;
    int width = 0, height = 0;
    bool ground = false;  // a panel: drawn on the panel's ground
    std::function<void()> deleteDesign;
};

// Replays the recording before and after its design is deleted, the freed memory poisoned.
::testing::AssertionResult ReplaysWithoutItsDesign(const Recording& r) {
    Canvas before(r.width, r.height), after(r.width, r.height);
    if (r.ground)
        for (Canvas* c : {&before, &after}) c->g.Clear(Color(0xFF30343C));
    r.list->Replay(&before.g);
    if (r.list->IsEmpty() || (!r.ground && before.Ink().IsEmptyArea())) {
        r.deleteDesign();
        return ::testing::AssertionFailure() << r.name << " drew nothing";
    }
    std::string doing;
    try {
        kvreplay::PoisonFreed poison;
        kvreplay::Doing(doing = "deleting the design of " + r.name);
        r.deleteDesign();
        kvreplay::Doing(doing = "the replay of " + r.name);
        r.list->Replay(&after.g);
        kvreplay::Doing(doing = "");
    } catch (...) {  // a check that met the poison (an index past a poisoned array's end)
        kvreplay::Doing("");
        return ::testing::AssertionFailure() << doing << " threw: it read memory its design had freed";
    }
    return kvreplay::SamePicture(r.name + " replayed after its design was deleted", before, after);
}

// In a death test's child whose fault is planted: the sanitizer's report of it is what the test
// reads, not a finding, so it goes to the child's stderr and not to the sanitizer run's report
// files (where the run would count it). Nothing without AddressSanitizer.
void PlantedFaultReportsToStderr() {
    using SetPath = void (*)(const char*);
    if (auto set = reinterpret_cast<SetPath>(dlsym(RTLD_DEFAULT, "__sanitizer_set_report_path"))) set("stderr");
}

// A component in a design of its own engine, recorded as the schematic view draws the design.
// `make` makes the component (a type of the catalogue when not given).
Recording InSchematic(short type, const std::string& name,
                      const std::function<CInstBase*(CSynth*, CInstCustom*)>& make = nullptr) {
    Recording r;
    r.name = name + " in the schematic";
    CSynth* synth = new CSynth();
    r.deleteDesign = [synth] { delete synth; };
    CInstCustom* root = synth->m_pRootModule;
    auto* design = static_cast<CInstCustom*>(CreateComponent(synth, root, 1, 10, 10));
    root->GetSchematic()->AddComponent(design);
    CInstBase* c = make ? make(synth, design) : CreateComponent(synth, design, type, 2, 2);
    if (!c) return r;
    design->GetSchematic()->AddComponent(c);
    design->UpdateBoxSize();
    kvreplay::GiveShownText(c);
    const float z = design->GetZoom();
    int x, y, w, h;
    c->GetBounds(&x, &y, &w, &h, z);
    r.width = std::min(1024, std::max(1, x + w + int(2 * z)));
    r.height = std::min(1024, std::max(1, y + h + int(2 * z)));
    r.list = std::make_shared<DisplayList>();
    Graphics rec(r.list.get(), r.width, r.height);
    design->DrawInside(&rec, nullptr, nullptr, false, nullptr, false, false, false);
    return r;
}

// A row of the panel sheet (built by `build`, then acted on when `act` is given), recorded as
// the editor records its panel.
Recording OnPanel(const std::string& name, void (*build)(sheet::Bench&), void (*act)(sheet::Bench&)) {
    Recording r;
    r.name = name + " on its panel";
    auto* bench = new sheet::Bench;
    r.deleteDesign = [bench] { delete bench; };
    build(*bench);
    if (act) act(*bench);
    bench->PictureSize(&r.width, &r.height);
    r.ground = !bench->box;
    r.list = std::make_shared<DisplayList>();
    Graphics rec(r.list.get(), r.width, r.height);
    bench->Paint(&rec);
    return r;
}

class ReplayDesignGoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        kv::MessageSink::SetQuiet(true);
        kv::wnd::Headless::Reset();
    }
    void TearDown() override { kv::MessageSink::SetQuiet(false); }
};

TEST_F(ReplayDesignGoneTest, EveryTypeInTheSchematicReplaysWithoutItsDesign) {
    int replayed = 0;
    for (short type : kvreplay::CatalogueTypes()) {
        Recording r = InSchematic(type, kvreplay::TypeName(type));
        if (!r.list) {  // a type the engine holds one of
            r.deleteDesign();
            continue;
        }
        EXPECT_TRUE(ReplaysWithoutItsDesign(r));
        replayed++;
    }
    EXPECT_GT(replayed, 390);
}

TEST_F(ReplayDesignGoneTest, EveryPanelSheetRowReplaysWithoutItsDesign) {
    for (const sheet::Case& row : sheet::Cases()) {
        EXPECT_TRUE(ReplaysWithoutItsDesign(OnPanel(std::string(row.name) + ", at rest", row.build, nullptr)));
        if (row.act) {
            EXPECT_TRUE(ReplaysWithoutItsDesign(OnPanel(std::string(row.name) + ", in use", row.build, row.act)));
        }
    }
}

// The rows above are the panel sheet's, written by hand; the types are the catalogue's. Every type
// that takes part in a panel's View chain (it draws there, or changes how what follows it draws)
// must be built by some row, or no replay test holds its paint: such a type is named here.
TEST_F(ReplayDesignGoneTest, EveryTypeOfAPanelsViewChainHasAPanelSheetRow) {
    std::set<int> inRows;
    for (const sheet::Case& row : sheet::Cases()) {
        sheet::Bench bench;
        row.build(bench);
        CSchematic* schematic = bench.design->GetSchematic();
        for (int i = 0; i < schematic->GetCount(); i++) inRows.insert(schematic->GetAt(i)->GetTypeId());
    }
    std::vector<std::string> missing;
    for (short type : kvreplay::CatalogueTypes()) {
        CSynth synth;
        CInstBase* c = CreateComponent(&synth, synth.m_pRootModule, type, 2, 2);
        if (!c) continue;  // a type the engine holds one of
        if (dynamic_cast<CInstGuiViewBase*>(c) && !inRows.count(type)) missing.push_back(kvreplay::TypeName(type));
        delete c;
    }
    EXPECT_TRUE(missing.empty()) << "these types of a panel's View chain have no panel sheet row "
                                 << "(tools/panelsheet/cases.cpp), so no replay test draws them: "
                                 << ::testing::PrintToString(missing);
}

// ---- parts broken on purpose

// A box whose drawing function reads the component when it is replayed: its place (a value), or
// its module's zoom (through a pointer).
class ReadsItsComponentAtReplay : public CInstBase {
public:
    ReadsItsComponentAtReplay(CSynth* synth, CInstCustom* parent, bool throughPointer)
        : CInstBase(synth, parent, GetSymbol(304), 2, 2), m_throughPointer(throughPointer) {}
    void Draw(Graphics* g, float zoom, void*, void*) override {
        g->DrawFunction([this, zoom, throughPointer = m_throughPointer](Graphics& d) {
            SolidBrush ink{Color(0xFF2050C0)};
            const float z = throughPointer ? m_pParent->GetZoom() : zoom;
            d.FillRectangle(&ink, z * m_x, z * m_y, 2 * z, 2 * z);
        });
    }

private:
    bool m_throughPointer;
};

// A panel's filled rectangle whose drawing function reads its area and colour (its inputs, their
// links and the values at their other ends) when it is replayed.
class ReadsItsInputsAtReplay : public CInstPrimitive {
public:
    using CInstPrimitive::CInstPrimitive;

protected:
    void Paint(int id, Graphics* g, float originX, float originY, float scale) override {
        g->DrawFunction([this, id, originX, originY, scale](Graphics& d) {
            RectF r;
            const UINT* colour = GetInput(2)->R2L_GetColor(id);
            if (!colour || !AreaRect(id, 1, originX, originY, scale, &r)) return;
            SolidBrush brush{Color(*colour)};
            d.FillRectangle(&brush, r);
        });
    }
};

void BuildReadsItsInputs(sheet::Bench& b) {
    auto* part = new ReadsItsInputsAtReplay(b.synth, b.design, GetSymbol(218), 0, 0);
    b.design->GetSchematic()->AddComponent(part);
    b.Link(b.Str("1,1,6,2"), 0, part, 1);
    b.Link(b.Str("(255:220:60:60)"), 0, part, 2);
    b.Chain({part});
}

const char* const kReadsItsPlace = "a box that reads its place at replay";
const char* const kReadsItsModule = "a box that reads its module at replay";
const char* const kReadsItsInputs = "a filled rectangle that reads its inputs at replay";

Recording BoxThatReads(const char* name, bool throughPointer) {
    return InSchematic(0, name, [throughPointer](CSynth* synth, CInstCustom* design) -> CInstBase* {
        return new ReadsItsComponentAtReplay(synth, design, throughPointer);
    });
}

// What a check said, and whether it names the part.
::testing::AssertionResult FailsNaming(const ::testing::AssertionResult& result, const std::string& name) {
    if (result) return ::testing::AssertionFailure() << name << ": the check passed";
    if (std::string(result.message()).find(name) == std::string::npos)
        return ::testing::AssertionFailure() << "the failure does not name " << name << ": " << result.message();
    return ::testing::AssertionSuccess() << result.message();
}

// A value read at replay draws elsewhere; a read of an input meets a poisoned array (its end
// before its start) and throws; under AddressSanitizer each stops the process, named.
TEST_F(ReplayDesignGoneTest, PartsThatReadTheirComponentAtReplayFailNamingThem) {
    if (!kvreplay::PoisonFreed::Poisons()) {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EXPECT_DEATH(
            {
                PlantedFaultReportsToStderr();
                ReplaysWithoutItsDesign(BoxThatReads(kReadsItsPlace, false));
            },
            kReadsItsPlace);
        EXPECT_DEATH(
            {
                PlantedFaultReportsToStderr();
                ReplaysWithoutItsDesign(OnPanel(kReadsItsInputs, BuildReadsItsInputs, nullptr));
            },
            kReadsItsInputs);
        return;
    }
    EXPECT_TRUE(FailsNaming(ReplaysWithoutItsDesign(BoxThatReads(kReadsItsPlace, false)),
                            std::string(kReadsItsPlace) + " in the schematic replayed after its design was deleted"));
    EXPECT_TRUE(FailsNaming(ReplaysWithoutItsDesign(OnPanel(kReadsItsInputs, BuildReadsItsInputs, nullptr)),
                            std::string("the replay of ") + kReadsItsInputs + " on its panel threw"));
}

// A pointer read from the design at replay faults where it is followed: the process ends with the
// part named.
TEST_F(ReplayDesignGoneTest, APartThatFollowsAPointerOfItsComponentAtReplayDiesNamingIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            PlantedFaultReportsToStderr();
            ReplaysWithoutItsDesign(BoxThatReads(kReadsItsModule, true));
        },
        std::string("the replay of ") + kReadsItsModule + " in the schematic touched memory its design had freed");
}

}  // namespace
