// Wave components.
#include "components/dsp/WaveComponents.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include "components/dsp/EngineLock_p.h"
#include "engine/ConnIn.h"
#include "engine/MemValue.h"
#include "platform/win/msgsink.h"

namespace {
// Builds the components that play a loaded wave file, read or write another component's sample
// memory, and count samples. Buffers and aligned vectors are set up before Build receives their
// addresses, so the compiled text and the C++ methods work on the same fields. From then on Load
// fills the sample buffers, Refresh takes over the memory pointer and the last index, and the
// counter's trigger zeroes its lanes, each under CEngineLock.
const int kPinPoly = 5;
const int kPinMono = 6;

// Rounds an address up to the next multiple of 16: 0x1004 + 15 = 0x1013, masked to 0x1010. A float
// array starts on a multiple of 4, so at most three floats are skipped and the block must have
// that many to spare. The result points into the block and holds only while the block stays where
// it is.
float* Aligned16(float* block)
{
    return reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15));
}

void WaveFileMessage(const CString& name, const CString& why)
{
    CString text;
    text.Format("CInstWaveFilePlayer::L2R_TriggerId> %s: %s", name.GetString(), why.GetString());
    AfxMessageBox(text);
}
}  // namespace

// ---- Wave File ----

CInstWaveFilePlayer::CInstWaveFilePlayer(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Wave File", "")
{
    std::memset(m_left, 0, sizeof m_left);
    std::memset(m_right, 0, sizeof m_right);
    Build(dsptext::WaveFileText(&m_position, m_left, m_right));
}

void CInstWaveFilePlayer::L2R_TriggerId(int, int inIndex)
{
    if (inIndex != 0 || GetInputCount() < 1) return;
    CString name;
    GetInput(0)->R2L_GetString(&name, NextId(), this);
    Load(name);
}

// All checks and the reading into a local vector come before the buffers are touched, so a refused
// file leaves the old samples playing. The reader is replaced at the start, even when the load
// then fails.
bool CInstWaveFilePlayer::Load(const CString& name)
{
    m_pReader.reset(new CRiffWaveFile());
    CRiffWaveFile& reader = *m_pReader;
    if (reader.Open(name.GetString(), nullptr, CRiffWaveFile::kModeRead) != S_OK) {
        WaveFileMessage(name, reader.GetError());
        return false;
    }
    // The samples are read as interleaved 16-bit pairs: other sample formats are refused.
    const CWaveFormat& f = reader.GetFormat();
    const bool pcm = f.formatTag == CRiffWaveFile::kFormatPcm || f.formatTag == CRiffWaveFile::kFormatExtensible;
    if (!pcm || f.bitsPerSample != 16 || f.channels == 0 || f.samplesPerSec == 0) {
        CString why;
        why.Format("only 16-bit PCM wave files are read (format %d, %d bits, %d channels, %u Hz)", int(f.formatTag),
                   int(f.bitsPerSample), int(f.channels), unsigned(f.samplesPerSec));
        WaveFileMessage(name, why);
        return false;
    }
    m_dataSize = reader.GetSize();
    // A frame is 4 bytes, two 16-bit samples: 100000 bytes give 25000 frames, while 1000000 bytes
    // would give 250000 and are cut to 65536. A rest shorter than a frame is dropped.
    const int frames = int(std::min<DWORD>(m_dataSize / 4, DWORD(kFrames)));
    std::vector<int16_t> pairs(size_t(frames) * 2);
    UINT got = 0;
    if (reader.ResetFile() != S_OK ||
        reader.Read(reinterpret_cast<BYTE*>(pairs.data()), UINT(frames) * 4, &got) != S_OK || got != UINT(frames) * 4) {
        WaveFileMessage(name, reader.GetError());
        return false;
    }
    // A truncated file is reported, but the samples that were read are still loaded.
    if (reader.IsTruncated()) {
        CString why;
        why.Format("the file ends inside its data: %u of %u bytes are there", unsigned(reader.GetSize()),
                   unsigned(reader.GetDeclaredDataSize()));
        WaveFileMessage(name, why);
    }
    // Taken this late so that neither the file access nor a message box holds the engine up.
    CEngineLock lock(m_pSynth);
    // Clearing first leaves silence behind the last frame of a file shorter than the buffers.
    std::memset(m_left, 0, sizeof m_left);
    std::memset(m_right, 0, sizeof m_right);
    for (int i = 0; i < frames; ++i) {
        // 32767 becomes about 1.0 and -32768 about -1.00003.
        m_left[i] = float(pairs[size_t(2 * i)]) * kSampleScale;
        m_right[i] = float(pairs[size_t(2 * i + 1)]) * kSampleScale;
    }
    m_frameCount = frames;
    return true;
}

// Writes only the loaded frames, 8 bytes each after the count: 1000 frames take 8004 bytes.
// LoadData reads the same order.
void CInstWaveFilePlayer::SaveData(CArchive& ar)
{
    ar << int(m_frameCount);
    for (int i = 0; i < m_frameCount; ++i) ar << m_left[i] << m_right[i];
}

void CInstWaveFilePlayer::LoadData(CArchive& ar, short)
{
    int count = 0;
    ar >> count;
    // A count the buffers cannot hold, or more pairs than the record has, is a damaged record.
    if (count < 0 || count > kFrames || ULONGLONG(count) * 8 > ar.BytesLeft())
        AfxThrowArchiveException(CArchiveException::badIndex);
    for (int i = 0; i < count; ++i) ar >> m_left[i] >> m_right[i];
    m_frameCount = count;
    // The samples now come from the record, so the reader of an earlier file is dropped.
    m_pReader.reset();
}

// ---- Wave Read and Wave Write ----

CInstWaveMemoryBase::CInstWaveMemoryBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                         const char* name, const char* description, bool stereo)
    : CInstTextStream(synth, parent, symbol, x, y, name, description), m_stereo(stereo)
{
    m_lastVector = Aligned16(m_lastBlock);
}

