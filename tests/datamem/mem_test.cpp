// Memory buffers through real links: Mem Create and its record, Mem to Integer, Mem Get At,
// the inert pickers, Stereo Buffer to Float Arrays and Wave File with files written here.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include "components/data/MemBuffers.h"
#include "tests/data/data_fixture.h"

namespace {
// The four Mem codes are separate pin types: the Wave File tests expect its output to change
// between plain, stereo and mono with the number of channels.
const int kI = 3, kS = 1, kT = 9, kMem = 35, kMemArray = 36, kMemStereo = 37, kMemMono = 38;

// A probe that also answers Mem and Mem Array requests.
struct MemProbe : Probe {
    using Probe::Probe;
    // Both pointers are borrowed from the test. Null means a source that is linked but has nothing
    // to give.
    CMemValue* mem = nullptr;
    CMemArray* array = nullptr;
    CMemValue* R2L_GetMem(int, int) override { return mem; }
    CMemArray* R2L_GetMemArray(int, int) override { return array; }
};

class MemTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        RegisterMemComponents();
        // mkdtemp writes the final name over the X characters, so this must be an array the test
        // can modify, not a pointer to a literal.
        char tmpl[] = "/tmp/kv_mem_XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        m_dir = tmpl;
    }
    void TearDown() override {
        // The components go first, the folder with their files after them.
        DataTest::TearDown();
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }
    MemProbe* AddMemProbe(std::vector<int> outCodes) {
        Probe* shape = AddProbe(outCodes);
        auto* p = new MemProbe(m_synth, m_module, shape->m_pSymbol);
        m_module->GetSchematic()->AddComponent(p);
        return p;
    }
    // The input takes its type from the output it is linked to. Triggers sent by the link itself
    // are not cleared here, so a test that must start from zero clears them.
    Probe* Sink(CInstBase* c, int out) {
        Probe* p = AddProbe({}, {c->GetOutput(out)->GetPinType()});
        Link(c, out, p, 0);
        return p;
    }
    // Asks output 0 the way a linked input would; null means there is no block.
    CMemValue* Mem(CInstBase* c) { return c->GetOutput(0)->R2L_GetMem(Id()); }

    // A RIFF WAVE file of the given format and raw data bytes.
    std::string WriteWave(const char* name, int channels, int bits, const std::vector<BYTE>& data) {
        Rec r;
        auto tag = [&](const char* t) { for (int k = 0; k < 4; k++) r.u8(t[k]); };
        tag("RIFF");
        // The RIFF size counts what follows it: "WAVE", the fmt chunk's header and 16 bytes, the
        // data header and the data. Six data bytes give 42.
        r.i32(4 + 8 + 16 + 8 + int(data.size()));
        tag("WAVE");
        tag("fmt ");
        // The fmt fields in order: chunk size 16, format 1 (PCM), channels, sample rate, bytes per
        // second, bytes per frame, bits per sample. 16-bit stereo gives 88200 and 4.
        r.i32(16).u16(1).u16(channels).i32(22050).i32(22050 * channels * bits / 8).u16(channels * bits / 8).u16(bits);
        tag("data");
        r.i32(int(data.size()));
        r.b.insert(r.b.end(), data.begin(), data.end());
        std::string path = m_dir + "/" + name;
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(r.b.data(), 1, r.b.size(), f);
        fclose(f);
        return path;
    }
    std::string m_dir;
};

// Low byte first, as WAVE files store samples: -32768 becomes 0x00, 0x80.
std::vector<BYTE> Samples16(const std::vector<short>& values) {
    std::vector<BYTE> b;
    for (short v : values) {
        b.push_back(BYTE(v));
        b.push_back(BYTE(v >> 8));
    }
    return b;
}
}  // namespace

