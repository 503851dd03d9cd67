#pragma once
// Passes over an assembled routine that make the voice engine's forms of a section routine
// (docs/developers.md, "The voice engine"). They read what its instructions do from the table of
// x86 facts (X86Facts.h): DropReloads drops a load of a slot just stored (a component's code often
// ends by storing its output and the next one's begins by loading it), and the store too when
// nothing else reads the slot; SettleControlRateTests settles the tests of the sample counter;
// SettleSteadyRegions leaves out what a steady frame need not rerun; DropOtherLanes leaves out the
// code that only serves lanes 1 to 3; MoveBlockBase moves the routine's block from ebp to another
// register; RunLeadsAhead runs an oscillator's phase a sample ahead in a frame of four samples. A
// routine holding an instruction the table lacks stays as it is.
#include <cstdint>
#include <memory>
#include <set>
#include <vector>
#include "platform/mfc/afx.h"

// While one lives on a thread, the passes on that thread keep every routine they decode, and a
// pass given the same bytes again (the same routine, or a copy of it) takes what was decoded
// instead of decoding it once more: the forms of a section routine are made from one body by
// passes that each read it whole, and many of them read bytes another pass read before. Scopes
// nest (the inner one serves); the passes work as before outside any.
class RoutineDecodeScope {
public:
    RoutineDecodeScope();
    ~RoutineDecodeScope();
    RoutineDecodeScope(const RoutineDecodeScope&) = delete;
    RoutineDecodeScope& operator=(const RoutineDecodeScope&) = delete;
    // How many routines the passes decoded within it: the bytes that no pass had decoded or
    // written in it before.
    int Decodes() const;
    struct Kept;  // the routines decoded so far (RoutinePass.cpp)
    Kept& KeptRoutines() { return *m_kept; }

private:
    std::unique_ptr<Kept> m_kept;
    RoutineDecodeScope* m_outer;
};

// In the routine code[0, length): drops every "movaps xmmN,[ebp+d]" that follows
// "movaps [ebp+d],xmmN" with nothing but no-ops between them (the register already holds what
// the load would give) unless a jump lands on it or on a no-op between, and re-aims the jumps
// across what was dropped. A routine holding an instruction
// the pass does not know, or a jump that leaves it, stays as it is. Returns the new length.
// unreadSlots names slots (byte offsets from ebp) that nothing outside the routine reads: the
// store before a dropped reload of one of them goes as well when no other instruction of the
// routine reaches within 16 bytes of it, ebp serves only as a base without an index, and the
// routine makes no call. The routine then reaches its block only through ebp.
int DropReloads(BYTE* code, int length, const std::set<int>& unreadSlots = std::set<int>());

// The routine as it runs on samples whose counter (ecx, which no instruction of it changes) is a
// multiple of 4 (controlSample) or is not: every control-rate test "test ecx,3; jnz L" is
// settled. On a control sample the test and its jump go; on another the test, the jump and what
// they skip up to L go. Either only where the flags the test sets are not read afterwards (the
// code after the routine's return or end reads none it leaves) and, for a skip, no other jump
// lands inside it. Returns the new length.
int SettleControlRateTests(BYTE* code, int length, bool controlSample);

// Steady regions. An engine text may enclose code whose rerun changes nothing while what it
// reads from the block keeps its bits (a pure product, a table pick guarded by a check of its
// input) between "steady;" and "endsteady;": no-ops of four bytes (nop dword ptr[eax+1] and
// [eax+2]) that the processor passes over and that stop DropReloads from keeping a register
// across them. A region leaves nothing in a register that code after it reads.
constexpr BYTE kSteadyFromMarker[4] = {0x0F, 0x1F, 0x40, 0x01};
constexpr BYTE kSteadyToMarker[4] = {0x0F, 0x1F, 0x40, 0x02};
// "steadyhint;" opens a region ("endsteady;" closes it) whose stores only spare work later: code
// after it that finds a stale value there does more than it needs to and gives the same result
// (a cached "nothing to do" test). A steady form leaves it out whatever writes what it reads;
// the other conditions hold for it as for any region.
constexpr BYTE kSteadyHintMarker[4] = {0x0F, 0x1F, 0x40, 0x03};
// "steadywith;" opens a region ("endsteady;" closes it) that a steady form leaves out exactly when
// it leaves out the region before it, whatever writes what it reads: the text vouches that while
// what that region computes keeps its bits, what this one would store is there already (the code
// after it stored the same value on the sample before, from the same inputs). A region of this
// kind with no region before it stays; the other conditions hold for it as for any region.
constexpr BYTE kSteadyWithMarker[4] = {0x0F, 0x1F, 0x40, 0x08};

// The routine code[0, length) without its region markers and without the code for lane 0 alone
// (below; it stays where a jump leaves it or lands inside it): every region stays (not steady), or,
// for frames in which no slot of the block changes but by the routine's own instructions
// (steady), a region goes when
// - no instruction outside it writes a slot it reaches, except one inside another region that
//   goes and comes before it, or, on samples that are not control samples (controlSample false),
//   one that a control-rate test before it skips;
// - it reaches memory as [ebp+d], or reads through another register (a table), holds no call,
//   return, push, pop or x87 instruction, jumps only within itself, and no jump from outside lands
//   inside it; and the flags it leaves are not read.
// A routine that uses ebp otherwise than as a base without an index, or holds a call, keeps every
// region; one the pass cannot decode stays as it is. Slots that a dropped region stores and that
// something which stays reaches go into stored (when given): their stores must stay in every form
// of the routine. Run it before
// SettleControlRateTests. Returns the new length.
int SettleSteadyRegions(BYTE* code, int length, bool steady, bool controlSample, std::set<int>* stored = nullptr);

