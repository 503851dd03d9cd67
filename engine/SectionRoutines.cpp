// The section routines of the voice engine: the per-sample routine's forms, the init routine,
// the summing code in the main routine, the process table and the carrying of voices across a
// compile.
#include "engine/SectionRoutines.h"
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>
#include "codegen/Assembler.h"
#include "codegen/CodeSpace.h"
#include "codegen/RoutinePass.h"
#include "codegen/Var.h"
#include "codegen/X86Encode.h"
#include "engine/BlockDriver.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/InstBase.h"
#include "engine/SoundProcess.h"
#include "engine/SupportRecords.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"

namespace {
int Address(const void* p) { return int(reinterpret_cast<intptr_t>(p)); }

// Bytes of generated code, written in order into room for kRoom of them. A write past the room
// is dropped and marks the bytes as overflowed: they are then never placed.
struct CodeBytes {
    static constexpr int kRoom = 512;
    BYTE b[kRoom];
    int n = 0;
    bool overflowed = false;
    void Put(std::initializer_list<int> bytes) {
        for (int v : bytes) PutByte(BYTE(v));
    }
    void Put32(int32_t v) {
        for (int k = 0; k < 4; k++) PutByte(BYTE(uint32_t(v) >> (8 * k)));
    }
    // A rel32 jump field at `at` to the position `target`.
    void Patch32(int at, int target) {
        if (at < 0 || at + 4 > n) {
            overflowed = true;
            return;
        }
        const int32_t rel = target - (at + 4);
        for (int k = 0; k < 4; k++) b[at + k] = BYTE(uint32_t(rel) >> (8 * k));
    }

private:
    void PutByte(BYTE v) {
        if (n < kRoom)
            b[n++] = v;
        else
            overflowed = true;
    }
};

// The slots of a section's voice data that its voice block names, where they lie now.
std::vector<CSectionRoutines::VoiceSlot> LayoutOf(const CVoiceSection& block) {
    using Slot = CSectionRoutines::VoiceSlot;
    std::vector<Slot> slots;
    for (int k = 0; k < 4; k++) slots.push_back({Slot::kNoteValue, nullptr, k, CString(), block.m_noteOffsets[k], 16});
    for (int i = 0; i < block.m_vars.GetSize(); i++) {
        const auto* var = static_cast<const CVar*>(block.m_vars.GetAt(i));
        slots.push_back({Slot::kVariable, var, 0, var->GetName(), var->GetStorage(), var->GetDataSize()});
    }
    for (int i = 0; i < block.m_constOutputs.GetSize(); i++) {
        const auto* conn = static_cast<const CConnOut*>(block.m_constOutputs.GetAt(i));
        slots.push_back({Slot::kConstant, conn, 0, CString(), conn->m_slot, 16});
    }
    return slots;
}

// What the sole forms add to lane 0, as the sum they stand in for starts.
alignas(16) const float kZeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
}  // namespace

CSectionRoutines::CSectionRoutines()
    : m_mainBuffer(new kv::ExecBuffer(kBufferSize)),
      m_betweenBuffer(new kv::ExecBuffer(kBufferSize)),
      m_steadyBuffer(new kv::ExecBuffer(kBufferSize)),
      m_steadyBetweenBuffer(new kv::ExecBuffer(kBufferSize)),
      m_soleBuffer(new kv::ExecBuffer(kBufferSize)),
      m_soleBetweenBuffer(new kv::ExecBuffer(kBufferSize)),
      m_initBuffer(new kv::ExecBuffer(kBufferSize)) {
    // Stage code from upstream is written only within the buffers.
    for (kv::ExecBuffer* buffer : Buffers())
        if (buffer->IsValid()) RegisterCodeBuffer(buffer->Data(), kBufferSize);
}

CSectionRoutines::~CSectionRoutines() {
    for (kv::ExecBuffer* buffer : Buffers())
        if (buffer->IsValid()) UnregisterCodeBuffer(buffer->Data());
}

