// Memory buffers: Mem Create makes a raw block (saved inside the design), Wave File loads a
// 16-bit wave file into an f32 block (also saved), Mem to Integer shows a block's address and
// size to code components, Mem Get At picks a block out of a Mem Array, and Stereo Buffer to
// Float Arrays reduces an interleaved stereo block to minimum and maximum curves. GetAt and
// Mem to MemArray answer nothing.
//
// A block is replaced, and its successor announced on output 0, under the engine lock, so
// that compiled code reading the old block never runs between the two. Blocks are zeroed
// when made and their size is bounded; a stored size beyond the limit, or beyond what the
// record holds, is a damaged record.
#pragma once
#include <memory>
#include <utility>
#include "components/data/DataCommon.h"
#include "engine/MemValue.h"

class CRiffWaveFile;

// Registers the group with the component factory (also done before main when linked in).
void RegisterMemComponents();

namespace kvdata {
// The largest block a component makes, in bytes.
const int kMaxMemBytes = 1 << 28;

// An owned, zeroed, 16-byte aligned block with its CMemBuffer value.
class CMemBlock {
public:
    CMemBlock() = default;
    ~CMemBlock() { Free(); }
    CMemBlock(const CMemBlock&) = delete;
    CMemBlock& operator=(const CMemBlock&) = delete;

    // Replaces the block by a zeroed one of that many bytes; false (and no block) when the
    // size is negative, over kMaxMemBytes or cannot be allocated.
    bool Allocate(int bytes);
    void Free();
    void Swap(CMemBlock& other) {
        std::swap(m_value, other.m_value);
        std::swap(m_has, other.m_has);
    }
    // The value for Mem requests: null without a block.
    CMemBuffer* Value() { return m_has ? &m_value : nullptr; }
    BYTE* Bytes() const { return reinterpret_cast<BYTE*>(m_value.m_pData); }
    int Size() const { return m_has ? m_value.m_size : 0; }

private:
    CMemBuffer m_value;
    bool m_has = false;
};
}  // namespace kvdata

class CInstMemCreate : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    CMemValue* R2L_GetMem(int, int) override { return m_block.Value(); }
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    kvdata::CMemBlock m_block;
};

class CInstMemToInteger : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
    int m_address = 0;
    int m_size = 0;
};

class CInstMemGetAt : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    CMemValue* R2L_GetMem(int, int) override { return m_pHeld; }
    CMemValue* m_pHeld = nullptr;  // not owned
};

class CInstGetAt : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
};

class CInstMemToMemArray : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
};

class CInstStereoBufferToFloatArrays : public CInstDataComponent {
public:
    using CInstDataComponent::CInstDataComponent;
    void L2R_TriggerId(int id, int in) override;
    CFloatVector* R2L_GetFloatArray(int id, int out) override;
    int R2L_GetInt(int, int) override { return m_count; }
    CFloatVector m_curves[4];  // left minimum, left maximum, right minimum, right maximum
    int m_count = 0;
};

class CInstWaveFileToMem : public CInstDataComponent {
public:
    CInstWaveFileToMem(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstWaveFileToMem() override;
    void L2R_TriggerId(int id, int in) override;
    CMemValue* R2L_GetMem(int, int) override { return m_block.Value(); }
    CMemArray* R2L_GetMemArray(int, int) override { return nullptr; }
    int R2L_GetInt(int id, int out) override;
    void LoadData(CArchive& ar, short version) override;
    void SaveData(CArchive& ar) override;
    bool TriggersOnLink(int) override { return false; }

    // The f32 nearest to 1 / 32767: one step of a 16-bit sample.
    static constexpr float kSampleScale = 0.00003051851f;

    std::unique_ptr<CRiffWaveFile> m_pReader;
    int m_sampleRate = 0;
    int m_channels = 0;
    int m_dataSize = 0;  // bytes of 16-bit data
    int m_count = 0;     // samples
    CString m_path;
    kvdata::CMemBlock m_block;

private:
    // Output 0 takes the kind of the channel count: MemMono, MemStereo or Mem.
    void RetypeOutput();
};
