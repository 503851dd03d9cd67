// The low-latency audio driver interface: a driver is opened from the driver list, reports
// its channels, buffer sizes, sample rate and latencies, creates a double buffer (two
// halves) per active channel and calls the host back once per buffer half.
#pragma once

typedef long ASIOError;
typedef long ASIOBool;
typedef double ASIOSampleRate;
typedef long long ASIOSamples;    // sample position
typedef long long ASIOTimeStamp;  // nanoseconds
typedef long ASIOSampleType;

enum : long { ASIOFalse = 0, ASIOTrue = 1 };

enum : long {
    ASE_OK = 0,
    ASE_SUCCESS = 0x3f4847a0,
    ASE_NotPresent = -1000,
    ASE_HWMalfunction = -999,
    ASE_InvalidParameter = -998,
    ASE_InvalidMode = -997,
    ASE_SPNotAdvancing = -996,
    ASE_NoClock = -995,
    ASE_NoMemory = -994
};

// Sample types: the number says the layout of one sample in a driver buffer.
enum : long {
    ASIOSTInt16MSB = 0,
    ASIOSTInt24MSB = 1,
    ASIOSTInt32MSB = 2,
    ASIOSTFloat32MSB = 3,
    ASIOSTFloat64MSB = 4,
    ASIOSTInt16LSB = 16,
    ASIOSTInt24LSB = 17,
    ASIOSTInt32LSB = 18,
    ASIOSTFloat32LSB = 19,
    ASIOSTFloat64LSB = 20
};

// Selectors of the host's message callback.
enum : long {
    kAsioSelectorSupported = 1,
    kAsioEngineVersion = 2,
    kAsioResetRequest = 3,
    kAsioBufferSizeChange = 4,
    kAsioResyncRequest = 5,
    kAsioLatenciesChanged = 6,
    kAsioSupportsTimeInfo = 7
};

struct ASIODriverInfo {
    long asioVersion;
    long driverVersion;
    char name[32];
    char errorMessage[124];
    void* sysRef;
};

struct ASIOBufferInfo {
    ASIOBool isInput;
    long channelNum;
    void* buffers[2];  // filled by createBuffers
};

struct ASIOChannelInfo {
    long channel;  // asked for
    ASIOBool isInput;  // asked for
    ASIOBool isActive;
    long channelGroup;
    ASIOSampleType type;
    char name[32];
};

enum : unsigned long { kSystemTimeValid = 1, kSamplePositionValid = 2, kSampleRateValid = 4 };

struct ASIOTime {
    ASIOSamples samplePosition;
    ASIOTimeStamp systemTime;
    ASIOSampleRate sampleRate;
    unsigned long flags;
};

struct ASIOCallbacks {
    void (*bufferSwitch)(long doubleBufferIndex, ASIOBool directProcess);
    void (*sampleRateDidChange)(ASIOSampleRate sRate);
    long (*asioMessage)(long selector, long value, void* message, double* opt);
    ASIOTime* (*bufferSwitchTimeInfo)(ASIOTime* params, long doubleBufferIndex, ASIOBool directProcess);
};

// One driver. The host calls it from one thread; the driver calls the callbacks from its
// own processing thread. After stop() returns no buffer switch is running or will run.
class IASIO {
public:
    virtual ~IASIO() {}
    virtual ASIOBool init(void* sysHandle) = 0;
    virtual void getDriverName(char* name) = 0;      // 32 characters
    virtual long getDriverVersion() = 0;
    virtual void getErrorMessage(char* string) = 0;  // 124 characters
    virtual ASIOError start() = 0;
    virtual ASIOError stop() = 0;
    virtual ASIOError getChannels(long* numInputChannels, long* numOutputChannels) = 0;
    virtual ASIOError getLatencies(long* inputLatency, long* outputLatency) = 0;
    virtual ASIOError getBufferSize(long* minSize, long* maxSize, long* preferredSize, long* granularity) = 0;
    virtual ASIOError canSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSampleRate(ASIOSampleRate* sampleRate) = 0;
    virtual ASIOError setSampleRate(ASIOSampleRate sampleRate) = 0;
    virtual ASIOError getSamplePosition(ASIOSamples* sPos, ASIOTimeStamp* tStamp) = 0;
    virtual ASIOError getChannelInfo(ASIOChannelInfo* info) = 0;
    virtual ASIOError createBuffers(ASIOBufferInfo* bufferInfos, long numChannels, long bufferSize,
                                    ASIOCallbacks* callbacks) = 0;
    virtual ASIOError disposeBuffers() = 0;
    virtual ASIOError controlPanel() = 0;
    virtual ASIOError outputReady() = 0;
};
