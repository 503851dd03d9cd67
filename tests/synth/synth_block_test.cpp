// Plug-in compile, code-buffer protocol and block loop.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include "tests/synth/synth_fixture.h"
#include "codegen/Assembler.h"
#include "platform/win/execmem.h"

using namespace st;

namespace {
// A design of one stream source feeding one host output.
struct OneOutput {
    CSynth synth;
    StreamSource* src;
    MonoOut* out;
    OneOutput() {
        src = new StreamSource(&synth, synth.m_pRootModule);
        out = new MonoOut(&synth, synth.m_pRootModule);
        Place(synth, src);
        Place(synth, out);
        Connect(synth, src, out);
    }
    float At(int offset) { return *reinterpret_cast<float*>(synth.GetMainSoundProcess()->GetData() + offset); }
};

// Writes a routine that stores the sample counter (ecx) as f32 at data + 4160.
void WriteCounterRoutine(CSynth& synth) {
    static const BYTE code[] = {
        0x55, 0x89, 0xFD,                                // push ebp; mov ebp,edi
        0xF3, 0x0F, 0x2A, 0xC1,                          // cvtsi2ss xmm0, ecx
        0xF3, 0x0F, 0x11, 0x85, 0x40, 0x10, 0x00, 0x00,  // movss [ebp+4160], xmm0
        0x5D, 0xC3};                                     // pop ebp; ret
    std::memcpy(synth.GetCodeBuffer1(), code, sizeof code);
}

// An engine whose Mono Outs read the hand-made routine's value.
struct HandMade {
    CSynth synth;
    std::vector<MonoOut*> outs;
    explicit HandMade(int monoOuts) {
        for (int j = 0; j < monoOuts; j++) {
            outs.push_back(new MonoOut(&synth, synth.m_pRootModule));
            Place(synth, outs.back());
        }
        WriteCounterRoutine(synth);
        float* value = reinterpret_cast<float*>(synth.GetMainSoundProcess()->GetData() + 4160);
        synth.m_outputAddresses.assign(size_t(monoOuts), value);
    }
    float StoredPosition() { return *reinterpret_cast<float*>(synth.GetMainSoundProcess()->GetData() + 4128); }
};
}  // namespace

TEST_F(SynthTest, CompileBuildsBothRoutinesInTheFixedFrameAndStageOrder) {
    OneOutput d;
    const int id = d.synth.m_nextId;
    d.src->compiles.clear();
    d.synth.Recompile(1);
    EXPECT_EQ(d.synth.m_nextId, id + 1);
    EXPECT_EQ(d.src->slot, 4160);
    EXPECT_EQ(d.synth.GetMainSoundProcess()->GetDataSize(), 4176);
    EXPECT_EQ(d.src->compiles, (std::vector<std::pair<int, int>>{{id, 1}, {id, 2}, {id, 3}, {id, 0}}));
    // Every stage was written while the routine's first byte was a return.
    for (BYTE b : d.src->firstBytes) EXPECT_EQ(b, 0xC3);
    // Both routines open with the frame as the assembler writes it.
    BYTE frame[16];
    int length = 0;
    CStringArray names;
    CWordArray offsets;
    ASSERT_TRUE(CAssembler::Assemble("push ebp;mov ebp,edi;", &names, &offsets, frame, &length, 16));
    EXPECT_EQ(frame[0], 0x55);
    EXPECT_EQ(std::vector<BYTE>(frame, frame + length),
              std::vector<BYTE>(d.synth.GetCodeBuffer1(), d.synth.GetCodeBuffer1() + length));
    EXPECT_EQ(std::vector<BYTE>(frame, frame + length),
              std::vector<BYTE>(d.synth.GetCodeBuffer2(), d.synth.GetCodeBuffer2() + length));
    // Initial data: stages 0 to 3 in order.
    EXPECT_EQ(d.src->inits, (std::vector<std::pair<int, int>>{{id, 0}, {id, 1}, {id, 2}, {id, 3}}));
    // The init routine ran once: the bias is in place.
    EXPECT_EQ(d.At(4164), 0.5f);
    ASSERT_EQ(d.synth.m_outputAddresses.size(), 1u);
    EXPECT_EQ(d.synth.m_outputAddresses[0], reinterpret_cast<float*>(d.synth.GetMainSoundProcess()->GetData() + 4160));
    EXPECT_EQ(*reinterpret_cast<int*>(d.synth.GetMainSoundProcess()->GetData() + 4144), -1);
}

