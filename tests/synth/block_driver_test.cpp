// The block driver on its own: a routine that stores what it sees (the counter in ecx, the cells
// of frames left, of the last whole frame and of the call's serial) into its data block, and
// channels that take those values into host buffers, replacing or adding.
#include "engine/BlockDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win/execmem.h"

namespace {

struct alignas(16) Block {
    float slot[8];  // counter, frames left, last whole frame, call serial
};

void Put32(std::vector<BYTE>& code, const void* p) {
    const uint32_t v = uint32_t(reinterpret_cast<uintptr_t>(p));
    for (int i = 0; i < 4; i++) code.push_back(BYTE(v >> (8 * i)));
}

// cvtsi2ss xmm0,ecx; movss [edi],xmm0; then for each cell: cvtsi2ss xmm0,[cell];
// movss [edi+4k],xmm0; ret
std::vector<BYTE> Recorder(const CBlockDriver& driver) {
    std::vector<BYTE> code = {0xF3, 0x0F, 0x2A, 0xC1, 0xF3, 0x0F, 0x11, 0x07};
    const int32_t* cells[] = {driver.FramesLeft(), driver.WholeAbove(), driver.CallSerial()};
    for (int k = 0; k < 3; k++) {
        code.insert(code.end(), {0xF3, 0x0F, 0x2A, 0x05});
        Put32(code, cells[k]);
        code.insert(code.end(), {0xF3, 0x0F, 0x11, 0x47, BYTE(4 * (k + 1))});
    }
    code.push_back(0xC3);
    return code;
}

}  // namespace

// Each channel gets, after every frame, the value it names, written over the host's sample or
// added to it; the counter goes on by one a frame from the one a call starts at; the first
// whole frames of a call see the cell of the last whole frame at or above the frames left.
TEST(BlockDriver, HandsEveryFramesValuesToItsChannels) {
    const struct {
        const char* what;
        std::vector<int> values;  // per channel: the slot it takes
        bool replacing;
        int wholeFrames;          // 0: as the driver has it
    } cases[] = {
        {"one channel", {0}, true, 0},
        {"channels sharing a value, and the cells", {0, 0, 1, 2, 3}, true, 0},
        {"adding", {0, 1, 0}, false, 0},
        {"more whole frames", {1, 2}, true, 7},
        {"more channels than the smallest code buffer holds", std::vector<int>(300, 0), true, 0},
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
        const int count = int(c.values.size()), frames = 9;
        std::vector<std::vector<float>> host(size_t(count), std::vector<float>(frames, 0.25f));
        int counter = 1000;
        float serial = 0;
        for (int call = 0; call < 2; call++) {
            SCOPED_TRACE(call);
            for (auto& h : host) std::fill(h.begin(), h.end(), 0.25f);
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
                    const float seen[] = {float(counter + f), float(frames - f), float(frames - whole), block.slot[3]};
                    const float want = seen[c.values[size_t(k)]] + (c.replacing ? 0.0f : 0.25f);
                    ASSERT_EQ(host[size_t(k)][size_t(f)], want) << "channel " << k << " frame " << f;
                }
            }
            EXPECT_NE(block.slot[3], 0.0f);
            EXPECT_NE(block.slot[3], serial) << "each call has a serial of its own";
            serial = block.slot[3];
            counter += frames;
            // Outside a call every routine runs whole.
            EXPECT_EQ(*driver.WholeAbove(), INT32_MIN);
            EXPECT_EQ(*driver.CallSerial(), 0);
        }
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
