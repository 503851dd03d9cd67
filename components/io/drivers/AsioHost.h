// CAsioHost: the layer between the engine and one low-latency audio driver of the driver
// list (platform/asio). It opens a driver, reads its channels, buffer sizes and rate, creates
// the double buffers of the chosen channels and, on every buffer switch, converts the driver's
// inputs to floats, calls the process callback and converts the float outputs back.
//
// State is process-wide. The window thread starts and stops; the driver's thread (or the
// worker thread) processes. The two meet through atomic flags: processing is disabled first,
// then the caller waits until no pass is running, so buffers stay alive while a pass uses them.
#pragma once
#include "engine/ValueTypes.h"
#include "platform/asio/asio.h"

class CAsioHost {
public:
    // Called once per processed buffer half: float inputs and outputs of the active channels.
    typedef int (*ProcessCallback)(float** inputs, float** outputs, int inputCount, int outputCount, int frames,
                                   int sampleCounter);

    // Opens driver `driver` with the first inputs and outputs channels and starts it; the
    // engine's buffer callback processes. Nothing when started.
    static void Start(int driver, int inputs, int outputs, void* window);
    static bool Stop();
    static bool StopAndDispose();
    // Hands the driver to the engine (focus change); null releases it.
    static void SetActiveSynth(CSynth* synth);
    static void ReleaseSynth(CSynth* synth);
    static CSynth* GetActiveSynth();

    static void GetDriverNames(CStringArray& names);
    static int GetInputChannelCount();
    static int GetOutputChannelCount();
    static CString GetInputChannelName(int n);
    static CString GetOutputChannelName(int n);
    static int GetBufferSize();
    static int GetMinBufferSize();
    static int GetMaxBufferSize();
    static int GetBufferGranularity();
    // The driver's input and output latencies in frames (0 without a driver).
    static int GetInputLatency();
    static int GetOutputLatency();
    static double GetSampleRate();
    static bool IsStarted();
    // Returns once no processing pass is running (a pass that began before the call has ended).
    static void WaitForProcessing();
    static bool IsLoaded();
    static void ShowControlPanel();

    // The command table (0 to 16) the operations above run through. Command 9 with a size asks
    // for that size at the next open (below 1: the settings store's "ASIO Buffer Size").
    static int Command(int opcode, int value, void* pointer);

    // Driver callbacks.
    static void BufferSwitch(long index, ASIOBool processNow);
    static ASIOTime* BufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool processNow);
    static void SampleRateDidChange(ASIOSampleRate rate);
    static long AsioMessage(long selector, long value, void* message, double* opt);

    // Sample conversions between a driver buffer of the type and floats, n frames.
    static void InputToFloat(const void* source, ASIOSampleType type, float* target, int n);
    static void FloatToOutput(const float* source, ASIOSampleType type, void* target, int n);

private:
    friend struct AsioHostState;
    static bool Open(int driver, int inputs, int outputs, void* window);
    static int OpenDriver(int listIndex);
    static int CreateBuffers();
    static void DisposeBuffers();
    static void ProcessBuffers(long index);
    static void WorkerThread();
    static void WaitForPass();
    static void Reset(bool reopen, double rate);
};
