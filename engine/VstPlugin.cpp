/*
 * Builds the plug-in object for a host from the design file and answers the host's queries about
 * it. PluginMain loads the design, reads the program and parameter counts, checks that the host
 * responds, then constructs a CVstPlugin, which reads the full header from the same file. Failures
 * while reading or constructing surface as MFC exceptions, which PluginMain turns into a message
 * box and a null result.
 */
#include "engine/VstPlugin.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/PluginApp.h"
#include "platform/win/msgsink.h"

BYTE g_bPluginMode = 0;
BYTE g_bOutOfMemory = 0;

namespace {
std::atomic<int> g_gdiplusUsers{0};

// Room counts the terminator and must be at least 1: with room 8, at most 7 characters are copied
// and out[7] is zero. The explicit zero is needed because strncpy adds none when the text fills
// the space.
void CopyName(char* out, const CString& text, int room) {
    strncpy(out, text, size_t(room - 1));
    out[room - 1] = 0;
}
}  // namespace

void AcquireGdiplus() { ++g_gdiplusUsers; }
void ReleaseGdiplus() { --g_gdiplusUsers; }

CVstPlugin::CVstPlugin(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : AudioEffectX(audioMaster, numPrograms, numParams) {
    g_bPluginMode = 1;
    AcquireGdiplus();
    m_bHoldsGdiplus = true;
    try {
        // PluginMain has already read from this shared file, so its position must be reset.
        g_pPluginFile->SeekToBegin();
        CArchive ar(g_pPluginFile, CArchive::load, 4096);
        m_header.Read(ar);
        ar.Close();
        if (m_header.uniqueId.GetLength() < 4) AfxThrowInvalidArgException();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the count is
        // given back here.
        ReleaseGdiplus();
        throw;
    }
    if (m_header.instrument != 0) {
        isSynth(true);
        m_category = kPlugCategSynth;
    } else {
        m_category = kPlugCategEffect;
    }
    setUniqueID(UniqueIdFromText(m_header.uniqueId));
    hasVu(false);
    hasClip(false);
}

CVstPlugin::~CVstPlugin() {
    if (m_bHoldsGdiplus) ReleaseGdiplus();
    // The block must come from new BYTE[] to match this delete.
    delete[] reinterpret_cast<BYTE*>(m_pLastEventBlock);
}

// Writes silence and ignores the inputs; null channels are skipped and a negative frame count
// clears nothing.
void CVstPlugin::processReplacing(float**, float** outputs, VstInt32 sampleFrames) {
    for (int ch = 0; ch < cEffect.numOutputs; ++ch)
        if (outputs && outputs[ch]) memset(outputs[ch], 0, sizeof(float) * size_t(sampleFrames > 0 ? sampleFrames : 0));
}

bool CVstPlugin::getEffectName(char* name) {
    CopyName(name, m_header.effectName, kVstMaxEffectNameLen);
    return true;
}

bool CVstPlugin::getProductString(char* text) {
    CopyName(text, m_header.effectName, kVstMaxProductStrLen);
    return true;
}

bool CVstPlugin::getVendorString(char* text) {
    CopyName(text, m_header.vendor, kVstMaxVendorStrLen);
    return true;
}

AEffect* PluginMain(audioMasterCallback audioMaster) {
    GetPluginApp().LoadAppendedData();
    if (!g_pPluginFile) return nullptr;  // no design in this file
    short numPrograms = 0, numParams = 0;
    try {
        g_pPluginFile->SeekToBegin();
        CArchive ar(g_pPluginFile, CArchive::load);
        ar >> numPrograms >> numParams;
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        AfxMessageBox("main> the design in the plug-in file is damaged", MB_OK);
        return nullptr;
    }
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.f) == 0) return nullptr;

    CVstPlugin* plugin = nullptr;
    try {
        // The nothrow form covers only this allocation; exceptions from the constructor still
        // reach the handlers below, ordered from specific to general.
        plugin = new (std::nothrow) CVstPlugin(audioMaster, numPrograms, numParams);
    } catch (CArchiveException* e) {
        e->Delete();
        AfxMessageBox("main> the plug-in header is damaged", MB_OK);
        return nullptr;
    } catch (CInvalidArgException* e) {
        e->Delete();
        AfxMessageBox("main> the plug-in's unique ID has fewer than four characters", MB_OK);
        return nullptr;
    } catch (CException* e) {
        e->Delete();
        AfxMessageBox("main> the plug-in could not be built", MB_OK);
        return nullptr;
    }
    if (!plugin) return nullptr;
    if (g_bOutOfMemory) {
        delete plugin;
        return nullptr;
    }
    return plugin->getAeffect();
}
