// "Poly to Mono": the boundary between the polyphonic section of a design and the
// monophonic rest. It compiles everything upstream of its input into a section routine
// (and an init routine) that runs on the data block of every sound process, emits into
// the main routine the loop that runs the section per process and sums the active lanes
// into its mono output, and initialises and starts voices for MIDI to Poly.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <vector>
#include "engine/ComponentRoles.h"
#include "engine/InstBase.h"
#include "platform/win/execmem.h"

constexpr short kPolyToMonoTypeId = 8;

class CInstPolyToMono : public CInstBase, public CVoiceCarrier {
public:
    static constexpr int kBufferSize = kv::kSectionBufferSize;  // 60,000
    static constexpr int kCodeLimit = 59000;
    static constexpr int kMaxProcesses = 1000;

    CInstPolyToMono(CSynth* synth, CInstCustom* parent, CSymbol* symbol, BYTE x, BYTE y);
    ~CInstPolyToMono() override;

    // Compile and allocation.
    void R2L_AllocateOffsets(int id, int* cursor, int out) override;
    void AllocateLaneOffsets(int id, int* cursor) override;
    int GetSoundBlock(int id) override { return m_dataSize; }
    int R2L_GetOffset(int) override { return m_monoSlot; }
    void vCompile(int id, BYTE* dataBlock) override;
    void L2R_Compile(int id, int in) override;
    void R2L_Compile(int id, void* dataBlock, int stage, BYTE* code, int* position, int out) override;
    void L2R_GetCompileInsts(int id, CPtrArray* list, int in) override;
    void L2R_ReLink(int id, int in) override;

    // Voices.
    void InitLane(int id, CSoundProcess* process, int lane) override;
    void StartLane(int id, CSoundProcess* process, int lane) override;
    void RunInitCode(int id, CSoundProcess* process) override;
    void AddProcess(CSoundProcess* process) override;
    void RemoveProcess(CSoundProcess* process) override;
    // After a compile that kept the voices: every process whose section data moved gets what a
    // new process gets, and then the values of its variables and note values that are still
    // there, at their new places; its block grows when the sections need more.
    void CarryVoices() override;

    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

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
    // Output slots of the section's components that nothing but the section routine reads.
    std::set<int> SlotsReadInSection() const;

    int m_dataSize = 0;  // allocation cursor reached by the section: the block size it needs
    std::unique_ptr<CVoiceSection> m_pVoiceBlock;
    int m_passId = -1;     // mono slot allocation, recompile notification, relink
    int m_compileId = -1;  // summing code
    int m_collectId = -1;  // compile-instance collection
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
    int m_monoSlot = 0;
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

private:
    void BuildSections(int id, BYTE* dataBlock);
    void BuildSampleRoutines(int id, BYTE* dataBlock);
    int BuildSection(int id, BYTE* dataBlock, kv::ExecBuffer& buffer, int firstStage, int lastStage,
                     const char* overflowMessage);
    void RebuildProcessTable();
    bool CanRun(const CSoundProcess* process) const;
    bool Runs(const CSoundProcess* process) const;
    void LayOutAgain(CSoundProcess* process, const std::vector<CInstPolyToMono*>& sections);
    void CarryValues(const std::vector<BYTE>& former, CSoundProcess* process) const;
    BYTE* MainDataBlock(void* fallback) const;

    int m_mainLength = 1;
    int m_betweenLength = 1;
    int m_steadyLength = 1;
    int m_steadyBetweenLength = 1;
    int m_soleLength = 0;  // 0 while there are no sole forms
    int m_soleBetweenLength = 0;
    int m_initLength = 1;
};
