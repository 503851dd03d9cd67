// The block driver on its own: a routine that stores what it sees (the counter in ecx, the cell
// that tells whole frames from steady ones, and ebp, which it changes and puts back) into its
// data block, and channels that take those values into host buffers, replacing or adding.
#include "engine/BlockDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win/execmem.h"

namespace {

struct alignas(16) Block {
    float slot[8];  // counter, steady index, counter again after the routine changed ebp
};

void Put32(std::vector<BYTE>& code, const void* p) {
    const uint32_t v = uint32_t(reinterpret_cast<uintptr_t>(p));
    for (int i = 0; i < 4; i++) code.push_back(BYTE(v >> (8 * i)));
}

// cvtsi2ss xmm0,ecx; movss [edi],xmm0; cvtsi2ss xmm0,[steady index]; movss [edi+4],xmm0;
// push ebp; xor ebp,ebp (as routines change it); pop ebp; cvtsi2ss xmm0,ecx; movss [edi+8],xmm0;
// then it clears the registers a routine need not keep, and returns.
std::vector<BYTE> Recorder(const CBlockDriver& driver) {
    std::vector<BYTE> code = {0xF3, 0x0F, 0x2A, 0xC1, 0xF3, 0x0F, 0x11, 0x07, 0xF3, 0x0F, 0x2A, 0x05};
    Put32(code, driver.SteadyIndex());
    code.insert(code.end(), {0xF3, 0x0F, 0x11, 0x47, 4, 0x55, 0x31, 0xED, 0x5D});
    code.insert(code.end(), {0xF3, 0x0F, 0x2A, 0xC1, 0xF3, 0x0F, 0x11, 0x47, 8});
    code.insert(code.end(), {0x31, 0xC0, 0x31, 0xC9, 0x31, 0xD2, 0x31, 0xF6, 0x31, 0xFF, 0xC3});
    return code;
}

}  // namespace

