// kv_loadhost: the smallest host there is, for counting what loading a plug-in file costs.
//
//   kv_loadhost [FILE]
//
// Opens FILE as a host on this platform does (dlopen, now and local), calls its entry, opens
// the plug-in, sets 44.1 kHz and blocks of 512, resumes it and processes one block; then calls
// kv_mark_end and leaves without closing anything. Without FILE it does none of that and calls
// kv_mark_end all the same, so that the same program run twice, with and without a file, gives
// the load alone as the difference. The program maps nothing but the C library: it uses no C++
// library and is linked only to what it uses, so the plug-in brings every other library itself.
// Under callgrind the counts from the start to the mark are dumped as "load"; under qemu's block
// trace the counter takes every block before kv_mark_end.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#if KV_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "platform/vst/aeffectx.h"

extern "C" __attribute__((noinline, noipa, used)) void kv_mark_end()
{
    __asm__ __volatile__("movl $6, %%eax" ::: "eax", "memory");
}

namespace {

const int kBlock = 512;
const float kRate = 44100.0f;

VstTimeInfo g_time;

VstIntPtr VSTCALLBACK HostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetTime: return reinterpret_cast<VstIntPtr>(&g_time);
    case audioMasterGetSampleRate: return VstIntPtr(kRate);
    case audioMasterGetBlockSize: return kBlock;
    default: return 0;
    }
}

float g_outputs[64][kBlock];
float g_inputs[64][kBlock];

int Load(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "kv_loadhost: %s\n", dlerror());
        return 1;
    }
    typedef AEffect* (*Entry)(audioMasterCallback);
    Entry entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    if (!entry) entry = reinterpret_cast<Entry>(dlsym(library, "main"));
    AEffect* effect = entry ? entry(HostCallback) : nullptr;
    if (!effect || effect->magic != kEffectMagic) {
        fprintf(stderr, "kv_loadhost: %s gives no plug-in\n", path);
        return 1;
    }
    if (effect->numInputs > 64 || effect->numOutputs > 64) {
        fprintf(stderr, "kv_loadhost: %s has more than 64 inputs or outputs\n", path);
        return 1;
    }
    g_time.sampleRate = kRate;
    g_time.tempo = 120;
    g_time.timeSigNumerator = g_time.timeSigDenominator = 4;
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, kRate);
    effect->dispatcher(effect, effSetBlockSize, 0, kBlock, nullptr, 0);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0);
    float* inputs[65];
    float* outputs[65];
    for (int i = 0; i < 64; ++i) {
        inputs[i] = g_inputs[i];
        outputs[i] = g_outputs[i];
    }
    inputs[64] = outputs[64] = nullptr;
    effect->processReplacing(effect, inputs, outputs, kBlock);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
        fprintf(stderr, "usage: kv_loadhost [FILE]\n");
        return 2;
    }
    const int result = argc == 2 ? Load(argv[1]) : 0;
    CALLGRIND_DUMP_STATS_AT("load");
    kv_mark_end();
    fflush(stdout);
    fflush(stderr);
    // Leaves as a host that is killed would: the count ends at the mark above, and the plug-in's
    // own threads need not wind down.
    _exit(result);
}
