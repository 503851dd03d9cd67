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
#include <new>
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
    // call target, for bytes that will start at the address origin.
    void PutCall(int origin, int target) {
        Put({0xE8});
        Put32(target - (origin + n + 4));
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

// What the sole and single forms add to the masked poly slot, as the sum they stand in for starts.
alignas(16) const float kZeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// The four lanes of the sum added on the x87 unit in lane order (fld, fadd x3), the result
// written into all four lanes of mono (fst x3, fstp).
void PutLaneSum(CodeBytes& c, int sum, int mono) {
    c.Put({0xD9, 0x05});
    c.Put32(sum);
    for (int k = 1; k < 4; k++) {
        c.Put({0xD8, 0x05});
        c.Put32(sum + 4 * k);
    }
    for (int k = 0; k < 4; k++) {
        c.Put({0xD9, k < 3 ? 0x15 : 0x1D});
        c.Put32(mono + 4 * k);
    }
}

// The same for sample s of a frame of four samples: the sum into four[s] and, on the frame's
// last sample, into mono as well.
void PutFourSum(CodeBytes& c, int sum, int s, int four, int mono) {
    c.Put({0xD9, 0x05});
    c.Put32(sum);
    for (int k = 1; k < 4; k++) {
        c.Put({0xD8, 0x05});
        c.Put32(sum + 4 * k);
    }
    if (s == 3)
        for (int k = 0; k < 3; k++) {
            c.Put({0xD9, 0x15});  // fst [mono k]
            c.Put32(mono + 4 * k);
        }
    c.Put({0xD9, s < 3 ? 0x1D : 0x15});  // fstp or fst [sample s]
    c.Put32(four + 4 * s);
    if (s < 3) return;
    c.Put({0xD9, 0x1D});  // fstp [mono 3]
    c.Put32(mono + 12);
}

constexpr int kEntryBufferSize = 4096;

// Writes into buffer a form that runs once, on the first block of table, without the loop: body,
// reaching the block through edx where it can, else with ebp kept on the stack, then what finish
// puts after it (told whether the block is in edx), then its return. Returns its length, or 0
// when it does not fit.
template <class Finish>
int WriteOnce(kv::ExecBuffer& buffer, const int32_t* table, std::vector<BYTE> body, Finish finish) {
    const int kept = int(body.size());
    const bool edx = MoveBlockBase(body.data(), kept, 2);
    CodeBytes head, tail;
    if (!edx) head.Put({0x55});                       // push ebp
    head.Put({0x8B, BYTE(edx ? 0x15 : 0x2D)});        // mov edx or ebp,[table]
    head.Put32(Address(table));
    finish(tail, edx);
    if (!edx) tail.Put({0x5D});                       // pop ebp
    tail.Put({0xC3});                                 // ret
    const int length = head.n + kept + tail.n;
    if (head.overflowed || tail.overflowed || !buffer.IsValid() || length > buffer.Size()) return 0;
    BYTE* out = buffer.Data();
    std::memcpy(out, head.b, size_t(head.n));
    std::memcpy(out + head.n, body.data(), size_t(kept));
    std::memcpy(out + head.n + kept, tail.b, size_t(tail.n));
    return length;
}

// Whether code[0, length), which reaches its block through ebp, leaves the register reg (not esp
// or ebp) alone: it neither names it nor uses it unnamed.
bool LeavesAlone(const std::vector<BYTE>& code, int reg) {
    std::vector<BYTE> copy(code);
    return MoveBlockBase(copy.data(), int(copy.size()), reg);
}

// Writes at out (room bytes) the four frames' routine of one process: the first block of table
// through bodies[0] (the control-rate form, the frame's first sample) and then bodies[1] three
// times, each sample's body followed by what finish puts (told the sample and whether the block
// is in edx), then its return. The block driver calls it with ecx and ebp the counter of the
// frame's first sample and edi the main block (mainData); ecx goes on by one a sample, edi is put
// back before each sample where a body names it. Only bodies that keep to their block run so
// (KeepsToItsBlock: nothing of [main, main + mainSize), where the sums of the frames go, is
// reached, ebx, ecx and ebp are unwritten): for others, or where the whole does not fit, it
// returns 0, else its length. A lead of the bodies (RunLeadsAhead) runs a sample ahead, handing
// on through leadRoom.
template <class Finish>
int WriteFourFrames(BYTE* out, int room, const int32_t* table, const std::vector<BYTE>* bodies,
                    const BYTE* main, int mainSize, uint32_t leadRoom, Finish finish) {
    for (int k = 0; k < 2; k++)
        if (bodies[k].empty() || !KeepsToItsBlock(bodies[k].data(), int(bodies[k].size()), uint32_t(Address(main)),
                                                  uint32_t(Address(main)) + uint32_t(mainSize)))
            return 0;
    // Each sample's body; a store that the next sample's body makes again before anything reads
    // it goes from the first three (between them only the finish, which reads the active mask).
    std::vector<BYTE> own[4], moved[4];
    for (int s = 0; s < 4; s++) {
        own[s] = bodies[s == 0 ? 0 : 1];
        if (s < 3)
            own[s].resize(size_t(DropStoresNextOverwrites(own[s].data(), int(own[s].size()), bodies[1].data(),
                                                          int(bodies[1].size()), {kActiveMaskOffset})));
    }
    // A lead (an oscillator's phase) runs a sample ahead of the rest, handing on through room.
    RunLeadsAhead(own, leadRoom, {kActiveMaskOffset});
    bool edx = true, ecx = false, edi = false;
    for (int s = 0; s < 4; s++) {
        ecx = ecx || !LeavesAlone(own[s], 1);
        edi = edi || !LeavesAlone(own[s], 7);
        moved[s] = own[s];
        edx = edx && MoveBlockBase(moved[s].data(), int(moved[s].size()), 2);
    }
    std::vector<BYTE> code;
    auto put = [&](const CodeBytes& c) { code.insert(code.end(), c.b, c.b + c.n); };
    CodeBytes head;
    if (edx) {
        head.Put({0x8B, 0x15});  // mov edx,[table]
        head.Put32(Address(table));
    }
    put(head);
    for (int s = 0; s < 4; s++) {
        CodeBytes before, after;
        if (s > 0 && ecx) before.Put({0x41});  // inc ecx
        if (s > 0 && edi) {
            before.Put({0xBF});  // mov edi,main
            before.Put32(Address(main));
        }
        if (!edx) {
            before.Put({0x55, 0x8B, 0x2D});  // push ebp; mov ebp,[table]
            before.Put32(Address(table));
        }
        put(before);
        const std::vector<BYTE>& body = edx ? moved[s] : own[s];
        code.insert(code.end(), body.begin(), body.end());
        finish(after, s, edx);
        if (!edx) after.Put({0x5D});  // pop ebp
        if (s == 3) after.Put({0xC3});  // ret
        if (before.overflowed || after.overflowed) return 0;
        put(after);
    }
    if (head.overflowed || int(code.size()) > room) return 0;
    std::memcpy(out, code.data(), code.size());
    return int(code.size());
}
}  // namespace

