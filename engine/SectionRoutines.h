// The section routines of the voice engine (docs/developers.md, "The voice engine").
//
// A polyphonic section is everything upstream of the input of a component that sums it to
// mono (Poly to Mono). It runs once per sample on the data block of every sound process, four
// voices at a time in the four SSE lanes. CSectionRoutines holds what such a section compiles to
// and what the engine needs to run it: the per-sample routine in its forms, the init routine,
// the table of the processes it runs on, the summing code the main routine calls it from, and
// the layout of its voice data by which voices are carried across a compile.
//
// The component derives from it and answers the one question that needs the component
// families: which slots nothing but the section routine reads.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <vector>
#include "codegen/RoutinePass.h"
#include "engine/BlockPlacement.h"
#include "engine/ValueTypes.h"
#include "platform/win/execmem.h"

class CSectionRoutines {
public:
    static constexpr int kBufferSize = kv::kSectionBufferSize;  // 60,000
    static constexpr int kCodeLimit = 59000;
    static constexpr int kMaxProcesses = 1000;

    CSectionRoutines();
    virtual ~CSectionRoutines();
    CSectionRoutines(const CSectionRoutines&) = delete;
    CSectionRoutines& operator=(const CSectionRoutines&) = delete;

    // The per-sample routine as it runs on control-rate samples (counter a multiple of 4), and
    // as it runs on the others; and both once more in their steady forms, for the frames of a
    // block driver's call after its first ones (see CBlockDriver).
    const BYTE* GetMainSection() const { return m_mainBuffer->Data(); }
    const BYTE* GetBetweenSection() const { return m_betweenBuffer->Data(); }
    const BYTE* GetSteadySection() const { return m_steadyBuffer->Data(); }
    const BYTE* GetSteadyBetweenSection() const { return m_steadyBetweenBuffer->Data(); }
    // The steady forms once more for frames in which one process runs with lane 0 alone
    // sounding: without the code that only serves lanes 1 to 3.
    const BYTE* GetSoleSection() const { return m_soleBuffer->Data(); }
    const BYTE* GetSoleBetweenSection() const { return m_soleBetweenBuffer->Data(); }
    // The steady forms once more for frames in which the table holds one process: without the
    // loop, and with the summing code's lane sum into mono at their end.
    const BYTE* GetSingleSection() const { return m_singleBuffer->Data(); }
    const BYTE* GetSingleBetweenSection() const { return m_singleBetweenBuffer->Data(); }
    const BYTE* GetInitSection() const { return m_initBuffer->Data(); }
    int GetMainSectionLength() const { return m_mainLength; }
    int GetBetweenSectionLength() const { return m_betweenLength; }
    int GetSteadySectionLength() const { return m_steadyLength; }
    int GetSteadyBetweenSectionLength() const { return m_steadyBetweenLength; }
    int GetSoleSectionLength() const { return m_soleLength; }
    int GetSoleBetweenSectionLength() const { return m_soleBetweenLength; }
    int GetSingleSectionLength() const { return m_singleLength; }
    int GetSingleBetweenSectionLength() const { return m_singleBetweenLength; }
    int GetInitSectionLength() const { return m_initLength; }
    // The frame form (see m_frameBuffer); length 0 while there is none.
    const BYTE* GetFrameSection() const { return m_frameBuffer->Data(); }
    int GetFrameSectionLength() const { return m_frameLength; }
    // The span form (see m_spanBuffer); length 0 while there is none.
    const BYTE* GetSpanSection() const { return m_spanBuffer->Data(); }
    int GetSpanSectionLength() const { return m_spanLength; }
    int GetProcessCount() const { return int(m_processes.GetSize()); }
    int GetRunCount() const { return m_processCount; }
    // m_entries when routine[0, length) is a main routine that holds this section's summing code
    // and nothing else ("push ebp; mov ebp,edi;", the summing code, "pop ebp; ret;"): a block
    // driver may then call the entries itself. Else null.
    const uint32_t* EntriesOfAloneIn(const BYTE* routine, int length) const;
    // What such a driver calls on the steady frames of a frame of four samples (counter 4k to
    // 4k + 3) that lies wholly within its call, by the counter modulo 4 (see CBlockDriver).
    const uint32_t* FrameEntries() const { return m_entries + 8; }
    // What such a driver may call once for all four of them instead, while each of its channels
    // takes the section's sum (see CBlockDriver::FourFrames): the cell of the routine for what the
    // table holds, the four samples it leaves and the sum's slot in the main block.
    const uint32_t* FourFramesEntry() const {
        return m_entryFourByFrames[0] && m_entryFourByFrames[1] ? m_entries + 12 : nullptr;
    }
    const float* FourFramesSamples() const { return m_fourSamples; }
    const float* SumSlot() const { return m_sumSlot; }
    // The four frames' routines of the sole and the single-process forms; length 0 while there is
    // none (the summing code's own routine then calls the steady entries frame by frame).
    const BYTE* GetSoleFourFrames() const { return m_fourBuffer->Data(); }
    const BYTE* GetSingleFourFrames() const { return m_fourBuffer->Data() + m_singleFourAt; }
    int GetSoleFourFramesLength() const { return m_soleFourLength; }
    int GetSingleFourFramesLength() const { return m_singleFourLength; }