std::vector<kv::ExecBuffer*> CSectionRoutines::Buffers() const {
    return {m_mainBuffer.get(), m_betweenBuffer.get(), m_steadyBuffer.get(), m_steadyBetweenBuffer.get(),
            m_soleBuffer.get(), m_soleBetweenBuffer.get(), m_initBuffer.get()};
}

BYTE* CSectionRoutines::MainDataBlock(CSynth* synth, void* fallback) {
    CSoundProcess* main = synth ? synth->GetMainSoundProcess() : nullptr;
    return main ? main->GetData() : static_cast<BYTE*>(fallback);
}

void CSectionRoutines::BuildRoutines(CSynth* synth, int id, BYTE* dataBlock, CConnIn* input, int monoSlot) {
    BuildSampleRoutines(synth, id, dataBlock, input, monoSlot);
    m_initLength = BuildSection(id, dataBlock, input, *m_initBuffer, 0, 0,
                                "CInstPolyToMono::vCompile> error: init code>59000");
}

int CSectionRoutines::BuildSection(int id, BYTE* dataBlock, CConnIn* input, kv::ExecBuffer& buffer, int firstStage,
                                   int lastStage, const char* overflowMessage) {
    if (!buffer.IsValid()) return 0;
    BYTE* code = buffer.Data();
    int position = 0;
    bool fits = CAssembler::Assemble("push ebp;mov ebp,edi;", nullptr, nullptr, code, &position, kBufferSize);
    for (int stage = firstStage; stage <= lastStage && input; stage++)
        input->R2L_Compile(id, dataBlock, stage, code, &position);
    fits = CAssembler::Assemble("pop ebp;ret;", nullptr, nullptr, code, &position, kBufferSize) && fits &&
           position <= kBufferSize;
    if (position > kCodeLimit) AfxMessageBox(overflowMessage);
    if (!fits) {
        // Code that did not fit is never run: the routine is empty.
        buffer.PlaceReturn();
        return 1;
    }
    return position;
}

namespace {
// mov ebp,[ebx*4+table-4]: the block of the process the loop has come to.
const int kLoopHeadLength = 7;
// dec ebx; jnz to the head; ret.
const int kLoopEndLength = 8;

int CloseLoop(BYTE* code, int length) {
    code[length] = 0x4B;
    code[length + 1] = 0x0F;
    code[length + 2] = 0x85;
    x86::WriteU32(code + length + 3, uint32_t(-(length + 7)));
    code[length + 7] = 0xC3;
    return length + kLoopEndLength;
}
}  // namespace

