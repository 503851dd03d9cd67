// VST Parameter, VST Parameter Array, Preset Manager, Preset Section and Preset Save on small
// linked graphs, and the answers the plug-in shell gets through its hooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "components/io/Presets.h"
#include "components/io/VstParams.h"
#include "engine/ConnOut.h"
#include "engine/Factory.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "platform/win/msgsink.h"
#include "tests/dsp/graph_fixture.h"

using dsptest::Graph;
using dsptest::MakeSymbol;
using dsptest::Sink;
using dsptest::Values;

namespace {

// Type numbers the factory builds components from. Each is used together with its class, as kParam
// with CInstVSTParameter; a mismatched pair would ask for a class the factory does not make for
// that number.
const short kParam = 189, kArray = 409, kManager = 190, kSave = 191, kSection = 192;
// Connector codes for MakeSymbol, whose first list describes the inputs and whose second the
// outputs.
const int kStringCode = 1, kTriggerCode = 9;

// String outputs with fixed texts.
class Texts : public CInstBase {
public:
    // The symbol gets one String output per text. A test that assigns a whole new list to texts
    // must give at least as many entries as there are outputs in use.
    Texts(CSynth* synth, CInstCustom* parent, int count)
        : CInstBase(synth, parent, MakeSymbol({}, std::vector<int>(size_t(count), kStringCode)), 0, 0),
          texts(size_t(count))
    {
    }
    // The text is looked up at the time of the call, so a test can change it between two triggers
    // without linking again. An output without a text makes at() throw instead of returning an
    // empty string.
    CString* R2L_GetString(CString* result, int, int out, CInstBase*) override
    {
        *result = texts.at(size_t(out)).c_str();
        return result;
    }
    std::vector<std::string> texts;
};

// Records the index of the array's Current index output each time it fires.
class IndexWatch : public CInstBase {
public:
    IndexWatch(CSynth* synth, CInstCustom* parent, CInstVSTParameterArray* array)
        : CInstBase(synth, parent, MakeSymbol({kTriggerCode}, {}), 0, 0), array(array)
    {
    }
    // The index has to be read at the moment of firing: the array puts its old index back after a
    // name query, so a look after the call would show only the restored one.
    void L2R_TriggerId(int, int) override { seen.push_back(array->m_index); }
    CInstVSTParameterArray* array;
    std::vector<int> seen;
};

// Turns plug-in mode on for one test and collects the automation the engine sends to the host. The
// synth is given this object's address, so the object must stay alive and in place while
// components can still send.
struct Automation {
    std::vector<std::pair<int, float>> received;
    BYTE savedMode;
    // savedMode is read in the initializer list, before the body overwrites the global flag. The
    // destructor then gives later tests in the same process the mode they had.
    explicit Automation(CSynth& synth) : savedMode(g_bPluginMode)
    {
        g_bPluginMode = 1;
        synth.SetCallback(&Automation::Callback, this);
    }
    ~Automation() { g_bPluginMode = savedMode; }
    // Message 2 carries pointers to the host index (int) and the value (float). Both are copied
    // out here; other messages are ignored, so the size of received counts automation alone.
    static void Callback(void* user, UINT message, void** args)
    {
        if (message != 2) return;
        static_cast<Automation*>(user)->received.push_back(
            {*static_cast<int*>(args[0]), *static_cast<float*>(args[1])});
    }
};

// Returns exactly the bytes SaveData writes, so tests can compare a record byte by byte, or save
// twice and compare all stored fields at once.
std::vector<BYTE> Save(CInstBase* c)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        c->SaveData(ar);
        // The archive buffers its output; closing it flushes the rest into the file before the
        // length is taken.
        ar.Close();
    }
    std::vector<BYTE> bytes(file.GetLength());
    // Writing left the file position at the end, so without going back Read would return nothing.
    file.SeekToBegin();
    file.Read(bytes.data(), UINT(bytes.size()));
    return bytes;
}

// Takes the bytes by value because CMemFile works directly on a writable buffer, which must live
// until the load is done. The default version 80 lies above every version limit tested here (23,
// 24, 64 and 72), so a record is then expected to hold all its fields.
void Load(CInstBase* c, std::vector<BYTE> bytes, short version = 80)
{
    CMemFile file(bytes.data(), UINT(bytes.size()));
    CArchive ar(&file, CArchive::load);
    c->LoadData(ar, version);
}

// True when loading raises the archive's exception (thrown by pointer).
bool LoadFails(CInstBase* c, std::vector<BYTE> bytes)
{
    // Only the archive's own exception counts as a refused record. Anything else, such as a failed
    // allocation for a huge count, passes through and fails the test.
    try {
        Load(c, std::move(bytes));
    } catch (CArchiveException* e) {
        // MFC exceptions are released with Delete, which frees the object only if it was made to
        // be freed.
        e->Delete();
        return true;
    }
    return false;
}

// The values' bytes in memory order. T is spelled out at the calls because it sets the width:
// Bytes<int>({3}) gives four bytes, and the same 3 as a float gives a different pattern.
template <class T>
std::vector<BYTE> Bytes(std::initializer_list<T> values)
{
    std::vector<BYTE> out;
    for (T v : values) {
        const BYTE* p = reinterpret_cast<const BYTE*>(&v);
        out.insert(out.end(), p, p + sizeof v);
    }
    return out;
}