TEST_F(MemTest, MemCreateMakesZeroedBoundedBlocksAndDeletesThem) {
    auto* mem = PlaceAs<CInstMemCreate>(344);
    Probe* size = AddProbe({kI});
    Link(size, 0, mem, 0);
    auto* toInt = PlaceAs<CInstMemToInteger>(341);
    Link(mem, 0, toInt, 0);  // Mem Create's announcement reaches Mem to Integer
    Probe* addr = Sink(toInt, 0);
    Probe* done = Sink(mem, 0);
    // Cleared so that only the create and delete triggers are counted below.
    done->triggers.clear();

    EXPECT_EQ(Mem(mem), nullptr);
    size->i[0] = 16;
    Trigger(mem, 1, Id());
    CMemValue* v = Mem(mem);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_size, 16);
    // The address is answered as an Int, so where pointers are wider the test cuts it down the
    // same way before comparing.
    EXPECT_EQ(I(toInt, 0), int(intptr_t(v->m_pData)));
    EXPECT_EQ(I(toInt, 1), 16);
    // The block starts on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(v->m_pData) % 16, 0u);
    for (int k = 0; k < 16; k++) EXPECT_EQ(reinterpret_cast<BYTE*>(v->m_pData)[k], 0) << k;
    EXPECT_EQ(addr->triggers.size(), 1u);

    Trigger(mem, 2, Id());
    EXPECT_EQ(Mem(mem), nullptr);
    Trigger(mem, 0, Id());  // the size input is no action
    // Creating and deleting each fire once; the trigger on the size input adds nothing.
    EXPECT_EQ(done->triggers.size(), 2u);
    EXPECT_EQ(addr->triggers.size(), 1u);  // no Mem: Mem to Integer does nothing

    // Sizes read through f32, as every Int input does.
    struct Case { int size; bool made; };
    // Size 0 makes a real block of no bytes, not null. Negative sizes and one above the limit make
    // none, and the final 3 shows that a refusal does not stop later requests.
    const Case cases[] = {{0, true}, {-1, false}, {2 * kvdata::kMaxMemBytes, false}, {INT32_MIN, false}, {3, true}};
    for (const Case& k : cases) {
        size->i[0] = k.size;
        Trigger(mem, 1, Id());
        // A refused size also removes the former block: after the 0 case made one, -1 must answer
        // null.
        CMemValue* m = Mem(mem);
        EXPECT_EQ(m != nullptr, k.made) << k.size;
        if (m) {
            EXPECT_EQ(m->m_size, k.size);
        }
    }
}

TEST_F(MemTest, MemCreateRecordIsSizeThenBytesAndRejectsDamage) {
    auto* mem = PlaceAs<CInstMemCreate>(344);
    // Without a block the record is just a size of 0.
    EXPECT_EQ(SaveData(mem), Rec().i32(0).b);
    Probe* size = AddProbe({kI});
    Link(size, 0, mem, 0);
    size->i[0] = 5;
    Trigger(mem, 1, Id());
    std::memcpy(Mem(mem)->m_pData, "abcde", 5);
    const Bytes record = Rec().i32(5).u8('a').u8('b').u8('c').u8('d').u8('e').b;
    EXPECT_EQ(SaveData(mem), record);

    auto* copy = PlaceAs<CInstMemCreate>(344);
    ASSERT_TRUE(LoadData(copy, record, 77));
    ASSERT_NE(Mem(copy), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(Mem(copy)->m_pData), 5), "abcde");
    EXPECT_EQ(SaveData(copy), record);
    // Loading a size of 0 drops the block the copy already had.
    ASSERT_TRUE(LoadData(copy, Rec().i32(0).b, 77));
    EXPECT_EQ(Mem(copy), nullptr);

    // A negative size, six bytes promised with one present, a huge size with no bytes, and a size
    // field that is itself cut short. All must fail to load.
    const Bytes damaged[] = {Rec().i32(-1).b, Rec().i32(6).u8(1).b, Rec().i32(0x7FFFFFFF).b, Rec().u16(1).b};
    for (const Bytes& d : damaged) EXPECT_FALSE(LoadData(copy, d, 77));
}

