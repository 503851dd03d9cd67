// Fuzz target of the plug-in header: the input is the header at the start of a plug-in file's
// design entry; an empty design follows it. The plug-in is built from it as the entry builds it,
// and every text the header gives the host lands inside the host's buffer, cut to its length.
#include <algorithm>
#include <cstring>
#include <vector>

#include "catalogue/Symbol.h"
#include "engine/PluginApp.h"
#include "engine/PluginHeader.h"
#include "engine/Synth.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "plugin/VstPlugin.h"
#include "tools/fuzz_platform/fuzz.h"

namespace {
VstIntPtr VSTCALLBACK Host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// An empty design module, as the record that follows the header.
const std::vector<uint8_t>& EmptyDesign() {
    static const std::vector<uint8_t> bytes = [] {
        CInstCustom module(nullptr, nullptr, GetSymbol(1), 10, 10);
        CMemFile file(1024);
        CArchive ar(&file, CArchive::store, 4096);
        module.Save(ar);
        ar.Close();
        return std::vector<uint8_t>(file.GetData(), file.GetData() + file.GetLength());
    }();
    return bytes;
}

std::vector<uint8_t> HeaderBytes(const CPluginHeader& h) {
    CMemFile file(256);
    CArchive ar(&file, CArchive::store, 4096);
    h.Write(ar);
    ar.Close();
    return std::vector<uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}

// Asks the plug-in for a text into a buffer of the host's length, with guard bytes behind it. A
// call that gives no text leaves the buffer as it was.
void AskText(AEffect* e, VstInt32 opcode, VstInt32 index, size_t length, const uint8_t* data, size_t size) {
    const size_t kGuard = 64;
    std::vector<char> buf(length + kGuard, '\x5a');
    e->dispatcher(e, opcode, index, 0, buf.data(), 0.f);
    const bool written = std::any_of(buf.begin(), buf.begin() + long(length), [](char c) { return c != '\x5a'; });
    if (written && memchr(buf.data(), 0, length) == nullptr)
        kvfuzz::Fail("a text fills the host's buffer without its end", data, size);
    for (size_t i = length; i < buf.size(); i++)
        if (buf[i] != '\x5a') kvfuzz::Fail("a text ran past the host's buffer", data, size);
}
}  // namespace

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds;
    CPluginHeader h;
    h.uniqueId = "KvFz";
    h.effectName = "Header";
    h.vendor = "Korvalumen";
    h.zoom = 8.f;
    seeds.push_back(HeaderBytes(h));
    h.numPrograms = 3;
    h.numParams = 2;
    h.instrument = 1;
    h.effectName = "A name much longer than any buffer a host gives for it, and then some more";
    h.vendor = CString(std::string(300, 'v'));
    h.vendorVersion = -1;
    h.day = 31;
    h.month = 12;
    h.year = 2026;
    seeds.push_back(HeaderBytes(h));
    h.uniqueId = "Kv";  // too short: refused
    seeds.push_back(HeaderBytes(h));
    return seeds;
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    if (size > 4096) return 0;
    // The header is read once more here, as the entry reads its counts, for the checks.
    CPluginHeader header;
    try {
        CMemFile file(const_cast<uint8_t*>(data), unsigned(size), 0);
        CArchive ar(&file, CArchive::load, 4096);
        header.Read(ar);
    } catch (CException* e) {
        e->Delete();
        header = CPluginHeader();
    }
    auto* entry = new CMemFile(1024);
    entry->Write(data, unsigned(size));
    entry->Write(EmptyDesign().data(), unsigned(EmptyDesign().size()));
    delete g_pPluginFile;
    g_pPluginFile = entry;

    CVstPlugin* plugin = nullptr;
    try {
        plugin = new CVstPlugin(Host, VstInt32(header.numPrograms), VstInt32(header.numParams));
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    if (plugin) {
        AEffect* e = plugin->getAeffect();
        if (e->numPrograms != header.numPrograms || e->numParams != header.numParams)
            kvfuzz::Fail("the plug-in's counts are not the header's", data, size);
        if (e->uniqueID != UniqueIdFromText(header.uniqueId)) kvfuzz::Fail("the unique ID is not the header's", data, size);
        AskText(e, effGetEffectName, 0, kVstMaxEffectNameLen, data, size);
        AskText(e, effGetVendorString, 0, kVstMaxVendorStrLen, data, size);
        AskText(e, effGetProductString, 0, kVstMaxProductStrLen, data, size);
        AskText(e, effGetProgramName, 0, kVstMaxProgNameLen, data, size);
        for (VstInt32 p : {0, VstInt32(header.numPrograms) - 1, VstInt32(header.numPrograms)})
            AskText(e, effGetProgramNameIndexed, p, kVstMaxProgNameLen, data, size);
        for (VstInt32 p = 0; p < std::min<VstInt32>(header.numParams, 3); p++) {
            AskText(e, effGetParamName, p, kVstMaxParamStrLen, data, size);
            AskText(e, effGetParamLabel, p, kVstMaxParamStrLen, data, size);
            AskText(e, effGetParamDisplay, p, kVstMaxParamStrLen, data, size);
        }
        e->dispatcher(e, effGetVendorVersion, 0, 0, nullptr, 0.f);
        e->dispatcher(e, effGetPlugCategory, 0, 0, nullptr, 0.f);
        e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.f);
        float in0[64] = {}, in1[64] = {}, out0[64] = {}, out1[64] = {};
        float* inputs[2] = {in0, in1};
        float* outputs[2] = {out0, out1};
        if (e->numInputs <= 2 && e->numOutputs <= 2) e->processReplacing(e, inputs, outputs, 64);
        e->dispatcher(e, effClose, 0, 0, nullptr, 0.f);  // deletes the plug-in
    }
    delete g_pPluginFile;
    g_pPluginFile = nullptr;
    kv::MessageSink::Clear();
    return 0;
}