// Joins the pieces in order. A plain brace list among them is a run of single bytes, so
// Cat({Bytes<int>({3}), {1}}) gives five bytes.
std::vector<BYTE> Cat(std::vector<std::vector<BYTE>> parts)
{
    std::vector<BYTE> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

// ---- VST Parameter ----

TEST(VstParameter, ValueTriggerStoresInProgramUnlessLockedAndFiresInOrder)
{
    Graph g;
    auto* p = g.Make<CInstVSTParameter>(kParam);
    auto* value = g.Add<Values>(std::vector<int>{2});
    // A sink notes the number of the input that was fired, so its trigger list shows the order in
    // which the parameter's outputs fired.
    auto* sink = g.Add<Sink>(std::vector<int>{kTriggerCode, kTriggerCode, kTriggerCode});
    g.Link(value, 0, p, 1);
    g.Link(p, 1, sink, 0);  // Before Change
    g.Link(p, 2, sink, 2);  // After Change
    // The value output has a sink of its own, so the order check above covers only Before and
    // After Change. Its place between them is checked where the host writes a value.
    auto* valueOut = g.Add<Sink>(std::vector<int>{2});
    g.Link(p, 0, valueOut, 0);

    value->floats[0] = 0.25f;
    // Kept in a variable because the same id is sent a second time below.
    int id = g.Id();
    p->L2R_TriggerId(id, 1);
    EXPECT_EQ(sink->triggers, (std::vector<int>{0, 2}));
    EXPECT_EQ(valueOut->triggers.size(), 1u);
    EXPECT_FLOAT_EQ(p->R2L_GetFloat(0, 0), 0.25f);
    EXPECT_FLOAT_EQ(p->m_pPrograms[0], 0.25f);

    // The same id again is ignored.
    value->floats[0] = 0.5f;
    // The input already holds 0.5, so if the repeated id were handled the value would move away
    // from 0.25.
    p->L2R_TriggerId(id, 1);
    EXPECT_FLOAT_EQ(p->m_value, 0.25f);

    // Locked: the current value changes, the stored one does not; a program change brings it back.
    p->L2R_SetLock(1, 0);
    // Needs a fresh id: with the used one the trigger would be dropped and the value would stay
    // 0.25, whatever the lock does.
    p->L2R_TriggerId(g.Id(), 1);
    EXPECT_FLOAT_EQ(p->m_value, 0.5f);
    EXPECT_FLOAT_EQ(p->m_pPrograms[0], 0.25f);
    // Program 0 is already the current one. Selecting it again still copies the stored 0.25 over
    // the unsaved 0.5.
    p->L2R_SetCurrentProg(0, 0);
    EXPECT_FLOAT_EQ(p->m_value, 0.25f);
}

TEST(VstParameter, ProgramCountKeepsValuesBeyondItAndRangeIsChecked)
{
    Graph g;
    auto* p = g.Make<CInstVSTParameter>(kParam);
    auto* def = g.Add<Values>(std::vector<int>{2});
    g.Link(def, 0, p, 7);
    def->floats[0] = 0.75f;
    // Growing from one program to eight leaves program 0 at 0.0 and fills programs 1 to 7 from the
    // default input, which is why that input is linked and set first.
    p->L2R_SetNProgs(8, 0);
    EXPECT_EQ(p->m_capacity, 8);
    EXPECT_FLOAT_EQ(p->m_pPrograms[0], 0.0f);
    EXPECT_FLOAT_EQ(p->m_pPrograms[7], 0.75f);
    // Gives each program its own value, so a kept one can be told from one refilled with the
    // default 0.75.
    for (int k = 0; k < 8; k++) p->m_pPrograms[k] = float(k);

    // Shrinking lowers the count but does not discard the values past it; growing back to 8 finds
    // 5.0 in program 5.
    p->L2R_SetNProgs(2, 0);
    p->L2R_SetNProgs(8, 0);
    EXPECT_FLOAT_EQ(p->m_pPrograms[5], 5.0f);  // not the default

    auto* out = g.Add<Sink>(std::vector<int>{2});
    g.Link(p, 0, out, 0);
    p->L2R_SetCurrentProg(3, 0);
    EXPECT_FLOAT_EQ(p->m_value, 3.0f);
    EXPECT_EQ(out->triggers.size(), 1u);
    // 8 is one past the last program and -1 is below the first. Both leave program 3 selected and
    // fire nothing.
    for (int bad : {8, -1}) {
        p->L2R_SetCurrentProg(bad, 0);
        EXPECT_EQ(p->m_program, 3);
    }
    EXPECT_EQ(out->triggers.size(), 1u);
}

TEST(VstParameter, NotStoredInPresetsIgnoresProgramsButStillAutomates)
{
    Graph g;
    Automation host(g.synth);
    auto* manager = g.Make<CInstPresetManager>(kManager);
    auto* p = g.Make<CInstVSTParameter>(kParam);
    auto* flags = g.Add<Values>(std::vector<int>{15, 2});
    g.Link(manager, 0, p, 0);
    g.Link(flags, 0, p, 6);  // Store in presets: false
    g.Link(flags, 1, p, 1);
    // The table gives the parameter its host index. Without one the later change would have no
    // index to be reported under.
    manager->BuildParameterTable();
    ASSERT_EQ(p->m_firstHostIndex, 0);

    int programs = p->m_nPrograms;
    // 5 differs from the present count, so an accepted call would show in m_nPrograms.
    p->L2R_SetNProgs(5, 0);
    p->L2R_SetCurrentProg(0, 0);
    EXPECT_EQ(p->m_nPrograms, programs);

    flags->floats[1] = 0.4f;
    p->L2R_TriggerId(g.Id(), 1);
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.received[0].first, 0);
    EXPECT_FLOAT_EQ(host.received[0].second, 0.4f);

    // A host write changes the value and fires, but sends nothing back.
    auto* sink = g.Add<Sink>(std::vector<int>{kTriggerCode, kTriggerCode, kTriggerCode});
    g.Link(p, 1, sink, 0);
    // The sink's inputs are numbered in the expected order, not by output: Before Change is 0, the
    // value output 1 and After Change 2. The list 0, 1, 2 therefore means the value output fires
    // between the two.
    g.Link(p, 0, sink, 1);
    g.Link(p, 2, sink, 2);
    manager->SetParameter(0, 0.9f);
    EXPECT_FLOAT_EQ(manager->GetParameter(0), 0.9f);
    EXPECT_EQ(sink->triggers, (std::vector<int>{0, 1, 2}));
    // Still the one entry from the earlier change: echoing the host's own write back to it would
    // make a second.
    EXPECT_EQ(host.received.size(), 1u);
}

TEST(VstParameter, RecordRoundTripAndOlderVersions)
{
    Graph g;
    auto* p = g.Make<CInstVSTParameter>(kParam);
    p->L2R_SetNProgs(3, 0);
    p->m_pPrograms[0] = 0.1f, p->m_pPrograms[1] = 0.2f, p->m_pPrograms[2] = 0.3f;
    // Differs from all three programs, which shows that the current value is stored separately and
    // not taken from a program.
    p->m_value = 0.9f;
    p->L2R_SetLock(1, 0);
    std::vector<BYTE> bytes = Save(p);
    // The record is the program count, that many floats, one lock byte and the current value: 4 +
    // 12 + 1 + 4 = 21 bytes here.
    EXPECT_EQ(bytes, Cat({Bytes<int>({3}), Bytes<float>({0.1f, 0.2f, 0.3f}), {1}, Bytes<float>({0.9f})}));

    auto* q = g.Make<CInstVSTParameter>(kParam);
    Load(q, bytes);
    EXPECT_EQ(Save(q), bytes);
    EXPECT_EQ(q->m_capacity, 3);

    // Before version 72 the current value is the current program's; before 23 there is no lock byte.
    auto* old = g.Make<CInstVSTParameter>(kParam);
    // At version 22 the record ends after the two values, so the lock stays 0 and the current
    // value comes from program 0, which is 0.6.
    Load(old, Cat({Bytes<int>({2}), Bytes<float>({0.6f, 0.7f})}), 22);
    EXPECT_FLOAT_EQ(old->m_value, 0.6f);
    EXPECT_EQ(old->m_locked, 0);
    // Version 30 has the lock byte but no current value. The byte 5 is taken as locked and kept as
    // 1.
    Load(old, Cat({Bytes<int>({1}), Bytes<float>({0.3f}), {5}}), 30);
    EXPECT_EQ(old->m_locked, 1);
    EXPECT_FLOAT_EQ(old->m_value, 0.3f);
}