// The per-sample routine, called by the summing code with the process count in ebx: for every
// process of the table from the last to the first, its block in ebp, the section's stages 1 to 3
// and the sum of its poly slot, masked by its active lanes, into m_sum. It comes in four forms:
// on control-rate samples the components' tests of the counter go, on the others also what they
// skip (without a buffer for the second form the summing code runs the first on every sample);
// and each of the two whole, or steady: without the steady regions whose inputs only C++ writes,
// which a block driver's frames after its first ones run.
void CSectionRoutines::BuildSampleRoutines(CSynth* synth, int id, BYTE* dataBlock, CConnIn* input, int monoSlot) {
    if (!m_mainBuffer->IsValid()) {
        m_mainLength = 0;
        return;
    }
    BYTE* code = m_mainBuffer->Data();
    CodeBytes head;
    head.Put({0x8B, 0x2C, 0x9D});
    head.Put32(Address(m_processTable) - 4);
    std::memcpy(code, head.b, size_t(head.n));
    int position = head.n;
    for (int stage = 1; stage <= 3 && input; stage++)
        input->R2L_Compile(id, dataBlock, stage, code, &position);
    CodeBytes sum;
    const int poly = input ? input->R2L_GetOffset() : -1;
    if (poly >= 0) {
        sum.Put({0x0F, 0x28, 0x85});  // movaps xmm0,[ebp+poly]
        sum.Put32(poly);
        sum.Put({0x0F, 0x54, 0x85});  // andps xmm0,[ebp+mask]
        sum.Put32(kActiveMaskOffset);
        sum.Put({0x0F, 0x58, 0x05});  // addps xmm0,[sum]
        sum.Put32(Address(m_sum));
        sum.Put({0x0F, 0x29, 0x05});  // movaps [sum],xmm0
        sum.Put32(Address(m_sum));
    }
    if (position + kLoopEndLength > kCodeLimit) AfxMessageBox("CInstPolyToMono::vCompile> error: code>59000");
    kv::ExecBuffer* others[] = {m_betweenBuffer.get(), m_steadyBuffer.get(), m_steadyBetweenBuffer.get(),
                                m_soleBuffer.get(), m_soleBetweenBuffer.get()};
    m_soleLength = m_soleBetweenLength = 0;
    if (position + sum.n + kLoopEndLength > kBufferSize) {
        // Code that did not fit is never run: the routines are empty.
        m_mainBuffer->PlaceReturn();
        for (kv::ExecBuffer* other : others)
            if (other->IsValid()) other->PlaceReturn();
        m_mainLength = m_betweenLength = m_steadyLength = m_steadyBetweenLength = 1;
        m_soleLength = m_soleBetweenLength = 1;
        m_soleReady = 0;
        return;
    }
    std::memcpy(code + position, sum.b, size_t(sum.n));
    position += sum.n;
    // The body runs for every sound process: a reload of a slot just stored is worth dropping
    // there, and the store of a slot that only the next component reads.
    const std::set<int> unread = SlotsOnlyTheRoutineReads(poly);
    const int length = DropReloads(code + head.n, position - head.n, unread);
    const std::vector<BYTE> body(code + head.n, code + head.n + length);
    // Each form goes into its buffer between the loop's head and end; a reload that a settled
    // test or region kept from its store goes there.
    auto place = [&](kv::ExecBuffer& buffer, std::vector<BYTE>& form, int n) {
        n = DropReloads(form.data(), n);
        std::memcpy(buffer.Data(), head.b, size_t(head.n));
        std::memcpy(buffer.Data() + head.n, form.data(), size_t(n));
        return CloseLoop(buffer.Data(), head.n + n);
    };

    // The steady forms first: a slot that one of their dropped regions stores keeps its store in
    // the whole forms, which leave it for them. Where another Poly to Mono's routine may run on
    // the same blocks (it holds the code of the components the two share, and this routine does
    // not see what it writes), the steady forms are whole.
    const bool alone = synth && synth->m_polyToMonos.size() == 1;
    std::set<int> stored;
    std::vector<BYTE> steadyForms[2];
    int steadyEnds[2];
    for (int k = 0; k < 2; k++) {
        steadyForms[k] = body;
        const int n = SettleSteadyRegions(steadyForms[k].data(), length, alone, k == 0, &stored);
        steadyEnds[k] = SettleControlRateTests(steadyForms[k].data(), n, k == 0);
    }
    // The sole forms, for the one process whose lane 0 alone sounds (the summing code then takes
    // lane 0 of the sum as it is): the steady ones without the code for lanes 1 to 3, or, where
    // the steady forms are whole, the same as they.
    const bool sole = m_soleBuffer->IsValid() && m_soleBetweenBuffer->IsValid();
    std::vector<BYTE> soleForms[2];
    int soleEnds[2] = {0, 0};
    for (int k = 0; k < 2 && sole; k++) {
        soleForms[k] = body;
        const int n = alone ? DropOtherLanes(soleForms[k].data(), length) : length;
        soleEnds[k] = SettleControlRateTests(
            soleForms[k].data(), SettleSteadyRegions(soleForms[k].data(), n, alone, k == 0, &stored), k == 0);
    }
    std::set<int> unstored;
    for (int slot : unread) {
        auto near = stored.lower_bound(slot - 15);
        if (near == stored.end() || *near >= slot + 16) unstored.insert(slot);
    }
    // A store that a region kept from its reload goes there too when only that reload read it.
    int* steadyLengths[] = {&m_steadyLength, &m_steadyBetweenLength};
    for (int k = 0; k < 2; k++) {
        const int n = DropReloads(steadyForms[k].data(), steadyEnds[k], unstored);
        *steadyLengths[k] = others[k + 1]->IsValid() ? place(*others[k + 1], steadyForms[k], n) : 0;
    }
    // A sole form runs once, on the table's first block, and ends by writing lane 0 of its poly
    // slot, plus +0 as the sum would add it, into all four lanes of mono: it takes the place of
    // the masked sum at its end. Where that sum is not found (no poly slot), the summing code
    // does not run the sole forms.
    m_soleReady = 0;
    const int monoAddress = MainDataBlock(synth, dataBlock) ? Address(MainDataBlock(synth, dataBlock)) + monoSlot : 0;
    int* soleLengths[] = {&m_soleLength, &m_soleBetweenLength};
    bool soleWritten = sole && poly >= 0 && monoAddress != 0;
    for (int k = 0; k < 2 && soleWritten; k++) {
        const int n = DropReloads(soleForms[k].data(), DropReloads(soleForms[k].data(), soleEnds[k], unstored));
        // The masked sum: the summing code after its load of the poly slot (7 bytes).
        const BYTE* masked = sum.b + 7;
        const int maskedLength = sum.n - 7;
        BYTE* form = soleForms[k].data();
        soleWritten = n >= maskedLength && std::memcmp(form + n - maskedLength, masked, size_t(maskedLength)) == 0;
        if (!soleWritten) break;
        const int kept = n - maskedLength;
        // It leaves ebp as the summing code has it: it reaches the block through edx where it
        // can, else it keeps ebp on the stack.
        const bool edx = MoveBlockBase(form, kept, 2);
        CodeBytes soleHead, soleTail;
        if (!edx) soleHead.Put({0x55});  // push ebp
        soleHead.Put({0x8B, BYTE(edx ? 0x15 : 0x2D)});  // mov edx or ebp,[table]
        soleHead.Put32(Address(m_processTable));
        soleTail.Put({0x0F, 0x58, 0x05});  // addps xmm0,[zero]
        soleTail.Put32(Address(kZeros));
        soleTail.Put({0x0F, 0xC6, 0xC0, 0});  // shufps xmm0,xmm0,0
        soleTail.Put({0x0F, 0x29, 0x05});  // movaps [mono],xmm0
        soleTail.Put32(monoAddress);
        if (!edx) soleTail.Put({0x5D});  // pop ebp
        soleTail.Put({0xC3});  // ret
        soleWritten = !soleHead.overflowed && !soleTail.overflowed;
        if (!soleWritten) break;
        BYTE* out = others[k + 3]->Data();
        std::memcpy(out, soleHead.b, size_t(soleHead.n));
        std::memcpy(out + soleHead.n, form, size_t(kept));
        std::memcpy(out + soleHead.n + kept, soleTail.b, size_t(soleTail.n));
        *soleLengths[k] = soleHead.n + kept + soleTail.n;
    }
    if (soleWritten) {
        m_soleReady = 1;
    } else if (sole) {
        others[3]->PlaceReturn();
        others[4]->PlaceReturn();
        m_soleLength = m_soleBetweenLength = 1;
    }
    std::vector<BYTE> whole(body);
    int n = SettleSteadyRegions(whole.data(), length, false, false);
    n = DropReloads(whole.data(), n, unstored);
    if (m_betweenBuffer->IsValid()) {
        std::vector<BYTE> between(whole);
        m_betweenLength = place(*m_betweenBuffer, between, SettleControlRateTests(between.data(), n, false));
        n = SettleControlRateTests(whole.data(), n, true);
    }
    m_mainLength = place(*m_mainBuffer, whole, n);
}


