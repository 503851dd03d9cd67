// Fuzz target of the records that carry a hosted plug-in: byte 0 even, a VST plugin component
// (its file name with the plug-in's stored state behind it: the program and a chunk or the
// parameters); odd, a Korvalumen plugin component (the own-plug-in record in its caption). The
// rest is the component's stored record, read as a design reads it; the VST plug-in it names is
// a small test plug-in in the install folder's VST folder. A record that loads is saved, and
// what was saved loads again.
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/Symbol.h"
#include "components/io/hosting/HostingSupport.h"
#include "components/io/hosting/OwnPlugin.h"
#include "components/io/hosting/VstPlugin.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "platform/win/registry.h"
#include "tools/fuzz_platform/fuzz.h"

namespace {
const short kVstPluginType = 140, kOwnPluginType = 150;
const char kPluginName[] = "Test.so";

// An install folder of this process's own, named in a settings store of its own, with the test
// plug-in in its VST folder.
bool MakeInstallFolder() {
    const std::string root = kvfuzz::ScratchDir() + "/install", config = kvfuzz::ScratchDir() + "/config";
    mkdir(root.c_str(), 0700);
    mkdir((root + "/VST").c_str(), 0700);
    mkdir((root + "/KVPlugins").c_str(), 0700);
    mkdir(config.c_str(), 0700);
    setenv("KORVALUMEN_CONFIG_DIR", config.c_str(), 1);
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Ombrisk\\korvalumen_0_9_5", 0, nullptr, 0, KEY_ALL_ACCESS,
                       nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    RegSetValueEx(key, "Install Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                  DWORD(root.size() + 1));
    RegCloseKey(key);
    const std::string cmd = std::string("cp '") + KV_FUZZ_VSTPLUGIN + "' '" + root + "/VST/" + kPluginName + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    // Kept loaded, so that each input's load and unload of the plug-in does not map it afresh.
    return dlopen((root + "/VST/" + kPluginName).c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr;
}

CSynth& Engine() {
    static CSynth* synth = [] {
        kv::MessageSink::SetQuiet(true);
        if (!MakeInstallFolder()) {
            fprintf(stderr, "kv_fuzz_hosted_state: no install folder with the test plug-in\n");
            abort();
        }
        return new CSynth();
    }();
    return *synth;
}

std::vector<uint8_t> Record(CInstBase* c) {
    CMemFile file(1024);
    try {
        CArchive ar(&file, CArchive::store, 4096);
        c->Save(ar);
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        return {};
    }
    // Without the type id, which the module reads before it makes the component.
    return std::vector<uint8_t>(file.GetData() + 2, file.GetData() + file.GetLength());
}

// Makes a component of the type in a module of its own and loads the record into it.
struct Loaded {
    CInstCustom module;
    CInstBase* component = nullptr;
    bool ok = false;
    Loaded(short type, const uint8_t* data, size_t size) : module(&Engine(), nullptr, GetSymbol(1), 0, 0) {
        component = CreateComponent(&Engine(), &module, type, 10, 10);
        if (!component) return;
        module.GetSchematic()->AddComponent(component);
        try {
            CMemFile file(const_cast<uint8_t*>(data), unsigned(size), 0);
            CArchive ar(&file, CArchive::load, 4096);
            component->Load(ar, 77);
            ar.Close();
            ok = true;
        } catch (CException* e) {
            e->Delete();
        }
    }
};

std::vector<uint8_t> Tagged(int kind, const std::vector<uint8_t>& record) {
    std::vector<uint8_t> b(1 + record.size());
    b[0] = uint8_t(kind);
    std::copy(record.begin(), record.end(), b.begin() + 1);
    return b;
}
}  // namespace

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds;
    {
        // The plug-in loaded, with its parameters as the state; and the name alone.
        Loaded vst(kVstPluginType, nullptr, 0);
        auto* plugin = static_cast<CInstVSTPlugin*>(vst.component);
        if (plugin && plugin->LoadPlugin(kPluginName)) seeds.push_back(Tagged(0, Record(plugin)));
    }
    {
        Loaded vst(kVstPluginType, nullptr, 0);
        vst.component->m_caption = "VST";
        seeds.push_back(Tagged(0, Record(vst.component)));
    }
    for (const char* name : {"Missing.so", "../outside.so", ""}) {
        Loaded own(kOwnPluginType, nullptr, 0);
        own.component->m_caption = JoinRecordData("Own", WriteRecordData([&](CArchive& ar) {
                                                      ar << BYTE(1) << CString(name) << BYTE(2) << BYTE(1);
                                                  }));
        seeds.push_back(Tagged(1, Record(own.component)));
    }
    return seeds;
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    const short type = data[0] % 2 == 0 ? kVstPluginType : kOwnPluginType;
    Engine();
    std::vector<uint8_t> saved;
    {
        Loaded first(type, data + 1, size - 1);
        if (first.ok) saved = Record(first.component);
    }
    if (!saved.empty()) {
        Loaded again(type, saved.data(), saved.size());
        if (!again.ok) kvfuzz::Fail("a saved record did not load again", data, size);
    }
    kv::MessageSink::Clear();
    return 0;
}