TEST(VstParameter, DamagedRecordsFailAndKeepTheComponent)
{
    Graph g;
    auto* p = g.Make<CInstVSTParameter>(kParam);
    // A mark to look for afterwards: a load that wrote into the component before finding the
    // damage would replace it.
    p->m_pPrograms[0] = 0.5f;
    // All are read at the default version, which requires the current value, so the last record is
    // four bytes short. The huge count must be refused as an archive error; a failed allocation
    // would not be caught by LoadFails.
    std::vector<std::vector<BYTE>> damaged = {
        {},                                                  // empty
        Bytes<int>({-1}),                                    // negative count
        Bytes<int>({0x7fffffff}),                            // count far beyond the record
        Cat({Bytes<int>({2}), Bytes<float>({0.1f})}),        // values cut short
        Cat({Bytes<int>({1}), Bytes<float>({0.1f}), {1}}),   // current value missing
    };
    // The same component goes through all five records, so damage left by one would also show in
    // the next round.
    for (auto& bytes : damaged) {
        EXPECT_TRUE(LoadFails(p, bytes));
        EXPECT_EQ(p->m_nPrograms, 1);
        EXPECT_FLOAT_EQ(p->m_pPrograms[0], 0.5f);
    }
}

// ---- VST Parameter Array ----

TEST(VstParameterArray, ResizeIndexValueAndGraph)
{
    Graph g;
    auto* a = g.Make<CInstVSTParameterArray>(kArray);
    auto* in = g.Add<Values>(std::vector<int>{3, 3, 2, 2});
    g.Link(in, 0, a, 1);
    g.Link(in, 1, a, 2);
    g.Link(in, 2, a, 3);
    // This input is not triggered in the test; the array reads it when a larger N needs new
    // entries.
    g.Link(in, 3, a, 9);
    // An array without entries answers null, so a caller must test the pointer before reading the
    // count.
    EXPECT_EQ(a->R2L_GetGraph(0, 0), nullptr);

    // N = 0: index -1, Value ignored.
    a->L2R_TriggerId(g.Id(), 2);
    EXPECT_EQ(a->R2L_GetInt(0, 2), -1);
    // With no entries the index is -1, and the write must be dropped rather than land before the
    // start.
    a->L2R_TriggerId(g.Id(), 3);
    EXPECT_TRUE(a->m_values.empty());

    in->floats = {4, 9, 0.5f, 0.25f};  // N, Index, Value, Def
    // N has to come before Index, because the index is clamped to the length of that moment: 9
    // with four entries becomes 3.
    a->L2R_TriggerId(g.Id(), 1);
    EXPECT_EQ(a->m_values, (std::vector<float>(4, 0.25f)));
    a->L2R_TriggerId(g.Id(), 2);
    EXPECT_EQ(a->m_index, 3);  // clamped
    // Writes entry 3 twice, in the current values and in program 0, since the array is not locked.
    a->L2R_TriggerId(g.Id(), 3);
    EXPECT_FLOAT_EQ(a->R2L_GetFloat(0, 1), 0.5f);
    EXPECT_FLOAT_EQ(a->m_programs[0][3], 0.5f);
    CFloatBuffer* graph = a->R2L_GetGraph(0, 0);
    ASSERT_NE(graph, nullptr);
    ASSERT_EQ(graph->m_count, 4);
    EXPECT_FLOAT_EQ(graph->m_pData[3], 0.5f);

    // Shrinking drops the values past N; growing again takes the default.
    in->floats[0] = 2;
    a->L2R_TriggerId(g.Id(), 1);
    in->floats[0] = 3;
    a->L2R_TriggerId(g.Id(), 1);
    EXPECT_EQ(a->m_programs[0], (std::vector<float>{0.25f, 0.25f, 0.25f}));
}

TEST(VstParameterArray, ElementNamesFireIndexAndRestoreIt)
{
    Graph g;
    auto* manager = g.Make<CInstPresetManager>(kManager);
    auto* a = g.Make<CInstVSTParameterArray>(kArray);
    auto* n = g.Add<Values>(std::vector<int>{3});
    g.Link(n, 0, a, 1);
    g.Link(manager, 0, a, 0);
    n->floats[0] = 8;
    // The array must have its length before the table is built, as each entry takes one host index
    // of its own.
    a->L2R_TriggerId(g.Id(), 1);
    auto* name = g.Add<Texts>(1);
    name->texts[0] = "Step";
    g.Link(name, 0, a, 4);
    auto* watch = g.Add<IndexWatch>(a);
    g.Link(a, 2, watch, 0);
    // Any index other than the 3 asked for below would do; it makes the restoring visible.
    a->m_index = 1;

    manager->BuildParameterTable();
    EXPECT_EQ(manager->GetParameterCount(), 8);
    // For one entry's name the array moves its index there, fires the Current index output so the
    // graph can work out that entry's text, reads the Name input and puts the index back. The
    // single 3 in the watch's list shows that neither building the table nor the restoring fires.
    EXPECT_EQ(manager->GetParameterName(3), "Step");
    EXPECT_EQ(watch->seen, (std::vector<int>{3}));
    EXPECT_EQ(a->m_index, 1);
    EXPECT_EQ(manager->GetParameterName(8), "");
}

TEST(VstParameterArray, RecordRoundTripAndDamage)
{
    Graph g;
    auto* a = g.Make<CInstVSTParameterArray>(kArray);
    auto* n = g.Add<Values>(std::vector<int>{3});
    g.Link(n, 0, a, 1);
    n->floats[0] = 2;
    a->L2R_TriggerId(g.Id(), 1);
    a->L2R_SetNProgs(2, 0);
    // The outer vector runs over programs, the inner one over entries. All six numbers differ, so
    // a swapped order would show in the bytes.
    a->m_programs = {{1, 2}, {3, 4}};
    a->m_values = {5, 6};
    std::vector<BYTE> bytes = Save(a);
    // Two counts, the values program by program, one lock byte and the current values: 8 + 16 + 1
    // + 8 = 33 bytes.
    EXPECT_EQ(bytes, Cat({Bytes<int>({2, 2}), Bytes<float>({1, 2, 3, 4}), {0}, Bytes<float>({5, 6})}));

    auto* b = g.Make<CInstVSTParameterArray>(kArray);
    Load(b, bytes);
    EXPECT_EQ(Save(b), bytes);
    // Before version 72 the current values are program 0's.
    Load(b, Cat({Bytes<int>({2, 2}), Bytes<float>({1, 2, 3, 4}), {0}}), 60);
    EXPECT_EQ(b->m_values, (std::vector<float>{1, 2}));

    // A negative count, two counts whose product is 2^32 and would wrap to 0 in 32 bits, and
    // counts with no values after them. The programs loaded before must survive all three.
    for (auto damaged : {Bytes<int>({2, -3}), Bytes<int>({0x10000, 0x10000}), Bytes<int>({2, 2})}) {
        EXPECT_TRUE(LoadFails(b, damaged));
        EXPECT_EQ(b->m_programs, (std::vector<std::vector<float>>{{1, 2}, {3, 4}}));
    }
}

