// Writes the program's built-in control modules (resources "MODULE" 184 to 188) as a C++
// source file of byte arrays: each a module record of the file version its owners' records
// expect, built from the project's own components.
//
//   kvmkbuiltins --out components/gui/BuiltInModules.cpp
//   kvmkbuiltins --check components/gui/BuiltInModules.cpp   (exit 1 when it differs)
//
// Every control module has three Module Inputs (the owner's value, its caption, an empty
// text) and one Module Output (the control's value), and its panels: "Properties" View
// receivers, each driving a Module GUI that shows the control. The Trigger Button's push
// button has one panel and receiver, the others two: a control and a smaller face.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/Symbol.h"
#include "components/gui/ModuleGui.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/Wireless.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"

namespace {

// Component types used inside the control modules.
const short kStringIn = 2, kStringOut = 4, kIntIn = 91, kIntOut = 92, kColourIn = 80, kColourOut = 81;
const short kTriggerOut = 113, kWirelessInput = 402, kModuleGui = 16, kRedraw = 132, kFace = 53;
const short kMouseArea = 65, kMouseLDown = 89, kString = 88, kStringSelect = 94, kNot = 256, kIntHold = 90;
const int kViewCode = 7;

// Types whose record is the same at the older versions as at the current one, and the
// selects, whose record starts at version 75.
const short kPlainTypes[] = {kStringIn, kStringOut, kIntIn, kIntOut, kColourIn, kColourOut, kTriggerOut,
                             kWirelessInput, kModuleGui, kRedraw, kFace, kMouseArea, kMouseLDown, kString, kNot,
                             kIntHold};
const short kSelectTypes[] = {kStringSelect};

struct Control {
    WORD resource;
    short version;
    const char* caption;
    short valueIn, valueOut;
    int panels;
    const char* faceArea;  // the control's face on its panel
    float width, height;   // the control panel's view, grid squares
};

const Control kControls[] = {
    {184, 61, "EditControl", kStringIn, kStringOut, 2, "0,0,10,2", 10, 2},
    {185, 61, "ColourControl", kColourIn, kColourOut, 2, "0,0,4,2", 4, 2},
    {186, 59, "PushButton", kStringIn, kTriggerOut, 1, "0,0,6,2", 6, 2},
    {187, 61, "CheckBox", kIntIn, kIntOut, 2, "0.2,0.2,1.6,1.6", 2, 2},
    {188, 61, "Drop List", kIntIn, kIntOut, 2, "0,0,10,2", 10, 2},
};

CInstBase* Place(CInstCustom* m, short typeId, int x, int y) {
    CInstBase* c = CreateComponent(m->m_pSynth, m, typeId, x, y);
    if (!c) {
        fprintf(stderr, "kvmkbuiltins: no component of type %d\n", int(typeId));
        exit(1);
    }
    m->GetSchematic()->AddComponent(c);
    return c;
}

void Connect(CInstCustom* m, CInstBase* from, int out, CInstBase* to, int in) {
    m->CreateLink(from, to, out, in);
    CSchematic* s = m->GetSchematic();
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

CInstBase* Text(CInstCustom* m, int x, int y, const char* text) {
    CInstBase* c = Place(m, kString, x, y);
    CStringArray values;
    values.Add(text);
    c->SetValueStrings(values);
    return c;
}

// One control module as the engine builds it.
CInstCustom* Build(CSynth* synth, const Control& c) {
    auto* m = new CInstCustom(synth, nullptr, GetSymbol(1), 55, 23);
    m->m_caption = c.caption;
    m->m_moduleId = 3;
    CInstBase* value = Place(m, c.valueIn, 2, 2);
    value->m_caption = "Value";
    Place(m, kStringIn, 2, 6)->m_caption = "Caption";
    Place(m, kStringIn, 2, 10)->m_caption = "Empty";
    CInstBase* out = Place(m, c.valueOut, 90, 2);
    out->m_caption = "Value";

    // The face's colour: the owner's colour, a check box's state, or a fixed one.
    CInstBase* colour;
    if (c.valueIn == kColourIn) {
        colour = value;
    } else if (c.resource == 187) {
        colour = Place(m, kStringSelect, 40, 30);
        Connect(m, Text(m, 30, 30, "(255:235:235:235)"), 0, colour, 0);
        Connect(m, Text(m, 30, 34, "(255:60:200:120)"), 0, colour, 1);
        Connect(m, value, 0, colour, 2);
    } else {
        colour = Text(m, 30, 30, c.resource == 186 ? "(255:150:150:160)" : "(255:255:255:255)");
    }
    CInstBase* faceArea = Text(m, 30, 38, c.faceArea);

    for (int k = 0; k < c.panels; k++) {
        CInstBase* receiver = Place(m, kWirelessInput, 10, 14 + 8 * k);
        receiver->m_caption = "Properties";
        receiver->SetOutputType(0, kViewCode);
        auto* gui = static_cast<CInstModuleGUI*>(Place(m, kModuleGui, 20, 14 + 8 * k));
        Connect(m, receiver, 0, gui, 0);
        // The control panel's view, bordered: its module body is 4 squares wider, 2 higher.
        gui->SetModuleSize(int(c.width) + 4, int(c.height) + 2);
        gui->m_viewX = gui->m_viewY = 1;
        gui->FitViewToModule();
        gui->m_posX = 1;
        gui->m_posY = 1 + 3.0f * float(k);
        CInstBase* face = Place(m, kFace, 50, 14 + 8 * k);
        Connect(m, colour, 0, face, 2);
        Connect(m, faceArea, 0, face, 1);
        if (k > 0) {
            Connect(m, gui, 0, face, 0);
            continue;
        }
        // The control: repainted after a click, which the mouse area hands to Mouse LDown.
        CInstBase* redraw = Place(m, kRedraw, 30, 14);
        Connect(m, gui, 0, redraw, 0);
        Connect(m, redraw, 0, face, 0);
        CInstBase* area = Place(m, kMouseArea, 60, 14);
        Connect(m, face, 0, area, 0);
        Connect(m, faceArea, 0, area, 1);
        CInstBase* press = Place(m, kMouseLDown, 70, 14);
        Connect(m, area, 0, press, 0);
        if (c.resource == 187) {
            // A click holds the inverse of the owner's state and offers it; the owner takes
            // it. The owner's own changes reach the hold's value input, which does not fire.
            CInstBase* invert = Place(m, kNot, 80, 2);
            CInstBase* hold = Place(m, kIntHold, 85, 2);
            Connect(m, value, 0, invert, 0);
            Connect(m, invert, 0, hold, 0);
            Connect(m, press, 2, hold, 1);
            Connect(m, hold, 0, out, 0);
        } else if (c.resource == 186) {
            Connect(m, press, 2, out, 0);
        }
        Connect(m, press, 2, redraw, 1);
    }
    if (c.resource != 186 && c.resource != 187) Connect(m, value, 0, out, 0);
    m->UpdateBoxSize();
    m->m_boxWidth = 8;
    m->m_boxHeight = 6;
    return m;
}

bool Listed(const short* types, size_t n, int type) {
    for (size_t k = 0; k < n; k++)
        if (types[k] == type) return true;
    return false;
}

// The module record as a file of the given version writes it (versions 59 to 61: no link
// orders, no properties wiring, toggles or shifts). Only the types listed above are
// written; their records are those of the older versions.
void WriteModule(CArchive& ar, CInstCustom* m, short version) {
    ar << WORD(1) << m->m_zoom << m->m_originX << m->m_originY << m->m_caption << m->m_x << m->m_y;
    CSchematic* s = m->GetSchematic();
    ar << BYTE(s->GetCount());
    for (int i = 0; i < s->GetCount(); i++) {
        CInstBase* c = s->GetAt(i);
        if (c->IsModule()) {
            WriteModule(ar, static_cast<CInstCustom*>(c), version);
            continue;
        }
        const int type = c->GetTypeId();
        if (Listed(kSelectTypes, sizeof kSelectTypes / sizeof *kSelectTypes, type) && version < 75) {
            ar << WORD(type) << c->m_x << c->m_y << c->m_caption;
            continue;
        }
        if (!Listed(kPlainTypes, sizeof kPlainTypes / sizeof *kPlainTypes, type)) {
            fprintf(stderr, "kvmkbuiltins: type %d has no record of version %d here\n", type, int(version));
            exit(1);
        }
        c->Save(ar);
    }
    ar << BYTE(s->GetLinkCount());
    for (int i = 0; i < s->GetLinkCount(); i++) {
        CLink* l = s->GetLinkAt(i);
        ar << BYTE(0);  // no bends
        ar << l->m_pOut->m_pOwner->m_index << BYTE(l->m_pOut->m_index);
        ar << l->m_pIn->m_pOwner->m_index << BYTE(l->m_pIn->m_index);
        if (version >= 62) ar << l->m_outOrder << l->m_inOrder;
    }
    ar << m->m_boxWidth << m->m_boxHeight;
    ar << BYTE(m->m_moduleId ? 1 : 0);
    if (m->m_moduleId) ar << m->m_moduleId;
    ar << BYTE(0);  // panel kind: the control's panels show on the owner's module only
    ar << BYTE(0);  // no front-panel wiring
}

std::vector<BYTE> Resource(CSynth* synth, const Control& c) {
    CInstCustom* m = Build(synth, c);
    CMemFile file(1024);
    {
        CArchive ar(&file, CArchive::store, 4096);
        WriteModule(ar, m, c.version);
        ar.Close();
    }
    delete m;
    const DWORD length = DWORD(file.GetLength());
    std::vector<BYTE> blob;
    for (int k = 0; k < 4; k++) blob.push_back(BYTE(length >> (8 * k)));
    blob.push_back(BYTE(c.version));
    blob.push_back(BYTE(c.version >> 8));
    blob.insert(blob.end(), file.GetData(), file.GetData() + length);
    return blob;
}

std::string Source(CSynth* synth) {
    std::ostringstream o;
    o << "// The built-in control modules, resources \"MODULE\" 184 to 188: module records written by\n"
         "// tools/mkbuiltins (kvmkbuiltins --out this file); each begins with the length of the record\n"
         "// and its file version.\n"
         "#include \"platform/win/resources.h\"\n\nnamespace {\n";
    for (const Control& c : kControls) {
        std::vector<BYTE> blob = Resource(synth, c);
        o << "\n// " << c.caption << ", file version " << c.version << ".\n";
        o << "const uint8_t kModule" << c.resource << "[] = {";
        for (size_t k = 0; k < blob.size(); k++) {
            if (k % 16 == 0) o << "\n   ";
            char hex[8];
            snprintf(hex, sizeof hex, " 0x%02x,", blob[k]);
            o << hex;
        }
        o << "\n};\nconst kv::ResourceRegistrar g_module" << c.resource << "(\"MODULE\", " << c.resource << ", kModule"
          << c.resource << ", sizeof kModule" << c.resource << ");\n";
    }
    o << "}  // namespace\n";
    return o.str();
}

int Usage() {
    fprintf(stderr, "usage: kvmkbuiltins --out FILE | --check FILE\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "--out") != 0 && strcmp(argv[1], "--check") != 0)) return Usage();
    kv::MessageSink::SetQuiet(true);
    CSynth synth;
    const std::string text = Source(&synth);
    if (!kv::MessageSink::Messages().empty()) {
        fprintf(stderr, "kvmkbuiltins: %s\n", kv::MessageSink::Messages().front().c_str());
        return 1;
    }
    if (strcmp(argv[1], "--check") == 0) {
        std::ifstream in(argv[2]);
        std::stringstream have;
        have << in.rdbuf();
        if (have.str() == text) return 0;
        fprintf(stderr, "kvmkbuiltins: %s differs from what the built-in modules are built as now\n", argv[2]);
        return 1;
    }
    std::ofstream out(argv[2]);
    out << text;
    if (!out) {
        fprintf(stderr, "kvmkbuiltins: cannot write %s\n", argv[2]);
        return 1;
    }
    printf("%s: %zu built-in modules\n", argv[2], sizeof kControls / sizeof *kControls);
    return 0;
}