TEST_F(MemTest, MemGetAtPicksAnEntryInRangeOnly) {
    auto* get = PlaceAs<CInstMemGetAt>(346);
    MemProbe* src = AddMemProbe({kMemArray, kI});
    Link(src, 0, get, 0);
    Link(src, 1, get, 1);
    Probe* out = Sink(get, 0);
    Probe* done = Sink(get, 1);
    CMemValue a, b, c;
    CMemArray array;
    array.push_back(&a);
    array.push_back(&b);
    array.push_back(&c);
    src->array = &array;
    struct Case { int index; CMemValue* expect; };
    // Index 3 is one past the end and gives null, as does -1. The 1 between them shows that a miss
    // does not stick.
    const Case cases[] = {{0, &a}, {2, &c}, {3, nullptr}, {1, &b}, {-1, nullptr}};
    for (const Case& k : cases) {
        src->i[1] = k.index;
        Trigger(get, 2, Id());
        EXPECT_EQ(Mem(get), k.expect) << k.index;
    }
    src->array = nullptr;
    src->i[1] = 0;
    Trigger(get, 2, Id());
    EXPECT_EQ(Mem(get), nullptr);
    Trigger(get, 0, Id());  // only "Get" acts
    // Five cases and the missing array: both outputs fire on each "Get", found or not, and the
    // trigger on input 0 adds none.
    EXPECT_EQ(out->triggers.size(), 6u);
    EXPECT_EQ(done->triggers.size(), 6u);
}

TEST_F(MemTest, GetAtAndMemToMemArrayAnswerNothing) {
    MemProbe* src = AddMemProbe({kMemArray, kI, kMem});
    CMemValue a;
    CMemArray array{};
    array.push_back(&a);
    src->array = &array;
    auto* getAt = Place(361);
    Link(src, 0, getAt, 0);
    Probe* sink = Sink(getAt, 0);
    // The linked array does hold an entry, yet triggering either input yields neither a Mem nor a
    // trigger.
    Trigger(getAt, 0, Id());
    Trigger(getAt, 1, Id());
    EXPECT_EQ(Mem(getAt), nullptr);
    EXPECT_TRUE(sink->triggers.empty());
    auto* split = Place(362);
    Link(src, 2, split, 0);
    Trigger(split, 0, Id());
    EXPECT_EQ(split->GetOutput(0)->R2L_GetMemArray(Id()), nullptr);
}