// Per sample: the section routine (esi: the form for control-rate samples when the counter in ecx
// is a multiple of 4, else the other; steady when the block driver says the frame may run so,
// else whole) runs every process from the last to the first (ebx counts)
// and sums their poly slots, masked by their active lanes, into m_sum; then, with ebp on the main
// block, the four lanes of the sum are summed on the x87 unit into all four of mono. Under a
// block driver, the steady frames of a call whose last whole frame found one process with lane 0
// alone sounding call its sole form instead, which writes mono itself.
// The process count and table are read as the code runs.
void CSectionRoutines::EmitSumming(CSynth* synth, void* dataBlock, int monoSlot, BYTE* code, int* position) {
    const int mainBlock = Address(MainDataBlock(synth, dataBlock));
    const int mono = monoSlot;

    CodeBytes c;
    const CBlockDriver* driver = synth ? synth->m_pBlockDriver : nullptr;
    // The sole forms are written after this code, with the other forms.
    const bool sole = driver && m_soleBuffer->IsValid() && m_soleBetweenBuffer->IsValid();
    int toSole = -1;
    if (sole) {
        m_soleEntries[0] = Address(m_soleBuffer->Data());
        m_soleEntries[1] = Address(m_soleBetweenBuffer->Data());
        c.Put({0x8B, 0x05});                                  // mov eax,[call serial]
        c.Put32(Address(driver->CallSerial()));
        c.Put({0x3B, 0x05});                                  // cmp eax,[sole call]
        c.Put32(Address(&m_soleCall));
        c.Put({0x0F, 0x84});                                  // jz the sole path
        toSole = c.n;
        c.Put32(0);
    }
    c.Put({0x55, 0x53});                                      // push ebp; push ebx
    auto zeroSum = [&c, this] {
        c.Put({0x0F, 0x57, 0xC0, 0x0F, 0x29, 0x05});          // xorps xmm0,xmm0; movaps [sum],xmm0
        c.Put32(Address(m_sum));
    };
    // Whole or steady, then control-rate sample or not; a form without its buffer runs as the
    // whole one.
    const int whole = Address(m_mainBuffer->Data());
    const int wholeBetween = m_betweenBuffer->IsValid() ? Address(m_betweenBuffer->Data()) : whole;
    const int steady = m_steadyBuffer->IsValid() ? Address(m_steadyBuffer->Data()) : whole;
    const int steadyBetween = m_steadyBetweenBuffer->IsValid() ? Address(m_steadyBetweenBuffer->Data()) : wholeBetween;
    auto pick = [&c](int control, int between) {
        c.Put({0xBE});                                        // mov esi,the control-rate form
        c.Put32(control);
        c.Put({0xF7, 0xC1, 3, 0, 0, 0, 0x0F, 0x84});          // test ecx,3; jz
        c.Put32(5);
        c.Put({0xBE});                                        // mov esi,the form between them
        c.Put32(between);
    };
    if (driver) {
        c.Put({0x8B, 0x05});                                  // mov eax,[frames left]
        c.Put32(Address(driver->FramesLeft()));
        c.Put({0x3B, 0x05});                                  // cmp eax,[last whole frame's]
        c.Put32(Address(driver->WholeAbove()));
        c.Put({0x0F, 0x8E});                                  // jng steady
        const int toSteady = c.n;
        c.Put32(0);
        zeroSum();
        if (sole) {
            // The last whole frame tells the steady ones after it whether lane 0 of one process
            // sounds alone: nothing changes the table or the lanes within a driver's call.
            c.Put({0x48});                                    // dec eax
            c.Put({0x3B, 0x05});                              // cmp eax,[last whole frame's]
            c.Put32(Address(driver->WholeAbove()));
            c.Put({0x0F, 0x85});                              // jnz over the test
            const int overLast = c.n;
            c.Put32(0);
            c.Put({0x83, 0x3D});                              // cmp dword [sole forms written],0
            c.Put32(Address(&m_soleReady));
            c.Put({0, 0x0F, 0x84});                           // jz over the test
            const int overReady = c.n;
            c.Put32(0);
            c.Put({0x8B, 0x05});                              // mov eax,[count]
            c.Put32(Address(&m_processCount));
            c.Put({0x3D});                                    // cmp eax,1
            c.Put32(1);
            c.Put({0x0F, 0x85});                              // jnz over the test
            const int overCount = c.n;
            c.Put32(0);
            c.Put({0x8B, 0x05});                              // mov eax,[table]
            c.Put32(Address(m_processTable));
            c.Put({0x05});                                    // add eax,mask
            c.Put32(kActiveMaskOffset);
            c.Put({0x0F, 0x28, 0x08, 0x0F, 0x50, 0xC1});      // movaps xmm1,[eax]; movmskps eax,xmm1
            c.Put({0x3D});                                    // cmp eax,1
            c.Put32(1);
            c.Put({0x0F, 0x85});                              // jnz over the test
            const int overMask = c.n;
            c.Put32(0);
            c.Put({0x8B, 0x05});                              // mov eax,[call serial]
            c.Put32(Address(driver->CallSerial()));
            c.Put({0x89, 0x05});                              // mov [sole call],eax
            c.Put32(Address(&m_soleCall));
            for (int over : {overLast, overReady, overCount, overMask}) c.Patch32(over, c.n);
        }
        pick(whole, wholeBetween);
        c.Put({0xE9});                                        // jmp picked
        const int toPicked = c.n;
        c.Put32(0);
        c.Patch32(toSteady, c.n);
        zeroSum();
        pick(steady, steadyBetween);
        c.Patch32(toPicked, c.n);
    } else {
        zeroSum();
        pick(whole, wholeBetween);
    }
    c.Put({0x8B, 0x1D});                                      // mov ebx,[count]
    c.Put32(Address(&m_processCount));
    c.Put({0x81, 0xFB, 0, 0, 0, 0});                          // cmp ebx,0
    c.Put({0x0F, 0x84});                                      // jz tail
    const int toTail = c.n;
    c.Put32(0);
    c.Put({0xFF, 0xD6});                                      // call esi
    c.Patch32(toTail, c.n);
    c.Put({0xBD});                                            // mov ebp,main block
    c.Put32(mainBlock);
    // fld, fadd x3 of the sum's lanes; fst x3, fstp into mono's
    const BYTE lanes[] = {0x05, 0x05, 0x05, 0x05, 0x95, 0x95, 0x95, 0x9D};
    for (int k = 0; k < 8; k++) {
        c.Put({k == 0 || k >= 4 ? 0xD9 : 0xD8, lanes[k]});
        c.Put32((k < 4 ? Address(m_sum) : mono) + 4 * (k & 3));
    }
    c.Put({0x5B, 0x5D});                                      // pop ebx; pop ebp
    if (sole) {
        c.Put({0xE9});                                        // jmp done
        const int toDone = c.n;
        c.Put32(0);
        // The one process with lane 0 alone: its sole form writes mono itself. The masked sum
        // would hold +0 in lanes 1 to 3 and +0 plus the lane (never -0) in lane 0, so the x87
        // sum of the four would be lane 0, bit for bit.
        c.Patch32(toSole, c.n);
        c.Put({0xF7, 0xC1, 3, 0, 0, 0, 0x0F, 0x85});          // test ecx,3; jnz
        c.Put32(11);
        c.Put({0xFF, 0x15});                                  // call [the form for control-rate samples]
        c.Put32(Address(&m_soleEntries[0]));
        c.Put({0xE9});                                        // jmp over
        c.Put32(6);
        c.Put({0xFF, 0x15});                                  // call [the form between them]
        c.Put32(Address(&m_soleEntries[1]));
        c.Patch32(toDone, c.n);
    }
    // Bytes that did not fit are not placed: the main routine goes without the section.
    if (!c.overflowed) EmitCode(code, position, c.b, c.n);
}


