// "Poly to Mono": the boundary between the polyphonic section of a design and the
// monophonic rest. It compiles everything upstream of its input into the section routines of
// the voice engine (engine/SectionRoutines.h), which run on the data block of every sound
// process, emits into the main routine the summing code that runs them and sums the active lanes
// into its mono output, and initialises and starts voices for MIDI to Poly.
#pragma once
#include <cstdint>
#include <memory>
#include <set>
#include <vector>
#include "engine/ComponentRoles.h"
#include "engine/InstBase.h"
#include "engine/SectionRoutines.h"

constexpr short kPolyToMonoTypeId = 8;

class CInstPolyToMono : public CInstBase, public CVoiceCarrier, public CSectionRoutines {
public:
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
    // After a compile that kept the voices (CSectionRoutines::CarryVoices).
    void CarryVoices() override;

    CString* R2L_GetString(CString* result, int id, int out, CInstBase* context) override;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;

    // Output slots of the section's components that nothing but the section routine reads.
    std::set<int> SlotsReadInSection() const;

    std::unique_ptr<CVoiceSection> m_pVoiceBlock;
    int m_passId = -1;     // mono slot allocation, recompile notification, relink
    int m_compileId = -1;  // summing code
    int m_collectId = -1;  // compile-instance collection
    int m_monoSlot = 0;

protected:
    std::set<int> SlotsOnlyTheRoutineReads(int poly) const override;

private:
    void BuildSections(int id, BYTE* dataBlock);
    // A 16-byte aligned block for running the init routine on a copy of size bytes of a
    // process's block: the bytes from size to the end of the fixed slots (or of its last slot)
    // are zero. Made as large as the section at the compile.
    BYTE* LaneScratch(int size);
    std::vector<BYTE> m_laneScratch;
    CConnIn* SectionInput() const { return GetInputCount() > 0 ? GetInput(0) : nullptr; }
};