TEST_F(MemTest, StereoBufferReducesToMinMaxCurvesPerStep) {
    auto* conv = PlaceAs<CInstStereoBufferToFloatArrays>(347);
    MemProbe* src = AddMemProbe({kMemStereo, kI});
    Link(src, 0, conv, 0);
    Link(src, 1, conv, 1);
    Probe* count = Sink(conv, 4);
    // Ten frames: left = frame number, right = minus the frame number.
    float frames[20];
    // Left and right samples alternate, so frame i sits at 2 * i and 2 * i + 1.
    for (int i = 0; i < 10; i++) {
        frames[2 * i] = float(i);
        frames[2 * i + 1] = -float(i);
    }
    CMemValue v;
    v.m_pData = frames;
    // The size is in bytes: 80 here, at 8 per stereo frame, makes ten frames.
    v.m_size = int(sizeof frames);
    src->mem = &v;
    struct Case {
        int step;
        std::vector<float> leftMin, leftMax;
    };
    // Frame 0 is a point of its own, then each full group of step frames gives one more. Step 1
    // therefore gives ten points and step 20 only the first. A negative step works by its size, so
    // -4 equals 4.
    const Case cases[] = {
        {4, {0, 1, 5}, {0, 4, 8}},  // frames {0}, {1..4}, {5..8}; frame 9 is not emitted
        {-4, {0, 1, 5}, {0, 4, 8}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {20, {0}, {0}},
    };
    for (const Case& k : cases) {
        src->i[1] = k.step;
        Trigger(conv, 0, Id());
        EXPECT_EQ(I(conv, 4), int(k.leftMin.size())) << k.step;
        EXPECT_EQ(*conv->GetOutput(0)->R2L_GetFloatArray(Id()), k.leftMin) << k.step;
        EXPECT_EQ(*conv->GetOutput(1)->R2L_GetFloatArray(Id()), k.leftMax) << k.step;
        // The right channel is the left one negated, which swaps the ends: frames 1 to 4 hold -1
        // to -4 on the right, so the minimum is -4, minus the left maximum.
        std::vector<float> rightMin, rightMax;
        for (float f : k.leftMax) rightMin.push_back(-f);
        for (float f : k.leftMin) rightMax.push_back(-f);
        EXPECT_EQ(*conv->GetOutput(2)->R2L_GetFloatArray(Id()), rightMin) << k.step;
        EXPECT_EQ(*conv->GetOutput(3)->R2L_GetFloatArray(Id()), rightMax) << k.step;
    }
    EXPECT_EQ(count->triggers.size(), 4u);
    src->i[1] = 0;  // the curves are emptied, nothing is announced
    Trigger(conv, 0, Id());
    EXPECT_EQ(I(conv, 4), 0);
    EXPECT_TRUE(conv->GetOutput(0)->R2L_GetFloatArray(Id())->empty());
    EXPECT_EQ(count->triggers.size(), 4u);
    // A frame takes 8 bytes, so 7 hold none. The count is 0, but with a valid step it is still
    // announced, which makes the fifth trigger.
    v.m_size = 7;  // less than a frame
    src->i[1] = 1;
    Trigger(conv, 0, Id());
    EXPECT_EQ(I(conv, 4), 0);
    Trigger(conv, 1, Id());  // only input 0 acts
    EXPECT_EQ(count->triggers.size(), 5u);
}

TEST_F(MemTest, WaveFileLoadsSixteenBitSamplesAndTypesItsOutputByChannels) {
    auto* wave = PlaceAs<CInstWaveFileToMem>(340);
    Probe* path = AddProbe({kS});
    Link(path, 0, wave, 0);
    Probe* done = Sink(wave, 3);
    EXPECT_EQ(I(wave, 3), 0);  // no channels yet: no division by zero

    std::vector<short> stereo;
    for (int i = 0; i < 1000; i++) {
        stereo.push_back(short(i * 30));
        stereo.push_back(short(-i * 30));
    }
    // The first frame gets the two extremes of a 16-bit sample, to check the scaling at both ends.
    stereo[0] = 32767;
    stereo[1] = -32768;
    path->s[0] = WriteWave("stereo.wav", 2, 16, Samples16(stereo));
    Trigger(wave, 1, 41);
    EXPECT_EQ(I(wave, 1), 22050);
    EXPECT_EQ(I(wave, 2), 2);
    EXPECT_EQ(I(wave, 3), 1000);
    EXPECT_EQ(I(wave, 0), 0);
    EXPECT_EQ(wave->GetOutput(0)->GetPinType(), kMemStereo);
    ASSERT_NE(Mem(wave), nullptr);
    // 1000 frames of 2 channels as 4-byte floats.
    EXPECT_EQ(Mem(wave)->m_size, 8000);
    const float* s = Mem(wave)->m_pData;
    // Exact equality holds because the test does the same multiplication. The next check shows
    // that the scale maps 32767 to about 1.
    EXPECT_EQ(s[0], 32767 * CInstWaveFileToMem::kSampleScale);
    EXPECT_FLOAT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], -32768 * CInstWaveFileToMem::kSampleScale);
    // The last sample is the right channel of frame 999.
    EXPECT_EQ(s[1999], -999 * 30 * CInstWaveFileToMem::kSampleScale);
    EXPECT_EQ(done->triggers.back(), std::make_pair(41, 0));
    const float* before = s;

    struct Case {
        const char* what;
        std::string file;
        int channels, samplesPerChannel, pin;
        bool newData;
    };
    // The first three files are refused, so the channels, length, pin type and data of the stereo
    // file stay. Mono and stereo have pin types of their own; four channels fall back to plain
    // Mem, and 8 samples make 2 per channel.
    const Case cases[] = {
        {"8-bit keeps the data", WriteWave("eight.wav", 1, 8, std::vector<BYTE>(50, 0x80)), 2, 1000, kMemStereo, false},
        {"missing file keeps the data", m_dir + "/missing.wav", 2, 1000, kMemStereo, false},
        {"not a wave file", m_dir + "/eight.wav.txt", 2, 1000, kMemStereo, false},
        {"mono", WriteWave("mono.wav", 1, 16, Samples16({1, 2, 3})), 1, 3, kMemMono, true},
        {"four channels", WriteWave("quad.wav", 4, 16, Samples16({1, 2, 3, 4, 5, 6, 7, 8})), 4, 2, kMem, true},
    };
    // The table above only names this path. The file must exist before the loop opens it, or the
    // case would repeat the missing file.
    FILE* f = fopen((m_dir + "/eight.wav.txt").c_str(), "wb");
    fputs("just text", f);
    fclose(f);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const size_t fired = done->triggers.size();
        path->s[0] = k.file;
        Trigger(wave, 1, Id());
        EXPECT_EQ(done->triggers.size(), fired + 1);  // fired in every case
        EXPECT_EQ(I(wave, 2), k.channels);
        EXPECT_EQ(I(wave, 3), k.samplesPerChannel);
        EXPECT_EQ(wave->GetOutput(0)->GetPinType(), k.pin);
        // Kept data shows as the same pointer and a new load as a different one, so before follows
        // the current block from case to case.
        EXPECT_EQ(Mem(wave)->m_pData != before, k.newData);
        before = Mem(wave)->m_pData;
    }
}