namespace {
kv::DataBlock ScratchBlock() {
    kv::DataBlock block = kv::AllocateScratch(sizeof(CSectionRoutines::Scratch));
    if (block.data) new (block.data) CSectionRoutines::Scratch();
    return block;
}
}  // namespace

CSectionRoutines::CSectionRoutines()
    : m_mainBuffer(new kv::ExecBuffer(kBufferSize)),
      m_betweenBuffer(new kv::ExecBuffer(kBufferSize)),
      m_steadyBuffer(new kv::ExecBuffer(kBufferSize)),
      m_steadyBetweenBuffer(new kv::ExecBuffer(kBufferSize)),
      m_soleBuffer(new kv::ExecBuffer(kBufferSize)),
      m_soleBetweenBuffer(new kv::ExecBuffer(kBufferSize)),
      m_singleBuffer(new kv::ExecBuffer(kBufferSize)),
      m_singleBetweenBuffer(new kv::ExecBuffer(kBufferSize)),
      m_initBuffer(new kv::ExecBuffer(kBufferSize)),
      m_frameBuffer(new kv::ExecBuffer(kBufferSize)),
      m_fourBuffer(new kv::ExecBuffer(kBufferSize)),
      m_spanBuffer(new kv::ExecBuffer(kBufferSize)),
      m_entryBuffer(new kv::ExecBuffer(kEntryBufferSize)),
      m_scratchBlock(ScratchBlock()),
      m_scratch(m_scratchBlock.data ? reinterpret_cast<Scratch*>(m_scratchBlock.data) : &m_ownScratch),
      m_sum(m_scratch->sum),
      m_fourSamples(m_scratch->fourSamples),
      m_fourLanes(m_scratch->fourLanes),
      m_leadRoom(m_scratch->leadRoom) {
    // Stage code from upstream is written only within the buffers.
    for (kv::ExecBuffer* buffer : Buffers())
        if (buffer->IsValid()) RegisterCodeBuffer(buffer->Data(), kBufferSize);
}

CSectionRoutines::~CSectionRoutines() {
    for (kv::ExecBuffer* buffer : Buffers())
        if (buffer->IsValid()) UnregisterCodeBuffer(buffer->Data());
    kv::FreeDataBlock(m_scratchBlock.raw, m_scratchBlock.data);
}

std::vector<kv::ExecBuffer*> CSectionRoutines::Buffers() const {
    return {m_mainBuffer.get(), m_betweenBuffer.get(), m_steadyBuffer.get(), m_steadyBetweenBuffer.get(),
            m_soleBuffer.get(), m_soleBetweenBuffer.get(), m_singleBuffer.get(), m_singleBetweenBuffer.get(),
            m_initBuffer.get(), m_frameBuffer.get(), m_fourBuffer.get(),   m_spanBuffer.get()};
}

BYTE* CSectionRoutines::MainDataBlock(CSynth* synth, void* fallback) {
    CSoundProcess* main = synth ? synth->GetMainSoundProcess() : nullptr;
    return main ? main->GetData() : static_cast<BYTE*>(fallback);
}

