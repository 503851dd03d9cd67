// Whole-graph code assembly: the routine frame around the stage code collected from a sink's inputs.
#include "engine/stream/GraphAssembly.h"
#include "codegen/Assembler.h"
#include "codegen/CodeSpace.h"
#include "engine/ConnIn.h"
#include "engine/SoundProcess.h"
#include "platform/win/msgsink.h"

namespace {
// Builds a sink's machine-code routines by appending to a buffer at one running position: the
// frame head, the stage code collected through the input connectors, then the frame tail. The head
// takes the data block from edi into ebp, the register through which stage code reaches its slots.
// CompileAll builds the main routine from stages 1 to 3 and then the init routine from stage 0,
// both under the same id. BuildChecked turns an oversized result into a message.
const char* const kFrameHead = "push ebp;mov ebp,edi;";
// Undoes the head's push, so stage code has to leave the stack as it found it or ret takes a wrong
// address.
const char* const kFrameTail = "pop ebp;ret;";
const char* const kMainOverLimit = "CComp::CompileAll> error: codeInit>40000";
const char* const kInitOverLimit = "CInstDirectSoundOut::CompileInit> error: codeInit>40000";
const int kMainStages[3] = {1, 2, 3};
const int kInitStages[1] = {0};

// Keeps a buffer registered with its capacity while a routine is written into it.
class RegisteredBuffer {
public:
    // Scope-bound, so the buffer is unregistered even if assembly throws; the buffer itself is not
    // owned.
    RegisteredBuffer(BYTE* buffer, int capacity) : m_buffer(buffer) { RegisterCodeBuffer(buffer, capacity); }
    ~RegisteredBuffer() { UnregisterCodeBuffer(m_buffer); }
    RegisteredBuffer(const RegisteredBuffer&) = delete;
    RegisteredBuffer& operator=(const RegisteredBuffer&) = delete;

private:
    BYTE* m_buffer;
};

// A null array becomes an empty list, which yields a routine of just head and tail.
CPtrArray ToPtrArray(CObArray* inputs) {
    CPtrArray list;
    if (inputs)
        for (CObject* o : *inputs) list.Add(o);
    return list;
}

void BuildChecked(int id, CPtrArray* inputs, BYTE* buffer, int capacity, CSoundProcess* process,
                  const int* stages, int stageCount, const char* overLimit) {
    int length = 0;
    bool fits = CComp::BuildRoutine(id, inputs, buffer, capacity, process, stages, stageCount, &length);
    if (!fits || length > kRoutineCodeLimit) AfxMessageBox(overLimit);
}
}  // namespace

bool CComp::BuildRoutine(int id, CPtrArray* inputs, BYTE* buffer, int capacity, CSoundProcess* process,
                         const int* stages, int stageCount, int* length) {
    CStringArray names;
    CWordArray offsets;
    int position = 0;
    bool fits = CAssembler::Assemble(kFrameHead, &names, &offsets, buffer, &position, capacity);
    // Stages form the outer loop: inputs A and B give A1 B1 A2 B2 A3 B3, so stage 2 code can rely
    // on stage 1 of both.
    for (int s = 0; s < stageCount; s++) CollectStageCode(id, inputs, buffer, process, stages[s], &position);
    if (position > capacity) fits = false;
    // position counts bytes needed and may exceed capacity. In that case the tail is only
    // measured, so *length still covers the whole routine.
    if (fits) fits = CAssembler::Assemble(kFrameTail, &names, &offsets, buffer, &position, capacity);
    else position += CAssembler::GetCodeSize(kFrameTail);
    // The return sits at byte 0, ahead of the push, so calling the cut-off routine returns at once
    // with a balanced stack.
    if (!fits && capacity > 0) buffer[0] = kv::kRetOpcode;
    if (length) *length = position;
    return fits;
}

void CComp::CollectStageCode(int id, CPtrArray* inputs, BYTE* buffer, CSoundProcess* process, int stage,
                             int* position) {
    if (!inputs) return;
    void* data = process ? process->GetData() : nullptr;
    // The id stays the same across inputs, letting a component that feeds two of them recognise
    // the repeated request for a stage.
    for (int i = 0; i < inputs->GetSize(); i++)
        if (auto* in = static_cast<CConnIn*>(inputs->GetAt(i))) in->R2L_Compile(id, data, stage, buffer, position);
}

void CComp::CompileInit(int id, CSynth*, CPtrArray* inputs, BYTE* initBuffer, CSoundProcess* process,
                        int capacity) {
    if (!initBuffer || capacity <= 0) return;
    RegisteredBuffer guard(initBuffer, capacity);
    BuildChecked(id, inputs, initBuffer, capacity, process, kInitStages, 1, kInitOverLimit);
}

void CComp::CompileAll(int id, CSynth* engine, CPtrArray* inputs, BYTE* initBuffer, BYTE* mainBuffer,
                       CSoundProcess* process, int capacity) {
    if (!initBuffer || !mainBuffer || capacity <= 0) return;
    // Both buffers are callable no-ops from here on, so the init buffer holds a valid routine
    // while the main one is being built.
    initBuffer[0] = kv::kRetOpcode;
    mainBuffer[0] = kv::kRetOpcode;
    {
        RegisteredBuffer guard(mainBuffer, capacity);
        BuildChecked(id, inputs, mainBuffer, capacity, process, kMainStages, 3, kMainOverLimit);
    }
    CompileInit(id, engine, inputs, initBuffer, process, capacity);
}

void CComp::CompileAll(int id, CSynth* engine, CObArray* inputs, BYTE* initBuffer, BYTE* mainBuffer,
                       CSoundProcess* process, int capacity) {
    CPtrArray list = ToPtrArray(inputs);
    CompileAll(id, engine, &list, initBuffer, mainBuffer, process, capacity);
}
