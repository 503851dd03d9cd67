#pragma once
// The block driver: a little generated code that runs the per-sample routine frame after frame
// within one call and hands every frame's output samples to the host's channels.
#include <cstdint>
#include <memory>
#include <vector>
#include "engine/ValueTypes.h"

namespace kv {
class CodeFloatEnvironment;
class ExecBuffer;
}

// Per frame the driver loads the data block into edi and the sample counter into ecx, calls the
// routine, then writes (replacing) or adds (accumulating) each channel's value into the host's
// channel at the frame, counts the counter on and, while the transport plays, counts the host's
// sample position on and keeps the sample position slot of the data block at it. So a block
// costs one call from C++, not one per frame.
//
// Its code names every address it uses: the routine, the data block, the channels' values and
// the driver's own counters. It is written anew when a block differs from the last one in any of
// them, in its mode or in its channel count, which a steady host does not do; a block that only
// has other host buffers reuses it.
class CBlockDriver {
public:
    struct Channel {
        float* out;          // the host's sample at the block's first frame
        const float* value;  // what the channel takes after every frame
    };

    CBlockDriver();
    ~CBlockDriver();
    CBlockDriver(const CBlockDriver&) = delete;
    CBlockDriver& operator=(const CBlockDriver&) = delete;

    // Room for count channels, for the caller to fill before Prepare; valid until the next call.
    Channel* Channels(int count);
    // Makes the code ready for a block of this shape: routine on data, the values of the first
    // count channels (their host addresses may differ from block to block), replacing or
    // accumulating, with or without the transport playing (then the f32 at data + samplePosOffset
    // follows the sample position). False when the driver has no executable memory for it; Run
    // must not be called then.
    bool Prepare(const void* routine, BYTE* data, int count, bool replacing, bool playing, int samplePosOffset);
    // Runs frames (at least 1) frames with the sample counter from counter on and, while the
    // transport plays, the sample position from position on, for the shape and the channels of
    // the last successful Prepare, under the compiled code's floating-point state that the caller
    // holds.
    void Run(const kv::CodeFloatEnvironment& environment, int counter, int frames, int position = 0);

    // Within one call of Run nothing but the routine itself writes the voices' blocks: the note
    // events, the GUI and the components that run at a block's start come before it. The first
    // kWholeFrames frames of a call (which hold one control-rate sample) run the voice sections
    // whole; after them a section may run its steady form. Generated code tells them apart by
    // two cells: a frame may run steady when FramesLeft() <= WholeAbove(). Outside Run,
    // WholeAbove() holds the least int32, so a routine called from elsewhere always runs whole.
    static constexpr int kWholeFrames = 4;
    // How many frames of each call run whole (kWholeFrames unless a test asks for more).
    void SetWholeFrames(int frames) { m_wholeFrames = frames < kWholeFrames ? kWholeFrames : frames; }
    const int32_t* FramesLeft() const { return &m_frames; }
    const int32_t* WholeAbove() const { return &m_wholeAbove; }
    // A cell that holds, while Run runs, the call's serial, and 0 outside Run; it is never -1 and
    // comes round again only after 2^32 calls. Code that learns something on a call's whole
    // frames can mark it with the serial, and the steady frames of that call alone find it.
    const int32_t* CallSerial() const { return &m_callSerial; }

private:
    struct Shape {
        const void* routine = nullptr;
        BYTE* data = nullptr;
        int count = -1;
        bool replacing = false, playing = false;
        int samplePosOffset = 0;
        std::vector<const float*> values;
        const uint32_t* bases = nullptr;
        bool operator==(const Shape& o) const;
    };
    // Writes the code for m_wanted; false when it has no room.
    bool Write();

    std::unique_ptr<kv::ExecBuffer> m_code;
    Shape m_wanted;   // the shape of the block being prepared
    Shape m_written;  // what the code in m_code was written for; count -1 for none
    // Read and written by the code while it runs.
    int32_t m_counter = 0;        // the counter of the frame that runs next
    int32_t m_position = 0;       // while the transport plays, the sample position of that frame
    int32_t m_frames = 0;         // frames left
    int32_t m_wholeAbove = INT32_MIN;  // while Run runs, the frames left of its last whole frame less 1
    int m_wholeFrames = kWholeFrames;
    int32_t m_callSerial = 0;
    uint32_t m_calls = 0;  // Run's calls so far, less the serials 0 and -1 skipped
    std::vector<uint32_t> m_bases;  // per channel: its host address less 4 x the block's first counter
    std::vector<Channel> m_channels;
};
