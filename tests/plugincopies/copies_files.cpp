// Writes the two plug-in files of the copies test: copies of the plug-in library, each with the
// same small design appended under its own id, so that a host loads them as two libraries.
//
//   plugin_copies_files FOLDER
//
// writes FOLDER/first.so and FOLDER/second.so. The design's front panel, in squares of 8 pixels
// from the panel's corner, each area 4 squares wide and 3 high, one every 5 squares from x = 1:
//   0 a button: a click turns it over (grey, green), sets parameter 0 to match and (re)starts the
//     Timer (100 ms);
//   1 the Timer's face: each tick turns it over (red, blue);
//   2 a click opens a Message Box, titled "<name> message";
//   3 a click opens a File Dialog, titled "<name> file";
//   4 a click opens a Colour Dialog (titled "Colour");
//   5 a click starts a second Timer (200 ms), then opens a Message Box titled "<name> first"; the
//     second Timer's first tick stops it and opens a Message Box titled "<name> second";
//   6 turns green once the second Timer's Message Box has been answered;
//   7 turns green once the Message Box of area 5 has been answered.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/PluginHeader.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "tests/plugin/pluginfile.h"

namespace {

const short kModuleGui = 16, kRedraw = 132, kFace = 53, kMouseArea = 65, kMouseLDown = 89, kTimer = 327,
            kCounter = 326, kModulus = 301, kSelectColour = 94, kPresetManager = 190, kParameter = 189, kString = 88,
            kInt = 29, kMessageBox = 18, kFileDialog = 103, kColourDialog = 171;
const char* const kGrey = "(255:90:90:100)";
const char* const kGreen = "(255:60:200:120)";

// The panel's parts, placed one after the other in the module.
class Panel {
public:
    explicit Panel(CInstCustom* m) : m_m(m) {
        CInstBase* gui = Put(kModuleGui);
        m_redraw = Put(kRedraw);
        Connect(m_m, gui, m_redraw);
    }
    // A face over area `index`; its colour is linked to it afterwards (Paint). Answers the press
    // of a mouse area over it, or null when `pressed` is false.
    CInstBase* Area(int index, bool pressed, CInstBase** face) {
        *face = Put(kFace);
        Connect(m_m, m_redraw, *face);
        const std::string area = std::to_string(1 + 5 * index) + ",1,4,3";
        CInstBase* where = Text(kString, area.c_str());
        Connect(m_m, where, *face, 0, 1);
        if (!pressed) return nullptr;
        CInstBase* mouse = Put(kMouseArea);
        Connect(m_m, *face, mouse);
        Connect(m_m, where, mouse, 0, 1);
        CInstBase* press = Put(kMouseLDown);
        Connect(m_m, mouse, press);
        return press;
    }
    void Paint(CInstBase* face, CInstBase* colour) { Connect(m_m, colour, face, 0, 2); }
    void Paint(CInstBase* face, const char* colour) { Paint(face, Text(kString, colour)); }
    // A colour that turns from `even` to `odd` and back on each trigger of the outputs given
    // (component, output), after which the panel is redrawn. *state: the count modulo 2.
    CInstBase* Turns(std::initializer_list<std::pair<CInstBase*, int>> triggers, const char* even, const char* odd,
                     CInstBase** state = nullptr) {
        CInstBase* count = Put(kCounter);
        for (const auto& [from, out] : triggers) Connect(m_m, from, count, out, 0);
        CInstBase* modulo = Put(kModulus);
        Connect(m_m, count, modulo);
        Connect(m_m, Text(kInt, "2"), modulo, 0, 1);
        CInstBase* colour = Put(kSelectColour);
        Connect(m_m, Text(kString, even), colour, 0, 0);
        Connect(m_m, Text(kString, odd), colour, 0, 1);
        Connect(m_m, modulo, colour, 0, 2);
        for (const auto& [from, out] : triggers) Connect(m_m, from, m_redraw, out, 1);
        if (state) *state = modulo;
        return colour;
    }
    CInstBase* Put(short type) { return Place(m_m, type, m_x++, 2); }
    CInstBase* Text(short type, const char* text) { return Value(m_m, type, m_x++, 6, text); }

private:
    CInstCustom* m_m;
    CInstBase* m_redraw;
    int m_x = 60;
};

bool Write(const std::string& path, const char* id, const char* name) {
    CSynth synth;
    CInstCustom* m = PassThroughModule(synth);
    if (!m) return false;
    Panel p(m);
    const std::string title = name;
    CInstBase* face = nullptr;

    // 0: the button, and the Timer it starts; 1: the Timer's face.
    CInstBase* press = p.Area(0, true, &face);
    CInstBase* state = nullptr;
    p.Paint(face, p.Turns({{press, 2}}, kGrey, kGreen, &state));
    CInstBase* manager = p.Put(kPresetManager);
    CInstBase* param = p.Put(kParameter);
    Connect(m, manager, param, 0, 0);
    Connect(m, state, param, 0, 1);
    CInstBase* timer = p.Put(kTimer);
    Connect(m, p.Text(kInt, "100"), timer, 0, 0);
    Connect(m, press, timer, 2, 1);
    p.Area(1, false, &face);
    p.Paint(face, p.Turns({{timer, 0}}, "(255:200:60:60)", "(255:60:60:200)"));

    // 2, 3, 4: the boxes.
    press = p.Area(2, true, &face);
    p.Paint(face, kGrey);
    CInstBase* box = p.Put(kMessageBox);
    Connect(m, press, box, 2, 0);
    Connect(m, p.Text(kString, ("A message of " + title).c_str()), box, 0, 1);
    Connect(m, p.Text(kString, (title + " message").c_str()), box, 0, 2);
    press = p.Area(3, true, &face);
    p.Paint(face, kGrey);
    box = p.Put(kFileDialog);
    Connect(m, press, box, 2, 0);
    Connect(m, p.Text(kString, (title + " file").c_str()), box, 0, 3);
    press = p.Area(4, true, &face);
    p.Paint(face, kGrey);
    box = p.Put(kColourDialog);
    Connect(m, press, box, 2, 0);

    // 5, 6, 7: a box over a box. The click starts the second Timer, opens the first box and, once
    // that is answered, turns area 7 over; the second Timer's tick stops it first, then opens its
    // box, then (once that is answered) turns area 6 over.
    press = p.Area(5, true, &face);
    p.Paint(face, kGrey);
    CInstBase* second = p.Put(kTimer);
    Connect(m, p.Text(kInt, "200"), second, 0, 0);
    Connect(m, press, second, 2, 1);
    CInstBase* first = p.Put(kMessageBox);
    Connect(m, press, first, 2, 0);
    Connect(m, p.Text(kString, ("A first box of " + title).c_str()), first, 0, 1);
    Connect(m, p.Text(kString, (title + " first").c_str()), first, 0, 2);
    Connect(m, second, second, 0, 2);
    box = p.Put(kMessageBox);
    Connect(m, second, box, 0, 0);
    Connect(m, p.Text(kString, ("A second box of " + title).c_str()), box, 0, 1);
    Connect(m, p.Text(kString, (title + " second").c_str()), box, 0, 2);
    p.Area(6, false, &face);
    p.Paint(face, p.Turns({{second, 0}}, kGrey, kGreen));
    p.Area(7, false, &face);
    p.Paint(face, p.Turns({{press, 2}}, kGrey, kGreen));

    m->SetSize(48, 7);
    m->UpdateBoxSize();
    CPluginHeader h;
    h.uniqueId = id;
    h.effectName = name;
    h.numPrograms = 1;
    h.numParams = 1;
    h.zoom = 8.f;
    return WritePluginFile(path, h, *m);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugin_copies_files FOLDER\n");
        return 2;
    }
    kv::MessageSink::SetQuiet(true);
    const std::string folder = argv[1];
    const struct {
        const char* file;
        const char* id;
        const char* name;
    } files[] = {{"first.so", "KcFi", "First"}, {"second.so", "KcSe", "Second"}};
    for (const auto& f : files)
        if (!Write(folder + "/" + f.file, f.id, f.name)) {
            std::fprintf(stderr, "%s/%s could not be written\n", folder.c_str(), f.file);
            return 1;
        }
    return 0;
}
