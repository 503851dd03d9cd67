// "ASIO In": the input channels of the selected driver as Mono streams. The driver's callback
// copies each block's inputs into rings of the component; code of its own (assembler-language
// text, compiled by the code compiler) reads one frame of every ring per sample.
#pragma once
#include <vector>
#include "engine/SelectorBase.h"
#include "engine/ComponentRoles.h"

class CInstASIOIn : public CInstSelectorBase, public CAsioInput {
public:
    static constexpr int kRings = 16;
    static constexpr int kRingFrames = 4096;

    CInstASIOIn(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstASIOIn() override;

    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void RefreshItems() override;
    void ActivateItem(int n) override;
    void DeactivateItem(int n) override;
    CString* GetEmptyText(CString* result) override;
    int GetHeightInGrid() override;
    void OnRemove() override;
    void OnInsert() override;
    void AfterLoad() override;
    void OnOutLinksChanged(int out) override;
    void OnMouse(CMouseEvent* event) override;
    bool HitTestEditArea(float x, float y) override;
    void DrawContents(Gdiplus::Graphics* g, float px, float py, float zoom) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;

    // Compile protocol.
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    void R2L_Compile(int id, void* data, int stage, BYTE* code, int* position, int out) override;
    void R2L_InitData(int id, CSoundProcess* process, int lane, int out) override;
    int R2L_GetOffset(int out) override;

    void SelectDriver(int driver) override;
    // Records the block's frame count and copies the first min(channels, 16) inputs into the
    // rings (at most 4096 frames each).
    void ReceiveInput(float** inputs, int channels, int frames) override;

    // Outputs follow the driver's input channels; then the code is built for them.
    void RebuildOutputsAndCode();
    const CString& GetCodeText() const { return m_sCode; }
    CCompiledCode* GetCompiledCode() const { return m_pCode; }
    int GetFrameCount() const { return m_nFrames; }
    int GetReadPosition() const { return m_nReadPos; }
    const float* GetRing(int k) const { return m_rings[size_t(k)].data(); }

private:
    void Claim();
    void Release();
    void BuildCode();

    std::vector<std::vector<float>> m_rings;
    int m_nFrames = 512;
    int m_nReadPos = 0;
    std::vector<CConnOut*> m_spares;  // owned; the last removed is at the back
    CString m_sCode;
    CCompiledCode* m_pCode = nullptr;  // owned
    int m_lastAllocId = -1;
    int m_lastStageId[4] = {-1, -1, -1, -1};
    int m_lastInitId = -1;
    int m_lastInitLane = -1;
    std::vector<int> m_outOffsets;
};
