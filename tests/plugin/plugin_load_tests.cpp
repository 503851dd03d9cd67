// Loads real plug-in files (the built library with a design appended) the way a host
// does, through dlopen and the exported entry points.
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

#include "catalogue/Symbol.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/module/Module.h"
#include "platform/vst/aeffectx.h"

namespace {

typedef AEffect* (*EntryProc)(audioMasterCallback);

VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

std::string MakePluginFile(const char* path, const char* id, BYTE instrument) {
    CPluginHeader h;
    h.uniqueId = id;
    h.instrument = instrument;
    h.effectName = id;
    CMemFile design;
    {
        CArchive ar(&design, CArchive::store);
        h.Write(ar);
        CInstCustom module(nullptr, nullptr, GetSymbol(1), 10, 10);  // an empty design
        module.Save(ar);
        ar.Close();
    }
    design.SeekToBegin();
    CFileBundle bundle;
    bundle.AddEntry(&design, "mod.vst");
    EXPECT_EQ(bundle.AppendToCopy(KV_PLUGIN_LIBRARY, path), kBundleSuccess);
    return path;
}

TEST(PluginLoad, TwoPluginFilesInOneProcessKeepTheirOwnDesigns) {
    // Paths of this run only: another run of the tests may be loading its own files.
    char dir[] = "/tmp/kv_plugin_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string a = MakePluginFile((std::string(dir) + "/a.so").c_str(), "AAAA", 1);
    std::string b = MakePluginFile((std::string(dir) + "/b.so").c_str(), "BBBB", 0);
    void* ha = dlopen(a.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* hb = dlopen(b.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(ha) << dlerror();
    ASSERT_TRUE(hb) << dlerror();
    ASSERT_NE(ha, hb);

    EntryProc mainA = reinterpret_cast<EntryProc>(dlsym(ha, "main"));
    EntryProc mainB = reinterpret_cast<EntryProc>(dlsym(hb, "VSTPluginMain"));
    ASSERT_TRUE(mainA && mainB);
    EXPECT_EQ(reinterpret_cast<void*>(dlsym(ha, "VSTPluginMain")) != nullptr, true);

    AEffect* ea = mainA(Host);
    AEffect* eb = mainB(Host);
    ASSERT_TRUE(ea && eb);
    EXPECT_EQ(ea->magic, kEffectMagic);
    EXPECT_EQ(ea->uniqueID, UniqueIdFromText("AAAA"));
    EXPECT_EQ(eb->uniqueID, UniqueIdFromText("BBBB"));
    EXPECT_NE(ea->flags & effFlagsIsSynth, 0);
    EXPECT_EQ(eb->flags & effFlagsIsSynth, 0);
    // A second instance of the same file reads the same design again.
    AEffect* ea2 = mainA(Host);
    ASSERT_TRUE(ea2);
    EXPECT_EQ(ea2->uniqueID, ea->uniqueID);

    for (AEffect* e : {ea, ea2, eb}) e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);
    EXPECT_EQ(dlclose(ha), 0);
    EXPECT_EQ(dlclose(hb), 0);
    unlink(a.c_str());
    unlink(b.c_str());
    rmdir(dir);
}

TEST(PluginLoad, TemplateWithoutDesignLoadsUnloadsAndRefuses) {
    void* h = dlopen(KV_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(h) << dlerror();
    EntryProc entry = reinterpret_cast<EntryProc>(dlsym(h, "VSTPluginMain"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry(Host), nullptr);
    EXPECT_EQ(dlclose(h), 0);
}

}  // namespace