bool CSectionRoutines::CanRun(const CSoundProcess* process) const {
    // The section's code addresses slots up to the data size: a smaller block is not run.
    return process && process->GetDataSize() >= m_dataSize;
}

void CSectionRoutines::RebuildProcessTable() {
    int n = 0;
    for (int i = 0; i < m_processes.GetSize() && n < kMaxProcesses; i++) {
        auto* p = static_cast<CSoundProcess*>(m_processes.GetAt(i));
        if (CanRun(p)) m_processTable[n++] = Address(p->GetData());
    }
    m_processCount = n;
}

bool CSectionRoutines::Runs(const CSoundProcess* process) const {
    for (int i = 0; i < m_processes.GetSize(); i++)
        if (m_processes.GetAt(i) == process) return true;
    return false;
}

void CSectionRoutines::TakeLayout(const CVoiceSection& block) {
    m_formerLayout = std::move(m_layout);
    m_layout = LayoutOf(block);
}

void CSectionRoutines::CarryVoices(CSynth* synth, CInstBase* self) {
    if (!synth) return;
    std::vector<CSoundProcess*> processes;
    for (int i = 0; i < m_processes.GetSize(); i++) processes.push_back(static_cast<CSoundProcess*>(m_processes.GetAt(i)));
    for (CSoundProcess* process : processes) {
        // A process may run in several sections (one MIDI to Poly feeding two Poly to Monos): the
        // first of them in the engine's list brings its block to all their layouts at once.
        std::vector<Section> sections;
        for (CInstBase* comp : synth->m_polyToMonos)
            if (auto* section = dynamic_cast<CSectionRoutines*>(comp))
                if (section->Runs(process)) sections.push_back({comp, section});
        if (sections.empty() || sections.front().routines != this) continue;
        bool moved = false;
        for (const Section& section : sections)
            moved = moved || section.routines->m_layout != section.routines->m_formerLayout ||
                    process->GetDataSize() < section.routines->m_dataSize;
        if (!moved) continue;
        LayOutAgain(process, sections, self);
        for (const Section& section : sections) section.routines->RebuildProcessTable();
    }
}