// ---- Preset Manager ----

struct ManagerGraph {
    // The graph has to be declared first: the members below are built from it, in order of
    // declaration.
    Graph g;
    CInstPresetManager* manager = g.Make<CInstPresetManager>(kManager);
    Values* in = g.Add<Values>(std::vector<int>{3, 3, 15, 9});  // NPrgs, Prog, Lock, Save
    Texts* name = g.Add<Texts>(1);
    ManagerGraph()
    {
        g.Link(in, 0, manager, 0);
        g.Link(in, 1, manager, 1);
        g.Link(name, 0, manager, 2);
        // Name takes input 2, so Lock moves from output 2 to input 3. Save is input 4 and stays
        // unlinked; the tests trigger it directly.
        g.Link(in, 2, manager, 3);
    }
    CString Text(int out)
    {
        CString s;
        manager->R2L_GetString(&s, 0, out, nullptr);
        return s;
    }
};

TEST(PresetManager, ProgramCountNamesAndTexts)
{
    ManagerGraph m;
    // Making a manager is enough for the module to know it; no link is needed.
    EXPECT_EQ(m.g.module.m_pPresetManager, m.manager);
    auto* p = m.g.Make<CInstVSTParameter>(kParam);
    m.g.Link(m.manager, 0, p, 0);

    m.in->floats[0] = 16;
    m.manager->L2R_TriggerId(m.g.Id(), 0);
    EXPECT_EQ(p->m_nPrograms, 16);
    CString name;
    // Indexes count from 0 but default names from 1, so index 15 reads "Program 16" and index 16
    // is already out of range.
    ASSERT_TRUE(m.manager->GetProgramNameIndexed(0, 15, name));
    EXPECT_EQ(name, "Program 16");
    EXPECT_FALSE(m.manager->GetProgramNameIndexed(0, 16, name));
    EXPECT_FALSE(m.manager->GetProgramNameIndexed(0, -1, name));

    // A 30-character name through the Name input keeps 24.
    m.in->floats[1] = 2;
    m.manager->L2R_TriggerId(m.g.Id(), 1);
    m.name->texts[0] = "abcdefghijklmnopqrstuvwxyz1234";
    // The name goes to the current program, number 2, which is the third line of the list read
    // further down.
    m.manager->L2R_TriggerId(m.g.Id(), 2);
    EXPECT_EQ(m.manager->GetProgramName(), "abcdefghijklmnopqrstuvwx");
    // The text shows the current program, the last valid index and the total.
    EXPECT_EQ(m.Text(0), "PRESET prog=2/15 total=16");

    // 16 -> 4 with program 10 current: program 3 becomes current and the values follow.
    for (int k = 0; k < 16; k++) p->m_pPrograms[k] = float(k) / 16;
    m.manager->SetCurrentProgram(10);
    EXPECT_FLOAT_EQ(p->m_value, 10.0f / 16);
    m.in->floats[0] = 4;
    // Program 10 no longer exists among four, so the manager moves to the last one, 3, and the
    // parameter loads 3/16.
    m.manager->L2R_TriggerId(m.g.Id(), 0);
    EXPECT_EQ(m.manager->GetProgram(), 3);
    EXPECT_FLOAT_EQ(p->m_value, 3.0f / 16);
    EXPECT_EQ(m.Text(3), "Program 1\r\nProgram 2\r\nabcdefghijklmnopqrstuvwx\r\nProgram 4");

    // 0 and 10000 are stored but change nothing else.
    m.in->floats[0] = 0;
    m.manager->L2R_TriggerId(m.g.Id(), 0);
    // The text follows the stored count at once, while the parameter keeps the last usable count,
    // 4.
    EXPECT_EQ(m.Text(0), "PRESET no programs");
    EXPECT_EQ(p->m_nPrograms, 4);
    m.in->floats[0] = 10000;
    m.manager->L2R_TriggerId(m.g.Id(), 0);
    EXPECT_EQ(m.manager->m_nPrograms, 10000);
    EXPECT_EQ(p->m_nPrograms, 4);
}

TEST(PresetManager, SaveAndUnlockStoreCurrentValuesAndTakeTheWholeName)
{
    ManagerGraph m;
    auto* p = m.g.Make<CInstVSTParameter>(kParam);
    m.g.Link(m.manager, 0, p, 0);
    m.name->texts[0] = "a name that is longer than twenty-four";

    // Set directly, past the value input, so the program still holds the old value until Save
    // copies it.
    p->m_value = 0.3f;
    m.manager->L2R_TriggerId(m.g.Id(), 4);
    EXPECT_FLOAT_EQ(p->m_pPrograms[0], 0.3f);
    // All 38 characters are kept: the cut to 24 applies to the Name input, not to the name that
    // Save reads.
    EXPECT_EQ(m.manager->GetProgramName(), "a name that is longer than twenty-four");

    // Locking stores nothing; unlocking stores.
    m.in->floats[2] = 1;
    m.manager->L2R_TriggerId(m.g.Id(), 3);
    EXPECT_EQ(p->m_locked, 1);
    p->m_value = 0.6f;
    EXPECT_FLOAT_EQ(p->m_pPrograms[0], 0.3f);
    m.in->floats[2] = 0;
    // Unlocking copies the changed 0.6 into the current program, so a value changed under the lock
    // is not lost.
    m.manager->L2R_TriggerId(m.g.Id(), 3);
    EXPECT_EQ(p->m_locked, 0);
    EXPECT_FLOAT_EQ(p->m_pPrograms[0], 0.6f);
}

