#pragma once
// Whole-graph code assembly: the per-sample routine and the init routine of a sink (an audio
// output, a Signal Analyser), built from the stage code of every stream component upstream of
// the sink's inputs, inside the routine frame "push ebp;" "mov ebp,edi;" ... "pop ebp;" "ret;".
//
// The caller holds the engine-wide mutex for the whole assembly and owns the two executable
// buffers. Writing is bounded by the buffers' capacity: when a routine does not fit, its buffer
// keeps a single "ret" and the over-limit message is shown. A routine over kRoutineCodeLimit
// bytes that still fits shows the message and stays in use.
#include "engine/ValueTypes.h"
#include "platform/win/execmem.h"

// Largest routine a sink is meant to build, in bytes.
constexpr int kRoutineCodeLimit = 40000;

class CComp {
public:
    // Builds both routines of a sink. inputs: the sink's input connectors (CConnIn*) in pin
    // order; process: the sound process whose data block the routines run on (its address is
    // passed to the components' R2L_Compile; may be null). engine is not used by the assembly.
    // capacity: the size of each buffer (both are registered as code buffers meanwhile).
    static void CompileAll(int id, CSynth* engine, CObArray* inputs, BYTE* initBuffer,
                           BYTE* mainBuffer, CSoundProcess* process,
                           int capacity = kv::kRoutineBufferSize);
    static void CompileAll(int id, CSynth* engine, CPtrArray* inputs, BYTE* initBuffer,
                           BYTE* mainBuffer, CSoundProcess* process,
                           int capacity = kv::kRoutineBufferSize);

    // The init routine alone (stage 0 inside the frame); the over-limit message names the
    // DirectSound output's CompileInit, which is this routine.
    static void CompileInit(int id, CSynth* engine, CPtrArray* inputs, BYTE* initBuffer,
                            CSoundProcess* process, int capacity = kv::kRoutineBufferSize);

    // Appends the code of one stage of every input's upstream components at buffer + *position.
    static void CollectStageCode(int id, CPtrArray* inputs, BYTE* buffer, CSoundProcess* process,
                                 int stage, int* position);

    // One routine: the frame around the given stages collected from every input. Returns false
    // (and leaves the single "ret") when the routine did not fit the capacity; *length receives
    // the bytes the routine needed.
    static bool BuildRoutine(int id, CPtrArray* inputs, BYTE* buffer, int capacity,
                             CSoundProcess* process, const int* stages, int stageCount,
                             int* length);
};