TEST_F(SynthTest, CompiledDesignPlaysThroughTheBlockLoop) {
    OneOutput d;
    d.synth.Recompile(1);
    d.synth.m_sampleCounter = 100;
    d.synth.m_hostSamplePos = 40;
    float left[8];
    float* outs[] = {left};
    d.synth.RunBlock(8, outs, 0, 1, 1);
    for (int f = 0; f < 8; f++) EXPECT_EQ(left[f], 100.5f + f) << f;
    EXPECT_EQ(d.synth.m_sampleCounter, 108);
    EXPECT_EQ(d.synth.m_hostSamplePos, 48);
}

TEST_F(SynthTest, CompileHookAndLaneOffsetsReachPolyComponents) {
    OneOutput d;
    auto* poly = new StreamSource(&d.synth, d.synth.m_pRootModule);
    auto* source = new StreamSource(&d.synth, d.synth.m_pRootModule);
    Place(d.synth, poly);
    Place(d.synth, source);
    d.synth.AddPolyToMono(poly);
    d.synth.AddPolySource(source);
    const int id = d.synth.m_nextId;
    d.synth.Recompile(1);
    EXPECT_EQ(poly->laneIds, (std::vector<int>{id}));
    BYTE* data = d.synth.GetMainSoundProcess()->GetData();
    EXPECT_EQ(poly->hooks, (std::vector<std::pair<int, BYTE*>>{{id, data}}));
    EXPECT_EQ(source->hooks, (std::vector<std::pair<int, BYTE*>>{{id, data}}));
    EXPECT_EQ(source->releases, 1);  // reset poly sources
    d.synth.Recompile(0);
    EXPECT_EQ(source->releases, 1);
}

// The main routine has no steady forms: the markers of its components' steady regions go when it
// is written, and what they enclosed stays.
TEST_F(SynthTest, TheMainRoutineKeepsNoSteadyMarkers) {
    OneOutput d;
    d.src->steadyMarked = true;
    d.synth.Recompile(1);
    const BYTE* code = d.synth.GetCodeBuffer1();
    std::vector<BYTE> routine(code, code + 64);
    routine.erase(std::find(routine.begin() + 1, routine.end(), BYTE(0xC3)) + 1, routine.end());  // to its ret
    const BYTE marker[] = {0x0F, 0x1F, 0x40};
    EXPECT_EQ(std::search(routine.begin(), routine.end(), marker, marker + 3), routine.end());
    const BYTE copy[] = {0x0F, 0x28, 0x85};
    EXPECT_NE(std::search(routine.begin(), routine.end(), copy, copy + 3), routine.end());
}

TEST_F(SynthTest, CodeOnlyRecompileRunsOncePerRequestId) {
    OneOutput d;
    d.synth.Recompile(1);
    BYTE* data = d.synth.GetMainSoundProcess()->GetData();
    d.src->compiles.clear();
    d.synth.CompileHostOutputs(4242);
    EXPECT_EQ(d.src->compiles.size(), 4u);
    d.synth.CompileHostOutputs(4242);
    EXPECT_EQ(d.src->compiles.size(), 4u);
    // Offsets, process and output addresses stay.
    EXPECT_EQ(d.synth.GetMainSoundProcess()->GetData(), data);
    EXPECT_EQ(d.synth.m_lastCompileId, 4242);
}

TEST_F(SynthTest, CodeThatDoesNotFitLeavesASingleReturnAndSaysSo) {
    OneOutput d;
    d.src->extraBytes = 50000;
    d.synth.Recompile(1);
    EXPECT_EQ(d.synth.GetCodeBuffer1()[0], 0xC3);
    EXPECT_EQ(d.synth.GetCodeBuffer2()[0], 0x55);  // the init routine fitted
    EXPECT_EQ(kv::MessageSink::Messages(), (std::vector<std::string>{"CSynth::CompilePlugin> error: code>50000"}));
    // The empty routine runs; the host gets what the data block holds (nothing was written).
    float left[4] = {9, 9, 9, 9};
    float* outs[] = {left};
    d.synth.RunBlock(4, outs, 0, 1, 1);
    for (float v : left) EXPECT_EQ(v, 0.0f);

    d.src->extraBytes = 100;  // fits again
    d.synth.Recompile(1);
    EXPECT_EQ(d.synth.GetCodeBuffer1()[0], 0x55);
}

