// The interface between the "Korvalumen plugin" component and a plug-in library of the
// environment's own kind (a file in the install folder's "KVPlugins" folder).
//
// The library exports "main", which takes the host record and answers the plug-in object. Both sides are 32-bit x86 code built with g++: the callbacks use the C
// calling convention, and the object's virtual operations sit in the order below. The object
// has no virtual destructor (it would take two places in the table): the host never deletes it.
//
// Frames: each output of the component carries frames of 256 samples per voice lane. An output's
// frame area starts at the data offset HostGetOutputOffset gives: four 32-bit lane pointers, then
// four buffers of 256 floats (lane k's buffer at area + 16 + 1024 k). Process writes lane `lane`
// of every output for the next 256 samples.
#pragma once
#include <cstdint>

class CKVPluginObject;

struct PluginHostRecord {
    // (owning component, output n) -> the data offset of output n's frame area; 0 when there is
    // no such output.
    int32_t (*getOutputOffset)(void* component, int32_t output);
    // (owning component, input n) -> the float that carries input n's value; null when input n
    // does not exist or carries nothing (an unlinked input).
    float* (*getInputAddress)(void* component, int32_t input);
    void* component;
};
static_assert(sizeof(PluginHostRecord) == 12, "three 32-bit words");

class CKVPluginObject {
public:
    virtual int32_t GetInputCount() = 0;
    virtual int32_t GetOutputCount() = 0;
    virtual const char* GetInputName(int32_t input) = 0;
    virtual const char* GetOutputName(int32_t output) = 0;
    // Pin type codes (2 Float, 6 Mono, 22 Frame, ...).
    virtual int32_t GetInputPinCode(int32_t input) = 0;
    virtual int32_t GetOutputPinCode(int32_t output) = 0;
    // A trigger arrived at an input.
    virtual void Trigger(int32_t requestId, int16_t input) = 0;
    // The next frames (256) of one voice lane; `data` is the lane's data block.
    virtual void Process(uint8_t* data, int32_t frames, int32_t lane) = 0;
    // After the component's outputs got their frame areas; the object may take data of its own
    // from the running offset counter.
    virtual void FramesAllocated(int32_t* offsetCounter) = 0;
    // After one lane of a data block was set up.
    virtual void FramesInitialised(uint8_t* data, int32_t lane) = 0;

protected:
    ~CKVPluginObject() = default;
};

// The exported "main".
typedef CKVPluginObject* (*KVPluginEntry)(PluginHostRecord* host);
