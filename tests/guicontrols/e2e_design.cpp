// Writes the design of the controls' end-to-end test: an effect (two audio inputs to two outputs)
// whose front panel, 40 by 20 squares, holds
//   - an edit box (squares 2, 2 to 18, 4.5, navy while editing) whose text, when the edit ends,
//     sets parameter 0 and shows in a label below it (a Text drawing, 2, 6 to 18, 8.5);
//   - a button (2, 11 to 12, 14) that opens a drop list "zero,one,two,three" at the press; the
//     chosen index sets parameter 1;
//   - a picture (22, 2 to 32, 8): a 40 by 24 pixel orange bitmap stored in the design, drawn twice
//     its size.
//
//   guicontrols_e2e_design OUT
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "components/gui/Bitmaps.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/mfc/file.h"
#include "platform/win/msgsink.h"

namespace {

const short kMonoIn = 75, kMonoOut = 76, kModuleGui = 16, kRedraw = 132, kFilledRoundRect = 53, kMouseArea = 65,
            kMouseLDown = 89, kString = 88, kBoolean = 406, kPresetManager = 190, kVstParameter = 189, kEdit = 193,
            kDropList = 237, kBitmap = 105, kBitmapDraw = 106, kTextDraw = 96, kFont = 215, kFloat = 11;
const int kPanelWidth = 40, kPanelHeight = 20;

CInstBase* Place(CInstCustom* m, short typeId, int x, int y) {
    CInstBase* c = CreateComponent(m->m_pSynth, m, typeId, x, y);
    if (!c) {
        std::fprintf(stderr, "guicontrols_e2e_design: no component of type %d\n", typeId);
        std::exit(1);
    }
    m->GetSchematic()->AddComponent(c);
    return c;
}

void Connect(CInstCustom* m, CInstBase* from, CInstBase* to, int outIndex = 0, int inIndex = 0) {
    m->CreateLink(from, to, outIndex, inIndex);
    CSchematic* s = m->GetSchematic();
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

CInstBase* Value(CInstCustom* m, short typeId, int x, int y, const char* text) {
    CInstBase* c = Place(m, typeId, x, y);
    CStringArray values;
    values.Add(text);
    c->SetValueStrings(values);
    return c;
}

void BuildPanel(CInstCustom* m) {
    const int x = 30;
    CInstBase* gui = Place(m, kModuleGui, x, 2);
    CInstBase* redraw = Place(m, kRedraw, x + 6, 2);
    CInstBase* backdrop = Place(m, kFilledRoundRect, x + 12, 2);
    CInstBase* edit = Place(m, kEdit, x + 20, 2);
    CInstBase* label = Place(m, kTextDraw, x + 28, 2);
    CInstBase* picture = Place(m, kBitmapDraw, x + 36, 2);
    CInstBase* face = Place(m, kFilledRoundRect, x + 44, 2);
    CInstBase* mouse = Place(m, kMouseArea, x + 52, 2);
    CInstBase* press = Place(m, kMouseLDown, x + 60, 2);
    Connect(m, gui, redraw);
    Connect(m, redraw, backdrop);
    Connect(m, backdrop, edit);
    Connect(m, edit, label);
    Connect(m, label, picture);
    Connect(m, picture, face);
    Connect(m, face, mouse);
    Connect(m, mouse, press);

    Connect(m, Value(m, kString, x, 20, "0.5,0.5,39,19"), backdrop, 0, 1);
    Connect(m, Value(m, kString, x, 23, "(255:52:56:64)"), backdrop, 0, 2);
    CInstBase* white = Value(m, kString, x, 26, "(255:255:255:255)");
    Connect(m, Value(m, kString, x + 20, 20, "2,2,16,2.5"), edit, 0, 1);
    Connect(m, white, edit, 0, 3);
    Connect(m, Value(m, kString, x + 20, 23, "(255:0:0:96)"), edit, 0, 4);  // navy while editing
    Connect(m, Value(m, kBoolean, x + 20, 26, "True"), edit, 0, 6);
    // The label draws the edit box's text; the end of an edit redraws the panel.
    Connect(m, Value(m, kString, x + 28, 20, "2,6,16,2.5"), label, 0, 1);
    Connect(m, white, label, 0, 2);
    Connect(m, edit, label, 1, 3);
    CInstBase* font = Place(m, kFont, x + 28, 30);
    Connect(m, Value(m, kString, x + 28, 36, "Arial"), font, 0, 0);
    Connect(m, Value(m, kFloat, x + 28, 40, "1.5"), font, 0, 1);
    Connect(m, font, label, 0, 4);
    Connect(m, edit, redraw, 1, 1);

    // The picture, stored in the design.
    CInstBase* bitmap = Place(m, kBitmap, x + 36, 20);
    auto* image = new Gdiplus::Bitmap(40, 24, Gdiplus::PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics g(image);
        g.Clear(Gdiplus::Color(0xFFFF8000));
    }
    static_cast<CInstBitmap*>(bitmap)->m_pHolder = new CKVBitmap(image);
    Connect(m, Value(m, kString, x + 36, 26, "22,2,10,6"), picture, 0, 1);
    Connect(m, bitmap, picture, 0, 2);

    // The button opens the drop list where it was pressed.
    CInstBase* area = Value(m, kString, x + 44, 20, "2,11,10,3");
    Connect(m, area, face, 0, 1);
    Connect(m, Value(m, kString, x + 44, 26, "(255:90:90:100)"), face, 0, 2);
    Connect(m, area, mouse, 0, 1);
    CInstBase* drop = Place(m, kDropList, x + 60, 20);
    Connect(m, face, drop, 0, 0);  // the view that places its menu
    Connect(m, press, drop, 0, 1);
    Connect(m, press, drop, 1, 2);
    Connect(m, Value(m, kString, x + 60, 30, "zero,one,two,three"), drop, 0, 3);
    Connect(m, press, drop, 2, 4);

    // The parameters.
    CInstBase* manager = Place(m, kPresetManager, x + 70, 2);
    CInstBase* text = Place(m, kVstParameter, x + 78, 2);
    Connect(m, manager, text, 0, 0);
    Connect(m, edit, text, 1, 1);
    Connect(m, Value(m, kString, x + 70, 10, "Text"), text, 0, 2);
    CInstBase* choice = Place(m, kVstParameter, x + 78, 20);
    Connect(m, manager, choice, 0, 0);
    Connect(m, drop, choice, 1, 1);
    Connect(m, Value(m, kString, x + 70, 26, "Choice"), choice, 0, 2);
    m->SetSize(float(kPanelWidth + 4 + 2), float(kPanelHeight + 2));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: guicontrols_e2e_design OUT\n");
        return 2;
    }
    kv::MessageSink::SetQuiet(true);
    CSynth synth;
    auto* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10));
    synth.m_pRootModule->GetSchematic()->AddComponent(module);
    module->m_caption = "Controls";
    Connect(module, Place(module, kMonoIn, 2, 2), Place(module, kMonoOut, 20, 2));
    Connect(module, Place(module, kMonoIn, 2, 4), Place(module, kMonoOut, 20, 4));
    BuildPanel(module);
    module->UpdateBoxSize();
    try {
        CFile file;
        if (!file.Open(argv[1], CFile::modeCreate | CFile::modeWrite)) {
            std::fprintf(stderr, "guicontrols_e2e_design: cannot write %s\n", argv[1]);
            return 1;
        }
        CArchive ar(&file, CArchive::store, 4096);
        module->Save(ar);
        ar.Close();
        file.Close();
    } catch (CException* e) {
        std::fprintf(stderr, "guicontrols_e2e_design: %s\n", e->GetErrorMessage().GetString());
        e->Delete();
        return 1;
    }
    return 0;
}
