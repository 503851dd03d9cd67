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
// costs one call from C++, not one per frame. The counter stays in ebp, which every routine of
// the engine keeps ("push ebp; ... pop ebp"); the frame ends when it reaches the call's end.
//
// Its code names every address it uses: the routine, the data block, the channels' values and
// the driver's own cells. It is written anew when a block differs from the last one in any of
// them, in its mode or in its channel count, which a steady host does not do; a block that only
// has other host buffers reuses it.
class CBlockDriver {
public:
    struct Channel {
        float* out;          // the host's sample at the block's first frame
        const float* value;  // what the channel takes after every frame
    };

    // A routine that runs the four frames of a frame of four samples (counter 4k to 4k + 3) in one
    // call, called with edi and ecx as the frame's entry has them and ebp the counter (to keep),
    // which leaves each frame's value in samples[frame modulo 4]. While the transport plays the
    // driver calls the one in the cell after entry's instead: that one finds the sample position
    // slot at the frame's first position (Position() holds it) and keeps it at each later frame's
    // for the code that reads it; the driver puts it at the next frame's after the call.
    struct FourFrames {
        const uint32_t* entry = nullptr;  // the cell that holds its address as the code runs
        const float* samples = nullptr;   // 16-byte aligned
        const float* value = nullptr;     // what those four values are of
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
    // follows the sample position). With entries (a table of eight routine addresses) the frame
    // does not call routine but what it would call, entries[the counter modulo 4, plus
    // kSteadyIndex on the steady frames], with edi and ecx as routine has them and ebp to keep:
    // for a main routine that holds nothing but that call. With frameEntries as well (four
    // routine addresses) the steady frames of every frame of four samples (counter 4k to 4k + 3)
    // that lies wholly within the call call frameEntries[the counter modulo 4] instead: the first
    // may do the work of all four, the others find it done. With four as well, where every channel
    // takes four's value, such a frame of four samples is one call of four's routine, and each
    // channel takes its four samples at once. False when the driver has no executable memory for
    // it; Run must not be called then.
    bool Prepare(const void* routine, BYTE* data, int count, bool replacing, bool playing, int samplePosOffset,
                 const uint32_t* entries = nullptr, const uint32_t* frameEntries = nullptr,
                 const FourFrames* four = nullptr);
    // Runs frames (at least 1) frames with the sample counter from counter on and, while the
    // transport plays, the sample position from position on, for the shape and the channels of
    // the last successful Prepare, under the compiled code's floating-point state that the caller
    // holds.
    void Run(const kv::CodeFloatEnvironment& environment, int counter, int frames, int position = 0);

    // Within one call of Run nothing but the routine itself writes the voices' blocks: the note
    // events, the GUI and the components that run at a block's start come before it. The first
    // kWholeFrames frames of a call (which hold one control-rate sample) run the voice sections
    // whole; after them a section may run its steady form. The driver runs them as two loops, and
    // the cell SteadyIndex() tells generated code which one runs: 0 on the whole frames, and
    // outside Run, so that a routine called from elsewhere always runs whole; kSteadyIndex on the
    // frames after them. A section adds it to the frame's counter modulo 4 to pick its routine
    // from a table of eight.
    static constexpr int kWholeFrames = 4;
    static constexpr int32_t kSteadyIndex = 4;
    // How many frames of each call run whole (kWholeFrames unless a test asks for more).
    void SetWholeFrames(int frames) { m_wholeFrames = frames < kWholeFrames ? kWholeFrames : frames; }
    const int32_t* SteadyIndex() const { return &m_steady; }
    // While the transport plays within Run, the sample position of the frame to run next.
    const int32_t* Position() const { return &m_position; }
    // Within Run, the counter after the last frame of four samples that the call runs in one
    // call of a four frames' routine: a routine may work ahead up to it.
    const uint32_t* FramesEnd() const { return &m_framesEnd; }

private:
    struct Shape {
        const void* routine = nullptr;
        BYTE* data = nullptr;
        int count = -1;
        bool replacing = false, playing = false;
        int samplePosOffset = 0;
        std::vector<const float*> values;
        const uint32_t* bases = nullptr;
        const uint32_t* entries = nullptr;
        const uint32_t* frameEntries = nullptr;
        const uint32_t* fourEntry = nullptr;  // with fourSamples, where the frames of four samples run as one
        const float* fourSamples = nullptr;
        bool operator==(const Shape& o) const;
    };
    // Writes the code for m_wanted; false when it has no room.
    bool Write();

    std::unique_ptr<kv::ExecBuffer> m_code;
    Shape m_wanted;   // the shape of the block being prepared
    Shape m_written;  // what the code in m_code was written for; count -1 for none
    // Read and written by the code while it runs.
    uint32_t m_end = 0;          // the counter after the call's last frame
    uint32_t m_steadyFrom = 0;   // the counter of the call's first frame that may run steady
    uint32_t m_framesFrom = 0;   // with frame entries: the counter of the first frame of four samples
    uint32_t m_framesEnd = 0;    // the counter after the last one (both m_end when there is none)
    int32_t m_position = 0;      // while the transport plays, the sample position of the next frame
    int32_t m_steady = 0;        // SteadyIndex()
    int m_wholeFrames = kWholeFrames;
    std::vector<uint32_t> m_bases;  // per channel: its host address less 4 x the block's first counter
    std::vector<Channel> m_channels;
};