// Each channel gets, after every frame, the value it names, written over the host's sample or
// added to it; the counter goes on by one a frame from the one a call starts at; the first whole
// frames of a call see the steady index 0 and the frames after them kSteadyIndex, also in calls
// no longer than their whole frames and in the call after them; outside a call it is 0.
TEST(BlockDriver, HandsEveryFramesValuesToItsChannels) {
    const struct {
        const char* what;
        std::vector<int> values;  // per channel: the slot it takes
        bool replacing;
        int wholeFrames;          // 0: as the driver has it
        std::vector<int> frames;  // of each call, in turn
    } cases[] = {
        {"one channel", {0}, true, 0, {9, 9}},
        {"channels sharing a value, and the cells", {0, 0, 1, 2}, true, 0, {9, 9}},
        {"adding", {0, 1, 0}, false, 0, {9, 9}},
        {"more whole frames", {1, 2}, true, 7, {9, 9}},
        {"calls with no steady frame between longer ones", {1, 0}, true, 0, {6, 1, 4, 5, 3, 12}},
        {"more channels than the smallest code buffer holds", std::vector<int>(300, 0), true, 0, {9, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBlockDriver driver;
        if (c.wholeFrames) driver.SetWholeFrames(c.wholeFrames);
        const int whole = c.wholeFrames ? c.wholeFrames : CBlockDriver::kWholeFrames;
        kv::ExecBuffer routine(256);
        ASSERT_TRUE(routine.IsValid());
        const std::vector<BYTE> code = Recorder(driver);
        std::memcpy(routine.Data(), code.data(), code.size());
        Block block{};
        const int count = int(c.values.size());
        int counter = 1000;
        for (size_t call = 0; call < c.frames.size(); call++) {
            SCOPED_TRACE(call);
            const int frames = c.frames[call];
            std::vector<std::vector<float>> host(size_t(count), std::vector<float>(size_t(frames), 0.25f));
            CBlockDriver::Channel* channels = driver.Channels(count);
            for (int k = 0; k < count; k++)
                channels[k] = {host[size_t(k)].data(), &block.slot[c.values[size_t(k)]]};
            ASSERT_TRUE(driver.Prepare(routine.Data(), reinterpret_cast<BYTE*>(&block), count, c.replacing, false, 16));
            {
                kv::CodeFloatEnvironment environment;
                driver.Run(environment, counter, frames);
            }
            for (int k = 0; k < count; k++) {
                for (int f = 0; f < frames; f++) {
                    const float seen[] = {float(counter + f), f < whole ? 0.0f : float(CBlockDriver::kSteadyIndex),
                                          float(counter + f)};
                    const float want = seen[c.values[size_t(k)]] + (c.replacing ? 0.0f : 0.25f);
                    ASSERT_EQ(host[size_t(k)][size_t(f)], want) << "channel " << k << " frame " << f;
                }
            }
            EXPECT_EQ(block.slot[2], float(counter + frames - 1)) << "the last frame's counter";
            counter += frames;
            // Outside a call every routine runs whole.
            EXPECT_EQ(*driver.SteadyIndex(), 0);
        }
    }
}

// With a table of entries the driver calls, per frame, the entry of the frame's counter modulo 4,
// four further on once the whole frames are past, and the routine not at all; ecx and edi are
// as the routine would have them. With frame entries as well, a steady frame whose four samples
// (counter 4k to 4k + 3) are all steady frames of the call calls frame entry k modulo 4 (here
// entries 8 to 11) in their place: not in a frame that a call starts or ends inside, nor in one
// that holds a whole frame. The channels and the sample position go on frame by frame all the same.
TEST(BlockDriver, CallsTheFramesEntryInPlaceOfTheRoutine) {
    kv::ExecBuffer code(4096);
    ASSERT_TRUE(code.IsValid());
    // Entry k: cvtsi2ss xmm0,ecx; movss [edi],xmm0; mov eax,k; cvtsi2ss xmm0,eax; movss [edi+12],xmm0;
    // ret. The routine: ret.
    alignas(16) uint32_t entries[12];
    for (int k = 0; k < 12; k++) {
        std::vector<BYTE> entry = {0xF3, 0x0F, 0x2A, 0xC1, 0xF3, 0x0F, 0x11, 0x07, 0xB8, BYTE(k), 0, 0, 0};
        entry.insert(entry.end(), {0xF3, 0x0F, 0x2A, 0xC0, 0xF3, 0x0F, 0x11, 0x47, 12, 0xC3});
        std::memcpy(code.Data() + 64 * k, entry.data(), entry.size());
        entries[k] = uint32_t(reinterpret_cast<uintptr_t>(code.Data() + 64 * k));
    }
    BYTE* routine = code.Data() + 1024;
    routine[0] = 0xC3;
    for (bool frameEntries : {false, true}) {
        for (bool playing : {false, true}) {
            SCOPED_TRACE(std::string(frameEntries ? "frame entries" : "entries") + (playing ? ", playing" : ""));
            CBlockDriver driver;
            Block block{};
            int counter = 1001, position = 77;
            for (int frames : {11, 3, 6, 16, 13, 8, 7, 1, 20}) {
                SCOPED_TRACE(frames);
                std::vector<float> counters(static_cast<size_t>(frames)), picked(static_cast<size_t>(frames));
                CBlockDriver::Channel* channels = driver.Channels(2);
                channels[0] = {counters.data(), &block.slot[0]};
                channels[1] = {picked.data(), &block.slot[3]};
                ASSERT_TRUE(driver.Prepare(routine, reinterpret_cast<BYTE*>(&block), 2, true, playing, 16, entries,
                                           frameEntries ? entries + 8 : nullptr));
                {
                    kv::CodeFloatEnvironment environment;
                    driver.Run(environment, counter, frames, position);
                }
                const int steadyFrom = counter + CBlockDriver::kWholeFrames, end = counter + frames;
                for (int f = 0; f < frames; f++) {
                    const int c = counter + f, first = c - c % 4;
                    EXPECT_EQ(counters[size_t(f)], float(c)) << "frame " << f;
                    const int steady = c < steadyFrom ? 0 : CBlockDriver::kSteadyIndex;
                    const bool frame = frameEntries && first >= steadyFrom && first + 4 <= end;
                    EXPECT_EQ(picked[size_t(f)], float(c % 4 + (frame ? 8 : steady))) << "frame " << f;
                }
                EXPECT_EQ(block.slot[4], playing ? float(position + frames) : 0.0f) << "the sample position";
                counter += frames;
                position += frames;
            }
        }
    }
}

// With four frames' routines as well, where every channel takes their value, each frame of four
// samples that the frame entries would run is one call of one instead (the second while the
// transport plays), with ecx and ebp the frame's first counter, and every channel takes the four
// samples it leaves, written over the host's or added to them; the other frames go as before, and
// the sample position goes on by four frames after such a call. A channel on another value keeps
// every frame to the frame entries.
TEST(BlockDriver, RunsAFrameOfFourSamplesInOneCallOfItsRoutine) {
    kv::ExecBuffer code(4096);
    ASSERT_TRUE(code.IsValid());
    alignas(16) float samples[4] = {};
    int32_t calls[2] = {}, apart = 0;
    // Entries 0 to 11: cvtsi2ss xmm0,ecx; movss [edi],xmm0; ret. The four frames' routines: for
    // each sample s, lea eax,[ecx+s]; neg eax; cvtsi2ss xmm0,eax; movss [samples+4s],xmm0; then
    // inc dword [their calls]; mov eax,ebp; sub eax,ecx; add [apart],eax; they clear the registers
    // a routine need not keep and return.
    alignas(16) uint32_t entries[16] = {};
    for (int k = 0; k < 12; k++) {
        const BYTE entry[] = {0xF3, 0x0F, 0x2A, 0xC1, 0xF3, 0x0F, 0x11, 0x07, 0xC3};
        std::memcpy(code.Data() + 64 * k, entry, sizeof entry);
        entries[k] = uint32_t(reinterpret_cast<uintptr_t>(code.Data() + 64 * k));
    }
    for (int playing = 0; playing < 2; playing++) {
        std::vector<BYTE> four;
        for (int k = 0; k < 4; k++) {
            four.insert(four.end(), {0x8D, 0x41, BYTE(k), 0xF7, 0xD8, 0xF3, 0x0F, 0x2A, 0xC0, 0xF3, 0x0F, 0x11, 0x05});
            Put32(four, samples + k);
        }
        four.insert(four.end(), {0xFF, 0x05});
        Put32(four, &calls[playing]);
        four.insert(four.end(), {0x8B, 0xC5, 0x2B, 0xC1, 0x01, 0x05});
        Put32(four, &apart);
        four.insert(four.end(), {0x31, 0xC0, 0x31, 0xC9, 0x31, 0xD2, 0x31, 0xF6, 0x31, 0xFF, 0x0F, 0x57, 0xC0, 0xC3});
        std::memcpy(code.Data() + 1024 + 512 * playing, four.data(), four.size());
        entries[12 + playing] = uint32_t(reinterpret_cast<uintptr_t>(code.Data() + 1024 + 512 * playing));
    }
    BYTE* routine = code.Data() + 2048;
    routine[0] = 0xC3;
    const struct {
        const char* what;
        std::vector<int> values;  // per channel: the slot it takes (0: the four frames' value)
        bool replacing, playing, runs;
    } cases[] = {
        {"two channels on its value", {0, 0}, true, false, true},
        {"adding", {0, 0}, false, false, true},
        {"no channel", {}, true, false, true},
        {"a channel on another value", {0, 3}, true, false, false},
        {"the transport playing", {0}, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CBlockDriver driver;
        Block block{};
        const CBlockDriver::FourFrames routines{entries + 12, samples, &block.slot[0]};
        calls[0] = calls[1] = apart = 0;
        int counter = 1001, position = 5, wanted = 0;
        for (int frames : {11, 3, 16, 13, 8, 1, 20}) {
            SCOPED_TRACE(frames);
            const int count = int(c.values.size());
            std::vector<std::vector<float>> host(size_t(count), std::vector<float>(size_t(frames), 0.25f));
            CBlockDriver::Channel* channels = driver.Channels(count);
            for (int k = 0; k < count; k++) channels[k] = {host[size_t(k)].data(), &block.slot[c.values[size_t(k)]]};
            ASSERT_TRUE(driver.Prepare(routine, reinterpret_cast<BYTE*>(&block), count, c.replacing, c.playing, 16,
                                       entries, entries + 8, &routines));
            {
                kv::CodeFloatEnvironment environment;
                driver.Run(environment, counter, frames, position);
            }
            EXPECT_EQ(block.slot[4], c.playing ? float(position + frames) : 0.0f) << "the sample position";
            const int steadyFrom = counter + CBlockDriver::kWholeFrames, end = counter + frames;
            for (int f = 0; f < frames; f++) {
                const int n = counter + f, first = n - n % 4;
                const bool inFour = c.runs && first >= steadyFrom && first + 4 <= end;
                wanted += inFour && n % 4 == 0;
                for (int k = 0; k < count; k++) {
                    const float value = c.values[size_t(k)] != 0 ? block.slot[3] : inFour ? -float(n) : float(n);
                    const float want = value + (c.replacing ? 0.0f : 0.25f);
                    ASSERT_EQ(host[size_t(k)][size_t(f)], want) << "channel " << k << " frame " << f;
                }
            }
            counter += frames;
            position += frames;
        }
        EXPECT_EQ(calls[c.playing], wanted);
        EXPECT_EQ(calls[!c.playing], 0);
        EXPECT_EQ(wanted > 0, c.runs);
        EXPECT_EQ(apart, 0) << "ecx is the frame's first counter, and ebp too";
    }
}

// A shape it has no room for is refused, and Run does nothing without a prepared shape.
TEST(BlockDriver, RefusesChannelsItHasNoRoomFor) {
    CBlockDriver driver;
    kv::ExecBuffer routine(16);
    ASSERT_TRUE(routine.IsValid());
    routine.Data()[0] = 0xC3;
    Block block{};
    EXPECT_FALSE(driver.Prepare(routine.Data(), reinterpret_cast<BYTE*>(&block), 1, true, false, 0));
    EXPECT_FALSE(driver.Prepare(routine.Data(), reinterpret_cast<BYTE*>(&block), -1, true, false, 0));
    kv::CodeFloatEnvironment environment;
    driver.Run(environment, 0, 4);  // nothing prepared: nothing runs
    float out[2] = {1, 1};
    CBlockDriver::Channel* channels = driver.Channels(1);
    channels[0] = {out, &block.slot[0]};
    EXPECT_FALSE(driver.Prepare(routine.Data(), reinterpret_cast<BYTE*>(&block), 2, true, false, 0));
    ASSERT_TRUE(driver.Prepare(routine.Data(), reinterpret_cast<BYTE*>(&block), 1, true, false, 0));
    block.slot[0] = 3;
    driver.Run(environment, 0, 2);
    EXPECT_EQ(out[0], 3.0f);
    EXPECT_EQ(out[1], 3.0f);
}
