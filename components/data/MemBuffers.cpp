// Memory-buffer components and their registration with the component factory.
#include "components/data/MemBuffers.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>
#include "components/dsp/RiffWave.h"
#include "engine/Synth.h"

using namespace kvdata;

namespace {
// Makes, fills, measures and hands out memory blocks, then registers the component classes.
// Triggers do the work, and later requests answer from what the last trigger or load left in the
// members. Mem Create and Wave File own their blocks and change them under SynthLock, while Mem to
// Integer, Mem Get At and the stereo reducer work through pointers obtained from their inputs.
// Loading reads a record into local storage first, so a damaged one throws before the old block is
// touched.
const TypeText kTexts[] = {
    {344, "Mem Create", "Creates memory with a specified size"},
    {341, "Mem to Integer", "Converts a Mem to Address and Size"},
    {346, "Mem Get At", "Extracts a memory from an array of memories"},
    {361, "GetAt", "Gets a memory buffer from an array of memory buffers"},
    {362, "Mem to MemArray", "Splits a Memory buffer into several memory buffers of a specified size"},
    {347, "Stereo Buffer to Float Arrays", "Converts a stereo buffer to arrays of floats"},
    {340, "Wave File", ""},
};

// Pin type codes of the kinds of Mem output.
const int kPinMem = 35, kPinMemStereo = 37, kPinMemMono = 38;

// A stored byte or sample count: negative, over the limit or beyond what is left of the
// record is a damaged record.
int ReadStoredCount(CArchive& ar, int unitBytes) {
    int n;
    ar >> n;
    // The limit is tested before the product, which is 64-bit, so a huge count cannot wrap into a
    // passing size. With 4-byte units the most is 268435456 / 4 = 67108864, so callers can
    // multiply the result by 4 within an int.
    if (n < 0 || n > kMaxMemBytes / unitBytes || ULONGLONG(n) * unitBytes > ar.BytesLeft())
        AfxThrowArchiveException(CArchiveException::badIndex);
    return n;
}
}  // namespace

// ---- block ----

bool CMemBlock::Allocate(int bytes) {
    // The old block goes before the size is checked, so even a refused size drops it. To keep old
    // data until the new is ready, fill a second CMemBlock and Swap.
    Free();
    if (bytes < 0 || bytes > kMaxMemBytes) return false;
    // Whole 16-byte units, at least one, so that vector code may read a block's last frame.
    const size_t capacity = (size_t(bytes) + 15) / 16 * 16 + (bytes == 0 ? 16 : 0);
    // The rounded capacity meets aligned_alloc's need for a multiple of the alignment: 0 or 1 byte
    // takes 16, 17 bytes take 32.
    void* p = std::aligned_alloc(16, capacity);
    if (!p) return false;
    std::memset(p, 0, capacity);
    m_value.m_pData = static_cast<float*>(p);
    // The size asked for is kept, not the capacity; a block of 0 bytes still counts as a block.
    m_value.m_size = bytes;
    m_has = true;
    return true;
}

void CMemBlock::Free() {
    std::free(m_value.m_pData);
    m_value.m_pData = nullptr;
    m_value.m_size = 0;
    m_has = false;
}

// ---- Mem Create ----

void CInstMemCreate::L2R_TriggerId(int, int in) {
    const int k = ConnIndex(in);
    if (k != 1 && k != 2) return;
    // The size is requested before the lock is taken, so the work upstream does not lengthen the
    // time it is held.
    const int size = k == 1 ? InInt(this, 0, NextId()) : 0;
    SynthLock lock;
    if (k == 1) m_block.Allocate(size);
    else m_block.Free();
    Fire(this, 0, NextId());
}

void CInstMemCreate::SaveData(CArchive& ar) {
    // Size() is 0 both for no block and for an empty one, so an empty block comes back from a
    // record as no block.
    ar << m_block.Size();
    if (m_block.Size() > 0) ar.Write(m_block.Bytes(), unsigned(m_block.Size()));
}

void CInstMemCreate::LoadData(CArchive& ar, short) {
    const int size = ReadStoredCount(ar, 1);
    std::vector<BYTE> bytes(static_cast<size_t>(size));
    if (size > 0) ar.ReadExact(bytes.data(), unsigned(size));
    SynthLock lock;
    m_block.Free();
    if (size > 0 && m_block.Allocate(size)) std::memcpy(m_block.Bytes(), bytes.data(), size_t(size));
}