TEST_F(SynthTest, NothingCompilesOutsidePluginModeWithoutADevice) {
    OneOutput d;
    g_bPluginMode = 0;
    d.src->compiles.clear();
    const int id = d.synth.m_nextId;
    d.synth.Recompile(1);
    EXPECT_TRUE(d.src->compiles.empty());
    EXPECT_EQ(d.synth.m_nextId, id);
}

TEST_F(SynthTest, BlockStartComponentsHearEveryBlock) {
    OneOutput d;
    d.src->wantsBlockStart = true;
    d.synth.Recompile(1);
    float left[16];
    float* outs[] = {left};
    d.synth.RunBlock(16, outs, 0, 0, 1);
    d.synth.RunBlock(5, outs, 0, 0, 1);
    EXPECT_EQ(d.src->blockStarts, (std::vector<int>{16, 5}));
}

TEST_F(SynthTest, BlockLoopCallsTheRoutinePerFrameWithTheCounter) {
    HandMade h(2);
    h.synth.m_sampleCounter = 1000;
    h.synth.m_hostSamplePos = 20;
    float left[6] = {}, right[6] = {};
    float* outs[] = {left, right};
    h.synth.RunBlock(4, outs, 2, 1, 1);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_EQ(left[1], 0.0f);
    for (int f = 0; f < 4; f++) {
        EXPECT_EQ(left[2 + f], 1000.0f + f);
        EXPECT_EQ(right[2 + f], 1000.0f + f);
    }
    EXPECT_EQ(h.synth.m_sampleCounter, 1004);
    EXPECT_EQ(h.synth.m_hostSamplePos, 24);
    EXPECT_EQ(h.StoredPosition(), 24.0f);
}

// The block loop runs the routine under the compiled code's floating-point state, whatever the
// caller's, and gives the caller its own back.
TEST_F(SynthTest, BlockLoopRunsTheRoutineUnderItsOwnFloatState) {
    static const BYTE code[] = {
        0x55, 0x89, 0xFD,                                // push ebp; mov ebp,edi
        0xD9, 0xBD, 0x40, 0x10, 0x00, 0x00,              // fnstcw [ebp+4160]
        0x0F, 0xAE, 0x9D, 0x44, 0x10, 0x00, 0x00,        // stmxcsr [ebp+4164]
        0x5D, 0xC3};                                     // pop ebp; ret
    CSynth synth;
    std::memcpy(synth.GetCodeBuffer1(), code, sizeof code);
    BYTE* data = synth.GetMainSoundProcess()->GetData();
    uint16_t hostControl = 0x0F7F, saved = 0;  // 64-bit precision, towards zero
    uint32_t hostMxcsr = 0xFFC0, savedMxcsr = 0;  // towards zero, flush to zero, denormals as zero
    uint16_t afterControl = 0;
    uint32_t afterMxcsr = 0;
    __asm__ __volatile__("fnstcw %0\n\tstmxcsr %1\n\tfldcw %2\n\tldmxcsr %3"
                         : "=m"(saved), "=m"(savedMxcsr)
                         : "m"(hostControl), "m"(hostMxcsr));
    synth.RunBlock(3, nullptr, 0, 0, 1);
    __asm__ __volatile__("fnstcw %0\n\tstmxcsr %1\n\tfldcw %2\n\tldmxcsr %3"
                         : "=m"(afterControl), "=m"(afterMxcsr)
                         : "m"(saved), "m"(savedMxcsr));
    uint16_t inside = 0;
    uint32_t insideMxcsr = 0;
    std::memcpy(&inside, data + 4160, 2);
    std::memcpy(&insideMxcsr, data + 4164, 4);
    EXPECT_EQ(inside, kv::CodeFloatEnvironment::kX87ControlWord);
    EXPECT_EQ(insideMxcsr, kv::CodeFloatEnvironment::kMxcsr);
    EXPECT_EQ(afterControl, hostControl);
    EXPECT_EQ(afterMxcsr, hostMxcsr);
}