// Code for the other lanes. An engine text may enclose between "otherlanes;" and
// "endotherlanes;" (no-ops like the steady markers) instructions that only serve lanes 1 to 3:
// without them lane 0 of everything the routine writes keeps its bits, while lanes 1 to 3 of
// what they would have written hold other values. SettleSteadyRegions drops these markers and
// keeps the code between them.
constexpr BYTE kOtherLanesFromMarker[4] = {0x0F, 0x1F, 0x40, 0x04};
constexpr BYTE kOtherLanesToMarker[4] = {0x0F, 0x1F, 0x40, 0x05};
// Code for lane 0 alone: between "lanezero;" and "endlanezero;" a text may put what takes the
// place of an other-lanes region where that region goes (a cheaper way to lane 0's result).
// Every form for all lanes leaves it out (SettleSteadyRegions) and the form for lane 0 alone
// keeps it (DropOtherLanes drops its markers first). Where it stays in a form for all lanes (a
// jump leaves it or lands inside it, a routine the passes cannot decode, code outside the
// section routines, where the markers are only no-ops) it runs before the other-lanes code, so
// it must change nothing that this code does not write again.
constexpr BYTE kLaneZeroFromMarker[4] = {0x0F, 0x1F, 0x40, 0x06};
constexpr BYTE kLaneZeroToMarker[4] = {0x0F, 0x1F, 0x40, 0x07};

// The routine code[0, length) for frames in which only lane 0's results are used: every
// other-lanes region goes with its markers, unless a jump leaves it or lands inside it from
// outside (then only its markers go); the code for lane 0 alone loses its markers and stays. A
// routine the pass cannot decode stays as it is. Returns the new length.
int DropOtherLanes(BYTE* code, int length);

// The routine code[0, length) reaching its block through the general register reg (0 to 7, not
// esp or ebp: 2 is edx) instead of ebp: every operand [ebp+d] or [ebp+index*s+d] turns into
// the same one on reg, with the bytes' count unchanged, so that the routine leaves ebp alone.
// Only for a routine that uses ebp as nothing but such a base, never uses reg (neither names it
// nor reads or writes it unnamed, as cdq, mul, div, rdtsc and cpuid write edx), makes no call and
// decodes; false, with the code as it was, for any other.
bool MoveBlockBase(BYTE* code, int length, int reg);

// Whether the routine code[0, length) may run on one block for the samples of a frame one after
// another before it runs on the next block: it decodes, jumps only within itself, makes no call,
// return, push or pop, writes memory only as slots [ebp+d] of its block, uses ebp as nothing but
// such a base, leaves ebx, ecx and ebp unwritten and esp unused, and holds no address or immediate in [from,
// to) (the memory that others write from sample to sample). What it reads through another
// register (a table) it must not find written within a frame: a text reaches only read-only
// memory that way.
bool KeepsToItsBlock(const BYTE* code, int length, uint32_t from, uint32_t to);

// The routine code[0, length) (reaching its block through ebp) for a sample that the routine next
// follows on the same block, with nothing between them that reaches the block but reads of the
// slots in `between`: a store "movaps [ebp+d],xmmN" goes where nothing after it in the routine,
// nor in `between`, reaches d's 16 bytes and next stores all of them, on every way through it,
// before anything reaches them (a slot written every sample and read only on control-rate
// samples). Both routines must decode, jump only forwards, make no call, push or pop and write
// memory only as slots of the block; else the routine stays as it is. Returns the new length.
int DropStoresNextOverwrites(BYTE* code, int length, const BYTE* next, int nextLength, const std::set<int>& between);

// A frame of four samples that runs four bodies on one block one after another (bodies[0] the
// first sample's, bodies[1] to [3] the others'; each reaching its block through ebp as it goes
// into the frame's routine), with code between them that reads only xmm0 and the slots in
// `between` and writes nothing of the block. A lead is a run of SSE instructions on slots
// [ebp+d32] and on registers it writes first, each body holding it once, that stores at least one
// slot which the body's code before it reads (what an oscillator's phase gives the next sample's
// table pick): it then moves up, each sample's after the one before it, so that its chain from
// sample to sample runs a sample ahead of the rest. A slot the lead hands on so goes through room
// (three samples of kLeadSlots slots of 16 bytes, 16-byte aligned) and, from the frame's last
// lead, into the block as before; every sample keeps its bits. The lead moves only where no jump
// steps over it or lands inside it, nothing of the bodies but the lead writes what it reads or
// writes, nothing after it reaches what it writes, nothing before it reaches what it writes but
// whole reads of what it hands on ([ebp+d32] operands, which turn to the room), nothing reaches
// `between` slots it writes, and each register it writes is written again after it, ahead of
// any jump, before anything reads it. On the first sample, where the second lead begins by
// loading a slot that the first stores from a register it then leaves alone, the second takes a
// copy of that register instead, so the lead's chain from one to the other does not go through
// memory. True with the bodies rewritten, false with them unchanged (also where one does not
// decode).
constexpr int kLeadSlots = 4;
bool RunLeadsAhead(std::vector<BYTE> bodies[4], uint32_t room, const std::set<int>& between);