// ---- Mem to Integer ----

void CInstMemToInteger::L2R_TriggerId(int id, int) {
    CConnIn* c = In(this, 0);
    CMemValue* mem = c ? c->R2L_GetMem(NextId()) : nullptr;
    // Without a block nothing fires, and the previous address and size stay.
    if (!mem) return;
    // The address as an i32: code components of the 32-bit build reach the block by it.
    m_address = int(intptr_t(mem->m_pData));
    m_size = mem->m_size;
    // Both members are set before either output fires, so a reader that asks for both gets a
    // matching pair.
    Fire(this, 0, id);
    Fire(this, 1, id);
}

int CInstMemToInteger::R2L_GetInt(int, int out) { return ConnIndex(out) == 1 ? m_size : m_address; }

// ---- Mem Get At ----

void CInstMemGetAt::L2R_TriggerId(int, int in) {
    // Only input 2 picks; a new array or index waits for the next trigger there.
    if (ConnIndex(in) != 2) return;
    CConnIn* c = In(this, 0);
    CMemArray* array = c ? c->R2L_GetMemArray(NextId()) : nullptr;
    const int index = InInt(this, 1, NextId());
    // A missing array or an index out of range holds null, and the outputs still fire so that
    // readers learn of it.
    m_pHeld = array && index >= 0 && size_t(index) < array->size() ? (*array)[size_t(index)] : nullptr;
    Fire(this, 0, NextId());
    Fire(this, 1, NextId());
}

// ---- Stereo Buffer to Float Arrays ----

void CInstStereoBufferToFloatArrays::L2R_TriggerId(int, int in) {
    if (ConnIndex(in) != 0) return;
    CConnIn* c = In(this, 0);
    CMemValue* mem = c ? c->R2L_GetMem(NextId()) : nullptr;
    if (!mem) return;
    for (CFloatVector& v : m_curves) v.clear();
    m_count = 0;
    const int step = InInt(this, 1, NextId());
    // A step of 0 would divide by zero in the remainder below. It ends here with empty curves, a
    // count of 0 and no trigger sent.
    if (step == 0) return;
    // A frame is two f32 values, 8 bytes, and a partial frame is dropped: 20 bytes give 2 frames.
    const int frames = mem->m_pData && mem->m_size > 0 ? mem->m_size / 8 : 0;
    const float* data = mem->m_pData;
    float lMin = 0, lMax = 0, rMin = 0, rMax = 0;
    bool fresh = true;
    for (int i = 0; i < frames; i++) {
        const float l = data[2 * i], r = data[2 * i + 1];
        // Each run starts from its own first sample rather than from 0, which would otherwise pull
        // the minimum of an all-positive run down to 0.
        if (fresh) {
            lMin = lMax = l;
            rMin = rMax = r;
            fresh = false;
        } else {
            lMin = std::min(lMin, l);
            lMax = std::max(lMax, l);
            rMin = std::min(rMin, r);
            rMax = std::max(rMax, r);
        }
        // Runs close on multiples of step, frame 0 included. With 10 frames and a step of 4,
        // points come from frames 0, 1 to 4 and 5 to 8; frame 9 adds none.
        if (i % step == 0) {
            m_curves[0].push_back(lMin);
            m_curves[1].push_back(lMax);
            m_curves[2].push_back(rMin);
            m_curves[3].push_back(rMax);
            fresh = true;
        }
    }
    m_count = int(m_curves[0].size());
    for (int k = 0; k < 5; k++) Fire(this, k, NextId());
}

CFloatVector* CInstStereoBufferToFloatArrays::R2L_GetFloatArray(int, int out) {
    const int k = ConnIndex(out);
    return k >= 0 && k < 4 ? &m_curves[k] : nullptr;
}

// ---- Wave File ----