    int m_dataSize = 0;  // allocation cursor reached by the section: the block size it needs
    std::unique_ptr<kv::ExecBuffer> m_mainBuffer;
    std::unique_ptr<kv::ExecBuffer> m_betweenBuffer;
    std::unique_ptr<kv::ExecBuffer> m_steadyBuffer;
    std::unique_ptr<kv::ExecBuffer> m_steadyBetweenBuffer;
    std::unique_ptr<kv::ExecBuffer> m_soleBuffer;
    std::unique_ptr<kv::ExecBuffer> m_soleBetweenBuffer;
    std::unique_ptr<kv::ExecBuffer> m_singleBuffer;
    std::unique_ptr<kv::ExecBuffer> m_singleBetweenBuffer;
    std::unique_ptr<kv::ExecBuffer> m_initBuffer;
    // The frame form: the steady forms run on each process in turn over the four samples of a
    // frame (the control-rate form, then the other three times), each sample's masked poly slot
    // added into its own sum of m_frameSums, so that every sum is added in the order the steady
    // forms add it. Written only where nothing but the process's own block, read-only memory
    // and the sum is reached by them (FrameSafe); else its length is 0.
    std::unique_ptr<kv::ExecBuffer> m_frameBuffer;
    // The four frames' routines of one process: the sole forms', then the single-process forms'
    // (see WriteFourFrames); where one is not written, the summing code's own routine calls the
    // steady entries frame by frame.
    std::unique_ptr<kv::ExecBuffer> m_fourBuffer;
    // The span form: the frame form's loops turned round for a run of frames of four samples under
    // a block driver, each group of processes through every frame of the run before the next
    // (WriteSpanForm), its sums in m_spanSums. Its length is 0 where the frame form's is.
    std::unique_ptr<kv::ExecBuffer> m_spanBuffer;
    // The summing code's own routines, which the main routine calls through m_entries: for whole
    // frames, and for steady frames where the table holds more than one process.
    std::unique_ptr<kv::ExecBuffer> m_entryBuffer;
    int m_bufferSize = kBufferSize;
    // Read by the summing code at run time: the aligned data block of each process, and
    // how many entries are valid.
    int32_t m_processTable[kMaxProcesses] = {};
    int32_t m_processCount = 0;
    // What the routines store every sample besides the blocks: the sum of the processes and what
    // the four frames' routines leave and hand on. A load waits on a store to another address that
    // is the same modulo 4096, and the routines load their blocks' hot bytes all the time: so these
    // lie together on lines of a page that kv::AllocateScratch places as it places the blocks,
    // which then keep their hot bytes off those lines where they can (within the object where
    // there is no memory for them).
    struct Scratch {
        alignas(16) float sum[4];
        alignas(16) float fourSamples[4];
        alignas(16) float fourLanes[3][4];
        alignas(16) float leadRoom[3 * kLeadSlots][4];
    };
    static constexpr int kLeadRoomBytes = int(sizeof(Scratch::leadRoom));
    Scratch m_ownScratch = {};
    kv::DataBlock m_scratchBlock;
    Scratch* const m_scratch;
    // The running sum of the processes' poly slots, written by the section routine.
    float* const m_sum;
    // The frame form's sums: one for each sample of the frame.
    alignas(16) float m_frameSums[4][4] = {};
    // What a four frames' routine leaves: each frame's sum, as mono takes it.
    float* const m_fourSamples;
    // The run of samples the span form computes at most at once, and what it leaves: each
    // sample's sum of the processes' masked poly slots, then those sums' lanes added up as mono
    // takes them. The four frames' routine of many processes serves the driver's frames from
    // m_spanOut: m_spanHeld samples from the counter m_spanFirst on, until the run's last frame is
    // taken (then m_spanHeld is 0 again, so that no run outlives the driver's call that made it).
    static constexpr int kSpanSamples = 1024;
    alignas(16) float m_spanSums[kSpanSamples][4] = {};
    alignas(16) float m_spanOut[kSpanSamples] = {};
    uint32_t m_spanFirst = 0, m_spanHeld = 0;
    uint32_t m_spanSumsEnd = 0;  // the address after the run's last sum
    // The single-process four frames' routine's masked lanes of its first three samples, added up
    // on the x87 unit after the fourth (its own lanes stay in m_sum).
    float (*const m_fourLanes)[4];
    // What the four frames' routines' leads hand on from sample to sample (RunLeadsAhead).
    float (*const m_leadRoom)[4];
    // What the main routine calls on a frame, by the block driver's steady index plus the counter
    // modulo 4: entries 0 to 3 for whole frames, entries 4 to 7 for steady ones. The whole ones
    // write the steady ones from m_modes (kEmpty while the table is empty, kMany while it holds
    // more than one process, kSingle while it holds one, kSole while lane 0 of that one alone
    // sounds): nothing changes the table or the lanes within a driver's call, and every call
    // starts with whole frames. Entries 8 to 11 (FrameEntries) stand for 4 to 7 on the frames that
    // a block driver runs whole within its call: with many processes and a frame form, the first
    // runs the frame form and the sum of its first sample into mono, the others each the sum of
    // their own sample; else they are entries 4 to 7. Entry 12 (FourFramesEntry) runs such a frame
    // of four samples in one call, the four frames' routine of the mode; entry 13 the same while
    // the transport plays. Each mode holds its entries from 4 on (eight, then the two four frames'
    // routines and two unused).
    enum Mode { kEmpty, kMany, kSingle, kSole, kModes };
    alignas(16) uint32_t m_entries[16] = {};
    alignas(16) uint32_t m_modes[kModes][12] = {};
    CPtrArray m_processes;  // CSoundProcess*

