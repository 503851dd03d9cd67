// "Korvalumen plugin" (type 150): a plug-in file of the environment's own kind, run as a
// component. Its frames come from the frame-callback base: every 256 samples the plug-in object
// processes 256 frames of each sounding voice lane into the component's frame outputs.
//
// Two kinds of file are taken from the install folder's "KVPlugins" folder: a library whose
// "main" answers a plug-in object (OwnPluginAbi.h), and a plug-in file this program exported (its
// design appended to the library), which the component runs through the VST 2.x host side: its
// parameters become Float inputs and its audio outputs Frame outputs.
#pragma once
#include <memory>
#include <vector>

#include "components/io/hosting/OwnPluginAbi.h"
#include "engine/stream/FrameCallback.h"

class COwnPluginFile;

class CInstKorvalumenPlugin : public CInstFrameBase {
public:
    // Bounds on what a plug-in object may declare.
    static const int kMaxPins = 255;

    CInstKorvalumenPlugin(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    // Frees the host record; a library's object and the library stay (the object has no way
    // to be released), an exported plug-in file is closed.
    ~CInstKorvalumenPlugin() override;

    CString* GetName(CString* result) override;

    // Loads the named file of the "KVPlugins" folder and makes the pins its object declares;
    // false, with a message, when it cannot. A component loads one plug-in only.
    bool LoadPlugin(const CString& fileName);
    void CreatePins();

    // Schematic.
    void OnMouse(CMouseEvent* event) override;
    bool HitTestEditArea(float x, float y) override;
    void Draw(Gdiplus::Graphics* g, float zoom, void* p1, void* p2) override;
    void GetBounds(int* x, int* y, int* w, int* h, float zoom) override;

    // Triggers and values.
    void L2R_TriggerId(int id, int inIndex) override;
    void OnInLinksChanged(int inIndex) override;
    void AfterLoad() override;

    // Frames.
    void OnFrameBlock() override;
    void OnAllocateFrames(int* cursor) override;
    void OnInitFrames(BYTE* data, int lane) override;

    // The host record's callbacks.
    static int32_t HostGetOutputOffset(void* component, int32_t output);
    static float* HostGetInputAddress(void* component, int32_t input);

    // The stored record: the common fields with the chosen file behind the caption, so that a
    // design keeps its plug-in and the links to its pins.
    void Save(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    // ---- fields ----
    CKVPluginObject* m_pObject = nullptr;
    std::unique_ptr<PluginHostRecord> m_pHostRecord;
    BYTE m_bLoaded = 0;
    void* m_hLibrary = nullptr;
    float m_fBoxWidth = 6.0f;
    float m_fBoxHeight = 6.0f;
    CString m_sFileName;
    std::unique_ptr<COwnPluginFile> m_pOwnFile;  // an exported plug-in file, run by this component
    std::vector<float> m_inputValues;             // what the Float, Int and Boolean inputs carry

private:
    void ReadInputValue(int input, int id);
    void MakePlaceholders(int inputs, int outputs);
    bool Fail(const char* format, const CString& argument);
};