void CSectionRoutines::BuildRoutines(CSynth* synth, int id, BYTE* dataBlock, CConnIn* input, int monoSlot) {
    BuildSampleRoutines(synth, id, dataBlock, input, monoSlot);
    UpdateModes();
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

// Processes whose forms the frame form runs side by side, sample by sample, over a frame: few
// enough that their blocks' lines stay in the level-1 cache for the frame, enough that the
// processor overlaps their chains (a process's samples wait for each other).
constexpr int kFrameGroup = 4;

// A frame form's code as it is written: bytes of any number, rel32 jumps to positions in it.
struct FrameCode {
    std::vector<BYTE> code;
    void Put(std::initializer_list<int> bytes) {
        for (int v : bytes) code.push_back(BYTE(v));
    }
    void Put32(int32_t v) {
        for (int k = 0; k < 4; k++) code.push_back(BYTE(uint32_t(v) >> (8 * k)));
    }
    void Jump(std::initializer_list<int> opcode, int target) {
        Put(opcode);
        Put32(target - int32_t(code.size() + 4));
    }
    int Size() const { return int(code.size()); }
    // The head of a group of processes: where ebx counts fewer than size, a jump to the rest
    // (its rel32 at the position returned, to aim later); else the blocks of the group, the last
    // process's first, into [esp], [esp+4] and on.
    int GroupHead(int size, const int32_t* table) {
        Put({0x83, 0xFB, size});  // cmp ebx,size
        Jump({0x0F, 0x82}, 0);    // jb rest
        const int toRest = Size() - 4;
        for (int b = 0; b < size; b++) {
            Put({0x8B, 0x04, 0x9D});  // mov eax,[ebx*4+table-4-4b]
            Put32(int32_t(reinterpret_cast<intptr_t>(table)) - 4 - 4 * b);
            Put({0x89, 0x44, 0x24, 4 * b});  // mov [esp+4b],eax
        }
        return toRest;
    }
    // The end of a group: ebx on to the next group (at the position group); then the rest, whose
    // head's jump comes here: none left, a jump to the end (its rel32 at the position returned).
    int GroupEnd(int size, int group, int toRest) {
        Put({0x83, 0xEB, size});  // sub ebx,size
        Jump({0xE9}, group);      // jmp group
        x86::WriteU32(code.data() + toRest, uint32_t(Size() - (toRest + 4)));
        Put({0x85, 0xDB});      // test ebx,ebx
        Jump({0x0F, 0x84}, 0);  // jz done
        return Size() - 4;
    }
    // Into buffer: its length, or 0 where it does not fit.
    int Place(kv::ExecBuffer& buffer) const {
        if (!buffer.IsValid() || Size() > buffer.Size()) return 0;
        std::memcpy(buffer.Data(), code.data(), code.size());
        return Size();
    }
};

// Whether the steady forms (without the loop's head and end: the control-rate form, then the
// other) may run a process over several samples before the next: they end with the masked sum
// (its last maskedLength bytes; the sum's own address in the last 14) and reach nothing but
// their block and read-only memory (the main block at [main, main + mainSize) above all).
bool FormsRunOverFrames(const BYTE* const forms[2], const int lengths[2], int maskedLength, const BYTE* main,
                        int mainSize) {
    for (int k = 0; k < 2; k++)
        if (lengths[k] < maskedLength || !KeepsToItsBlock(forms[k], lengths[k] - 14, uint32_t(Address(main)),
                                                           uint32_t(Address(main)) + uint32_t(mainSize)))
            return false;
    return true;
}

// Writes into buffer the frame form of a section whose steady forms (without the loop's head and
// end: the control-rate form, then the other) end with the masked sum (its last maskedLength
// bytes; the sum's own address in the last 14). It runs the processes of table from the last
// to the first (ebx counts them, at least 1) in groups of kFrameGroup: a group's blocks, kept on
// the stack, each through the control-rate form into sums[0], then each through the other into
// sums[1], sums[2] and sums[3], ecx counting the samples on; the fewer processes left at the
// end the same way, in a loop. So each sum adds the processes in the order the steady forms
// add them. Returns its length, or 0 where a form reaches more than its block and read-only
// memory (the main block at [main, main + mainSize) above all) or the whole does not fit.
int WriteFrameForm(kv::ExecBuffer& buffer, const BYTE* const forms[2], const int lengths[2], int maskedLength,
                   const int32_t* table, const float (*sums)[4], const BYTE* main, int mainSize) {
    if (!FormsRunOverFrames(forms, lengths, maskedLength, main, mainSize)) return 0;
    FrameCode c;
    std::vector<BYTE>& code = c.code;
    // One sample's form (sample s of the frame), adding into that sample's sum.
    auto form = [&](int s) {
        const int k = s == 0 ? 0 : 1;
        code.insert(code.end(), forms[k], forms[k] + lengths[k]);
        x86::WriteU32(code.data() + code.size() - 11, uint32_t(Address(sums[s])));  // addps xmm0,[sum]
        x86::WriteU32(code.data() + code.size() - 4, uint32_t(Address(sums[s])));   // movaps [sum],xmm0
    };
    c.Put({0x83, 0xEC, 4 * kFrameGroup});  // sub esp,4 x group
    const int group = int(code.size());
    const int toRest = c.GroupHead(kFrameGroup, table);
    for (int s = 0; s < 4; s++) {
        for (int b = 0; b < kFrameGroup; b++) {
            c.Put({0x8B, 0x6C, 0x24, 4 * b});  // mov ebp,[esp+4b]
            form(s);
        }
        if (s < 3)
            c.Put({0x41});  // inc ecx
        else
            c.Put({0x83, 0xE9, 3});  // sub ecx,3
    }
    const int toDone = c.GroupEnd(kFrameGroup, group, toRest);
    c.Put({0x89, 0x1C, 0x24});  // mov [esp],ebx
    for (int s = 0; s < 4; s++) {
        const int rest = int(code.size());
        c.Put({0x8B, 0x2C, 0x9D});  // mov ebp,[ebx*4+table-4]
        c.Put32(Address(table) - 4);
        form(s);
        c.Put({0x4B});              // dec ebx
        c.Jump({0x0F, 0x85}, rest);  // jnz rest
        if (s < 3) c.Put({0x8B, 0x1C, 0x24, 0x41});  // mov ebx,[esp]; inc ecx
    }
    c.Put({0x83, 0xE9, 3});  // sub ecx,3
    x86::WriteU32(code.data() + toDone, uint32_t(int(code.size()) - (toDone + 4)));
    c.Put({0x83, 0xC4, 4 * kFrameGroup, 0xC3});  // add esp,4 x group; ret
    return c.Place(buffer);
}

// Processes whose forms the span form runs side by side over a run of frames: fewer than the frame
// form's, since a group keeps its voices' wave tables in the caches for the whole run (measured:
// two as fast as four from 16 voices up, and a process left over runs alone).
constexpr int kSpanGroup = 2;

// Writes into buffer the span form of the same section: the frame form with its loops turned
// round, for a run of whole frames of four samples. Each group of processes (then each process
// left over) runs every frame of the run before the next group starts, each sample's masked poly
// slot added into its own sum of the run (sums, 16 bytes a sample, reached through ebx, which
// goes on by a frame's 64 bytes up to the cell sumsEnd; ecx counts the samples on and is put
// back by the cell samples at the end of each group). A group's blocks and the lines of the wave
// tables its voices read stay in the caches for the whole run, where the frame form reaches
// every process's on every frame. Every sample's sum still adds the processes in the order the
// steady forms add them. Called with ebx the process count and ecx the run's first counter; the
// caller clears the sums. Returns its length, or 0 where the frame form would not be written or
// the whole does not fit.
int WriteSpanForm(kv::ExecBuffer& buffer, const BYTE* const forms[2], const int lengths[2], int maskedLength,
                  const int32_t* table, const float (*sums)[4], const uint32_t* sumsEnd, const int32_t* samples,
                  const BYTE* main, int mainSize) {
    if (!FormsRunOverFrames(forms, lengths, maskedLength, main, mainSize)) return 0;
    for (int k = 0; k < 2; k++) {
        // The sum's own two instructions: addps xmm0,[sum]; movaps [sum],xmm0.
        const BYTE* end = forms[k] + lengths[k];
        if (end[-14] != 0x0F || end[-13] != 0x58 || end[-12] != 0x05 || end[-7] != 0x0F || end[-6] != 0x29 ||
            end[-5] != 0x05)
            return 0;
    }
    FrameCode c;
    std::vector<BYTE>& code = c.code;
    // One sample's form (sample s of the frame), adding into that sample's sum at [ebx+16s].
    auto form = [&](int s) {
        const int k = s == 0 ? 0 : 1;
        code.insert(code.end(), forms[k], forms[k] + lengths[k]);
        BYTE* end = code.data() + code.size();
        end[-12] = 0x83;  // addps xmm0,[ebx+16s]
        x86::WriteU32(end - 11, uint32_t(16 * s));
        end[-5] = 0x83;  // movaps [ebx+16s],xmm0
        x86::WriteU32(end - 4, uint32_t(16 * s));
    };
    // The frames of the run: ebx to the next frame's sums, until the end; then ecx back.
    auto closeFrames = [&](int top) {
        c.Put({0x83, 0xC3, 0x40});  // add ebx,64
        c.Put({0x3B, 0x1D});        // cmp ebx,[sums end]
        c.Put32(Address(sumsEnd));
        c.Jump({0x0F, 0x82}, top);  // jb top
        c.Put({0x2B, 0x0D});        // sub ecx,[samples]
        c.Put32(Address(samples));
    };
    c.Put({0x83, 0xEC, 4 * kSpanGroup + 4});  // sub esp,4 x group + 4
    const int group = int(code.size());
    const int toRest = c.GroupHead(kSpanGroup, table);
    c.Put({0x89, 0x5C, 0x24, 4 * kSpanGroup});  // mov [esp+4 x group],ebx
    c.Put({0xBB});                                // mov ebx,sums
    c.Put32(Address(sums));
    const int frames = int(code.size());
    for (int s = 0; s < 4; s++) {
        for (int b = 0; b < kSpanGroup; b++) {
            c.Put({0x8B, 0x6C, 0x24, 4 * b});  // mov ebp,[esp+4b]
            form(s);
        }
        c.Put({0x41});  // inc ecx
    }
    closeFrames(frames);
    c.Put({0x8B, 0x5C, 0x24, 4 * kSpanGroup});  // mov ebx,[esp+4 x group]
    const int toDone = c.GroupEnd(kSpanGroup, group, toRest);
    const int rest = int(code.size());
    c.Put({0x89, 0x1C, 0x24});  // mov [esp],ebx
    c.Put({0x8B, 0x2C, 0x9D});  // mov ebp,[ebx*4+table-4]
    c.Put32(Address(table) - 4);
    c.Put({0xBB});  // mov ebx,sums
    c.Put32(Address(sums));
    const int restFrames = int(code.size());
    for (int s = 0; s < 4; s++) {
        form(s);
        c.Put({0x41});  // inc ecx
    }
    closeFrames(restFrames);
    c.Put({0x8B, 0x1C, 0x24, 0x4B});  // mov ebx,[esp]; dec ebx
    c.Jump({0x0F, 0x85}, rest);        // jnz rest
    x86::WriteU32(code.data() + toDone, uint32_t(int(code.size()) - (toDone + 4)));
    c.Put({0x83, 0xC4, 4 * kSpanGroup + 4, 0xC3});  // add esp,4 x group + 4; ret
    return c.Place(buffer);
}
}  // namespace

