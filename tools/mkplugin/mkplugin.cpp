// Makes a plug-in file: a copy of the template library with a design entry appended.
//
//   kvmkplugin --template korvalumen.so --out MyPlugin.so [--design module.bin]
//              [--id ABCD] [--name NAME] [--vendor NAME] [--version N] [--synth]
//              [--programs N] [--params N] [--zoom Z]
//
// The zoom (pixels per grid square of the editor's front panel) is 8 unless given.
// Without --design the entry holds the record of an empty module.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/Factory.h"
#include "engine/InstCustom.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

namespace {
int Usage() {
    fprintf(stderr,
            "usage: kvmkplugin --template LIB --out FILE [--design MODULE] [--id ABCD] [--name NAME]\n"
            "                  [--vendor NAME] [--version N] [--synth] [--programs N] [--params N] [--zoom Z]\n");
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    std::string templatePath, outPath, designPath;
    CPluginHeader header;
    header.uniqueId = "KvLm";
    header.effectName = "Korvalumen";
    header.vendor = "Ombrisk";
    header.vendorVersion = 1;
    header.zoom = 8.0f;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--synth") { header.instrument = 1; continue; }
        if (!(v = next())) return Usage();
        if (a == "--template") templatePath = v;
        else if (a == "--out") outPath = v;
        else if (a == "--design") designPath = v;
        else if (a == "--id") header.uniqueId = v;
        else if (a == "--name") header.effectName = v;
        else if (a == "--vendor") header.vendor = v;
        else if (a == "--version") header.vendorVersion = atoi(v);
        else if (a == "--programs") header.numPrograms = WORD(atoi(v));
        else if (a == "--params") header.numParams = WORD(atoi(v));
        else if (a == "--zoom") header.zoom = float(atof(v));
        else return Usage();
    }
    if (templatePath.empty() || outPath.empty()) return Usage();
    if (header.uniqueId.GetLength() != 4) {
        fprintf(stderr, "kvmkplugin: the unique ID must have four characters\n");
        return 2;
    }
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    header.day = WORD(utc.tm_mday);
    header.month = WORD(utc.tm_mon + 1);
    header.year = WORD(utc.tm_year + 1900);

    CMemFile design(1024);
    try {
        CArchive ar(&design, CArchive::store);
        header.Write(ar);
        if (designPath.empty()) {
            kv::MessageSink::SetQuiet(true);
            CSynth synth;
            CInstBase* module = CreateComponent(&synth, synth.m_pRootModule, 1, 10, 10);
            if (!module) {
                fprintf(stderr, "kvmkplugin: no module component\n");
                return 1;
            }
            module->Save(ar);
            delete module;
        } else {
            CFile in;
            if (!in.Open(designPath.c_str(), CFile::modeRead)) {
                fprintf(stderr, "kvmkplugin: cannot read %s\n", designPath.c_str());
                return 1;
            }
            char buf[4096];
            for (unsigned n; (n = in.Read(buf, sizeof buf)) > 0;) ar.Write(buf, n);
        }
        ar.Close();
    } catch (CException* e) {
        fprintf(stderr, "kvmkplugin: %s\n", e->GetErrorMessage().GetString());
        e->Delete();
        return 1;
    }
    design.SeekToBegin();
    CFileBundle bundle;
    bundle.AddEntry(&design, "mod.vst");
    int result = bundle.AppendToCopy(templatePath.c_str(), outPath.c_str());
    if (result != kBundleSuccess) {
        fprintf(stderr, "kvmkplugin: writing %s failed with code %d\n", outPath.c_str(), result);
        return 1;
    }
    printf("%s: %s, unique ID %s\n", outPath.c_str(), header.instrument ? "synth" : "effect",
           header.uniqueId.GetString());
    return 0;
}