    // One slot of the section's voice data as a compile laid it out. The holder is only ever
    // compared: it may have been deleted since.
    struct VoiceSlot {
        enum Kind { kNoteValue, kVariable, kConstant };
        Kind kind;
        const void* holder;  // the variable or the stream-constant output; null for a note value
        int part;            // the note value's index (Frequency, Pitch, Vel, Gate)
        CString name;        // the variable's
        int offset;
        int size;
        bool operator==(const VoiceSlot& o) const {
            return kind == o.kind && holder == o.holder && part == o.part && name == o.name && offset == o.offset &&
                   size == o.size;
        }
        bool operator!=(const VoiceSlot& o) const { return !(*this == o); }
    };
    std::vector<VoiceSlot> m_layout;        // as the last vCompile laid the section out
    std::vector<VoiceSlot> m_formerLayout;  // as the one before it did

protected:
    // The output slots that nothing but the per-sample routine reads (its stores of them may go
    // where the next instruction of the routine takes the value from the register instead); poly
    // is the section's poly slot. Asked after the section's code is compiled.
    virtual std::set<int> SlotsOnlyTheRoutineReads(int poly) const = 0;

    // Compiles the section upstream of input (null: an empty section) into every form and the
    // init routine; the sole forms write the sum into monoSlot of the main block.
    void BuildRoutines(CSynth* synth, int id, BYTE* dataBlock, CConnIn* input, int monoSlot);
    // Writes the summing code into the main routine at *position.
    void EmitSumming(CSynth* synth, void* dataBlock, int monoSlot, BYTE* code, int* position);
    // The voice data's layout after a compile collected it into block; the last one becomes the
    // former layout.
    void TakeLayout(const CVoiceSection& block);
    // After a compile that kept the voices: every process whose section data moved gets what a
    // new process gets, and then the values of its variables and note values that are still
    // there, at their new places; its block grows when the sections need more. Called under the
    // engine lock by the section's component (self).
    void CarryVoices(CSynth* synth, CInstBase* self);

