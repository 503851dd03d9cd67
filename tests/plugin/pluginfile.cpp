/*
 * Builds small designs in memory and stores one behind a copy of the plug-in library. Place, Value
 * and Connect tolerate a null component, so one that could not be created just leaves its links
 * out. WritePluginFile serialises the finished module, so placing and linking must come first.
 */
#include "tests/plugin/pluginfile.h"

#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/PluginApp.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"

CInstBase* Place(CInstCustom* m, short typeId, int x, int y) {
    CInstBase* c = CreateComponent(m->m_pSynth, m, typeId, x, y);
    if (c) m->GetSchematic()->AddComponent(c);
    return c;
}

CInstBase* Value(CInstCustom* m, short typeId, int x, int y, const char* text) {
    CInstBase* c = Place(m, typeId, x, y);
    CStringArray values;
    values.Add(text);
    if (c) c->SetValueStrings(values);
    return c;
}

void Connect(CInstCustom* m, CInstBase* from, CInstBase* to, int outIndex, int inIndex) {
    if (!from || !to) return;
    m->CreateLink(from, to, outIndex, inIndex);
    CSchematic* s = m->GetSchematic();
    // Takes the link just made to be the last in the list: with three links, index 2.
    CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
    link->m_pOut->OnLinksChanged();
    link->m_pIn->OnLinkAttached();
}

CInstCustom* PassThroughModule(CSynth& synth) {
    const short kModule = 1, kAudioIn = 75, kAudioOut = 76;
    auto* module = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, kModule, 10, 10));
    synth.m_pRootModule->GetSchematic()->AddComponent(module);
    Connect(module, Place(module, kAudioIn, 2, 2), Place(module, kAudioOut, 40, 2), 0, 0);
    return module;
}

bool WritePluginFile(const std::string& path, const CPluginHeader& header, CInstCustom& module) {
    CMemFile design;
    {
        // Header first, then module; the archive is closed and destroyed before the memory file is
        // read.
        CArchive ar(&design, CArchive::store);
        header.Write(ar);
        module.Save(ar);
        ar.Close();
    }
    design.SeekToBegin();
    CFileBundle bundle;
    // The bundle gets a pointer to design, which is declared earlier and so outlives it.
    bundle.AddEntry(&design, "mod.vst");
    return bundle.AppendToCopy(KV_PLUGIN_LIBRARY, path.c_str()) == kBundleSuccess;
}