TEST_F(MemTest, WaveFileRecordCarriesTheSamplesWithoutTheFile) {
    auto* wave = PlaceAs<CInstWaveFileToMem>(340);
    // Before a file is loaded the record is three zeros: sample rate, channels and number of
    // samples, with no sample data after them.
    EXPECT_EQ(SaveData(wave), Rec().i32(0).i32(0).i32(0).b);
    Probe* path = AddProbe({kS});
    Link(path, 0, wave, 0);
    path->s[0] = WriteWave("mono.wav", 1, 16, Samples16({32767, 0, -32767}));
    Trigger(wave, 1, Id());
    const float one = 32767 * CInstWaveFileToMem::kSampleScale;
    const Bytes record = Rec().i32(22050).i32(1).i32(3).f32(one).f32(0).f32(-one).b;
    EXPECT_EQ(SaveData(wave), record);
    // The file is deleted before the copy loads, so the samples can only come from the record.
    unlink(path->s[0].c_str());

    auto* copy = PlaceAs<CInstWaveFileToMem>(340);
    ASSERT_TRUE(LoadData(copy, record, 77));
    // The pin type is not in the record; it follows from the channel count on loading.
    EXPECT_EQ(copy->GetOutput(0)->GetPinType(), kMemMono);
    EXPECT_EQ(I(copy, 1), 22050);
    EXPECT_EQ(I(copy, 3), 3);
    ASSERT_NE(Mem(copy), nullptr);
    EXPECT_EQ(Mem(copy)->m_size, 12);
    EXPECT_EQ(SaveData(copy), record);

    // A record with no channels loads and answers no samples per channel.
    ASSERT_TRUE(LoadData(copy, Rec().i32(8000).i32(0).i32(2).f32(0.5f).f32(0.25f).b, 77));
    // Two samples over no channels answer 0 instead of dividing by zero, and the output becomes a
    // plain Mem.
    EXPECT_EQ(I(copy, 3), 0);
    EXPECT_EQ(copy->GetOutput(0)->GetPinType(), kMem);
    // A negative sample count, two samples promised with one present, a count of 0x40000000, and a
    // record that ends after its first int. At 4 bytes a sample the third comes to 2^32 bytes,
    // which wraps to 0 in 32 bits, so a size check done that way would let it through.
    const Bytes damaged[] = {Rec().i32(1).i32(1).i32(-2).b, Rec().i32(1).i32(1).i32(2).f32(0).b,
                             Rec().i32(1).i32(1).i32(0x40000000).b, Rec().i32(1).b};
    for (const Bytes& d : damaged) EXPECT_FALSE(LoadData(copy, d, 77));
}
