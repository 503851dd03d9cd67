// Makes a plug-in file: a copy of the template library with a design entry appended.
//
// The design is read with the plug-in's own loader first, and the template is checked to be an
// i386 plug-in library with its entry; nothing is written when either fails. The kind, the
// number of programs and the number of parameters come from the design as the editor's
// "Create VST" finds them, unless the command line gives them.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "engine/Factory.h"
#include "engine/InstCustom.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/ModuleExport.h"
#include "platform/win/msgsink.h"
#include "tools/cli/cli.h"
#include "tools/designfile/designfile.h"
#include "tools/mkplugin/template.h"

namespace {

// The defaults and ranges in this text repeat the ones main sets and registers, so a change to
// either has to be made in both.
const char kUsage[] =
    "usage: kvmkplugin --template LIB --out FILE [options]\n"
    "  --template LIB   the plug-in library to copy (build/plugin/korvalumen.so)\n"
    "  --out FILE       the plug-in file to write\n"
    "  --design FILE    the design to append (a module record, as kvmkdesign writes it);\n"
    "                   without it an empty module\n"
    "  --id ABCD        four-character unique ID (default KvLm): characters from '#' to '|'\n"
    "                   except % & < >\n"
    "  --name NAME      the plug-in's name (default Korvalumen)\n"
    "  --vendor NAME    the vendor's name (default Ombrisk)\n"
    "  --version N      the vendor's version number (default 1)\n"
    "  --synth          an instrument; --effect an effect (default: as Create VST offers it, an\n"
    "                   instrument for one MIDI input and two Mono outputs, or as the design's\n"
    "                   VST Plugin Info says)\n"
    "  --programs N     programs declared to the host, 0 to 10000 (default: the names the\n"
    "                   design's Preset Manager holds)\n"
    "  --params N       parameters declared to the host, 0 to 10000 (default: those the design's\n"
    "                   Preset Manager lists)\n"
    "  --zoom Z         pixels per grid square of the editor's front panel, 1 to 200 (default 8)\n";

// Bounds --programs and --params. Both end up in WORD fields, which hold at most 65535, so a
// higher limit must stay below that.
const int kMaxCount = 10000;

// The design module read into the engine (an empty module without a path); null with the
// message printed when the design cannot be used.
CInstCustom* LoadModule(const kvcli::Args& args, const std::string& path, CSynth& synth) {
    // Without a path the module is built in place as a new component added to the engine's root
    // schematic. A null result has already been reported through args, so the caller only needs to
    // return the exit code.
    if (path.empty()) {
        CInstCustom* root = synth.m_pRootModule;
        CInstBase* module = CreateComponent(&synth, root, 1, 10, 10);
        if (module) root->GetSchematic()->AddComponent(module);
        if (!module) args.Fail(kvcli::kExitInput, "no module component");
        return static_cast<CInstCustom*>(module);
    }
    std::string error;
    CInstCustom* module = kvtools::LoadDesignFile(synth, path, error);
    if (!module) args.Fail(kvcli::kExitInput, "%s", error.c_str());
    return module;
}

}  // namespace

