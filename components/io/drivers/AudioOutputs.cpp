// Direct Sound Out, ASIO Out and Settings.
#include "components/io/drivers/AudioOutputs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "catalogue/PinSymbol.h"
#include "codegen/Assembler.h"
#include "codegen/CodeSpace.h"
#include "codegen/Disasm.h"
#include "components/io/drivers/AsioHost.h"
#include "components/io/drivers/AudioThreadLock.h"
#include "components/io/drivers/DeviceLists.h"
#include "components/io/drivers/DirectSound.h"
#include "engine/AppSettings.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstCustom.h"
#include "engine/SoundProcess.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/win/execmem.h"
#include "platform/win/msgsink.h"

using namespace Gdiplus;

namespace {

// Turns the component graph upstream of an output's inputs into machine code and runs it frame by
// frame for Direct Sound or ASIO; a settings list answers system values beside them. Compile lays
// out one data block, assembles an init and a per-frame routine and resolves where each input's
// float lies. The render methods then call RunCode, which fills one float buffer per input, and
// convert or copy those buffers to the device. Window thread and audio thread share the code,
// block and buffers under the engine mutex. An output registers itself with the engine through
// Claim before a device is started for it.
const short kDirectSoundOutType = 169, kAsioOutType = 160, kSettingsType = 167;
const char kCodeOverLimit[] = "CInstDirectSoundOut::Compile> error: code>40000";
const char kInitOverLimit[] = "CInstDirectSoundOut::Compile> error: codeInit>40000";

CString* Put(CString* result, const char* text) {
    *result = text;
    return result;
}

// Appends one frame text; false when it does not fit.
bool AssembleText(const char* text, BYTE* code, int* position, int capacity) {
    // An earlier append may have left the position outside the buffer; nothing more is written
    // then.
    if (*position < 0 || *position > capacity) return false;
    CStringArray names;
    CWordArray offsets;
    return CAssembler::Assemble(CString(text), &names, &offsets, code, position, capacity);
}

// Scales, clamps, then truncates toward zero: 0.5 gives 16383.5 and so 16383, while 1.0 gives
// 32767 and -1.0 gives -32767. The clamps come before the cast because converting an out-of-range
// double to short is undefined.
short ToInt16(float f) {
    // A NaN fails both clamp comparisons below and would reach the cast, so it is caught first.
    if (!(f == f)) return 0;  // not a number
    const double v = double(f) * 32767.0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return short(v);
}

}  // namespace

// ---------------------------------------------------------------- shared output base

CInstAudioOutBase::CInstAudioOutBase(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y,
                                     int bufferFrames)
    : CInstSelectorBase(synth, parent, symbol, x, y), m_nBufferFrames(bufferFrames) {
    m_bListLeft = 0;
    m_bLinkSelected = 0;
    m_colItemLight = 0xff8080ff;
    m_colItemDark = 0xff000080;
    // Without an engine the buffers and the process stay null, which CanCompile and the null
    // checks elsewhere rely on.
    if (!m_pSynth) return;
    m_pMainCode = new kv::ExecBuffer(kCodeBufferSize);
    m_pInitCode = new kv::ExecBuffer(kCodeBufferSize);
    for (kv::ExecBuffer* b : {m_pMainCode, m_pInitCode})
        if (b->IsValid()) RegisterCodeBuffer(b->Data(), kCodeBufferSize);
    // A block of header size only, so that a process exists before the first compile; Compile
    // replaces it with one of the real size.
    m_pProcess = new CSoundProcess(m_pSynth, kFirstDataOffset);
}

CInstAudioOutBase::~CInstAudioOutBase() {
    for (kv::ExecBuffer* b : {m_pMainCode, m_pInitCode}) {
        // A buffer is unregistered while its address is still valid, then freed.
        if (b && b->IsValid()) UnregisterCodeBuffer(b->Data());
        delete b;
    }
    if (m_pProcess) {
        m_pProcess->Detach(nullptr);
        delete m_pProcess;
    }
}

CString* CInstAudioOutBase::GetEmptyText(CString* result) { return Put(result, "<no devices>"); }

const BYTE* CInstAudioOutBase::GetMainCode() const { return m_pMainCode ? m_pMainCode->Data() : nullptr; }
const BYTE* CInstAudioOutBase::GetInitCode() const { return m_pInitCode ? m_pInitCode->Data() : nullptr; }

