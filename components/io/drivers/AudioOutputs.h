// The design environment's audio outputs and the Settings list:
// - "Direct Sound Out" renders interleaved 16-bit stereo for the direct stream (CDXLMain);
// - "ASIO Out" renders one float buffer per output channel of the driver (CAsioHost);
// - "Settings" answers a few system values.
// Each output owns the whole-graph compile of its engine while its device runs: the code of
// every stream component upstream of its inputs goes into two executable buffers of its own
// (an initialisation routine and a per-sample routine), which run on a sound process of its own.
#pragma once
#include <vector>
#include "engine/SelectorBase.h"
#include "engine/ComponentRoles.h"
#include "platform/gdiplus/gdiplustypes.h"

namespace kv {
class ExecBuffer;
}

// What both outputs share: the compile, the listing and running the routine.
class CInstAudioOutBase : public CInstSelectorBase, public CDeviceOutput {
public:
    static constexpr int kCodeBufferSize = 50000;
    static constexpr int kCodeLimit = 40000;
    static constexpr int kMaxInputs = 16;

    CInstAudioOutBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, int bufferFrames);
    ~CInstAudioOutBase() override;

    // Full compile (the engine's recompile while the device runs).
    void Compile() override;
    CSoundProcess* GetSoundProcess() override { return m_pProcess; }
    // Code-only recompile; once per request id.
    void L2R_Compile(int id, int in) override;
    void L2R_ReLink(int id, int in) override;
    void AfterLoad() override;
    // Output 0: the listing of the routines.
    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CString* GetEmptyText(CString* result) override;

    bool IsCompiled() const { return m_bCompiled != 0; }
    int GetDataSize() const { return m_nDataSize; }
    const BYTE* GetMainCode() const;
    const BYTE* GetInitCode() const;
    // The per-sample counter the routine gets in ecx for the next frame.
    int GetSampleCounter() const { return m_nSampleCounter; }

protected:
    // Runs the routine for n frames (at most the buffer frames) into the output buffers; the
    // caller holds the engine mutex.
    void RunCode(int n);
    void FireListing(int id);
    // Whether the component has buffers and an engine to compile for.
    bool CanCompile() const;

    int m_nLastCompileId = -1;
    int m_nDataSize = 0;
    BYTE m_bCompiled = 0;
    CSoundProcess* m_pProcess = nullptr;  // owned
    kv::ExecBuffer* m_pMainCode = nullptr;  // owned
    kv::ExecBuffer* m_pInitCode = nullptr;  // owned
    int m_nBufferSize = kCodeBufferSize;
    int m_nSampleCounter = 0;
    float* m_signals[kMaxInputs] = {};
    const int m_nBufferFrames;
    std::vector<std::vector<float>> m_buffers;  // one per input (at most kMaxInputs)

private:
    void AssembleRoutines(int id, BYTE* data);
    void SetSignalAddresses();
};

class CInstDirectSoundOut : public CInstAudioOutBase, public CDirectSoundOutput {
public:
    static constexpr int kFrames = 8192;

    CInstDirectSoundOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstDirectSoundOut() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void RefreshItems() override;
    void ActivateItem(int n) override;
    void DeactivateItem(int n) override;
    int GetHeightInGrid() override;
    void OnRemove() override;
    void OnInsert() override;

    // n interleaved samples (left, right): the routine runs n / 2 frames.
    void RenderInt16(int sampleCount, short* buffer) override;

private:
    void Claim();
};

class CInstASIOOut : public CInstAudioOutBase, public CAsioOutput {
public:
    static constexpr int kFrames = 32768;

    CInstASIOOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstASIOOut() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void RefreshItems() override;
    void ActivateItem(int n) override;
    void DeactivateItem(int n) override;
    int GetHeightInGrid() override;
    void OnRemove() override;
    void OnInsert() override;
    void AfterLoad() override;
    void OnInLinksChanged(int in) override;
    void OnMouse(CMouseEvent* event) override;
    bool HitTestEditArea(float x, float y) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;

    void SelectDriver(int driver) override;
    // channels buffers of frames floats.
    void RenderFloat(float** outputs, int channels, int frames) override;

    // Input pins follow the driver's output channels; surplus linked pins stay.
    void UpdateChannelPins();
    int GetSpareCount() const { return int(m_spares.size()); }

private:
    void Claim();
    void Release();
    std::vector<CConnIn*> m_spares;  // owned; the last removed is at the back
};

class CInstSettings : public CInstSelectorBase {
public:
    CInstSettings(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void ActivateItem(int n) override;
    int GetHeightInGrid() override;
    float R2L_GetFloat(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
};

// The control-panel button of the driver lists: where it lies and how it is drawn.
Gdiplus::RectF DriverPanelButton(const CInstSelectorBase* list, float px, float py, float zoom);
void DrawDriverPanelButton(Gdiplus::Graphics* g, const Gdiplus::RectF& r, float zoom, bool hasDriver);
