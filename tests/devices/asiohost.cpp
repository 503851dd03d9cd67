// A minimal driver host for the tests.
#include "tests/devices/asiohost.h"

#include <cstring>
#include "tests/devices/alloccount.h"

namespace kvtest {
namespace {
// Marks the calling thread on each switch, so allocations it makes from then on are counted.
// switches goes up last, so a test that sees the new count knows the copy is done.
void Process(long index) {
    TestAsioHost& h = TestAsioHost::Get();
    MarkAudioThread();
    const int pairs = std::min(h.inputs, h.outputs);
    // infos holds the inputs first, so output k sits at inputs + k: with two inputs, output 1 is
    // entry 3.
    for (int k = 0; k < pairs; k++)
        std::memcpy(h.infos[size_t(h.inputs + k)].buffers[index], h.infos[size_t(k)].buffers[index],
                    size_t(h.size) * sizeof(float));
    h.lastIndex = index;
    h.switches++;
}

void OnSwitch(long index, ASIOBool) { Process(index); }

ASIOTime* OnSwitchTimeInfo(ASIOTime* time, long index, ASIOBool) {
    TestAsioHost& h = TestAsioHost::Get();
    // The first switch after Reset has no predecessor (lastPosition is -1). Later ones must
    // advance by one buffer: at size 256, position 512 must be followed by 768.
    if (h.lastPosition >= 0 && time->samplePosition != h.lastPosition + h.size) h.badPositions++;
    h.lastPosition = time->samplePosition;
    h.timeInfoSwitches++;
    Process(index);
    return nullptr;
}

void OnRate(ASIOSampleRate) { TestAsioHost::Get().rateChanges++; }

long OnMessage(long selector, long value, void*, double*) {
    TestAsioHost& h = TestAsioHost::Get();
    switch (selector) {
    case kAsioSelectorSupported:
        return value == kAsioEngineVersion || value == kAsioResetRequest || value == kAsioSupportsTimeInfo;
    case kAsioEngineVersion: return 2;
    case kAsioResetRequest: h.resets++; return 1;
    case kAsioSupportsTimeInfo: return h.timeInfo ? 1 : 0;
    default: return 0;
    }
}
}  // namespace

TestAsioHost& TestAsioHost::Get() {
    static TestAsioHost host;
    return host;
}

void TestAsioHost::Reset(bool withTimeInfo) {
    // Comes first so that the driver is stopped before the counters its callbacks change are
    // cleared.
    Close();
    timeInfo = withTimeInfo;
    switches = timeInfoSwitches = resets = rateChanges = badPositions = 0;
    lastIndex = -1;
    lastPosition = -1;
    callbacks = ASIOCallbacks{OnSwitch, OnRate, OnMessage, OnSwitchTimeInfo};
}

ASIOError TestAsioHost::Open(const std::string& name, int ins, int outs, long bufferSize) {
    list = new AsioDriverList();
    char text[128];
    for (int i = 0; i < list->asioGetNumDev(); i++)
        if (list->asioGetDriverName(i, text, sizeof text) == 0 && name == text) index = i;
    // A failure from here on keeps list and any opened driver, so a test can still question the
    // driver until Close.
    if (index < 0 || list->asioOpenDriver(index, &driver) != 0) return ASE_NotPresent;
    if (!driver->init(nullptr)) return ASE_NotPresent;
    long minSize, maxSize, preferred, granularity;
    ASIOError e = driver->getBufferSize(&minSize, &maxSize, &preferred, &granularity);
    if (e != ASE_OK) return e;
    // Zero asks for the driver's preferred size.
    size = bufferSize ? bufferSize : preferred;
    inputs = ins;
    outputs = outs;
    infos.assign(size_t(ins + outs), ASIOBufferInfo());
    for (int i = 0; i < ins + outs; i++) {
        infos[size_t(i)].isInput = i < ins ? ASIOTrue : ASIOFalse;
        infos[size_t(i)].channelNum = i < ins ? i : i - ins;
    }
    return driver->createBuffers(infos.data(), long(infos.size()), size, &callbacks);
}

// Does nothing harmful when nothing is open or on a second call. Setting index back to -1 lets the
// next Open tell a missing name from a found one.
void TestAsioHost::Close() {
    if (driver) {
        driver->stop();
        driver->disposeBuffers();
    }
    delete list;  // releases the driver
    list = nullptr;
    driver = nullptr;
    index = -1;
}

}  // namespace kvtest