// Everything that can be rejected is rejected before the output path is touched: options first,
// then the template, then the design. The complete entry is built in memory, and only then is the
// template copied and the entry appended.
int main(int argc, char** argv) {
    std::string templatePath, outPath, designPath, id = "KvLm", name = "Korvalumen", vendor = "Ombrisk";
    // The value -1 marks a count not given. The command line accepts no number below 0, so it
    // can't be mistaken for a request.
    int version = 1, programs = -1, params = -1;
    double zoom = 8;
    bool synth = false, effect = false;
    kvcli::Args args("kvmkplugin", kUsage);
    args.Text("--template", &templatePath);
    args.Text("--out", &outPath);
    args.Text("--design", &designPath);
    args.Text("--id", &id);
    args.Text("--name", &name);
    args.Text("--vendor", &vendor);
    args.Int("--version", &version, 0, 2147483647);
    args.Flag("--synth", &synth);
    args.Flag("--effect", &effect);
    args.Int("--programs", &programs, 0, kMaxCount);
    args.Int("--params", &params, 0, kMaxCount);
    args.Number("--zoom", &zoom, 1, 200);
    // A result of 0 or more is an exit code and ends the program here; a negative one means that
    // the options were taken and the work goes on.
    const int parsed = args.Parse(argc, argv);
    if (parsed >= 0) return parsed;
    if (templatePath.empty()) return args.Fail(kvcli::kExitUsage, "no --template given (the built plug-in library, build/plugin/korvalumen.so)");
    if (outPath.empty()) return args.Fail(kvcli::kExitUsage, "no --out given");
    if (synth && effect) return args.Fail(kvcli::kExitUsage, "--synth and --effect exclude each other");
    if (id.size() != 4) return args.Fail(kvcli::kExitUsage, "the unique ID \"%s\" must have four characters", id.c_str());
    // The cast keeps bytes above 127 from turning into negative values where char is signed.
    for (char c : id)
        if (!IsUniqueIdChar((unsigned char)c))
            return args.Fail(kvcli::kExitUsage,
                             "the unique ID \"%s\" holds '%c': an ID takes characters from '#' to '|' except %% & < >",
                             id.c_str(), c);

    std::string error;
    if (!kvtools::CheckPluginTemplate(templatePath, error)) return args.Fail(kvcli::kExitInput, "%s", error.c_str());

    CPluginHeader header;
    header.uniqueId = id.c_str();
    header.effectName = name.c_str();
    header.vendor = vendor.c_str();
    header.vendorVersion = version;
    header.zoom = float(zoom);
    // Final when --synth or --effect was given. Without either, the value is set again below, once
    // the design is loaded and can be asked.
    header.instrument = synth ? 1 : 0;
    // The date is taken in UTC, so it doesn't depend on the machine's time zone. The month counts
    // from 0 and the year from 1900: tm_mon 0 and tm_year 125 become 1 and 2025.
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    header.day = WORD(utc.tm_mday);
    header.month = WORD(utc.tm_mon + 1);
    header.year = WORD(utc.tm_year + 1900);

    kv::MessageSink::SetQuiet(true);
    CSynth engine;
    CInstCustom* module = LoadModule(args, designPath, engine);
    if (!module) return kvcli::kExitInput;
    // Kind 1 makes an instrument; every other kind is recorded as an effect.
    if (!synth && !effect) header.instrument = InitialExportValues(module).kind == 1 ? 1 : 0;
    int designPrograms = 0, designParams = 0;
    CountProgramsAndParameters(module, designPrograms, designParams);
    // The test is for 0 or more, not for nonzero, so an explicit --programs 0 declares none even
    // when the design holds names.
    header.numPrograms = WORD(programs >= 0 ? programs : designPrograms);
    header.numParams = WORD(params >= 0 ? params : designParams);

    // The entry is the header followed directly by the module record. Holding it in memory means
    // that an exception while recording leaves the output file as it was.
    CMemFile design(1024);
    try {
        CArchive ar(&design, CArchive::store);
        header.Write(ar);
        if (designPath.empty()) {
            // There is no file to copy from in this case, so the engine writes the record of the
            // module it just created.
            module->Save(ar);
        } else {
            // The design's own bytes, as checked above.
            CFile in;
            if (!in.Open(designPath.c_str(), CFile::modeRead))
                return args.Fail(kvcli::kExitInput, "cannot read %s", designPath.c_str());
            char buf[4096];
            // Read answers 0 at the end of the file, which ends the loop. A design of 10000 bytes
            // goes over in pieces of 4096, 4096 and 1808.
            for (unsigned n; (n = in.Read(buf, sizeof buf)) > 0;) ar.Write(buf, n);
        }
        // Flushes what the archive still buffers into the memory file. It stands inside the try so
        // that a failure here is reported like one during writing.
        ar.Close();
    } catch (CException* e) {
        // The text is taken first because the exception object is gone after Delete.
        const CString message = e->GetErrorMessage();
        e->Delete();
        return args.Fail(kvcli::kExitInput, "the design cannot be recorded: %s", message.GetString());
    }
    // Writing left the position at the end, so the file is rewound to the header before the bundle
    // gets it.
    design.SeekToBegin();

    // A refused path returns here, ahead of the unlink below, so an existing file that can't be
    // written is left in place.
    if (!kvtools::CheckWritable(outPath, error)) return args.Fail(kvcli::kExitOutput, "%s", error.c_str());
    CFileBundle bundle;
    // The bundle is given a pointer to the memory file, which is declared earlier and so outlives
    // it.
    bundle.AddEntry(&design, "mod.vst");
    const int result = bundle.AppendToCopy(templatePath.c_str(), outPath.c_str());
    if (result != kBundleSuccess) {
        // Removes what a failed copy or append left under the output name.
        unlink(outPath.c_str());
        return args.Fail(kvcli::kExitOutput, "cannot write %s (the copy of the template or the design entry failed)",
                         outPath.c_str());
    }
    printf("%s: %s, unique ID %s, %d programs, %d parameters\n", outPath.c_str(),
           header.instrument ? "synth" : "effect", header.uniqueId.GetString(), int(header.numPrograms),
           int(header.numParams));
    return kvcli::kExitOk;
}
