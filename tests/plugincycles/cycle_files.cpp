// Writes the plug-in files of the load/unload cycles: copies of the plug-in library with a small
// design appended, each with one thing that sets up process-wide state in a library we use.
//
//   plugin_cycle_files FOLDER
//
// writes FOLDER/assembler.so, stored.so, code.so and text.so from the built plug-in library.
#include <cstdio>
#include <string>

#include "components/dsp/CodeComponent.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "tests/plugin/pluginfile.h"

namespace {

const short kModule = 1, kMonoIn = 75, kMonoOut = 76, kModuleGui = 16, kText = 96, kFont = 215, kString = 88,
            kFloat = 11;

// A design that passes its audio input to its output, with what `add` puts beside it.
bool Write(const std::string& path, const char* id, void (*add)(CInstCustom*)) {
    CSynth synth;
    auto* module = static_cast<CInstCustom*>(Place(synth.m_pRootModule, kModule, 10, 10));
    if (!module) return false;
    Connect(module, Place(module, kMonoIn, 2, 2), Place(module, kMonoOut, 40, 2));
    add(module);
    module->UpdateBoxSize();
    CPluginHeader h;
    h.uniqueId = id;
    h.effectName = id;
    return WritePluginFile(path, h, *module);
}

void Code(CInstCustom* m, short typeId, const char* source) {
    auto* code = static_cast<CInstCode*>(Place(m, typeId, 10, 10));
    if (code) code->SetSource(source);
}

void Assembler(CInstCustom* m) { Code(m, 22, "polyout a;\r\nmovaps xmm0,xmm1;"); }
void Stored(CInstCustom* m) { Code(m, 69, "float a = 1;"); }
void CodeText(CInstCustom* m) { Code(m, 154, "float a = 1.5;\r\nstreamin b;"); }

// The panel shows one line of text in "Arial".
void Text(CInstCustom* m) {
    CInstBase* gui = Place(m, kModuleGui, 10, 20);
    CInstBase* text = Place(m, kText, 22, 20);
    Connect(m, gui, text);
    Connect(m, Value(m, kString, 22, 30, "0.5,0.5,12,3"), text, 0, 1);
    Connect(m, Value(m, kString, 22, 34, "(255:240:240:240)"), text, 0, 2);
    Connect(m, Value(m, kString, 22, 38, "Korvalumen"), text, 0, 3);
    CInstBase* font = Place(m, kFont, 34, 20);
    Connect(m, Value(m, kString, 34, 30, "Arial"), font, 0, 0);
    Connect(m, Value(m, kFloat, 34, 34, "1.2"), font, 0, 1);
    Connect(m, font, text, 0, 4);
    m->SetSize(16.f, 6.f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plugin_cycle_files FOLDER\n");
        return 2;
    }
    kv::MessageSink::SetQuiet(true);
    const std::string folder = argv[1];
    const struct {
        const char* name;
        const char* id;
        void (*add)(CInstCustom*);
    } files[] = {{"assembler.so", "KcAs", Assembler}, {"stored.so", "KcSt", Stored}, {"code.so", "KcCo", CodeText},
                 {"text.so", "KcTx", Text}};
    for (const auto& f : files)
        if (!Write(folder + "/" + f.name, f.id, f.add)) {
            std::fprintf(stderr, "%s/%s could not be written\n", folder.c_str(), f.name);
            return 1;
        }
    return 0;
}