// The per-sample routine, called by the summing code with the process count in ebx: for every
// process of the table from the last to the first, its block in ebp, the section's stages 1 to 3
// and the sum of its poly slot, masked by its active lanes, into m_sum. It comes in four forms:
// on control-rate samples the components' tests of the counter go, on the others also what they
// skip (without a buffer for the second form the summing code runs the first on every sample);
// and each of the two whole, or steady: without the steady regions whose inputs only C++ writes,
// which a block driver's frames after its first ones run. Then, from the steady forms, the forms
// that run once without the loop: for one process, and for one whose lane 0 alone sounds.
void CSectionRoutines::BuildSampleRoutines(CSynth* synth, int id, BYTE* dataBlock, CConnIn* input, int monoSlot) {
    // The forms are made from one body by passes that often read the same bytes: each is decoded
    // once.
    const RoutineDecodeScope decoded;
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
    kv::ExecBuffer* others[] = {m_betweenBuffer.get(), m_steadyBuffer.get(),     m_steadyBetweenBuffer.get(),
                                m_soleBuffer.get(),    m_soleBetweenBuffer.get(), m_singleBuffer.get(),
                                m_singleBetweenBuffer.get()};
    m_soleLength = m_soleBetweenLength = m_singleLength = m_singleBetweenLength = 0;
    m_soleWritten = m_singleWritten = false;
    m_soleFourLength = m_singleFourLength = 0;
    if (position + sum.n + kLoopEndLength > kBufferSize) {
        // Code that did not fit is never run: the routines are empty.
        m_mainBuffer->PlaceReturn();
        for (kv::ExecBuffer* other : others)
            if (other->IsValid()) other->PlaceReturn();
        m_mainLength = m_betweenLength = m_steadyLength = m_steadyBetweenLength = 1;
        m_soleLength = m_soleBetweenLength = m_singleLength = m_singleBetweenLength = 1;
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
    // The masked sum: the summing code after its load of the poly slot (7 bytes).
    const BYTE* masked = sum.b + 7;
    const int maskedLength = sum.n - 7;
    const int monoAddress = MainDataBlock(synth, dataBlock) ? Address(MainDataBlock(synth, dataBlock)) + monoSlot : 0;
    // A single-process form runs a steady form once, on the table's first block, without the
    // loop, and ends as the summing code does: the masked sum added to +0 (the sum it starts from)
    // and the sum's lanes added into mono. Where that sum is not found (no poly slot), the summing
    // code runs the steady forms as it does for many processes.
    int* singleLengths[] = {&m_singleLength, &m_singleBetweenLength};
    std::vector<BYTE> singleBodies[2], soleBodies[2];
    bool singleWritten = poly >= 0 && monoAddress != 0;
    for (int k = 0; k < 2 && singleWritten; k++) {
        singleWritten = others[k + 1]->IsValid() && others[k + 5]->IsValid() && *steadyLengths[k] > 1;
        if (!singleWritten) break;
        const BYTE* form = others[k + 1]->Data() + head.n;
        const int n = *steadyLengths[k] - head.n - kLoopEndLength;
        singleWritten = n >= maskedLength && std::memcmp(form + n - maskedLength, masked, size_t(maskedLength)) == 0;
        if (!singleWritten) break;
        singleBodies[k].assign(form, form + n - maskedLength);
        *singleLengths[k] = WriteOnce(*others[k + 5], m_processTable, singleBodies[k],
                                      [&](CodeBytes& tail, bool edx) {
                                          tail.Put({0x0F, 0x54, BYTE(edx ? 0x82 : 0x85)});  // andps xmm0,[block+mask]
                                          tail.Put32(kActiveMaskOffset);
                                          tail.Put({0x0F, 0x58, 0x05});  // addps xmm0,[zero]
                                          tail.Put32(Address(kZeros));
                                          tail.Put({0x0F, 0x29, 0x05});  // movaps [sum],xmm0
                                          tail.Put32(Address(m_sum));
                                          PutLaneSum(tail, Address(m_sum), monoAddress);
                                      });
        singleWritten = *singleLengths[k] > 0;
    }
    m_singleWritten = singleWritten;
    if (!singleWritten) {
        for (int k = 5; k < 7; k++)
            if (others[k]->IsValid()) others[k]->PlaceReturn();
        m_singleLength = m_singleBetweenLength = 1;
    }
    m_frameLength = m_spanLength = 0;
    m_spanHeld = 0;
    if (alone && singleWritten) {
        const BYTE* forms[2] = {others[1]->Data() + head.n, others[2]->Data() + head.n};
        const int lengths[2] = {m_steadyLength - head.n - kLoopEndLength,
                                m_steadyBetweenLength - head.n - kLoopEndLength};
        const CSoundProcess* main = synth->GetMainSoundProcess();
        m_frameLength = main ? WriteFrameForm(*m_frameBuffer, forms, lengths, maskedLength, m_processTable,
                                              m_frameSums, main->GetData(), main->GetDataSize())
                             : 0;
        m_spanLength = m_frameLength > 0
                           ? WriteSpanForm(*m_spanBuffer, forms, lengths, maskedLength, m_processTable, m_spanSums,
                                           &m_spanSumsEnd, reinterpret_cast<const int32_t*>(&m_spanHeld),
                                           main->GetData(), main->GetDataSize())
                           : 0;
    }
    // A sole form runs once, on the table's first block, and ends by writing lane 0 of its poly
    // slot, plus +0 as the sum would add it, into all four lanes of mono: it takes the place of
    // the masked sum at its end. Where that sum is not found (no poly slot), the summing code
    // does not run the sole forms.
    int* soleLengths[] = {&m_soleLength, &m_soleBetweenLength};
    bool soleWritten = sole && poly >= 0 && monoAddress != 0;
    for (int k = 0; k < 2 && soleWritten; k++) {
        const int n = DropReloads(soleForms[k].data(), DropReloads(soleForms[k].data(), soleEnds[k], unstored));
        BYTE* form = soleForms[k].data();
        soleWritten = n >= maskedLength && std::memcmp(form + n - maskedLength, masked, size_t(maskedLength)) == 0;
        if (!soleWritten) break;
        // It leaves ebp as the summing code has it.
        soleBodies[k].assign(form, form + n - maskedLength);
        *soleLengths[k] = WriteOnce(*others[k + 3], m_processTable, soleBodies[k],
                                    [&](CodeBytes& tail, bool) {
                                        tail.Put({0x0F, 0x58, 0x05});  // addps xmm0,[zero]
                                        tail.Put32(Address(kZeros));
                                        tail.Put({0x0F, 0xC6, 0xC0, 0});  // shufps xmm0,xmm0,0
                                        tail.Put({0x0F, 0x29, 0x05});  // movaps [mono],xmm0
                                        tail.Put32(monoAddress);
                                    });
        soleWritten = *soleLengths[k] > 0;
    }
    m_soleWritten = soleWritten;
    if (!soleWritten && sole) {
        others[3]->PlaceReturn();
        others[4]->PlaceReturn();
        m_soleLength = m_soleBetweenLength = 1;
    }
    if (alone)
        WriteFourFramesRoutines(synth, soleWritten ? soleBodies : nullptr, singleWritten ? singleBodies : nullptr,
                                monoAddress);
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

// The four frames' routines of the sole and the single-process forms (bodies: each form's
// control-rate body and the other, without the masked sum; null where the forms are not
// written), into m_fourBuffer, one after the other: each sample of the frame ends as its form
// ends, the sum going into its place in m_fourSamples and, on the frame's last sample, into mono
// as well. A sole sample's sum is lane 0 plus +0; a single one's the masked lanes plus +0, added
// on the x87 unit in lane order. The single form keeps the lanes of its first three samples
// (m_fourLanes) and adds up all four samples' after the fourth: each sample's x87 sum would
// otherwise wait in the processor for that sample's whole chain of arithmetic, holding places
// the next sample's work could take (at four voices 7% of the time).
void CSectionRoutines::WriteFourFramesRoutines(CSynth* synth, const std::vector<BYTE>* soleBodies,
                                               const std::vector<BYTE>* singleBodies, int mono) {
    m_soleFourLength = m_singleFourLength = 0;
    const CSoundProcess* main = synth ? synth->GetMainSoundProcess() : nullptr;
    if (!m_fourBuffer->IsValid() || !main || !mono) return;
    const int four = Address(m_fourSamples);
    BYTE* out = m_fourBuffer->Data();
    int at = 0;
    if (soleBodies) {
        m_soleFourLength = WriteFourFrames(out, m_fourBuffer->Size(), m_processTable, soleBodies, main->GetData(),
                                           main->GetDataSize(), uint32_t(Address(m_leadRoom)),
                                           [&](CodeBytes& c, int s, bool) {
                                               c.Put({0x0F, 0x58, 0x05});  // addps xmm0,[zero]
                                               c.Put32(Address(kZeros));
                                               c.Put({0xF3, 0x0F, 0x11, 0x05});  // movss [sample s],xmm0
                                               c.Put32(four + 4 * s);
                                               if (s < 3) return;
                                               c.Put({0x0F, 0xC6, 0xC0, 0});  // shufps xmm0,xmm0,0
                                               c.Put({0x0F, 0x29, 0x05});  // movaps [mono],xmm0
                                               c.Put32(mono);
                                           });
        at = (m_soleFourLength + 63) & ~63;
    }
    if (singleBodies && at < m_fourBuffer->Size()) {
        const int sum = Address(m_sum);
        m_singleFourLength = WriteFourFrames(out + at, m_fourBuffer->Size() - at, m_processTable, singleBodies,
                                             main->GetData(), main->GetDataSize(), uint32_t(Address(m_leadRoom)),
                                             [&](CodeBytes& c, int s, bool edx) {
                                                 c.Put({0x0F, 0x54, BYTE(edx ? 0x82 : 0x85)});  // andps xmm0,[block+mask]
                                                 c.Put32(kActiveMaskOffset);
                                                 c.Put({0x0F, 0x58, 0x05});  // addps xmm0,[zero]
                                                 c.Put32(Address(kZeros));
                                                 c.Put({0x0F, 0x29, 0x05});  // movaps [sum of s],xmm0
                                                 c.Put32(s < 3 ? Address(m_fourLanes[s]) : sum);
                                                 if (s < 3) return;
                                                 for (int k = 0; k < 4; k++)
                                                     PutFourSum(c, k < 3 ? Address(m_fourLanes[k]) : sum, k, four, mono);
                                             });
        m_singleFourAt = at;
    }
}

// Per sample the main routine calls one of eight routines (m_entries) by the block driver's steady
// index plus the counter modulo 4. The whole ones, for the frames of a driver's call that run
// whole and for every frame outside a driver: the section routine's whole form (for control-rate
// samples when the counter in ecx is a multiple of 4, else the other) runs every process from the
// last to the first (ebx counts) and sums their poly slots, masked by their active lanes, into
// m_sum; then the four lanes of the sum are added on the x87 unit, in lane order, into all four
// lanes of mono. Under a block driver they also write the steady entries for the frames after
// them, by what the table holds: with many processes, routines that do the same with the steady
// forms; with one, its single-process form; with one whose lane 0 alone sounds, its sole form;
// with none, the whole ones. The process count and table are read as the code runs.
void CSectionRoutines::EmitSumming(CSynth* synth, void* dataBlock, int monoSlot, BYTE* code, int* position) {
    const int mono = Address(MainDataBlock(synth, dataBlock)) + monoSlot;
    const CBlockDriver* driver = synth ? synth->m_pBlockDriver : nullptr;
    m_entryWhole[0] = m_entryWhole[1] = m_entryMany[0] = m_entryMany[1] = 0;
    std::fill(std::begin(m_entryFrame), std::end(m_entryFrame), 0u);
    m_entryFourOfFrame = m_entryFourOfSpan = m_entryFourByFrames[0] = m_entryFourByFrames[1] = 0;
    m_sumSlot = reinterpret_cast<const float*>(mono);
    m_summingCode = nullptr;
    if (!m_entryBuffer->IsValid()) return;  // the main routine goes without the section

    // Whole or steady, then control-rate sample or not; a form without its buffer runs as the
    // whole one.
    const int whole = Address(m_mainBuffer->Data());
    const int wholeBetween = m_betweenBuffer->IsValid() ? Address(m_betweenBuffer->Data()) : whole;
    const int steady = m_steadyBuffer->IsValid() ? Address(m_steadyBuffer->Data()) : whole;
    const int steadyBetween = m_steadyBetweenBuffer->IsValid() ? Address(m_steadyBetweenBuffer->Data()) : wholeBetween;
    BYTE* out = m_entryBuffer->Data();
    int at = 0;
    // Code placed at the entry buffer's position at (each routine starts on a line of its own):
    // its address, or 0 where it does not fit.
    auto placeRoutine = [&](const CodeBytes& c) -> uint32_t {
        if (c.overflowed || at + c.n > m_entryBuffer->Size()) return 0;
        std::memcpy(out + at, c.b, size_t(c.n));
        at += c.n;
        return uint32_t(Address(out + at - c.n));
    };
    // One routine of the entry buffer, each on a line of its own: the section's form run on every
    // process of the table into the sum, the sum's lanes into mono. Without processes the form
    // is not called (its loop counts from the process count down to 0).
    auto routine = [&](int form, bool wholeFrame) -> uint32_t {
        at = (at + 63) & ~63;
        const int origin = Address(out + at);
        CodeBytes c;
        c.Put({0x55, 0x53});                                  // push ebp; push ebx
        c.Put({0x0F, 0x57, 0xC0, 0x0F, 0x29, 0x05});          // xorps xmm0,xmm0; movaps [sum],xmm0
        c.Put32(Address(m_sum));
        if (wholeFrame && driver) {
            // The steady entries: nothing changes the table or the lanes within a driver's call.
            c.Put({0xBA});                                    // mov edx,the routines for many processes
            c.Put32(Address(m_modes[kMany]));
            c.Put({0xA1});                                    // mov eax,[count]
            c.Put32(Address(&m_processCount));
            c.Put({0x83, 0xF8, 0x01});                        // cmp eax,1
            c.Put({0x77});                                    // ja take
            const int aboveOne = c.n;
            c.Put({0});
            c.Put({0xBA});                                    // mov edx,the whole routines
            c.Put32(Address(m_modes[kEmpty]));
            c.Put({0x72});                                    // jb take
            const int none = c.n;
            c.Put({0});
            c.Put({0xBA});                                    // mov edx,the single-process forms
            c.Put32(Address(m_modes[kSingle]));
            c.Put({0xA1});                                    // mov eax,[table]
            c.Put32(Address(m_processTable));
            c.Put({0x0F, 0x28, 0x88});                        // movaps xmm1,[eax+mask]
            c.Put32(kActiveMaskOffset);
            c.Put({0x0F, 0x50, 0xC1, 0x83, 0xF8, 0x01});      // movmskps eax,xmm1; cmp eax,1
            c.Put({0x75});                                    // jne take
            const int others = c.n;
            c.Put({0});
            c.Put({0xBA});                                    // mov edx,the sole forms
            c.Put32(Address(m_modes[kSole]));
            for (int jump : {aboveOne, none, others}) c.b[jump] = BYTE(c.n - (jump + 1));
            c.Put({0x0F, 0x28, 0x0A, 0x0F, 0x29, 0x0D});      // movaps xmm1,[edx]; movaps [steady entries],xmm1
            c.Put32(Address(m_entries + 4));
            c.Put({0x0F, 0x28, 0x4A, 0x10, 0x0F, 0x29, 0x0D});  // movaps xmm1,[edx+16]; movaps [frame entries],xmm1
            c.Put32(Address(m_entries + 8));
            c.Put({0x0F, 0x28, 0x4A, 0x20, 0x0F, 0x29, 0x0D});  // movaps xmm1,[edx+32]; movaps [four frames],xmm1
            c.Put32(Address(m_entries + 12));
        }
        c.Put({0x8B, 0x1D});                                  // mov ebx,[count]
        c.Put32(Address(&m_processCount));
        if (wholeFrame) c.Put({0x85, 0xDB, 0x74, 0x05});      // test ebx,ebx; jz over the call
        c.PutCall(origin, form);                              // call the form
        PutLaneSum(c, Address(m_sum), mono);
        c.Put({0x5B, 0x5D, 0xC3});                            // pop ebx; pop ebp; ret
        return placeRoutine(c);
    };
    const uint32_t routines[4] = {routine(whole, true), routine(wholeBetween, true), routine(steady, false),
                                  routine(steadyBetween, false)};
    if (std::find(std::begin(routines), std::end(routines), 0u) != std::end(routines)) return;
    m_entryWhole[0] = routines[0];
    m_entryWhole[1] = routines[1];
    m_entryMany[0] = routines[2];
    m_entryMany[1] = routines[3];
    // The frame entries: the frame form over every process into the frame's four sums, then each
    // sample's sum into mono on its own frame. The section's routines are built after this: the
    // modes take them where the frame form is written (m_frameLength).
    // The frame form over every process into the frame's four sums, for a routine at origin.
    auto putFrameForm = [&](CodeBytes& c, int origin) {
        c.Put({0x55, 0x53, 0x0F, 0x57, 0xC0});                // push ebp; push ebx; xorps xmm0,xmm0
        for (int k = 0; k < 4; k++) {
            c.Put({0x0F, 0x29, 0x05});                        // movaps [sum k],xmm0
            c.Put32(Address(m_frameSums[k]));
        }
        c.Put({0x8B, 0x1D});                                  // mov ebx,[count]
        c.Put32(Address(&m_processCount));
        c.PutCall(origin, Address(m_frameBuffer->Data()));
    };
    if (m_frameBuffer->IsValid() && driver) {
        uint32_t frame[4];
        for (int s = 0; s < 4; s++) {
            at = (at + 63) & ~63;
            CodeBytes c;
            if (s == 0) putFrameForm(c, Address(out + at));
            PutLaneSum(c, Address(m_frameSums[s]), mono);
            if (s == 0) c.Put({0x5B, 0x5D});                  // pop ebx; pop ebp
            c.Put({0xC3});
            frame[s] = placeRoutine(c);
            if (!frame[s]) break;
            if (s == 3) std::copy(std::begin(frame), std::end(frame), m_entryFrame);
        }
    }
    // The four frames' routines: with many processes and a frame form, the frame form over every
    // process into the frame's four sums, then each sum into its place; for the others, the
    // steady entries called frame by frame, as the driver would call them, each frame's mono
    // taken into its place (the sole and single forms have routines of their own, from
    // BuildSampleRoutines). The driver calls them with ebp the frame's first counter: each frame
    // gets edi and ecx as a frame's entry does; and, for a playing transport, the sample position
    // slot at its own position (the driver's Position() plus the frame), where the others reach
    // nothing of the main block.
    const int four = Address(m_fourSamples);
    if (driver && m_entryFrame[3]) {
        at = (at + 63) & ~63;
        CodeBytes c;
        putFrameForm(c, Address(out + at));
        for (int s = 0; s < 4; s++) PutFourSum(c, Address(m_frameSums[s]), s, four, mono);
        c.Put({0x5B, 0x5D, 0xC3});                            // pop ebx; pop ebp; ret
        m_entryFourOfFrame = placeRoutine(c);
    }
    // With the span form, the same frames from a run of them: the first frame that the run held
    // does not have makes a new run from its counter to the driver's last frame of four samples
    // (at most kSpanSamples), the span form over every process into the run's sums and their
    // lanes into m_spanOut; each frame then takes its four sums from there into its places, the
    // last into mono as well, and the run's last frame lets it go.
    if (driver && m_entryFourOfFrame) {
        at = (at + 63) & ~63;
        const int sums = Address(m_spanSums), lanesOut = Address(m_spanOut);
        CodeBytes c;
        c.Put({0x8B, 0xC5, 0x2B, 0x05});  // mov eax,ebp; sub eax,[first]
        c.Put32(Address(&m_spanFirst));
        c.Put({0x3B, 0x05});  // cmp eax,[held]
        c.Put32(Address(&m_spanHeld));
        c.Put({0x0F, 0x82});  // jb have
        const int toHave = c.n;
        c.Put32(0);
        c.Put({0x55, 0x53, 0xA1});  // push ebp; push ebx; mov eax,[frames end]
        c.Put32(Address(driver->FramesEnd()));
        c.Put({0x2B, 0xC5, 0x3D});  // sub eax,ebp; cmp eax,kSpanSamples
        c.Put32(kSpanSamples);
        c.Put({0x76, 0x05, 0xB8});  // jbe fits; mov eax,kSpanSamples
        c.Put32(kSpanSamples);
        c.Put({0x89, 0x2D});  // fits: mov [first],ebp
        c.Put32(Address(&m_spanFirst));
        c.Put({0xA3});  // mov [held],eax
        c.Put32(Address(&m_spanHeld));
        c.Put({0xC1, 0xE0, 0x04, 0x05});  // shl eax,4; add eax,sums
        c.Put32(sums);
        c.Put({0xA3});  // mov [sums end],eax
        c.Put32(Address(&m_spanSumsEnd));
        c.Put({0x0F, 0x57, 0xC0, 0xBA});  // xorps xmm0,xmm0; mov edx,sums
        c.Put32(sums);
        c.Put({0x0F, 0x29, 0x02, 0x83, 0xC2, 0x10, 0x3B, 0xD0, 0x72, 0xF6});  // clear: movaps [edx],xmm0; add edx,16;
                                                                              // cmp edx,eax; jb clear
        c.Put({0x8B, 0xCD, 0x8B, 0x1D});  // mov ecx,ebp; mov ebx,[count]
        c.Put32(Address(&m_processCount));
        c.PutCall(Address(out + at), Address(m_spanBuffer->Data()));
        c.Put({0xBA});  // mov edx,sums
        c.Put32(sums);
        c.Put({0xB8});  // mov eax,lanes out
        c.Put32(lanesOut);
        // Each sample's lanes on the x87 unit in lane order, as the frame form's sums go.
        const int lanes = c.n;
        c.Put({0xD9, 0x02, 0xD8, 0x42, 0x04, 0xD8, 0x42, 0x08, 0xD8, 0x42, 0x0C});  // fld [edx]; fadd [edx+4,8,12]
        c.Put({0xD9, 0x18, 0x83, 0xC2, 0x10, 0x83, 0xC0, 0x04});  // fstp [eax]; add edx,16; add eax,4
        c.Put({0x3B, 0x15});  // cmp edx,[sums end]
        c.Put32(Address(&m_spanSumsEnd));
        c.Put({0x72, BYTE(lanes - (c.n + 2))});  // jb lanes
        c.Put({0x5B, 0x5D, 0x31, 0xC0});         // pop ebx; pop ebp; xor eax,eax
        c.Patch32(toHave, c.n);
        for (int s = 0; s < 4; s++) {  // have: the frame's four sums from the run, eax samples in
            c.Put({0x8B, 0x14, 0x85});  // mov edx,[eax*4+lanes out+4s]
            c.Put32(lanesOut + 4 * s);
            c.Put({0x89, 0x15});  // mov [sample s],edx
            c.Put32(four + 4 * s);
        }
        for (int k = 0; k < 4; k++) {
            c.Put({0x89, 0x15});  // mov [mono k],edx
            c.Put32(mono + 4 * k);
        }
        c.Put({0x83, 0xC0, 0x04, 0x3B, 0x05});  // add eax,4; cmp eax,[held]
        c.Put32(Address(&m_spanHeld));
        c.Put({0x72, 0x0A, 0xC7, 0x05});  // jb done; mov dword [held],0
        c.Put32(Address(&m_spanHeld));
        c.Put32(0);
        c.Put({0xC3});  // done: ret
        m_entryFourOfSpan = placeRoutine(c);
    }
    for (int playing = 0; playing < 2 && driver; playing++) {
        at = (at + 63) & ~63;
        const int main = Address(MainDataBlock(synth, dataBlock));
        CodeBytes c;
        c.Put({0x83, 0xEC, 0x0C});                            // sub esp,12 (the entries see esp as from the driver)
        for (int s = 0; s < 4; s++) {
            if (playing && s > 0) {
                c.Put({0xA1});                                // mov eax,[position]
                c.Put32(Address(driver->Position()));
                c.Put({0x83, 0xC0, s});                       // add eax,s
                c.Put({0xF3, 0x0F, 0x2A, 0xC0, 0xF3, 0x0F, 0x11, 0x05});  // cvtsi2ss xmm0,eax; movss [slot],xmm0
                c.Put32(main + kSampleCountOffset);
            }
            c.Put({0xBF});                                    // mov edi,main
            c.Put32(main);
            c.Put({0x8D, 0x4D, s});                           // lea ecx,[ebp+s]
            c.Put({0xFF, 0x15});                              // call [steady entry s]
            c.Put32(Address(m_entries + 4 + s));
            c.Put({0xA1});                                    // mov eax,[mono]
            c.Put32(mono);
            c.Put({0xA3});                                    // mov [sample s],eax
            c.Put32(four + 4 * s);
        }
        c.Put({0x83, 0xC4, 0x0C, 0xC3});                      // add esp,12; ret
        m_entryFourByFrames[playing] = placeRoutine(c);
    }
    UpdateModes();

    CodeBytes c;
    c.Put({0x8B, 0xC1, 0x25, 3, 0, 0, 0});                    // mov eax,ecx; and eax,3
    if (driver) {
        c.Put({0x03, 0x05});                                  // add eax,[steady index]
        c.Put32(Address(driver->SteadyIndex()));
    }
    c.Put({0xFF, 0x14, 0x85});                                // call [eax*4+entries]
    c.Put32(Address(m_entries));
    // Bytes that did not fit are not placed: the main routine goes without the section.
    if (c.overflowed) return;
    const int from = *position;
    EmitCode(code, position, c.b, c.n);
    if (*position == from + c.n) {
        m_summingCode = code;
        m_summingAt = from;
        m_summingLength = c.n;
    }
}

const uint32_t* CSectionRoutines::EntriesOfAloneIn(const BYTE* routine, int length) const {
    static const BYTE kHead[] = {0x55, 0x8B, 0xEF}, kTail[] = {0x5D, 0xC3};  // push ebp; mov ebp,edi / pop ebp; ret
    const int head = int(sizeof kHead);
    if (!routine || routine != m_summingCode || m_summingAt != head || length != head + m_summingLength + 2)
        return nullptr;
    if (std::memcmp(routine, kHead, sizeof kHead) != 0 || std::memcmp(routine + length - 2, kTail, sizeof kTail) != 0)
        return nullptr;
    return m_entries;
}

// The routines of each mode, each as its table of four (the counter modulo 4); a mode whose forms
// are not written takes the next more general one (sole, then single, then many).
void CSectionRoutines::UpdateModes() {
    // The four frames' routines of a mode (for the transport standing, and playing): its own where
    // it is written (one for both: it reaches nothing of the main block), else the steady entries
    // frame by frame.
    auto set = [this](Mode mode, uint32_t control, uint32_t between, uint32_t four = 0) {
        m_modes[mode][0] = m_modes[mode][4] = control;
        m_modes[mode][1] = m_modes[mode][2] = m_modes[mode][3] = between;
        m_modes[mode][5] = m_modes[mode][6] = m_modes[mode][7] = between;
        m_modes[mode][8] = four ? four : m_entryFourByFrames[0];
        m_modes[mode][9] = four ? four : m_entryFourByFrames[1];
    };
    set(kEmpty, m_entryWhole[0], m_entryWhole[1]);
    set(kMany, m_entryMany[0], m_entryMany[1]);
    if (m_entryFrame[0] && m_frameLength > 0) {
        std::copy(std::begin(m_entryFrame), std::end(m_entryFrame), m_modes[kMany] + 4);
        const uint32_t four = m_spanLength > 0 && m_entryFourOfSpan ? m_entryFourOfSpan : m_entryFourOfFrame;
        if (four) m_modes[kMany][8] = m_modes[kMany][9] = four;
    }
    const uint32_t four = uint32_t(Address(m_fourBuffer->Data()));
    if (m_singleWritten)
        set(kSingle, uint32_t(Address(m_singleBuffer->Data())), uint32_t(Address(m_singleBetweenBuffer->Data())),
            m_singleFourLength > 0 ? four + uint32_t(m_singleFourAt) : 0);
    else
        std::copy(std::begin(m_modes[kMany]), std::end(m_modes[kMany]), m_modes[kSingle]);
    if (m_soleWritten)
        set(kSole, uint32_t(Address(m_soleBuffer->Data())), uint32_t(Address(m_soleBetweenBuffer->Data())),
            m_soleFourLength > 0 ? four : 0);
    else
        std::copy(std::begin(m_modes[kSingle]), std::end(m_modes[kSingle]), m_modes[kSole]);
    // Until the first whole frame decides, steady frames run whole.
    std::copy(m_modes[kEmpty], m_modes[kEmpty] + 4, m_entries);
    std::copy(m_modes[kEmpty], m_modes[kEmpty] + 4, m_entries + 4);
    std::copy(m_modes[kEmpty], m_modes[kEmpty] + 4, m_entries + 8);
    m_entries[12] = m_modes[kEmpty][8];
    m_entries[13] = m_modes[kEmpty][9];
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
    // The slots each section carries, worked out when a process first needs them.
    std::map<const CSectionRoutines*, std::vector<CarriedSlot>> carried;
    for (CSoundProcess* process : processes) {
        // A process may run in several sections (one MIDI to Poly feeding two Poly to Monos): the
        // first of them in the engine's list brings its block to all their layouts at once.
        std::vector<Section> sections;
        for (CInstBase* comp : synth->m_polyToMonos)
            if (auto* section = dynamic_cast<CSectionRoutines*>(comp))
                if (section->Runs(process)) sections.push_back({comp, section, nullptr});
        if (sections.empty() || sections.front().routines != this) continue;
        bool moved = false;
        for (const Section& section : sections)
            moved = moved || section.routines->m_layout != section.routines->m_formerLayout ||
                    process->GetDataSize() < section.routines->m_dataSize;
        if (!moved) continue;
        for (Section& section : sections) {
            auto found = carried.find(section.routines);
            if (found == carried.end())
                found = carried.emplace(section.routines, section.routines->CarriedSlots()).first;
            section.carried = &found->second;
        }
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
    for (const Section& section : sections)
        if (section.carried) CarryValues(*section.carried, former, process);
}

// Variables and note values go with all four lanes; a stream constant keeps the value the lane
// start wrote, as a new voice's does.
std::vector<CSectionRoutines::CarriedSlot> CSectionRoutines::CarriedSlots() const {
    std::vector<CarriedSlot> carried;
    std::map<std::pair<const void*, int>, const VoiceSlot*> now;
    for (const VoiceSlot& slot : m_layout)
        if (slot.kind != VoiceSlot::kConstant) now[{slot.holder, slot.part}] = &slot;
    for (const VoiceSlot& was : m_formerLayout) {
        auto found = now.find({was.holder, was.part});
        if (found == now.end()) continue;
        const VoiceSlot& is = *found->second;
        if (is.kind != was.kind || is.name != was.name || is.size != was.size) continue;
        if (was.offset < kFirstDataOffset || is.offset < kFirstDataOffset || was.size < 0) continue;
        carried.push_back({was.offset, is.offset, was.size});
    }
    return carried;
}

// Each carried slot that lies within the former block and the process's block now.
void CSectionRoutines::CarryValues(const std::vector<CarriedSlot>& carried, const std::vector<BYTE>& former,
                                   CSoundProcess* process) {
    for (const CarriedSlot& slot : carried) {
        if ((long long)slot.from + slot.size > (long long)former.size()) continue;
        if ((long long)slot.to + slot.size > process->GetDataSize()) continue;
        std::memcpy(process->GetData() + slot.to, former.data() + slot.from, size_t(slot.size));
    }
}