// The block as a new process starts (MIDI to Poly's order: every lane's initial values, then the
// init routine), then the values that the former layout held and the new one still has.
void CSectionRoutines::LayOutAgain(CSoundProcess* process, const std::vector<Section>& sections, CInstBase* self) {
    const std::vector<BYTE> former(process->GetData(), process->GetData() + process->GetDataSize());
    int size = 0;
    for (const Section& section : sections) size = std::max(size, section.routines->m_dataSize);
    process->ForgetBlockAddresses();
    process->ClearData(size);
    const int id = self->NextId();
    for (const Section& section : sections)
        for (int lane = 0; lane < kLaneCount; lane++) section.component->InitLane(id, process, lane);
    for (const Section& section : sections) section.component->RunInitCode(self->NextId(), process);
    for (const Section& section : sections) section.routines->CarryValues(former, process);
}

// Variables and note values go with all four lanes; a stream constant keeps the value the lane
// start wrote, as a new voice's does.
void CSectionRoutines::CarryValues(const std::vector<BYTE>& former, CSoundProcess* process) const {
    std::map<std::pair<const void*, int>, const VoiceSlot*> now;
    for (const VoiceSlot& slot : m_layout)
        if (slot.kind != VoiceSlot::kConstant) now[{slot.holder, slot.part}] = &slot;
    for (const VoiceSlot& was : m_formerLayout) {
        auto found = now.find({was.holder, was.part});
        if (found == now.end()) continue;
        const VoiceSlot& is = *found->second;
        if (is.kind != was.kind || is.name != was.name || is.size != was.size) continue;
        if (was.offset < kFirstDataOffset || (long long)was.offset + was.size > (long long)former.size()) continue;
        if (is.offset < kFirstDataOffset || (long long)is.offset + is.size > process->GetDataSize()) continue;
        std::memcpy(process->GetData() + is.offset, former.data() + was.offset, size_t(was.size));
    }
}