// Must hold before AssembleRoutines, which uses both buffers and the engine unchecked. The process
// is left out because Compile makes a new one itself.
bool CInstAudioOutBase::CanCompile() const {
    return m_pSynth && m_pMainCode && m_pInitCode && m_pMainCode->IsValid() && m_pInitCode->IsValid();
}

// Both routines inside the frame "push ebp; mov ebp,edi; ... pop ebp; ret;". A routine keeps
// a single return as its first byte until it is complete; one that does not fit its buffer
// stays that single return. Over kCodeLimit bytes is reported either way.
void CInstAudioOutBase::AssembleRoutines(int id, BYTE* data) {
    // Stages run in this order, and each stage goes through all inputs and the engine's two mono
    // converters before the next begins. Stage 0 goes to the init routine alone.
    static const int kMainStages[] = {1, 2, 3};
    static const int kInitStages[] = {0};
    struct Routine {
        BYTE* code;
        const int* stages;
        int count;
        const char* message;
    } routines[] = {{m_pMainCode->Data(), kMainStages, 3, kCodeOverLimit},
                    {m_pInitCode->Data(), kInitStages, 1, kInitOverLimit}};
    // Both buffers are made to return at once before either is rewritten, so the second is not
    // left with old code while the first is assembled.
    for (const Routine& r : routines) r.code[0] = kv::kRetOpcode;
    for (const Routine& r : routines) {
        int position = 0;
        bool fits = AssembleText("push ebp;", r.code, &position, m_nBufferSize) &&
                    AssembleText("mov ebp,edi;", r.code, &position, m_nBufferSize);
        // Assembling the push has just overwritten the return at byte 0. Its opcode is kept aside
        // and the return put back, while position stays where it was so that later code is
        // appended behind it.
        const BYTE first = r.code[0];
        r.code[0] = kv::kRetOpcode;
        for (int s = 0; fits && s < r.count; s++) {
            const int stage = r.stages[s];
            for (int k = 0; k < GetInputCount(); k++) GetInput(k)->R2L_Compile(id, data, stage, r.code, &position);
            m_pSynth->CopyMonoToFloatCode(id, data, stage, r.code, &position);
            m_pSynth->CopyMonoToGraphCode(id, data, stage, r.code, &position);
            // The compile calls show their result only through position, so it is checked after
            // each stage; one that ends outside the buffer stops the loop.
            fits = position >= 0 && position <= m_nBufferSize;
        }
        fits = fits && AssembleText("pop ebp;", r.code, &position, m_nBufferSize) &&
               AssembleText("ret;", r.code, &position, m_nBufferSize);
        // With a 50000-byte buffer, a routine of 45000 bytes is reported and still installed; one
        // that would pass 50000 is reported and reduced to the return.
        if (!fits || position > kCodeLimit) AfxMessageBox(r.message);
        r.code[0] = fits ? first : kv::kRetOpcode;
    }
}

// Each input's signal: the float at its offset in the data block; none for an unlinked input
// or an offset outside the block.
void CInstAudioOutBase::SetSignalAddresses() {
    // Old pointers lead into a block that Compile may just have deleted, so all are cleared before
    // the early return.
    std::fill(std::begin(m_signals), std::end(m_signals), nullptr);
    BYTE* data = m_pProcess ? m_pProcess->GetData() : nullptr;
    if (!data) return;
    for (int k = 0; k < std::min(GetInputCount(), int(kMaxInputs)); k++) {
        CConnIn* in = GetInput(k);
        if (in->GetLinkCount() == 0) continue;
        const int offset = in->R2L_GetOffset();
        // The float must start behind the block's header and end inside the block: with a data
        // size of 1000 the last accepted offset is 996.
        if (offset >= kFirstDataOffset && offset + int(sizeof(float)) <= m_pProcess->GetDataSize())
            m_signals[k] = reinterpret_cast<float*>(data + offset);
    }
}