TEST(PresetManager, HostParameterNumberingAndShellAnswers)
{
    Graph g;
    Automation host(g.synth);
    auto* manager = g.Make<CInstPresetManager>(kManager);
    auto* a = g.Make<CInstVSTParameterArray>(kArray);
    auto* skipped = g.Make<CInstVSTParameter>(kParam);
    auto* p = g.Make<CInstVSTParameter>(kParam);
    auto* in = g.Add<Values>(std::vector<int>{3, 15, 2});
    auto* texts = g.Add<Texts>(3);
    texts->texts = {"Cutoff", "half", "Hz"};
    g.Link(in, 0, a, 1);
    g.Link(in, 1, skipped, 5);  // Can be automated: false
    g.Link(in, 2, p, 1);
    // Inputs 2, 3 and 4 of the parameter are its name, its display text and its label.
    for (int k = 0; k < 3; k++) g.Link(texts, k, p, 2 + k);
    // The resulting numbers are 0 to 7 for the array and 8 for p. The parameter that can't be
    // automated takes no number and leaves no gap.
    for (CInstBase* c : std::vector<CInstBase*>{a, skipped, p}) g.Link(manager, 0, c, 0);
    in->floats[0] = 8;
    a->L2R_TriggerId(g.Id(), 1);

    // CountParameters walks the linked parameters now, 8 + 0 + 1, while GetParameterCount gives
    // the size of the table, which is empty until it is built.
    EXPECT_EQ(manager->CountParameters(), 9);
    EXPECT_EQ(manager->GetParameterCount(), 0);  // not built yet
    manager->BuildParameterTable();
    EXPECT_EQ(manager->GetParameterCount(), 9);
    EXPECT_EQ(a->m_firstHostIndex, 0);
    EXPECT_EQ(p->m_firstHostIndex, 8);
    EXPECT_EQ(skipped->m_firstHostIndex, -1);
    EXPECT_EQ(manager->GetParameterName(8), "Cutoff");
    EXPECT_EQ(manager->GetParameterDisplay(8), "half");
    EXPECT_EQ(manager->GetParameterLabel(8), "Hz");
    EXPECT_TRUE(manager->CanParameterBeAutomated(8));
    EXPECT_FALSE(manager->CanParameterBeAutomated(9));

    // Round trip through the table, and out-of-range entries answer nothing.
    for (int n : {0, 5, 8}) {
        manager->SetParameter(n, 0.125f * n);
        EXPECT_FLOAT_EQ(manager->GetParameter(n), 0.125f * n);
    }
    manager->SetParameter(9, 1.0f);
    manager->SetParameter(-1, 1.0f);
    EXPECT_FLOAT_EQ(manager->GetParameter(9), 0.0f);
    // None of the host's own writes above came back to it as automation.
    EXPECT_TRUE(host.received.empty());

    // Design-side changes are automated at the component's index; the array at its current index.
    in->floats[2] = 0.7f;
    p->L2R_TriggerId(g.Id(), 1);
    // With the array starting at host index 0, its current index 5 is also the host index reported
    // below.
    a->m_index = 5;
    auto* av = g.Add<Values>(std::vector<int>{2});
    g.Link(av, 0, a, 3);
    av->floats[0] = 0.2f;
    a->L2R_TriggerId(g.Id(), 3);
    ASSERT_EQ(host.received.size(), 2u);
    EXPECT_EQ(host.received[0], (std::pair<int, float>{8, 0.7f}));
    EXPECT_EQ(host.received[1], (std::pair<int, float>{5, 0.2f}));
}

TEST(PresetManager, RecordRoundTripAndDamage)
{
    Graph g;
    auto* manager = g.Make<CInstPresetManager>(kManager);
    manager->m_nPrograms = 3;
    manager->SetProgramName(CString("Lead"));
    manager->m_locked = 1;
    std::vector<BYTE> bytes = Save(manager);
    // One name (fewer names than programs), the lock byte, the program count.
    EXPECT_EQ(bytes, Cat({Bytes<int>({1}), {4, 'L', 'e', 'a', 'd'}, {1}, Bytes<int>({3})}));

    auto* other = g.Make<CInstPresetManager>(kManager);
    Load(other, bytes);
    EXPECT_EQ(Save(other), bytes);
    // Before version 64 the count stays; before 24 there is no lock byte.
    auto* old = g.Make<CInstPresetManager>(kManager);
    Load(old, Cat({Bytes<int>({1}), {1, 'X'}}), 20);
    EXPECT_EQ(old->m_nPrograms, 1);
    EXPECT_EQ(old->m_names[0], "X");

    // A negative name count, fifty names with no data, and a name that claims nine characters but
    // has one. Saving again and comparing bytes covers names, lock and count together.
    for (auto damaged : {Bytes<int>({-2}), Bytes<int>({50}), Cat({Bytes<int>({1}), {9, 'a'}})}) {
        EXPECT_TRUE(LoadFails(other, damaged));
        EXPECT_EQ(Save(other), bytes);
    }
}

// The engine's marks as a program change or an input of the manager leaves them.
struct Marks {
    // The order matters: the tests fill this with plain brace lists, and MarksOf lists the
    // engine's fields in the same order.
    int outputMute, holdRecompile, holdRebuild, loadDepth;
    bool operator==(const Marks& o) const
    {
        return outputMute == o.outputMute && holdRecompile == o.holdRecompile && holdRebuild == o.holdRebuild &&
               loadDepth == o.loadDepth;
    }
};
// Lets a failed comparison print the marks by name. It must sit in the same namespace as Marks for
// the test library to find it.
std::ostream& operator<<(std::ostream& os, const Marks& m)
{
    return os << "{mute " << m.outputMute << ", recompile hold " << m.holdRecompile << ", rebuild hold "
              << m.holdRebuild << ", load depth " << m.loadDepth << "}";
}
Marks MarksOf(CSynth& s) { return {s.m_outputMute, s.m_busy, s.m_rebuildSuppressed, s.m_loadDepth}; }

// A parameter's place on the Preset link: sees the engine's marks when the program change
// reaches it (or raises the framework's exception there), and the ids of the manager's Int and
// String outputs.
class ChangeWatch : public CInstBase {
public:
    ChangeWatch(CSynth* synth, CInstCustom* parent)
        : CInstBase(synth, parent, MakeSymbol({27, 3, 1}, {}), 0, 0), synth(*synth)
    {
    }
    // The marks are noted before the exception, so a failed change still leaves an entry in seen;
    // programs gets only the changes that went through.
    void L2R_SetCurrentProg(int n, int) override
    {
        seen.push_back(MarksOf(synth));
        if (fail) AfxThrowInvalidArgException();
        programs.push_back(n);
    }
    void L2R_TriggerId(int id, int in) override { fired.push_back({in, id}); }
    CSynth& synth;
    bool fail = false;
    std::vector<Marks> seen;
    std::vector<int> programs;
    std::vector<std::pair<int, int>> fired;
};

// A Name input that raises the framework's exception.
class FailingText : public CInstBase {
public:
    FailingText(CSynth* synth, CInstCustom* parent) : CInstBase(synth, parent, MakeSymbol({}, {kStringCode}), 0, 0) {}
    CString* R2L_GetString(CString*, int, int, CInstBase*) override { AfxThrowInvalidArgException(); }
};

// Catches the framework's base class, so an archive or argument exception counts alike. Other C++
// exceptions pass through and fail the test.
bool Raises(const std::function<void()>& call)
{
    try {
        call();
    } catch (CException* e) {
        e->Delete();
        return true;
    }
    return false;
}

