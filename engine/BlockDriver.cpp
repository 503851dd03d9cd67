// The block driver's code: written for the shape of a block, run once per block.
#include "engine/BlockDriver.h"
#include <initializer_list>
#include <utility>
#include "codegen/X86Encode.h"
#include "platform/win/execmem.h"

namespace {
// Bytes of code at most: the loops' control, and the frames written out (one in each loop, four
// in the loop of the frames of four samples): each frame's call and sample position, and each
// channel.
constexpr int kLoopBytes = 128;
constexpr int kFramesWritten = 7;
constexpr int kFrameBytes = 48;
constexpr int kChannelBytes = 24;
constexpr int kSmallestBuffer = 4096;
// Channels the driver has room for from the start.
constexpr int kReservedChannels = 64;

uint32_t Address(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

// Bytes of code written in order through the bounded writer.
class Emitter {
public:
    Emitter(uint8_t* buffer, int capacity) : m_buffer(buffer), m_writer(buffer, capacity, &m_position) {}
    void Put(std::initializer_list<int> bytes) {
        uint8_t b[16];
        int n = 0;
        for (int v : bytes) {
            if (n == int(sizeof b)) {  // a longer run goes in pieces, never past the array
                m_writer.Write(b, n);
                n = 0;
            }
            b[n++] = uint8_t(v);
        }
        m_writer.Write(b, n);
    }
    void Put32(uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        m_writer.Write(b, 4);
    }
    // A rel32 field that leads to target, which is an address.
    void PutRelative(uint32_t target) { Put32(target - (Address(m_buffer) + uint32_t(m_position) + 4)); }
    int Position() const { return m_position; }
    bool Overflowed() const { return m_writer.Overflowed(); }

private:
    uint8_t* m_buffer;
    int m_position = 0;
    kv::CodeWriter m_writer;
};
}  // namespace

bool CBlockDriver::Shape::operator==(const Shape& o) const {
    return routine == o.routine && data == o.data && count == o.count && replacing == o.replacing &&
           playing == o.playing && samplePosOffset == o.samplePosOffset && values == o.values && bases == o.bases &&
           entries == o.entries && frameEntries == o.frameEntries && fourEntry == o.fourEntry &&
           fourSamples == o.fourSamples;
}

// The driver is made with the engine, off the audio thread: room for the channels of the first
// blocks and memory for their code are ready before the first block comes.
CBlockDriver::CBlockDriver() : m_code(new kv::ExecBuffer(kSmallestBuffer)) {
    m_channels.reserve(kReservedChannels);
    m_bases.reserve(kReservedChannels);
    m_wanted.values.reserve(kReservedChannels);
    m_written.values.reserve(kReservedChannels);
}

CBlockDriver::~CBlockDriver() = default;

CBlockDriver::Channel* CBlockDriver::Channels(int count) {
    if (count > 0 && m_channels.size() < size_t(count)) m_channels.resize(size_t(count));
    return m_channels.data();
}

bool CBlockDriver::Prepare(const void* routine, BYTE* data, int count, bool replacing, bool playing,
                           int samplePosOffset, const uint32_t* entries, const uint32_t* frameEntries,
                           const FourFrames* four) {
    if (count < 0 || size_t(count) > m_channels.size()) return false;
    if (m_bases.size() < size_t(count)) m_bases.resize(size_t(count));
    Shape& w = m_wanted;
    w.routine = routine;
    w.data = data;
    w.count = count;
    w.replacing = replacing;
    w.playing = playing;
    w.samplePosOffset = samplePosOffset;
    w.entries = entries;
    w.frameEntries = entries ? frameEntries : nullptr;
    w.values.clear();
    bool allFour = w.frameEntries && four && four->entry && four->samples;
    for (int c = 0; c < count; c++) {
        w.values.push_back(m_channels[size_t(c)].value);
        allFour = allFour && m_channels[size_t(c)].value == four->value;
    }
    w.fourEntry = allFour ? four->entry : nullptr;
    w.fourSamples = allFour ? four->samples : nullptr;
    w.bases = m_bases.data();
    if (w == m_written) return true;
    m_written.count = -1;
    if (!Write()) return false;
    m_written = w;
    return true;
}

// The frame: the routine (or the entry it would call), then the channels at the frame's counter
// (ebp), then the sample position.
// Two loops run it, the whole frames' and the steady frames', each ending when the counter comes
// to the call's end. With frame entries the steady frames run in three loops: up to the frames of
// four samples wholly within the call, those frames, and the steady frames after them.
bool CBlockDriver::Write() {
    const Shape& w = m_wanted;
    const int needed = kLoopBytes + kFramesWritten * (kFrameBytes + kChannelBytes * w.count);
    if (!m_code || !m_code->IsValid() || m_code->Size() < needed) {
        m_code.reset();
        m_code.reset(new kv::ExecBuffer(needed < kSmallestBuffer ? kSmallestBuffer : (needed + 4095) & ~4095));
        if (!m_code->IsValid()) return false;
    }
    Emitter e(m_code->Data(), m_code->Size());
    // A frame through table; with index 0 to 3, a frame whose counter modulo 4 is index, which
    // calls that entry without working it out.
    auto frame = [&](const uint32_t* table, int index = -1) {
        e.Put({0xBF});  // mov edi,data
        e.Put32(Address(w.data));
        e.Put({0x8B, 0xCD});  // mov ecx,ebp
        if (w.entries && index >= 0) {
            e.Put({0xFF, 0x15});  // call [the loop's entry index]
            e.Put32(Address(table + index));
        } else if (w.entries) {
            e.Put({0x8B, 0xC5, 0x83, 0xE0, 0x03});  // mov eax,ebp; and eax,3
            e.Put({0xFF, 0x14, 0x85});              // call [eax*4+the loop's entries]
            e.Put32(Address(table));
        } else {
            e.Put({0xE8});  // call routine
            e.PutRelative(Address(w.routine));
        }
        for (int c = 0; c < w.count; c++) {
            e.Put({0x8B, 0x15});  // mov edx,[base of channel c]
            e.Put32(Address(&w.bases[c]));
            if (w.replacing) {
                // Channels that take one value (a mono output on both sides) load it once.
                if (c == 0 || w.values[size_t(c)] != w.values[size_t(c) - 1]) {
                    e.Put({0xA1});  // mov eax,[value]
                    e.Put32(Address(w.values[size_t(c)]));
                }
                e.Put({0x89, 0x04, 0xAA});  // mov [edx+ebp*4],eax
            } else {
                e.Put({0xF3, 0x0F, 0x10, 0x04, 0xAA});  // movss xmm0,[edx+ebp*4]
                e.Put({0xF3, 0x0F, 0x58, 0x05});        // addss xmm0,[value]
                e.Put32(Address(w.values[size_t(c)]));
                e.Put({0xF3, 0x0F, 0x11, 0x04, 0xAA});  // movss [edx+ebp*4],xmm0
            }
        }
        if (w.playing) {
            e.Put({0xFF, 0x05});  // inc dword [position]
            e.Put32(Address(&m_position));
            e.Put({0xF3, 0x0F, 0x2A, 0x05});  // cvtsi2ss xmm0,[position]
            e.Put32(Address(&m_position));
            e.Put({0xF3, 0x0F, 0x11, 0x05});  // movss [sample position slot],xmm0
            e.Put32(Address(w.data + w.samplePosOffset));
        }
        e.Put({0x45});  // inc ebp
    };
    const uint32_t base = Address(m_code->Data());
    e.Put({0x8B, 0xE9});  // mov ebp,ecx: the first frame's counter
    const int whole = e.Position();
    frame(w.entries);
    e.Put({0x3B, 0x2D});  // cmp ebp,[end]
    e.Put32(Address(&m_end));
    e.Put({0x0F, 0x84});  // je done
    const int toDone = e.Position();
    e.Put32(0);
    e.Put({0x3B, 0x2D});  // cmp ebp,[steady from]
    e.Put32(Address(&m_steadyFrom));
    e.Put({0x0F, 0x85});  // jne whole
    e.PutRelative(base + uint32_t(whole));
    e.Put({0xC7, 0x05});  // mov dword [steady],kSteadyIndex
    e.Put32(Address(&m_steady));
    e.Put32(uint32_t(kSteadyIndex));
    // The rel32 fields to aim once the code is written: position and target (no allocation here,
    // on the audio thread).
    std::pair<int, int> patches[4];
    int patched = 0;
    // A frame of four samples in one call of the four frames' routine (while the transport plays,
    // the one after it), then each channel's four samples, written over the host's or added to
    // them, lane by lane as a frame's one, then the sample position four frames on.
    auto fourFrames = [&]() {
        e.Put({0xBF});  // mov edi,data
        e.Put32(Address(w.data));
        e.Put({0x8B, 0xCD, 0xFF, 0x15});  // mov ecx,ebp; call [four]
        e.Put32(Address(w.fourEntry + (w.playing ? 1 : 0)));
        if (w.count > 0) {
            // The routine stores its four sums one by one: a 16-byte load of them would wait for
            // the four stores to reach the cache, where four loads, each of one store, take them
            // on at once.
            const uint32_t at = Address(w.fourSamples);
            e.Put({0xF3, 0x0F, 0x10, 0x05});  // movss xmm0,[sample 0]
            e.Put32(at);
            e.Put({0xF3, 0x0F, 0x10, 0x0D});  // movss xmm1,[sample 1]
            e.Put32(at + 4);
            e.Put({0x0F, 0x14, 0xC1});  // unpcklps xmm0,xmm1
            e.Put({0xF3, 0x0F, 0x10, 0x0D});  // movss xmm1,[sample 2]
            e.Put32(at + 8);
            e.Put({0xF3, 0x0F, 0x10, 0x15});  // movss xmm2,[sample 3]
            e.Put32(at + 12);
            e.Put({0x0F, 0x14, 0xCA});  // unpcklps xmm1,xmm2
            e.Put({0x0F, 0x16, 0xC1});  // movlhps xmm0,xmm1
        }
        for (int c = 0; c < w.count; c++) {
            e.Put({0x8B, 0x15});  // mov edx,[base of channel c]
            e.Put32(Address(&w.bases[c]));
            if (w.replacing) {
                e.Put({0x0F, 0x11, 0x04, 0xAA});  // movups [edx+ebp*4],xmm0
            } else {
                e.Put({0x0F, 0x10, 0x0C, 0xAA});  // movups xmm1,[edx+ebp*4]
                e.Put({0x0F, 0x58, 0xC8});        // addps xmm1,xmm0
                e.Put({0x0F, 0x11, 0x0C, 0xAA});  // movups [edx+ebp*4],xmm1
            }
        }
        if (w.playing) {
            e.Put({0x83, 0x05});  // add dword [position],4
            e.Put32(Address(&m_position));
            e.Put({4});
            e.Put({0xF3, 0x0F, 0x2A, 0x05});  // cvtsi2ss xmm0,[position]
            e.Put32(Address(&m_position));
            e.Put({0xF3, 0x0F, 0x11, 0x05});  // movss [sample position slot],xmm0
            e.Put32(Address(w.data + w.samplePosOffset));
        }
        e.Put({0x83, 0xC5, 0x04});  // add ebp,4
    };
    // Frames through table until the counter comes to the cell's; with look, none where it is
    // there already. With fours, the loop runs frames of four samples, from a counter that is a
    // multiple of 4 to a cell that is one: four frames written out, each calling its entry, and
    // one look at the cell after them; or, with the four frames' routine, one call of it.
    auto loop = [&](const uint32_t* table, const uint32_t* cell, bool look, bool fours = false) {
        int toAfter = -1;
        if (look) {
            e.Put({0x3B, 0x2D});  // cmp ebp,[cell]
            e.Put32(Address(cell));
            e.Put({0x0F, 0x84});  // je after
            toAfter = e.Position();
            e.Put32(0);
        }
        const int top = e.Position();
        if (fours && w.fourEntry)
            fourFrames();
        else if (fours)
            for (int k = 0; k < 4; k++) frame(table, k);
        else
            frame(table);
        e.Put({0x3B, 0x2D});  // cmp ebp,[cell]
        e.Put32(Address(cell));
        e.Put({0x0F, 0x85});  // jne top
        e.PutRelative(base + uint32_t(top));
        if (look) patches[patched++] = {toAfter, e.Position()};
    };
    const uint32_t* steady = w.entries ? w.entries + kSteadyIndex : nullptr;
    if (w.frameEntries) {
        // The steady frames before the frames of four samples, those frames, the steady ones after.
        loop(steady, &m_framesFrom, true);
        loop(w.frameEntries, &m_framesEnd, true, true);
        loop(steady, &m_end, true);
    } else {
        loop(steady, &m_end, false);
    }
    const int done = e.Position();
    e.Put({0xC3});  // ret
    if (e.Overflowed()) {
        m_code->PlaceReturn();
        return false;
    }
    patches[patched++] = {toDone, done};
    for (int k = 0; k < patched; k++)
        x86::WriteU32(m_code->Data() + patches[k].first, uint32_t(patches[k].second - (patches[k].first + 4)));
    return true;
}

void CBlockDriver::Run(const kv::CodeFloatEnvironment& environment, int counter, int frames, int position) {
    if (frames < 1 || m_written.count < 0) return;
    // The code adds 4 x the frame's counter to a channel's base.
    for (size_t c = 0; c < size_t(m_written.count); c++)
        m_bases[c] = Address(m_channels[c].out) - uint32_t(counter) * 4u;
    m_end = uint32_t(counter) + uint32_t(frames);
    m_steadyFrom = uint32_t(counter) + uint32_t(m_wholeFrames);
    // The frames of four samples from the first steady one on that starts a frame.
    m_framesFrom = (m_steadyFrom + 3u) & ~3u;
    m_framesEnd = m_end & ~3u;
    if (m_framesEnd <= m_framesFrom || m_framesFrom < m_steadyFrom) m_framesFrom = m_framesEnd = m_end;
    m_position = position;
    m_steady = 0;
    kv::CallCompiledRoutine(environment, m_code->Data(), m_written.data, counter);
    m_steady = 0;
}