// The order matters: offsets fix the block size, the block must exist before code and signal
// pointers refer to it, and its data must be filled before the init routine runs. The mutex is
// held throughout, so no frame is rendered from a half-built state.
void CInstAudioOutBase::Compile() {
    if (!CanCompile()) return;
    SynthLock lock;
    const int id = m_pSynth->m_nextId;
    m_pMainCode->Data()[0] = kv::kRetOpcode;
    m_pInitCode->Data()[0] = kv::kRetOpcode;

    // One running offset is handed through inputs and converters; where it ends is the size of the
    // block.
    int offset = kFirstDataOffset;
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->R2L_AllocateOffsets(id, &offset);
    m_pSynth->LinkMonoToFloatIo(id, &offset);
    m_pSynth->LinkMonoToGraphIo(id, &offset);
    m_nDataSize = offset;

    // The block cannot be kept, since its size follows the new offsets. Detach comes before delete
    // here as in the destructor.
    if (m_pProcess) {
        m_pProcess->Detach(nullptr);
        delete m_pProcess;
        m_pProcess = nullptr;
    }
    m_pProcess = new CSoundProcess(m_pSynth, std::max(m_nDataSize, kFirstDataOffset));
    BYTE* data = m_pProcess->GetData();
    const int allLanes = -1;
    // The value -1 has all 32 bits set, so the mask starts with no lane switched off.
    std::memcpy(data + kActiveMaskOffset, &allLanes, sizeof allLanes);

    AssembleRoutines(id, data);
    SetSignalAddresses();
    std::vector<CConnIn*> inputs;
    for (int k = 0; k < GetInputCount(); k++) inputs.push_back(GetInput(k));
    // Gathers, from the inputs, the components that work per block; RunCode drives them through
    // StartBlock.
    m_pSynth->CollectBlockStartInsts(id, inputs);
    // Start values are written for all four lanes of each input and converter before the init
    // routine reads the block.
    for (int lane = 0; lane < 4; lane++) {
        for (int k = 0; k < GetInputCount(); k++) GetInput(k)->R2L_InitData(id, m_pProcess, lane);
        m_pSynth->InitMonoToFloatData(id, m_pProcess, lane);
        m_pSynth->InitMonoToGraphData(id, m_pProcess, lane);
    }
    // The render methods test this flag before they take the mutex, but they cannot run a frame
    // until this method lets go of it, so the init routine still comes first.
    m_bCompiled = 1;
    // The sample counter is not reset by a compile: the new code goes on from the frame count the
    // old code had reached.
    kv::CallCompiledRoutine(m_pInitCode->Data(), data, m_nSampleCounter);
    FireListing(id);
}

// Rewrites the code in place over the existing block. Offsets and data stay as the last Compile
// left them, and the init routine is assembled again but not run.
void CInstAudioOutBase::L2R_Compile(int id, int) {
    // One request can arrive through several inputs; the id lets only the first arrival do the
    // work. It is stored before the checks below, so a request that comes too early is not retried
    // under the same id.
    if (id == m_nLastCompileId) return;
    m_nLastCompileId = id;
    if (!CanCompile() || !m_pProcess) return;
    {
        SynthLock lock;
        AssembleRoutines(id, m_pProcess->GetData());
        SetSignalAddresses();
    }
    FireListing(id);
}

// Only announces the change on output 0; the text itself is built when R2L_GetString is asked for
// it.
void CInstAudioOutBase::FireListing(int id) {
    if (GetOutputCount() > 0) GetOutput(0)->L2R_TriggerId(id);
}

void CInstAudioOutBase::L2R_ReLink(int id, int) {
    // Stops a second visit with the same id, as when two paths lead here.
    if (id == m_lastId) return;
    m_lastId = id;
    for (int k = 0; k < GetInputCount(); k++) GetInput(k)->R2L_SetInOutType(id, PinCode::Mono);
}

void CInstAudioOutBase::AfterLoad() {
    if (m_pSynth) L2R_ReLink(NextId(), 0);
}

CString* CInstAudioOutBase::R2L_GetString(CString* result, int, int, CInstBase*) {
    CString text;
    text.Format("Data Size=%d\r\n", m_nDataSize);
    for (int k = 0; k < GetInputCount(); k++) text.AppendFormat("in%d=%d\r\n", k, GetInput(k)->R2L_GetOffset());
    text += "\r\n";
    CString listing;
    text += "***** Init ***** \r\n";
    // The routine's length is not stored, so the disassembler gets the size of the whole buffer.
    if (m_pInitCode && m_pInitCode->IsValid()) DisassembleCode(listing, m_pInitCode->Data(), m_nBufferSize);
    text += listing;
    text += "***** Sample Rate ***** \r\n";
    // Without this, an invalid main buffer would put the init listing into the text a second time.
    listing.Empty();
    if (m_pMainCode && m_pMainCode->IsValid()) DisassembleCode(listing, m_pMainCode->Data(), m_nBufferSize);
    text += listing;
    *result = text;
    return result;
}