TEST(PresetManager, ProgramChangeSilencesAndHoldsTheEngineThenPutsItBack)
{
    ManagerGraph m;
    auto* watch = m.g.Add<ChangeWatch>();
    m.g.Link(m.manager, 0, watch, 0);
    m.g.Link(m.manager, 1, watch, 1);
    m.g.Link(m.manager, 2, watch, 2);
    const Marks idle = MarksOf(m.g.synth);
    // The marks checked below are absolute numbers, so the engine has to start with all of them at
    // 0.
    ASSERT_EQ(idle, (Marks{0, 0, 0, 0}));

    m.manager->SetCurrentProgram(3);
    ASSERT_EQ(watch->seen.size(), 1u);
    // Seen from inside the change: outputs silenced, recompiling and rebuilding held, and one load
    // level open while the new program travels down the link.
    EXPECT_EQ(watch->seen[0], (Marks{1, 1, 1, 1}));
    EXPECT_EQ(MarksOf(m.g.synth), idle);
    // Output 1, then output 2, each with a fresh id.
    ASSERT_EQ(watch->fired.size(), 2u);
    EXPECT_EQ(watch->fired[0].first, 1);
    EXPECT_EQ(watch->fired[1].first, 2);
    // A component may ignore an id it has already handled, as VST Parameter does. With a shared
    // id, one fed by both outputs would miss the second.
    EXPECT_NE(watch->fired[0].second, watch->fired[1].second);

    // Through the Prog input the same; the input silences the outputs for its own duration only.
    m.in->floats[1] = 5;
    m.manager->L2R_TriggerId(m.g.Id(), 1);
    EXPECT_EQ(watch->programs, (std::vector<int>{3, 5}));
    EXPECT_EQ(watch->seen.back(), (Marks{1, 1, 1, 1}));
    EXPECT_EQ(MarksOf(m.g.synth), idle);

    // A change while a design loads keeps the load's marks.
    m.g.synth.m_busy = 1;
    m.g.synth.m_loadDepth = 1;
    m.manager->SetCurrentProgram(2);
    EXPECT_EQ(MarksOf(m.g.synth), (Marks{0, 1, 0, 1}));
    m.g.synth.m_busy = 0;
    m.g.synth.m_loadDepth = 0;

    // An exception on the way leaves no mark set: later compiles are not skipped.
    watch->fail = true;
    // The exception is raised in the parameter, in the middle of the change, first by a direct
    // call and then by way of the Prog input.
    EXPECT_TRUE(Raises([&] { m.manager->SetCurrentProgram(4); }));
    EXPECT_EQ(MarksOf(m.g.synth), idle);
    EXPECT_TRUE(Raises([&] { m.manager->L2R_TriggerId(m.g.Id(), 1); }));
    EXPECT_EQ(MarksOf(m.g.synth), idle);
    auto* failing = m.g.Add<FailingText>();
    // A second manager, because the first one's Name input is already linked to a working text.
    auto* other = m.g.Make<CInstPresetManager>(kManager);
    m.g.Link(failing, 0, other, 2);
    EXPECT_TRUE(Raises([&] { other->L2R_TriggerId(m.g.Id(), 2); }));
    EXPECT_EQ(MarksOf(m.g.synth), idle);
}

namespace {

// Throws from its trigger input while `fail` is set.
class Thrower : public CInstBase {
public:
    Thrower(CSynth* synth, CInstCustom* parent) : CInstBase(synth, parent, MakeSymbol({kTriggerCode}, {}), 0, 0) {}
    void L2R_TriggerId(int, int) override
    {
        if (fail) AfxThrowInvalidArgException();
    }
    bool fail = true;
};

}  // namespace

// A parameter is closed to further changes while it handles one. An exception from the graph or
// from the host must open it again, or every later write would be dropped.
TEST(VstParamBase, AChangeThatFailsOnTheWayLeavesTheParameterOpenToTheNext)
{
    Graph g;
    auto* manager = g.Make<CInstPresetManager>(kManager);
    auto* p = g.Make<CInstVSTParameter>(kParam);
    auto* a = g.Make<CInstVSTParameterArray>(kArray);
    auto* in = g.Add<Values>(std::vector<int>{3, 2});
    g.Link(in, 0, a, 1);
    in->floats[0] = 2;
    a->L2R_TriggerId(g.Id(), 1);
    g.Link(in, 1, p, 1);
    g.Link(manager, 0, p, 0);
    g.Link(manager, 0, a, 0);
    manager->BuildParameterTable();
    ASSERT_EQ(manager->GetParameterCount(), 3);
    auto* thrower = g.Add<Thrower>();
    // The thrower hangs on an output that fires once the value has changed, so the exception comes
    // late in the handling.
    g.Link(p, 2, thrower, 0);
    g.Link(a, 4, thrower, 0);

    // Host writes to the parameter and to an array element.
    for (int index : {0, 2}) {
        SCOPED_TRACE(index);
        thrower->fail = true;
        EXPECT_TRUE(Raises([&] { manager->SetParameter(index, 0.25f); }));
        thrower->fail = false;
        // Had the failed write left the parameter closed, this one would be ignored and 0.75 would
        // not be read back.
        manager->SetParameter(index, 0.75f);
        EXPECT_FLOAT_EQ(manager->GetParameter(index), 0.75f);
    }

    // The automation a value input sends: a host that throws leaves later automation going.
    struct Host {
        static void Callback(void* user, UINT message, void**)
        {
            if (message != 2) return;
            int& calls = *static_cast<int*>(user);
            // The count goes up before the throw, so the first call fails and the second finds 1
            // and passes.
            if (calls++ == 0) AfxThrowInvalidArgException();
        }
    };
    const BYTE savedMode = g_bPluginMode;
    g_bPluginMode = 1;
    int calls = 0;
    g.synth.SetCallback(&Host::Callback, &calls);
    in->floats[1] = 0.5f;
    // The thrower is switched off by now, so the exception can only come from the host's callback.
    EXPECT_TRUE(Raises([&] { p->L2R_TriggerId(g.Id(), 1); }));
    in->floats[1] = 0.625f;
    EXPECT_FALSE(Raises([&] { p->L2R_TriggerId(g.Id(), 1); }));
    EXPECT_EQ(calls, 2);
    g_bPluginMode = savedMode;
}