    void RebuildProcessTable();
    // Fills m_modes, and m_entries with the whole routines, from the routines written so far.
    void UpdateModes();
    bool CanRun(const CSoundProcess* process) const;
    // The main sound process's block, else fallback.
    static BYTE* MainDataBlock(CSynth* synth, void* fallback);

private:
    std::vector<kv::ExecBuffer*> Buffers() const;
    void BuildSampleRoutines(CSynth* synth, int id, BYTE* dataBlock, CConnIn* input, int monoSlot);
    int BuildSection(int id, BYTE* dataBlock, CConnIn* input, kv::ExecBuffer& buffer, int firstStage, int lastStage,
                     const char* overflowMessage);
    bool Runs(const CSoundProcess* process) const;
    // A value that goes from its place in the former layout to its place in the new one.
    struct CarriedSlot {
        int from, to, size;
    };
    struct Section {
        CInstBase* component;
        CSectionRoutines* routines;
        const std::vector<CarriedSlot>* carried;  // the section's CarriedSlots()
    };
    void WriteFourFramesRoutines(CSynth* synth, const std::vector<BYTE>* soleBodies,
                                 const std::vector<BYTE>* singleBodies, int mono);
    static void LayOutAgain(CSoundProcess* process, const std::vector<Section>& sections, CInstBase* self);
    // The slots whose values go with a process from the former layout to the new one: worked out
    // once for a compile, not for every process.
    std::vector<CarriedSlot> CarriedSlots() const;
    static void CarryValues(const std::vector<CarriedSlot>& carried, const std::vector<BYTE>& former,
                            CSoundProcess* process);

    int m_mainLength = 1;
    int m_betweenLength = 1;
    int m_steadyLength = 1;
    int m_steadyBetweenLength = 1;
    int m_soleLength = 0;  // 0 while there are no sole forms
    int m_soleBetweenLength = 0;
    int m_singleLength = 0;  // 0 while there are no single-process forms
    int m_singleBetweenLength = 0;
    int m_initLength = 1;
    int m_frameLength = 0;
    // The summing code's routines in m_entryBuffer (0 while it has not written them): whole on
    // control-rate samples and between them, then the same for steady frames of many processes.
    uint32_t m_entryWhole[2] = {}, m_entryMany[2] = {};
    // The summing code's routines for a frame of many processes (0 while there are none): the
    // frame form with the first sample's sum, then the sums of the other three.
    uint32_t m_entryFrame[4] = {};
    // The four frames' routines of the entry buffer: the frame form's sums (0 while there is
    // none), and the ones that call the steady entries frame by frame (the transport standing,
    // playing).
    uint32_t m_entryFourOfFrame = 0, m_entryFourByFrames[2] = {};
    // The four frames' routine of many processes that serves the driver's frames from the span
    // form's runs (0 while there is none).
    uint32_t m_entryFourOfSpan = 0;
    int m_spanLength = 0;
    int m_soleFourLength = 0, m_singleFourLength = 0;  // 0 while they are not written
    int m_singleFourAt = 0;                             // where the single one starts in m_fourBuffer
    const float* m_sumSlot = nullptr;
    bool m_soleWritten = false, m_singleWritten = false;
    // Where EmitSumming last wrote the summing code: the code, its offset and length.
    const BYTE* m_summingCode = nullptr;
    int m_summingAt = -1, m_summingLength = 0;
};