CInstWaveFileToMem::CInstWaveFileToMem(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstDataComponent(synth, parent, symbol, x, y) {}

// Defined here because unique_ptr needs the complete CRiffWaveFile to delete it, and the header
// only declares that class.
CInstWaveFileToMem::~CInstWaveFileToMem() = default;

void CInstWaveFileToMem::RetypeOutput() {
    SetOutputType(0, m_channels == 1 ? kPinMemMono : m_channels == 2 ? kPinMemStereo : kPinMem);
}

void CInstWaveFileToMem::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 1) return;
    CString path = InString(this, 0, NextId());
    m_pReader.reset(new CRiffWaveFile());
    CRiffWaveFile& reader = *m_pReader;
    if (reader.Open(path, nullptr, CRiffWaveFile::kModeRead) == S_OK) {
        m_path = path;
        const CWaveFormat& format = reader.GetFormat();
        const DWORD bytes = reader.GetSize();
        const DWORD count = bytes / 2;
        // The samples are read into a block of their own first: a file that fails half-way,
        // or whose samples would not fit, leaves the previous data as it was.
        CMemBlock block;
        // The count is limited before it is multiplied by 4, so the product fits an int. Samples
        // that are not 16-bit are refused here too, leaving the members unchanged.
        if (format.bitsPerSample == 16 && count <= DWORD(kMaxMemBytes / 4) && block.Allocate(int(count * 4)) &&
            reader.ResetFile() == S_OK) {
            float* out = block.Value()->m_pData;
            std::vector<BYTE> chunk(65536);
            DWORD done = 0;
            UINT got = 0;
            while (done < count &&
                   reader.Read(chunk.data(), UINT(std::min<DWORD>((count - done) * 2, DWORD(chunk.size()))), &got) ==
                       S_OK &&
                   got >= 2) {
                for (UINT k = 0; k + 1 < got; k += 2) {
                    // Low byte first: FF 7F is 32767, which scales to about 1.0, and 00 80 is
                    // -32768, just below -1.
                    const short s = short(chunk[k] | chunk[k + 1] << 8);
                    out[done++] = float(s) * kSampleScale;
                }
            }
            // Decoding is done by now, so the lock covers only a few assignments. After the Swap
            // the local block holds the old samples and frees them when it goes out of scope.
            SynthLock lock;
            m_sampleRate = int(format.samplesPerSec);
            m_channels = int(format.channels);
            m_dataSize = int(bytes);
            m_count = int(count);
            m_block.Swap(block);
        }
    }
    SynthLock lock;
    // Reached even when the file could not be opened or used; the outputs then fire with the
    // values kept from before.
    RetypeOutput();
    for (int k = 0; k < 4; k++) Fire(this, k, id);
}

int CInstWaveFileToMem::R2L_GetInt(int, int out) {
    switch (ConnIndex(out)) {
    case 1: return m_sampleRate;
    case 2: return m_channels;
    // A file or record without channels has no samples per channel.
    case 3: return m_channels > 0 ? m_count / m_channels : 0;
    default: return 0;
    }
}

void CInstWaveFileToMem::SaveData(CArchive& ar) {
    // m_count can be set while no block exists, as when allocation fails during a load; writing 0
    // then avoids reading samples through null.
    const int count = m_block.Value() ? m_count : 0;
    ar << m_sampleRate << m_channels << count;
    const float* samples = count > 0 ? m_block.Value()->m_pData : nullptr;
    for (int k = 0; k < count; k++) ar << samples[k];
}

void CInstWaveFileToMem::LoadData(CArchive& ar, short) {
    int rate, channels;
    ar >> rate >> channels;
    const int count = ReadStoredCount(ar, 4);
    std::vector<float> samples(static_cast<size_t>(count));
    for (int k = 0; k < count; k++) ar >> samples[size_t(k)];
    SynthLock lock;
    m_sampleRate = rate;
    m_channels = channels;
    m_count = count;
    // The record does not store this size, so it is rebuilt at 2 bytes a sample, as in the wave
    // file: 1000 samples give 2000, though their f32 block takes 4000.
    m_dataSize = count * 2;
    m_block.Free();
    if (count > 0 && m_block.Allocate(count * 4))
        std::memcpy(m_block.Value()->m_pData, samples.data(), size_t(count) * 4);
    RetypeOutput();
}

// ---- registration ----

namespace {
// The ids match those of kTexts one for one; keep the two tables in step.
const ClassRow kClasses[] = {
    {344, Make<CInstMemCreate>},    {341, Make<CInstMemToInteger>}, {346, Make<CInstMemGetAt>},
    {361, Make<CInstGetAt>},        {362, Make<CInstMemToMemArray>}, {347, Make<CInstStereoBufferToFloatArrays>},
    {340, Make<CInstWaveFileToMem>},
};
}  // namespace

KV_DATA_GROUP_REGISTRAR(RegisterMemComponents, kClasses, kTexts)