// The routine runs once per frame with edi = the data block and ecx = the running sample
// counter, which goes on from block to block (frame components count whole frames in it); the
// data block's sample position follows it. The components that work per block (hosted
// plug-ins) run first, as in the plug-in's block loop, and as there the frames run in
// stretches of no more than those components take at a time.
void CInstAudioOutBase::RunCode(int n) {
    BYTE* data = m_pProcess->GetData();
    const BYTE* code = m_pMainCode->Data();
    float* position = reinterpret_cast<float*>(data + kSampleCountOffset);
    // The buffer count never exceeds kMaxInputs, so k stays inside m_signals as well, even when
    // there are more pins than that.
    const int inputs = std::min(int(m_buffers.size()), GetInputCount());
    n = std::min(n, m_nBufferFrames);  // the callers split longer blocks
    const int stretch = m_pSynth->LongestStretch(n);
    for (int i = 0; i < n; i++) {
        // With n = 1000 and a stretch of 256, blocks start at frames 0, 256, 512 and 768, with
        // lengths 256, 256, 256 and 232.
        if (i % stretch == 0) m_pSynth->StartBlock(std::min(stretch, n - i));
        *position = float(m_nSampleCounter);
        kv::CallCompiledRoutine(code, data, m_nSampleCounter);
        // The routine reuses the same float for each frame, so it is copied out at once. An input
        // without a signal writes zeros, which also clears what an earlier block left in the
        // buffer.
        for (int k = 0; k < inputs; k++) m_buffers[size_t(k)][size_t(i)] = m_signals[k] ? *m_signals[k] : 0.0f;
        // Kept a multiple of 256 below 2^30, so that it never turns negative.
        m_nSampleCounter = (m_nSampleCounter + 1) & 0x3FFFFFFF;
    }
}

// ---------------------------------------------------------------- Direct Sound Out

CInstDirectSoundOut::CInstDirectSoundOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAudioOutBase(synth, parent, symbol, x, y, kFrames) {
    // Adds only the pins that are still missing. Rows are 2k + 3, so left is at 3 and right at 5.
    while (GetInputCount() < 2) {
        const int k = GetInputCount();
        auto* in = NewInputPin(this, 0, 2 * k + 3, PinCode::Mono);
        in->m_index = BYTE(k);
        m_inputs.Add(in);
    }
    m_buffers.assign(2, std::vector<float>(size_t(kFrames), 0.0f));
    if (!m_pSynth) return;
    RefreshItems();
    Claim();
}

CInstDirectSoundOut::~CInstDirectSoundOut() {
    if (!m_pSynth) return;
    // The stream plays the active engine's output: it stops before that output goes.
    if (m_pSynth->m_pDirectSoundOut == this && CDXLMain::GetActiveSynth() == m_pSynth && CDXLMain::IsRunning())
        m_pSynth->StopDirectSound(false);
    // Taken only after the stream has stopped: stopping waits for the running callback, and that
    // callback itself wants this mutex.
    SynthLock lock;
    // Another output may have claimed the place since; its pointer must not be cleared.
    if (m_pSynth->m_pDirectSoundOut == this) m_pSynth->m_pDirectSoundOut = nullptr;
}

CString* CInstDirectSoundOut::GetName(CString* result) { return Put(result, "Direct Sound Out"); }

CString* CInstDirectSoundOut::GetDescription(CString* result) {
    return Put(result,
               "Allows you to send mono data to an output on a DirectSound device connected to your PC.\nClick to "
               "select the device you want to use");
}

// Becomes the engine's output, taking over the device another one had selected.
void CInstDirectSoundOut::Claim() {
    SynthLock lock;
    CInstBase* previous = m_pSynth->m_pDirectSoundOut;
    // The old output's selection is read before its pointer is replaced. A repeated claim, as from
    // the constructor and then OnInsert, yields -1 and leaves the selection alone.
    const int device = previous != this ? SelectedItemOf(previous) : -1;
    m_pSynth->m_pDirectSoundOut = this;
    if (device >= 0) {
        SelectItem(device);
        if (IsModuleShown(this)) RedrawList();
    }
}

