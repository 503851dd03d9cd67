// Writes the plug-in files of the unload tests: copies of the plug-in library, each with a small
// design that passes its audio through and keeps something of the library busy when the host
// unloads it:
//
//   plugin_unload_files FOLDER
//
//   tick.so    a 1 ms Timer started as the design loads (the timer service thread ticks it);
//   redraw.so  a front panel whose face a 20 ms Timer started at load redraws;
//   waits.so   a 5 ms Timer started at load whose tick sleeps 50 ms (a tick that waits);
//   click.so   a front panel: a click on area 0 starts a 10 ms Timer that redraws the panel (on
//              the window thread that took the click); a click on area 1 opens a Message Box
//              titled "Click message".
// A panel's areas are 4 squares of 8 pixels wide and 3 high, one every 5 squares from x = 1.
#include <cstdio>
#include <string>

#include "engine/PluginHeader.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "tests/plugin/pluginfile.h"

namespace {

const short kModuleGui = 16, kMessageBox = 18, kInt = 29, kFace = 53, kMouseArea = 65, kString = 88,
            kMouseLDown = 89, kRedraw = 132, kAfterLoad = 258, kSleep = 261, kTimer = 327;

class Design {
public:
    explicit Design(CSynth& synth) : m(PassThroughModule(synth)) {}

    CInstBase* Put(short type) { return Place(m, type, x++, 2); }
    CInstBase* Text(short type, const char* text) { return Value(m, type, x++, 6, text); }
    // A Timer of that period, started by the trigger of `from`'s output `out`.
    CInstBase* Timer(const char* ms, CInstBase* from, int out) {
        CInstBase* timer = Put(kTimer);
        Connect(m, Text(kInt, ms), timer, 0, 0);
        Connect(m, from, timer, out, 1);
        return timer;
    }
    // A panel with one face per area; answers its redraw.
    CInstBase* Panel(int areas) {
        CInstBase* gui = Put(kModuleGui);
        CInstBase* redraw = Put(kRedraw);
        Connect(m, gui, redraw);
        for (int k = 0; k < areas; k++) {
            CInstBase* face = Put(kFace);
            Connect(m, redraw, face);
            Connect(m, Area(k), face, 0, 1);
            Connect(m, Text(kString, "(255:60:200:120)"), face, 0, 2);
            faces.push_back(face);
        }
        m->SetSize(8.f + 5.f * float(areas), 5.f);
        return redraw;
    }
    // The press of a mouse area over face k (output 2 triggers).
    CInstBase* Press(int k) {
        CInstBase* mouse = Put(kMouseArea);
        Connect(m, faces[size_t(k)], mouse);
        Connect(m, Area(k), mouse, 0, 1);
        CInstBase* press = Put(kMouseLDown);
        Connect(m, mouse, press);
        return press;
    }
    bool Write(const std::string& path, const char* id) {
        m->UpdateBoxSize();
        CPluginHeader h;
        h.uniqueId = id;
        h.effectName = id;
        h.zoom = 8.f;
        return WritePluginFile(path, h, *m);
    }

    CInstCustom* m;

private:
    CInstBase* Area(int k) { return Text(kString, (std::to_string(1 + 5 * k) + ",1,4,3").c_str()); }
    int x = 60;
    std::vector<CInstBase*> faces;
};

bool Tick(const std::string& path) {
    CSynth synth;
    Design d(synth);
    d.Timer("1", d.Put(kAfterLoad), 0);
    return d.Write(path, "KuTi");
}

bool Redraw(const std::string& path) {
    CSynth synth;
    Design d(synth);
    CInstBase* redraw = d.Panel(1);
    Connect(d.m, d.Timer("20", d.Put(kAfterLoad), 0), redraw, 0, 1);
    return d.Write(path, "KuRe");
}

bool Waits(const std::string& path) {
    CSynth synth;
    Design d(synth);
    CInstBase* sleep = d.Put(kSleep);
    Connect(d.m, d.Timer("5", d.Put(kAfterLoad), 0), sleep, 0, 0);
    Connect(d.m, d.Text(kInt, "50"), sleep, 0, 1);
    return d.Write(path, "KuWa");
}

bool Click(const std::string& path) {
    CSynth synth;
    Design d(synth);
    CInstBase* redraw = d.Panel(2);
    Connect(d.m, d.Timer("10", d.Press(0), 2), redraw, 0, 1);
    CInstBase* box = d.Put(kMessageBox);
    Connect(d.m, d.Press(1), box, 2, 0);
    Connect(d.m, d.Text(kString, "A message of Click"), box, 0, 1);
    Connect(d.m, d.Text(kString, "Click message"), box, 0, 2);
    return d.Write(path, "KuCl");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugin_unload_files FOLDER\n");
        return 2;
    }
    kv::MessageSink::SetQuiet(true);
    const std::string folder = argv[1];
    const struct {
        const char* name;
        bool (*write)(const std::string&);
    } files[] = {{"tick.so", Tick}, {"redraw.so", Redraw}, {"waits.so", Waits}, {"click.so", Click}};
    for (const auto& f : files)
        if (!f.write(folder + "/" + f.name)) {
            std::fprintf(stderr, "%s/%s could not be written\n", folder.c_str(), f.name);
            return 1;
        }
    return 0;
}