TEST(PresetManager, CountsAndProgramNumbersOutsideTheRangeAreBounded)
{
    ManagerGraph m;
    auto* p = m.g.Make<CInstVSTParameter>(kParam);
    m.g.Link(m.manager, 0, p, 0);
    m.in->floats[0] = 8;
    m.manager->L2R_TriggerId(m.g.Id(), 0);
    ASSERT_EQ(p->m_nPrograms, 8);

    // A count far beyond the programs' range is stored; the name list and the host's indexed
    // names walk the largest number of programs at most.
    m.in->floats[0] = 2e9f;
    m.manager->L2R_TriggerId(m.g.Id(), 0);
    EXPECT_EQ(m.manager->m_nPrograms, 2000000000);
    EXPECT_EQ(p->m_nPrograms, 8);
    CString list = m.Text(3);
    int lines = 1;
    // The last name has no line break after it, hence the start at 1.
    for (int i = 0; i < list.GetLength(); i++) lines += list[i] == '\n';
    EXPECT_EQ(lines, CInstPresetManager::kMaxPrograms);
    CString name;
    EXPECT_TRUE(m.manager->GetProgramNameIndexed(0, CInstPresetManager::kMaxPrograms - 1, name));
    EXPECT_FALSE(m.manager->GetProgramNameIndexed(0, CInstPresetManager::kMaxPrograms, name));

    // So does a damaged record's count; a parameter linked afterwards keeps its programs.
    auto* loaded = m.g.Make<CInstPresetManager>(kManager);
    // No names, the lock byte, then the largest int as count. Unlike a name count, this number
    // promises no data to follow, so the record loads without an error.
    Load(loaded, Cat({Bytes<int>({0}), {0}, Bytes<int>({0x7FFFFFFF})}));
    EXPECT_EQ(loaded->m_nPrograms, 0x7FFFFFFF);
    auto* late = m.g.Make<CInstVSTParameter>(kParam);
    late->L2R_SetNProgs(4, 0);
    // Linking hands a parameter its manager's count; one outside the valid range must not reach
    // it, so the four programs stay.
    m.g.Link(loaded, 0, late, 0);
    EXPECT_EQ(late->m_nPrograms, 4);
    // NPrgs 0 likewise.
    m.in->floats[0] = 0;
    m.manager->L2R_TriggerId(m.g.Id(), 0);
    auto* after = m.g.Make<CInstVSTParameter>(kParam);
    after->L2R_SetNProgs(3, 0);
    m.g.Link(m.manager, 0, after, 0);
    EXPECT_EQ(after->m_nPrograms, 3);

    // Host program numbers past the programs' range: names read as usual, are not kept, and
    // nothing is thrown.
    for (int program : {300000000, 2147483647}) {
        m.manager->SetCurrentProgram(program);
        EXPECT_FALSE(Raises([&] { m.manager->SetProgramName(CString("far")); }));
        m.name->texts[0] = "far too";
        EXPECT_FALSE(Raises([&] { m.manager->L2R_TriggerId(m.g.Id(), 2); }));
        CString expected;
        // The number is widened before 1 is added: 2147483647 + 1 does not fit an int, and the
        // name must read "Program 2147483648".
        expected.Format("Program %lld", (long long)program + 1);
        EXPECT_EQ(m.manager->GetProgramName(), expected);
    }
    // Storing "far" under program 300000000 would have grown the list to that size.
    EXPECT_LE(m.manager->m_names.GetSize(), CInstPresetManager::kMaxPrograms);
    EXPECT_EQ(MarksOf(m.g.synth), (Marks{0, 0, 0, 0}));
}

TEST(VstParameterArray, SizesBeyondTheLimitOrTheMemoryLeaveItAsItWas)
{
    Graph g;
    auto* a = g.Make<CInstVSTParameterArray>(kArray);
    auto* n = g.Add<Values>(std::vector<int>{3});
    g.Link(n, 0, a, 1);
    n->floats[0] = 8;
    a->L2R_TriggerId(g.Id(), 1);
    ASSERT_EQ(a->Length(), 8);
    // One size far past the limit and one just past it. Both are refused quietly, without an
    // exception and with the eight entries intact.
    for (float huge : {2e9f, float(CInstVSTParameterArray::kMaxLength + 1)}) {
        n->floats[0] = huge;
        EXPECT_FALSE(Raises([&] { a->L2R_TriggerId(g.Id(), 1); }));
        EXPECT_EQ(a->Length(), 8);
        EXPECT_EQ(a->m_values.size(), 8u);
    }
    // Programs times entries past the limit: the programs stay too.
    a->L2R_SetNProgs(CInstVSTParameterArray::kMaxValues / 8 + 1, 0);
    EXPECT_EQ(a->m_programs.size(), 1u);
    // 16 * 8 = 128 values fit, which shows that the refusals above did not block later changes.
    a->L2R_SetNProgs(16, 0);
    EXPECT_EQ(a->m_programs.size(), 16u);
}

TEST(PresetManager, HostTableLetsGoOfParametersThatGo)
{
    Graph g;
    auto* manager = g.Make<CInstPresetManager>(kManager);
    auto* first = g.Make<CInstVSTParameter>(kParam);
    auto* second = g.Make<CInstVSTParameter>(kParam);
    auto* texts = g.Add<Texts>(1);
    texts->texts = {"Second"};
    g.Link(texts, 0, second, 2);
    g.Link(manager, 0, first, 0);
    g.Link(manager, 0, second, 0);
    manager->BuildParameterTable();
    ASSERT_EQ(manager->GetParameterCount(), 2);
    manager->SetParameter(1, 0.5f);

    // Deleted as the editor deletes it: the host's indexes keep their meaning, the gone one
    // answers nothing.
    g.module.GetSchematic()->RemoveComponent(first);
    delete first;
    EXPECT_EQ(manager->GetParameterCount(), 2);
    // The slot is emptied, not taken out: the second parameter must stay at index 1, the number
    // the host already uses for it.
    EXPECT_EQ(manager->m_table[0], nullptr);
    EXPECT_EQ(manager->GetParameter(0), 0.0f);
    EXPECT_EQ(manager->GetParameterName(0), "");
    EXPECT_FALSE(manager->CanParameterBeAutomated(0));
    manager->SetParameter(0, 1.0f);
    EXPECT_EQ(manager->GetParameter(1), 0.5f);
    EXPECT_EQ(manager->GetParameterName(1), "Second");

    // A rebuilt table lists what is there; the manager going first leaves nothing behind in
    // the parameter, nor in a module above that took the manager as its own.
    manager->BuildParameterTable();
    // A rebuild closes the gap, so the second parameter is now the only entry, at index 0.
    EXPECT_EQ(manager->GetParameterCount(), 1);
    CInstCustom top(&g.synth, nullptr, nullptr, 0, 0);
    g.module.m_pParent = &top;
    // Puts the pointer in place by hand, as a parent that uses its child's manager would hold it;
    // deleting the manager has to clear it there too.
    top.m_pPresetManager = manager;
    g.module.GetSchematic()->RemoveComponent(manager);
    delete manager;
    // top is destroyed before the graph, so the module must not keep pointing at it.
    g.module.m_pParent = nullptr;
    EXPECT_EQ(top.m_pPresetManager, nullptr);
    EXPECT_EQ(g.module.m_pPresetManager, nullptr);
    // Deleted after its manager on purpose: the parameter must not reach back to the manager while
    // it goes.
    g.module.GetSchematic()->RemoveComponent(second);
    delete second;
}

// ---- Preset Section and Preset Save ----