// The counter runs on from block to block whatever the transport does; the song position in the
// data block is the host's, and moves only while the transport plays. Each block's frames get
// the counter that follows the last block's, and the position the host last gave (the shell
// hands it over at every call while the transport plays, and when the transport changes).
TEST_F(SynthTest, TheCounterRunsOnWhileTheSongPositionFollowsTheHost) {
    // A routine that stores ecx at 4160 and the song position it finds at 4164.
    static const BYTE code[] = {
        0x55, 0x89, 0xFD,                                // push ebp; mov ebp,edi
        0xF3, 0x0F, 0x2A, 0xC1,                          // cvtsi2ss xmm0, ecx
        0xF3, 0x0F, 0x11, 0x85, 0x40, 0x10, 0x00, 0x00,  // movss [ebp+4160], xmm0
        0x8B, 0x85, 0x20, 0x10, 0x00, 0x00,              // mov eax, [ebp+4128]
        0x89, 0x85, 0x44, 0x10, 0x00, 0x00,              // mov [ebp+4164], eax
        0x5D, 0xC3};                                     // pop ebp; ret
    HandMade h(2);
    std::memcpy(h.synth.GetCodeBuffer1(), code, sizeof code);
    BYTE* data = h.synth.GetMainSoundProcess()->GetData();
    h.synth.m_outputAddresses[1] = reinterpret_cast<float*>(data + 4164);
    struct Block {
        int frames;
        BYTE playing;
        int hostPosition;  // what the host said before the block; -1 for nothing
    } blocks[] = {
        {3, 0, 50}, {5, 0, -1}, {4, 1, 2000}, {2, 1, -1}, {1, 0, 2006}, {7, 0, -1}, {3, 1, 0}, {1, 1, 3},
    };
    h.synth.m_hostSamplePos = 0;
    int counter = 0;
    for (const Block& b : blocks) {
        SCOPED_TRACE(&b - blocks);
        if (b.hostPosition >= 0) h.synth.m_hostSamplePos = b.hostPosition;
        const int position = h.synth.m_hostSamplePos;
        float counters[8], positions[8];
        float* outs[] = {counters, positions};
        h.synth.RunBlock(b.frames, outs, 0, b.playing, 1);
        for (int f = 0; f < b.frames; f++) {
            EXPECT_EQ(counters[f], float(counter + f)) << f;
            EXPECT_EQ(positions[f], float(b.playing ? position + f : position)) << f;
        }
        counter += b.frames;
        EXPECT_EQ(h.synth.m_sampleCounter, counter);
        EXPECT_EQ(h.synth.m_hostSamplePos, b.playing ? position + b.frames : position);
        EXPECT_EQ(h.StoredPosition(), float(h.synth.m_hostSamplePos));
    }
}

// The counter stays below 2^30, going back by whole multiples of every control-rate period.
TEST_F(SynthTest, TheCounterWrapsBelowTwoToTheThirty) {
    HandMade h(1);
    h.synth.m_sampleCounter = (1 << 30) - 3;
    float left[8];
    float* outs[] = {left};
    h.synth.RunBlock(8, outs, 0, 0, 1);
    EXPECT_EQ(h.synth.m_sampleCounter, 5);
    h.synth.RunBlock(4, outs, 0, 1, 1);
    for (int f = 0; f < 4; f++) EXPECT_EQ(left[f], float(5 + f));
}

TEST_F(SynthTest, ProcessAddsAndProcessReplacingOverwrites) {
    struct Case {
        BYTE replacing;
        float expected;
    } cases[] = {{0, 10.0f + 7.0f}, {1, 7.0f}};
    for (const Case& c : cases) {
        HandMade h(1);
        h.synth.m_sampleCounter = 7;
        float left[1] = {10.0f};
        float* outs[] = {left};
        h.synth.RunBlock(1, outs, 0, 0, c.replacing);
        EXPECT_EQ(left[0], c.expected) << int(c.replacing);
    }
}

TEST_F(SynthTest, OutputsWithoutAnAddressAreSilentOrLeftAlone) {
    for (BYTE replacing : {0, 1}) {
        HandMade h(1);
        h.synth.m_outputAddresses[0] = nullptr;
        float left[2] = {3.0f, 3.0f};
        float* outs[] = {left};
        h.synth.RunBlock(2, outs, 0, 1, replacing);
        EXPECT_EQ(left[1], replacing ? 0.0f : 3.0f);
    }
}