CInstWaveMemoryBase::~CInstWaveMemoryBase() {}

void CInstWaveMemoryBase::Refresh()
{
    CMemValue* m = GetInputCount() > 0 ? GetInput(0)->R2L_GetMem(NextId()) : nullptr;
    const int frameBytes = m_stereo ? 8 : 4;
    const bool usable = m && m->m_pData && m->m_size >= frameBytes;
    CEngineLock lock(m_pSynth);
    // The pointer and both forms of the last index change together under the lock; otherwise the
    // running text could pair a new block with the old limit.
    m_pMemData = usable ? m->m_pData : nullptr;
    m_memSize = usable ? m->m_size : 0;
    // The number of whole frames less one: 1000 bytes give 1000 >> 3 = 125 and index 124 in
    // stereo, or 250 and index 249 in mono.
    m_lastIndex = usable ? (m->m_size >> (m_stereo ? 3 : 2)) - 1 : 0;
    for (int k = 0; k < 4; ++k) m_lastVector[k] = float(m_lastIndex);
}

float CInstWaveMemoryBase::R2L_GetFloat(int, int) { return m_lastVector[0]; }

void CInstWaveMemoryBase::L2R_TriggerId(int, int inIndex)
{
    if (inIndex == 0) Refresh();
}

void CInstWaveMemoryBase::AfterLoad()
{
    RelinkInputs();
    Refresh();
}

CInstWaveRead::CInstWaveRead(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool stereo)
    : CInstWaveMemoryBase(synth, parent, symbol, x, y, "Wave Read",
                          stereo ? "Reads two samples for left and right channels from a stereo wave file"
                                 : "Reads one sample from a mono wave file",
                          stereo)
{
    // The base constructor has already set m_lastVector. The address of m_pMemData is passed, not
    // its value, because Refresh changes the pointer after the text is compiled.
    Build(dsptext::WaveReadText(stereo, &m_pMemData, m_lastVector));
}

void CInstWaveRead::OnInLinksChanged(int) { Refresh(); }

void CInstWaveRead::L2R_ReLink(int, int inIndex)
{
    if (inIndex == 1 && GetInputCount() > 1) GetInput(1)->R2L_SetInOutType(NextId(), kPinPoly);
}

void CInstWaveRead::RelinkInputs() { L2R_ReLink(NextId(), 1); }

CInstWaveWrite::CInstWaveWrite(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y, bool stereo)
    : CInstWaveMemoryBase(synth, parent, symbol, x, y, "Wave Write", "Writes a value to memory in a specified location",
                          stereo)
{
    Build(dsptext::WaveWriteText(stereo, &m_pMemData, &m_lastIndex));
}

void CInstWaveWrite::L2R_ReLink(int, int inIndex)
{
    if (inIndex > 0 && inIndex < GetInputCount()) GetInput(inIndex)->R2L_SetInOutType(NextId(), kPinMono);
}

void CInstWaveWrite::RelinkInputs()
{
    // Inputs 1 to 3 in stereo, 1 and 2 in mono; L2R_ReLink skips those the component does not
    // have.
    for (int in = 1; in <= (m_stereo ? 3 : 2); ++in) L2R_ReLink(NextId(), in);
}

// ---- Mono Counter ----

CInstMonoCounter::CInstMonoCounter(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstTextStream(synth, parent, symbol, x, y, "Mono Counter", "Counter running at sample rate")
{
    m_step = Aligned16(m_block);
    // Two vectors of four floats plus the three that alignment may skip make 11, which the 12 of
    // m_block hold.
    m_counter = m_step + 4;
    for (int k = 0; k < 4; ++k) m_step[k] = 1.0f;
    Build(dsptext::MonoCounterText(m_step, m_counter));
}

void CInstMonoCounter::L2R_TriggerId(int, int inIndex)
{
    if (inIndex != 0) return;
    CEngineLock lock(m_pSynth);
    for (int k = 0; k < 4; ++k) m_counter[k] = 0.0f;
}