void CInstDirectSoundOut::RefreshItems() {
    m_items.RemoveAll();
    // In plug-in mode the list stays empty.
    if (!g_bPluginMode) CDXLMain::GetDeviceNames(m_items);
}

void CInstDirectSoundOut::ActivateItem(int n) {
    // Refused before the base class is called, so a missing device changes neither the selection
    // nor the stream.
    if (RefuseUnknownDevice(this, "Direct Sound Out", n)) return;
    CInstSelectorBase::ActivateItem(n);
    if (m_pSynth) {
        // The stream is started first because the engine's full compile belongs to a running
        // device.
        m_pSynth->StartDirectSound();
        m_pSynth->Recompile(1);
    }
}

void CInstDirectSoundOut::DeactivateItem(int n) {
    if (m_pSynth) m_pSynth->StopDirectSound(false);
    CInstSelectorBase::DeactivateItem(n);
}

int CInstDirectSoundOut::GetHeightInGrid() {
    // Leaves room for the pin rows: two inputs need at least 2 * 2 + 3 = 7.
    return std::max(CInstSelectorBase::GetHeightInGrid(), 2 * GetInputCount() + 3);
}

void CInstDirectSoundOut::OnRemove() {
    // An output that has lost its place to another must not stop the stream the other one now
    // feeds.
    if (m_pSynth && m_pSynth->m_pDirectSoundOut == this) {
        m_pSynth->StopDirectSound(false);
        SynthLock lock;
        m_pSynth->m_pDirectSoundOut = nullptr;
    }
    CInstSelectorBase::OnRemove();
}

void CInstDirectSoundOut::OnInsert() {
    CInstSelectorBase::OnInsert();
    if (!m_pSynth) return;
    // OnRemove gave up the place, so a component that is put back has to claim it again.
    Claim();
    if (m_pSynth->HasDirectSoundDevice()) m_pSynth->StartDirectSound();
    m_pSynth->Recompile(1);
}

// Works in pieces of at most kFrames, the size of the float buffers: 20000 samples are 10000
// frames, run as 8192 and 1808. Each path that cannot render still fills the whole buffer with
// zeros.
void CInstDirectSoundOut::RenderInt16(int sampleCount, short* buffer) {
    if (!buffer || sampleCount <= 0) return;
    const size_t bytes = size_t(sampleCount) * sizeof(short);
    if (!m_bCompiled || !m_pProcess) {
        std::memset(buffer, 0, bytes);
        return;
    }
    {
        CAudioThreadLock lock;
        if (!lock.Owns()) {
            std::memset(buffer, 0, bytes);
            return;
        }
        const int frames = sampleCount / 2;
        short* out = buffer;
        for (int done = 0; done < frames;) {
            const int m = std::min(frames - done, int(kFrames));
            RunCode(m);
            const float* left = m_buffers[0].data();
            const float* right = m_buffers[1].data();
            for (int i = 0; i < m; i++) {
                *out++ = ToInt16(left[i]);
                *out++ = ToInt16(right[i]);
            }
            done += m;
        }
        // An odd count leaves one sample without a partner: of 5 samples, 2 frames fill 4 and the
        // last is zero.
        if (sampleCount & 1) *out = 0;
        // Advances once for the whole request and still under the mutex, whereas FinishBlock
        // follows after it is released. Neither happens for a block given out as silence.
        m_pSynth->AdvanceSoundProcesses(frames);
    }
    m_pSynth->FinishBlock();
}

// ---------------------------------------------------------------- ASIO Out