// The driver that runs the frames is written for the shape of a block (mode, transport, which
// channels, what feeds them) and kept while blocks keep it: one engine plays blocks of changing
// shapes into fresh host buffers, each frame checked against what the routine gave it, from a
// negative song position on.
TEST_F(SynthTest, BlocksOfChangingShapesEachGetTheirOwnSamples) {
    struct Block {
        int frames, offset;
        BYTE playing, replacing;
        bool rightBuffer;   // the host hands a buffer for the right channel
        bool rightAddress;  // the right Mono Out has a value to give
    } blocks[] = {
        {5, 0, 1, 1, true, true},   {3, 2, 1, 0, true, true},   {4, 1, 0, 0, false, true},
        {2, 0, 1, 1, false, true},  {3, 0, 1, 1, true, false},  {2, 3, 0, 0, true, false},
        {6, 1, 0, 1, true, true},   {5, 0, 1, 1, true, true},
    };
    HandMade h(2);
    float* const value = h.synth.m_outputAddresses[1];
    h.synth.m_hostSamplePos = -3;
    h.synth.m_sampleCounter = 11;
    const float kHost = 100.0f;
    for (const Block& b : blocks) {
        SCOPED_TRACE(&b - blocks);
        h.synth.m_outputAddresses[1] = b.rightAddress ? value : nullptr;
        std::vector<float> left(size_t(b.offset + b.frames), kHost), right(left);
        float* outs[] = {left.data(), b.rightBuffer ? right.data() : nullptr};
        const int start = h.synth.m_sampleCounter, position = h.synth.m_hostSamplePos;
        h.synth.RunBlock(b.frames, outs, b.offset, b.playing, b.replacing);
        for (int f = 0; f < b.offset; f++) {
            EXPECT_EQ(left[size_t(f)], kHost);
            EXPECT_EQ(right[size_t(f)], kHost);
        }
        for (int f = 0; f < b.frames; f++) {
            const float sample = float(start + f);
            const float host = b.replacing ? 0.0f : kHost;
            EXPECT_EQ(left[size_t(b.offset + f)], host + sample) << f;
            const float rightExpected = !b.rightBuffer ? kHost : b.rightAddress ? host + sample : b.replacing ? 0.0f : kHost;
            EXPECT_EQ(right[size_t(b.offset + f)], rightExpected) << f;
        }
        EXPECT_EQ(h.synth.m_sampleCounter, start + b.frames);
        EXPECT_EQ(h.synth.m_hostSamplePos, b.playing ? position + b.frames : position);
        EXPECT_EQ(h.StoredPosition(), float(b.playing ? position + b.frames : position));
    }
}

// Every one of many channels takes the value that feeds it, in both modes, also after blocks
// that served only one of them.
TEST_F(SynthTest, ManyChannelsEachTakeTheirOwnValue) {
    const int kChannels = 300;
    for (BYTE replacing : {1, 0}) {
        HandMade h(kChannels);
        std::vector<float> values(kChannels);
        std::vector<std::vector<float>> buffers(kChannels, std::vector<float>(3, 1.0f));
        std::vector<float*> outs;
        for (int j = 0; j < kChannels; j++) {
            values[size_t(j)] = 0.5f * float(j);
            h.synth.m_outputAddresses[size_t(j)] = &values[size_t(j)];
            outs.push_back(buffers[size_t(j)].data());
        }
        h.synth.RunBlock(3, outs.data(), 0, 1, replacing, 1);
        EXPECT_EQ(buffers[0][2], (replacing ? 0.0f : 1.0f) + values[0]);
        EXPECT_EQ(buffers[1][2], 1.0f);
        buffers[0].assign(3, 1.0f);
        h.synth.RunBlock(3, outs.data(), 0, 1, replacing);
        for (int j = 0; j < kChannels; j++)
            for (float v : buffers[size_t(j)]) ASSERT_EQ(v, (replacing ? 0.0f : 1.0f) + values[size_t(j)]) << j;
    }
}

TEST_F(SynthTest, ZeroFramesRunNothing) {
    HandMade h(1);
    h.synth.m_hostSamplePos = 5;
    h.synth.m_sampleCounter = 6;
    float left[1] = {3.0f};
    float* outs[] = {left};
    h.synth.RunBlock(0, outs, 0, 1, 1);
    EXPECT_EQ(left[0], 3.0f);
    EXPECT_EQ(h.synth.m_hostSamplePos, 5);
    EXPECT_EQ(h.synth.m_sampleCounter, 6);
}

TEST_F(SynthTest, MutedOutputDeliversSilenceWithoutRunningCode) {
    for (BYTE replacing : {0, 1}) {
        HandMade h(1);
        h.synth.m_outputMute = 1;
        h.synth.m_hostSamplePos = 9;
        float left[2] = {4.0f, 4.0f};
        float* outs[] = {left};
        h.synth.RunBlock(2, outs, 0, 1, replacing);
        EXPECT_EQ(left[0], replacing ? 0.0f : 4.0f);
        EXPECT_EQ(h.synth.m_hostSamplePos, 9);
        h.synth.m_outputMute = 0;
    }
}

