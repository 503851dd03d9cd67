// A design holding one of every front-panel part, with values set away from their defaults:
// saved, loaded through the module loader and saved again, byte for byte; and the same design
// with one byte cut short fails to load with a message.
#include "components/gui/ControlPanels.h"
#include "components/gui/DragAccumulators.h"
#include "components/gui/DrawResources.h"
#include "components/gui/IndexTrigger.h"
#include "engine/GraphDisplayBase.h"
#include "tests/guiparts/parts_fixture.h"

using namespace gp;

namespace {
// clang-format off
const short kPartTypes[] = {
    62, 219, 218, 221, 220, 109, 98, 53, 241, 163, 230, 96, 428,       // drawing primitives
    403, 404, 64, 223, 214, 215, 216,                                  // drawing resources
    65, 225, 89, 213, 209, 333, 334, 335, 222, 55, 102, 426, 329, 253, 210, 211,  // mouse and keys
    424, 425, 422, 423, 421, 420, 133, 54, 130, 110, 108, 111, 84, 107, 162, 116, 224,  // areas
    408, 17, 132, 131, 51, 48, 49, 70, 26, 50, 71,                     // selectors, displays, panels
};
// clang-format on
}  // namespace

TEST_F(PartsTest, EveryPartReadsBackItsOwnRecordWithinADesign) {
    int x = 2;
    CInstBase* first = nullptr;
    for (short type : kPartTypes) {
        CInstBase* c = Part(type);
        ASSERT_NE(c, nullptr) << type;
        if (!first) first = c;
        c->m_x = BYTE(x);
        x += 3;
        c->m_caption.Format("part %d", type);
        switch (type) {
        case 403: static_cast<CInstColour*>(c)->m_colour = 0x80123456; break;
        case 404: c->L2R_TriggerId(c->NextId(), 1); break;
        case 110: static_cast<CInstDragAccumulate1*>(c)->m_axis.value = 0.75f; break;
        case 111: static_cast<CInstXYDragAccumulate*>(c)->m_y.value = -2.5f; break;
        case 408: static_cast<CInstIndexSelector*>(c)->UpdateEmbedded(); break;
        case 17: static_cast<CInstTriggerButton*>(c)->UpdateEmbedded(); break;
        case 51: static_cast<CInstGraphDisplayBase*>(c)->SetSize(30, 12); break;
        case 50: static_cast<CInstADSRCtrl*>(c)->m_release = 0.125f; break;
        case 71: static_cast<CInstSlider*>(c)->m_value = 0.875f; break;
        default: break;
        }
    }
    // A few links, so that the record carries them too.
    Link(gui, 0, first, 0);

    const Bytes saved = SaveModule(design);
    CInstCustom* loaded = LoadModule(saved, GetFileVersion(), m_synth);
    ASSERT_NE(loaded, nullptr) << Messages();
    EXPECT_EQ(SaveModule(loaded), saved);
    EXPECT_EQ(loaded->GetSchematic()->GetCount(), design->GetSchematic()->GetCount());
    delete loaded;

    // Cut anywhere inside the parts' records, the design fails cleanly.
    for (size_t cut : {saved.size() / 2, saved.size() - 3}) {
        const Bytes shorter(saved.begin(), saved.begin() + long(cut));
        EXPECT_TRUE(LoadFails(shorter, GetFileVersion())) << "cut at " << cut;
    }
}