CInstASIOOut::CInstASIOOut(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstAudioOutBase(synth, parent, symbol, x, y, kFrames) {
    if (!m_pSynth) return;
    RefreshItems();
    Claim();
}

CInstASIOOut::~CInstASIOOut() {
    if (m_pSynth) Release();
    // Spare pins are no longer in the input array, so they are deleted here.
    for (CConnIn* in : m_spares) delete in;
}

CString* CInstASIOOut::GetName(CString* result) { return Put(result, "ASIO Out"); }

CString* CInstASIOOut::GetDescription(CString* result) {
    return Put(result, "Allows you to send mono data to an output on an ASIO device connected to your PC");
}

void CInstASIOOut::Claim() {
    SynthLock lock;
    CInstBase* previous = m_pSynth->m_pAsioOut;
    // The driver comes from the engine rather than from the previous output's list, unlike in
    // Direct Sound Out.
    const int driver = previous != this ? m_pSynth->GetAsioDevice() : -1;
    m_pSynth->m_pAsioOut = this;
    if (driver >= 0) {
        SelectItem(driver);
        // UpdateChannelPins takes the mutex again while this method holds it, so the lock has to
        // allow re-entry by the same thread.
        UpdateChannelPins();
        if (IsModuleShown(this)) RedrawList();
    }
}

// The driver's callback no longer reaches this component once this returns.
void CInstASIOOut::Release() {
    bool fed;
    {
        SynthLock lock;
        fed = g_pAsioOutInst == this;
        if (fed) g_pAsioOutInst = nullptr;
        if (m_pSynth->m_pAsioOut == this) m_pSynth->m_pAsioOut = nullptr;
    }
    // Waits only after the mutex is released, since the callback being waited for may be trying to
    // take it. If the callback was not using this component there is nothing to wait for.
    if (fed) CAsioHost::WaitForProcessing();
}

void CInstASIOOut::RefreshItems() {
    m_items.RemoveAll();
    if (!g_bPluginMode) CAsioHost::GetDriverNames(m_items);
}

void CInstASIOOut::ActivateItem(int n) {
    if (RefuseUnknownDevice(this, "ASIO Out", n)) return;
    CInstSelectorBase::ActivateItem(n);
    // An index of -1 passes the refusal above and reaches the base class, but opens no driver.
    if (m_pSynth && n != -1) {
        // The driver is started first because the pins follow its channel count; the recompile
        // comes last so that it sees the new pins.
        m_pSynth->StartAsio(false);
        UpdateChannelPins();
        m_pSynth->Recompile(1);
    }
}

// Follows a choice of driver with selection, pins and redraw; it neither starts the driver nor
// recompiles.
void CInstASIOOut::SelectDriver(int driver) {
    SelectItem(driver);
    UpdateChannelPins();
    if (IsModuleShown(this)) RedrawList();
}

void CInstASIOOut::DeactivateItem(int n) {
    if (m_pSynth) m_pSynth->StopAsio(true);
    CInstSelectorBase::DeactivateItem(n);
}

int CInstASIOOut::GetHeightInGrid() {
    // The two extra rows below the list hold the control panel button: a list of height 10 with
    // two inputs gives max(7, 12) = 12.
    return std::max(2 * GetInputCount() + 3, CInstSelectorBase::GetHeightInGrid() + 2);
}

void CInstASIOOut::OnRemove() {
    if (m_pSynth && m_pSynth->m_pAsioOut == this) {
        // An ASIO input with a driver selected still needs the device, so then only this output is
        // detached.
        if (SelectedItemOf(m_pSynth->m_pAsioIn) < 0) m_pSynth->StopAsio(false);
        Release();
    }
    CInstSelectorBase::OnRemove();
}

void CInstASIOOut::OnInsert() {
    CInstSelectorBase::OnInsert();
    if (!m_pSynth) return;
    Claim();
    if (m_pSynth->HasAsioDevice()) m_pSynth->StartAsio(false);
    m_pSynth->Recompile(1);
}

void CInstASIOOut::AfterLoad() {
    // The links are loaded by now, so linked surplus pins can be told from free ones. The pins are
    // settled before the base class relinks them.
    if (GetSelectedItem() >= 0) UpdateChannelPins();
    CInstAudioOutBase::AfterLoad();
}

void CInstASIOOut::OnInLinksChanged(int) {
    // Losing its last link may let a surplus pin go to the spares.
    if (GetSelectedItem() >= 0) UpdateChannelPins();
}

// Pins follow the driver's output channels (at most 16), surplus linked pins staying.
void CInstASIOOut::UpdateChannelPins() {
    SynthLock lock;  // the driver's callback renders into these buffers
    // With 2 channels and 6 pins of which index 4 is linked, pin 5 goes to the spares and the
    // removal stops at 4. Five pins remain, the last three marked as not applicable.
    const int channels = std::min(CAsioHost::GetOutputChannelCount(), int(kMaxInputs));
    FollowChannels<CConnIn>(
        m_inputs, m_spares, channels, [this](int k) { return NewInputPin(this, 0, 2 * k + 3, PinCode::Mono); },
        [](int k) { return CAsioHost::GetOutputChannelName(k); });
    // Kept surplus pins get buffers too, so the buffer count can exceed the driver's channels;
    // RenderFloat takes the smaller number.
    m_buffers.resize(size_t(std::min(GetInputCount(), int(kMaxInputs))));
    for (std::vector<float>& b : m_buffers) b.resize(size_t(kFrames), 0.0f);
}

// Saved after the selection: the number of input pins, made before the links load.
void CInstASIOOut::LoadData(CArchive& ar, short version) {
    CInstSelectorBase::LoadData(ar, version);
    int inputs = 0;
    ar >> inputs;
    // The count comes from the archive and drives the loop below, so it is checked before a pin is
    // made.
    if (inputs < 0 || inputs > 32) AfxThrowArchiveException(CArchiveException::badIndex);
    SynthLock lock;  // the driver's callback may render through this output already
    while (GetInputCount() < inputs) {
        const int k = GetInputCount();
        auto* in = NewInputPin(this, 0, 2 * k + 3, PinCode::Mono);
        in->m_index = BYTE(k);
        m_inputs.Add(in);
    }
    m_buffers.resize(size_t(std::min(GetInputCount(), int(kMaxInputs))));
    for (std::vector<float>& b : m_buffers) b.resize(size_t(kFrames), 0.0f);
}

void CInstASIOOut::SaveData(CArchive& ar) {
    CInstSelectorBase::SaveData(ar);
    // Includes surplus pins kept for their links, which need their pins again on loading; spares
    // are not counted.
    ar << GetInputCount();
}

void CInstASIOOut::RenderFloat(float** outputs, int channels, int frames) {
    if (!outputs || channels <= 0 || frames <= 0) return;
    // Zeroes count frames from frame at in channels from to to - 1, skipping channels the driver
    // gives no buffer for.
    auto silence = [&](int from, int to, int at, int count) {
        for (int c = from; c < to; c++)
            if (outputs[c]) std::memset(outputs[c] + at, 0, sizeof(float) * size_t(count));
    };
    // While muted, no code runs and the sound processes are not advanced.
    if (m_pSynth->m_outputMute || !m_bCompiled || !m_pProcess) {
        silence(0, channels, 0, frames);
        return;
    }
    {
        CAudioThreadLock lock;
        if (!lock.Owns()) {
            silence(0, channels, 0, frames);
            return;
        }
        // With 8 channels and 2 buffers, channels 0 and 1 are copied and 2 to 7 are silenced,
        // piece by piece.
        const int fed = std::min(channels, int(m_buffers.size()));
        for (int done = 0; done < frames;) {
            const int m = std::min(frames - done, int(kFrames));
            RunCode(m);
            for (int c = 0; c < fed; c++)
                if (outputs[c])
                    std::memcpy(outputs[c] + done, m_buffers[size_t(c)].data(), sizeof(float) * size_t(m));
            silence(fed, channels, done, m);
            done += m;
        }
        m_pSynth->AdvanceSoundProcesses(frames);
    }
    m_pSynth->FinishBlock();
}

// Gives the button's square at the lower right of the list, in the units of px, py and zoom. For
// width 12, height 12, zoom 10 and origin 0 it lies at 99, 100 with sides of 16.
RectF DriverPanelButton(const CInstSelectorBase* list, float px, float py, float zoom) {
    CInstSelectorBase* self = const_cast<CInstSelectorBase*>(list);
    const float x = list->m_fListWidth - 2.1f;
    const float y = float(self->GetHeightInGrid()) - 2.0f;
    return RectF(px + x * zoom, py + y * zoom, 1.6f * zoom, 1.6f * zoom);
}

void DrawDriverPanelButton(Graphics* g, const RectF& r, float zoom, bool hasDriver) {
    SolidBrush fill{Color(hasDriver ? 0xff808080 : 0xff737373)};
    g->FillEllipse(&fill, r.X, r.Y, r.Width, r.Height);
    Pen pen(Color(hasDriver ? 0xffffffff : 0xffc0c0c0), 0.1f * zoom);
    // Takes 0.35 units off each side, leaving 0.9 of the button's 1.6 for the icon.
    const float inset = 0.35f * zoom;
    const RectF icon(r.X + inset, r.Y + inset, r.Width - 2 * inset, r.Height - 2 * inset);
    // Two sweeps of 240 degrees, from 185 to 65 and from 15 to 255, overlap and close the ring.
    g->DrawArc(&pen, icon.X, icon.Y, icon.Width, icon.Height, 185.0f, 240.0f);
    g->DrawArc(&pen, icon.X, icon.Y, icon.Width, icon.Height, 15.0f, 240.0f);
    g->DrawLine(&pen, icon.X + icon.Width * 0.55f, icon.Y + icon.Height * 0.45f, icon.X + icon.Width,
                icon.Y + icon.Height);
}

bool CInstASIOOut::HitTestEditArea(float x, float y) {
    // Tests in component coordinates, hence origin 0 and zoom 1; OnMouse adds the component's own
    // position instead.
    return CInstSelectorBase::HitTestEditArea(x, y) || DriverPanelButton(this, 0, 0, 1.0f).Contains(x, y);
}

void CInstASIOOut::OnMouse(CMouseEvent* event) {
    // Without a selected driver there is no panel to show, and the click goes to the list.
    if (event && event->m_code == 0 && GetSelectedItem() >= 0 &&
        DriverPanelButton(this, m_x, m_y, 1.0f).Contains(event->m_x, event->m_y)) {
        CAsioHost::ShowControlPanel();
        return;
    }
    CInstSelectorBase::OnMouse(event);
}

void CInstASIOOut::DrawContents(Graphics* g, float px, float py, float zoom) {
    CInstSelectorBase::DrawContents(g, px, py, zoom);
    if (g && zoom > 0) DrawDriverPanelButton(g, DriverPanelButton(this, px, py, zoom), zoom, GetSelectedItem() >= 0);
}

// ---------------------------------------------------------------- Settings

CInstSettings::CInstSettings(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y)
    : CInstSelectorBase(synth, parent, symbol, x, y) {
    m_bLinkSelected = 0;
    m_colItemLight = 0xff80c080;
    m_colItemDark = 0xff004000;
    // The order is fixed by R2L_GetFloat, which picks the value by item index.
    for (const char* item : {"Default Zoom Level", "Sample Rate", "ASIO Frames Prefered Size", "ASIO Frames Min Size",
                             "ASIO Frames Max Size", "ASIO Frames Granularity"})
        m_items.Add(item);
}

CString* CInstSettings::GetName(CString* result) { return Put(result, "Settings"); }

CString* CInstSettings::GetDescription(CString* result) {
    return Put(result, "Gives you access to a range of system parameters and settings");
}

void CInstSettings::ActivateItem(int n) {
    CInstSelectorBase::ActivateItem(n);
    // Tells whatever is linked to the output to read the newly selected value.
    if (GetOutputCount() > 0) GetOutput(0)->L2R_TriggerId(NextId());
}

int CInstSettings::GetHeightInGrid() {
    return std::max(CInstSelectorBase::GetHeightInGrid(), 2 * GetOutputCount() + 3);
}

// The sample rate is the one the engine runs at: a running device's, which the direct stream
// sets too.
float CInstSettings::R2L_GetFloat(int, int) {
    // The zoom needs no engine and is answered first. With nothing selected the result is 0.
    const int item = GetSelectedItem();
    if (item == 0) return GetAppSettings()->m_fDefaultZoom;
    if (!m_pSynth) return 0.0f;
    switch (item) {
    case 1: return float(m_pSynth->GetSampleRate());
    case 2: return float(GetAsioPreferredFrames());
    case 3: return float(GetAsioMinFrames());
    case 4: return float(GetAsioMaxFrames());
    case 5: return float(GetAsioFrameGranularity());
    default: return 0.0f;
    }
}

// Truncates, so a zoom of 1.5 reads as 1.
int CInstSettings::R2L_GetInt(int id, int out) { return int(R2L_GetFloat(id, out)); }

// ---------------------------------------------------------------- registration

namespace {
// The registered classes share one constructor signature, so one template supplies a factory
// function for each.
template <class T>
CInstBase* Create(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y) {
    return new T(synth, parent, symbol, x, y);
}

struct Registrar {
    // Runs during static initialisation, whose order across source files is not fixed, so
    // RegisterComponentClass must already work then.
    Registrar() {
        RegisterComponentClass(kDirectSoundOutType, &Create<CInstDirectSoundOut>);
        RegisterComponentClass(kAsioOutType, &Create<CInstASIOOut>);
        RegisterComponentClass(kSettingsType, &Create<CInstSettings>);
    }
} g_registrar;
}  // namespace