TEST(PresetSave, WritesSectionsAndParametersWithIndentation)
{
    Graph g;
    auto* save = g.Make<CInstPresetSave>(kSave);
    auto* section = g.Make<CInstPresetSection>(kSection);
    auto* pitch = g.Make<CInstVSTParameter>(kParam);
    auto* level = g.Make<CInstVSTParameter>(kParam);
    auto* direct = g.Make<CInstVSTParameter>(kParam);
    auto* texts = g.Add<Texts>(6);
    std::string path = ::testing::TempDir() + "kv_preset_test.txt";
    texts->texts = {path, "Osc", "Pitch", "st", "Level", "Cutoff"};
    auto* prog = g.Add<Values>(std::vector<int>{3});
    // Program 1 is the one to be written. Only its values are set below, so writing program 0
    // instead would change the text.
    prog->floats[0] = 1;
    g.Link(texts, 0, save, 0);
    g.Link(prog, 0, save, 2);
    g.Link(texts, 1, section, 1);
    g.Link(texts, 2, pitch, 2);
    g.Link(texts, 3, pitch, 4);
    g.Link(texts, 4, level, 2);
    g.Link(texts, 5, direct, 2);
    g.Link(save, 0, section, 0);
    g.Link(save, 0, direct, 0);
    g.Link(section, 0, pitch, 0);
    g.Link(section, 0, level, 0);
    for (auto* p : {pitch, level, direct}) p->L2R_SetNProgs(2, 0);
    pitch->m_pPrograms[1] = 0.25f;
    level->m_pPrograms[1] = 1.0f;
    direct->m_pPrograms[1] = 0.5f;

    save->L2R_TriggerId(g.Id(), 3);  // not acted on
    // Removes a file left by an earlier run, so the text read below can only come from this
    // trigger.
    std::remove(path.c_str());
    save->L2R_TriggerId(g.Id(), 4);
    // Binary mode keeps the line ends as they are in the file; text mode could turn \r\n into \n.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // A section's name stands at the margin, its parameters are indented by four spaces and those
    // linked straight to Preset Save by two. The space before the label is written even when the
    // label is empty.
    EXPECT_EQ(text.str(), "Osc\r\n    Pitch=0.250000 st\r\n    Level=1.000000 \r\n  Cutoff=0.500000 \r\n");
    std::remove(path.c_str());

    // Drops messages from earlier steps, so the count of one below belongs to the failed save
    // alone.
    kv::MessageSink::Clear();
    texts->texts[0] = "/nonexistent-dir/preset.txt";
    save->L2R_TriggerId(g.Id(), 4);
    ASSERT_EQ(kv::MessageSink::Messages().size(), 1u);
    EXPECT_EQ(kv::MessageSink::Messages()[0], "CKVDoc::OnSaveDocument> failed to open file");
}

// ---- across module boundaries ----

TEST(ToChildPresets, ManagerReachesChildModuleParametersAndTheirAutomationComesBack)
{
    Graph g;
    Automation host(g.synth);
    auto* manager = g.Make<CInstPresetManager>(kManager);
    auto* toChild = g.Create(202);
    auto* direct = g.Make<CInstVSTParameter>(kParam);
    g.Link(manager, 0, direct, 0);
    g.Link(manager, 0, toChild, 0);
    EXPECT_EQ(g.module.m_pToChildPresets, toChild);

    // A child module (without a manager of its own) holds a To Parent Manager and a parameter.
    auto* child = new CInstCustom(&g.synth, &g.module, nullptr, 0, 0);
    g.Place(child);
    // The child module has its own schematic, so its components are created with the child as
    // parent and added there, not through the graph's helpers.
    auto inChild = [&](short type) {
        CInstBase* c = CreateComponent(&g.synth, child, type, 0, 0);
        child->GetSchematic()->AddComponent(c);
        return c;
    };
    auto linkInChild = [&](CInstBase* from, int out, CInstBase* to, int in) {
        auto* l = new CLink(child);
        // A link's in connector is the input it feeds and its out connector is the output it comes
        // from.
        l->SetInConn(to->GetInput(in));
        l->SetOutConn(from->GetOutput(out));
        child->GetSchematic()->AddLink(l);
    };
    CInstBase* toParent = inChild(203);
    auto* p = dynamic_cast<CInstVSTParameter*>(inChild(kParam));
    ASSERT_NE(p, nullptr);
    auto* value = new Values(&g.synth, child, {2});
    child->GetSchematic()->AddComponent(value);
    linkInChild(toParent, 0, p, 0);
    linkInChild(value, 0, p, 1);

    // Numbering crosses the module boundary: the manager's own module gives index 0 and the
    // child's parameter gets 1.
    manager->BuildParameterTable();
    EXPECT_EQ(direct->m_firstHostIndex, 0);
    EXPECT_EQ(p->m_firstHostIndex, 1);

    auto* n = g.Add<Values>(std::vector<int>{3});
    g.Link(n, 0, manager, 0);
    n->floats[0] = 4;
    // The count travels from the manager through To Child Presets into the child, and from To
    // Parent Manager to the parameter.
    manager->L2R_TriggerId(g.Id(), 0);
    EXPECT_EQ(p->m_nPrograms, 4);

    value->floats[0] = 0.8f;
    p->L2R_TriggerId(g.Id(), 1);
    ASSERT_EQ(host.received.size(), 1u);
    EXPECT_EQ(host.received[0], (std::pair<int, float>{1, 0.8f}));

    // Without a To Child Presets reached from the manager nothing is reported.
    g.module.GetSchematic()->RemoveComponent(toChild);
    delete toChild;
    EXPECT_EQ(g.module.m_pToChildPresets, nullptr);
    // The value still changes, but with the way to the manager cut no second automation is sent.
    p->L2R_TriggerId(g.Id(), 1);
    EXPECT_EQ(host.received.size(), 1u);
}

// ---- the parameter base ----

TEST(VstParamBase, UnnumberedParametersAnswerNoHostIndexAndTheLockFollowsTheLastValue)
{
    Graph g;
    Automation host(g.synth);
    auto* manager = g.Make<CInstPresetManager>(kManager);
    auto* p = g.Make<CInstVSTParameter>(kParam);
    auto* a = g.Make<CInstVSTParameterArray>(kArray);
    auto* in = g.Add<Values>(std::vector<int>{3, 2});
    g.Link(in, 0, a, 1);
    in->floats[0] = 4;
    a->L2R_TriggerId(g.Id(), 1);
    a->m_index = 3;
    for (CInstBase* c : std::vector<CInstBase*>{p, a}) g.Link(manager, 0, c, 0);
    EXPECT_FALSE(p->IsParamArray());
    EXPECT_TRUE(a->IsParamArray());

    // Before the table is built nothing has a host index, and a change reaches no host slot.
    EXPECT_EQ(p->GetParamIndex(), -1);
    // A missing index stays -1 for the array as well; adding the current index 3 to it would give
    // 2, a valid-looking host slot.
    EXPECT_EQ(a->GetParamIndex(), -1);
    g.Link(in, 1, a, 3);
    in->floats[1] = 0.5f;
    a->L2R_TriggerId(g.Id(), 3);
    EXPECT_TRUE(host.received.empty());
    manager->BuildParameterTable();
    // The parameter holds index 0 and the array the four after it, so entry 3 of the array answers
    // 4.
    EXPECT_EQ(a->GetParamIndex(), a->m_firstHostIndex + 3);
    EXPECT_EQ(p->GetParamIndex(), 0);

    // Sent through the output connector, so both linked parameters get each value in turn, and the
    // last one, 0, must win.
    for (int value : {1, 0}) manager->GetOutput(0)->L2R_SetLock(value);
    EXPECT_EQ(p->m_locked, 0);
    EXPECT_EQ(a->m_locked, 0);
    manager->GetOutput(0)->L2R_SetLock(1);
    EXPECT_EQ(p->m_locked, 1);
}
