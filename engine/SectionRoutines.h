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
    const BYTE* GetInitSection() const { return m_initBuffer->Data(); }
    int GetMainSectionLength() const { return m_mainLength; }
    int GetBetweenSectionLength() const { return m_betweenLength; }
    int GetSteadySectionLength() const { return m_steadyLength; }
    int GetSteadyBetweenSectionLength() const { return m_steadyBetweenLength; }
    int GetSoleSectionLength() const { return m_soleLength; }
    int GetSoleBetweenSectionLength() const { return m_soleBetweenLength; }
    int GetInitSectionLength() const { return m_initLength; }
    int GetProcessCount() const { return int(m_processes.GetSize()); }
    int GetRunCount() const { return m_processCount; }

    int m_dataSize = 0;  // allocation cursor reached by the section: the block size it needs
    std::unique_ptr<kv::ExecBuffer> m_mainBuffer;
    std::unique_ptr<kv::ExecBuffer> m_betweenBuffer;
    std::unique_ptr<kv::ExecBuffer> m_steadyBuffer;
    std::unique_ptr<kv::ExecBuffer> m_steadyBetweenBuffer;
    std::unique_ptr<kv::ExecBuffer> m_soleBuffer;
    std::unique_ptr<kv::ExecBuffer> m_soleBetweenBuffer;
    std::unique_ptr<kv::ExecBuffer> m_initBuffer;
    int m_bufferSize = kBufferSize;
    // Read by the summing code at run time: the aligned data block of each process, and
    // how many entries are valid.
    int32_t m_processTable[kMaxProcesses] = {};
    int32_t m_processCount = 0;
    // The running sum of the processes' poly slots, written by the section routine.
    alignas(16) float m_sum[4] = {};
    // Written by the summing code on the last whole frame of a block driver's call: the call's
    // serial when the table holds one process whose lane 0 alone sounds, so that the steady
    // frames after it run the sole forms. No call has the serial -1.
    int32_t m_soleCall = -1;
    // The sole forms' addresses, which the summing code calls through.
    uint32_t m_soleEntries[2] = {};
    // 1 while the sole forms are written (they need the poly slot's masked sum to stand in for).
    int32_t m_soleReady = 0;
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
    bool CanRun(const CSoundProcess* process) const;
    // The main sound process's block, else fallback.
    static BYTE* MainDataBlock(CSynth* synth, void* fallback);

private:
    std::vector<kv::ExecBuffer*> Buffers() const;
    void BuildSampleRoutines(CSynth* synth, int id, BYTE* dataBlock, CConnIn* input, int monoSlot);
    int BuildSection(int id, BYTE* dataBlock, CConnIn* input, kv::ExecBuffer& buffer, int firstStage, int lastStage,
                     const char* overflowMessage);
    bool Runs(const CSoundProcess* process) const;
    struct Section {
        CInstBase* component;
        CSectionRoutines* routines;
    };
    static void LayOutAgain(CSoundProcess* process, const std::vector<Section>& sections, CInstBase* self);
    void CarryValues(const std::vector<BYTE>& former, CSoundProcess* process) const;

    int m_mainLength = 1;
    int m_betweenLength = 1;
    int m_steadyLength = 1;
    int m_steadyBetweenLength = 1;
    int m_soleLength = 0;  // 0 while there are no sole forms
    int m_soleBetweenLength = 0;
    int m_initLength = 1;
};