TEST_F(SynthTest, HostChannelCountsBoundTheOutputsAndSilenceTheRest) {
    // Three Mono Outs in the design, but the host has two channels; with one Mono Out and
    // two host channels, replacing mode silences the second.
    HandMade three(3);
    three.synth.m_sampleCounter = 5;
    float a[1] = {1}, b[1] = {1};
    float* two[] = {a, b};
    three.synth.ProcessBlock(nullptr, two, 1, 0, 0, 1, 0, 2);
    EXPECT_EQ(a[0], 5.0f);
    EXPECT_EQ(b[0], 5.0f);

    HandMade one(1);
    one.synth.m_sampleCounter = 3;
    float c[1] = {8}, e[1] = {8};
    float* outs[] = {c, e};
    one.synth.ProcessBlock(nullptr, outs, 1, 0, 0, 1, 0, 2);
    EXPECT_EQ(c[0], 3.0f);
    EXPECT_EQ(e[0], 0.0f);
}

TEST_F(SynthTest, VstInputsTakeTheirHostChannelFromTheFrameOffset) {
    HandMade h(1);
    CInstBase* in0 = new HostInput(&h.synth, h.synth.m_pRootModule);
    CInstBase* in1 = new HostInput(&h.synth, h.synth.m_pRootModule);
    CInstBase* in2 = new HostInput(&h.synth, h.synth.m_pRootModule);
    for (CInstBase* c : {in0, in1, in2}) {
        Place(h.synth, c);
        h.synth.AddVstInput(c);
    }
    float x[32], y[32], z[32];
    float* ins[] = {x, y, z};
    float out[32];
    float* outs[] = {out};
    h.synth.ProcessBlock(ins, outs, 20, 12, 0, 1, 2, 1);  // the host has two inputs
    ASSERT_EQ(Rec().copies.size(), 2u);
    EXPECT_EQ(Rec().copies[0], std::make_pair(static_cast<const float*>(x + 12), 20));
    EXPECT_EQ(Rec().copies[1], std::make_pair(static_cast<const float*>(y + 12), 20));

    Rec().copies.clear();
    std::vector<float> big(20000), sink(20000);
    float* bigIns[] = {big.data(), big.data(), big.data()};
    float* bigOuts[] = {sink.data()};
    h.synth.ProcessBlock(bigIns, bigOuts, 20000, 0, 0, 1);
    // A block longer than an input holds runs in two stretches.
    ASSERT_EQ(Rec().copies.size(), 6u);
    EXPECT_EQ(Rec().copies[0], std::make_pair(static_cast<const float*>(big.data()), 16384));
    EXPECT_EQ(Rec().copies[3], std::make_pair(static_cast<const float*>(big.data() + 16384), 3616));
}

TEST_F(SynthTest, SoundProcessesThatLeaveWhileAdvancingDoNotUpsetTheBlock) {
    // A process whose lanes are all free leaves the engine (and is deleted) when it
    // advances; the loop must not step past the end or touch it again.
    HandMade h(1);
    std::vector<CSoundProcess*> mine;
    for (int i = 0; i < 3; i++) {
        mine.push_back(new CSoundProcess(&h.synth, 4160));
        h.synth.AddSoundProcess(mine.back());
    }
    float out[4];
    float* outs[] = {out};
    h.synth.RunBlock(4, outs, 0, 1, 1);
    h.synth.RunBlock(4, outs, 0, 1, 1);
    const std::vector<CSoundProcess*> left = h.synth.m_soundProcesses;
    EXPECT_LE(left.size(), 3u);
    for (CSoundProcess* p : left) {
        EXPECT_NE(std::find(mine.begin(), mine.end(), p), mine.end());
        h.synth.RemoveSoundProcess(p);
        delete p;
    }
}

TEST_F(SynthTest, CompilesAndBlocksExcludeEachOther) {
    // The audio thread plays while the window thread recompiles: every sample is either
    // the design's value or silence from a block that ran while nothing was compiled.
    OneOutput d;
    d.synth.Recompile(1);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, blocks{0};
    std::thread audio([&] {
        float left[32];
        float* outs[] = {left};
        while (!stop) {
            SynthLock hostBlock;  // the shell holds the lock for the whole host block
            const float start = float(d.synth.m_sampleCounter);
            d.synth.ProcessBlock(nullptr, outs, 32, 0, 1, 1, 0, 1);
            for (int f = 0; f < 32; f++)
                if (left[f] != start + f + 0.5f) bad++;
            blocks++;
        }
    });
    for (int i = 0; i < 30; i++) d.synth.Recompile(i & 1);
    while (blocks < 10) std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_EQ(bad, 0);
}
