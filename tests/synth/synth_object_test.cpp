// Engine object: lifecycle, request ids, registration lists, module ids and host relays.
#include <algorithm>
#include <functional>
#include "tests/synth/synth_fixture.h"
#include "engine/Factory.h"
#include "engine/Globals.h"

using namespace st;

namespace {
// Compares addresses without following them, which lets a test ask about an engine it has already
// deleted.
bool Listed(const std::vector<CSynth*>& list, CSynth* s) { return std::find(list.begin(), list.end(), s) != list.end(); }

// A module with the given id, placed in parent.
CInstCustom* AddModule(CSynth& synth, CInstCustom* parent, WORD id) {
    auto* m = static_cast<CInstCustom*>(CreateComponent(&synth, parent, 1, 4, 4));
    // Written directly instead of through AllocateModuleId, so the engine's id counter stays where
    // the test put it.
    m->m_moduleId = id;
    parent->GetSchematic()->AddComponent(m);
    return m;
}
}  // namespace

// Relies on SetUp having switched plug-in mode on before the engine is constructed; the last check
// reads data that the constructor's own compile produced.
TEST_F(SynthTest, NewEngineHasRootModuleBuffersAndMainProcess) {
    CSynth synth;
    ASSERT_NE(synth.m_pRootModule, nullptr);
    EXPECT_EQ(synth.m_pCurrentModule, synth.m_pRootModule);
    EXPECT_EQ(synth.m_pRootModule->m_pSymbol, nullptr);
    EXPECT_EQ(synth.m_pRootModule->m_x, 10);
    EXPECT_EQ(synth.m_pRootModule->m_y, 10);
    EXPECT_EQ(synth.m_fileVersion, 77);
    EXPECT_EQ(GetFileVersion(), 77);
    EXPECT_EQ(synth.m_itemBase, -1);
    EXPECT_EQ(synth.m_ready, 1);
    EXPECT_EQ(synth.m_codeBufferSize, 50000u);
    ASSERT_NE(synth.GetCodeBuffer1(), nullptr);
    ASSERT_NE(synth.GetCodeBuffer2(), nullptr);
    ASSERT_NE(synth.GetMainSoundProcess(), nullptr);
    EXPECT_TRUE(g_bNoteFrequenciesReady);
    // In plug-in mode the root module's first compile already ran: lane 0 runs.
    EXPECT_EQ(*reinterpret_cast<int*>(synth.GetMainSoundProcess()->GetData() + 4144), -1);
}

TEST_F(SynthTest, RequestIdsComeFromTheEngineAndEachCompileTakesOne) {
    CSynth synth;
    CInstBase* comp = MakeSender(&synth, kMono);
    Place(synth, comp);
    // Read after the component is built and placed, so ids used up by that work do not disturb the
    // sums below.
    const int first = synth.m_nextId;
    EXPECT_EQ(comp->NextId(), first);
    EXPECT_EQ(comp->NextId(), first + 1);
    synth.Recompile(1);
    // Two calls to NextId plus one compile: starting from 10, the calls return 10 and 11, the
    // compile takes 12 and the counter stands at 13.
    EXPECT_EQ(synth.m_nextId, first + 3);
    // Busy: no compile, no id.
    synth.m_busy = 1;
    synth.Recompile(1);
    EXPECT_EQ(synth.m_nextId, first + 3);
}

TEST_F(SynthTest, TwoEnginesShareTheListAndTheMutex) {
    // On the heap, unlike b, so that it can be destroyed in mid-test while the other engine lives
    // on.
    auto* a = new CSynth();
    CSynth b;
    EXPECT_TRUE(Listed(g_synthList, a));
    EXPECT_TRUE(Listed(g_synthList, &b));
    {
        SynthLock lock;  // recursive for its owner: the engine's own locking still works
        // The list is empty, so false is the plain answer; the point is that the call returns at
        // all while this thread already holds the lock.
        EXPECT_TRUE(b.RemoveVstInput(nullptr) == false);
    }
    delete a;
    EXPECT_FALSE(Listed(g_synthList, a));
    EXPECT_TRUE(Listed(g_synthList, &b));
}

TEST_F(SynthTest, UniqueListsKeepOneEntryAndRemoveEvery) {
    CSynth synth;
    CInstBase* c = MakeSender(&synth, kMono);
    Place(synth, c);
    struct Pair {
        const char* name;
        std::function<void(CInstBase*)> add, remove;
        // A reference to the engine's own vector: a copy taken when the table is built would stay
        // empty and miss the effect of add and remove.
        std::vector<CInstBase*>& list;
    };
    Pair pairs[] = {
        {"key down", [&](CInstBase* x) { synth.AddKeyDownInst(x); }, [&](CInstBase* x) { synth.RemoveKeyDownInst(x); }, synth.m_keyDownInsts},
        {"key up", [&](CInstBase* x) { synth.AddKeyUpInst(x); }, [&](CInstBase* x) { synth.RemoveKeyUpInst(x); }, synth.m_keyUpInsts},
        {"mono to float", [&](CInstBase* x) { synth.AddMonoToFloat(x); }, [&](CInstBase* x) { synth.RemoveMonoToFloat(x); }, synth.m_monoToFloats},
        {"mono to graph", [&](CInstBase* x) { synth.AddMonoToGraph(x); }, [&](CInstBase* x) { synth.RemoveMonoToGraph(x); }, synth.m_monoToGraphs},
        {"poly source", [&](CInstBase* x) { synth.AddPolySource(x); }, [&](CInstBase* x) { synth.RemovePolySource(x); }, synth.m_polySources},
        {"poly to mono", [&](CInstBase* x) { synth.AddPolyToMono(x); }, [&](CInstBase* x) { synth.RemovePolyToMono(x); }, synth.m_polyToMonos},
        {"after load", [&](CInstBase* x) { synth.AddAfterLoad(x); }, [&](CInstBase* x) { synth.RemoveAfterLoad(x); }, synth.m_afterLoadInsts},
        {"debug", [&](CInstBase* x) { synth.AddDebugInst(x); }, [&](CInstBase* x) { synth.RemoveDebugInst(x); }, synth.m_debugInsts},
    };
    for (Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        p.add(c);
        p.add(c);
        EXPECT_EQ(p.list.size(), 1u);
        // Goes round the duplicate check in add, the one way here to get two entries and show that
        // remove does not stop at the first match.
        p.list.push_back(c);  // a stray second entry goes as well
        p.remove(c);
        EXPECT_TRUE(p.list.empty());
    }
}

// Two components are needed: after the first removal one entry is left and the flag must stay 1,
// which tells a flag that follows the list from one that any removal clears.
TEST_F(SynthTest, DebugFlagFollowsTheList) {
    CSynth synth;
    CInstBase* a = MakeSender(&synth, kMono);
    CInstBase* b = MakeSender(&synth, kMono);
    Place(synth, a);
    Place(synth, b);
    synth.AddDebugInst(a);
    synth.AddDebugInst(b);
    EXPECT_EQ(synth.m_hasDebug, 1);
    synth.RemoveDebugInst(a);
    EXPECT_EQ(synth.m_hasDebug, 1);
    synth.RemoveDebugInst(b);
    EXPECT_EQ(synth.m_hasDebug, 0);
}

TEST_F(SynthTest, VstInputsAndMonoOutsKeepDuplicatesAndRemoveTheFirstOnly) {
    CSynth synth;
    CInstBase* a = MakeSender(&synth, kMono);
    CInstBase* b = MakeSender(&synth, kMono);
    Place(synth, a);
    Place(synth, b);
    synth.AddVstInput(a);
    synth.AddVstInput(b);
    synth.AddVstInput(a);
    EXPECT_TRUE(synth.RemoveVstInput(a));
    // From a, b, a the front entry goes and the order of the rest is kept. Removing the last match
    // instead would leave a, b, and removing both would leave b alone.
    EXPECT_EQ(synth.m_vstInputs, (std::vector<CInstBase*>{b, a}));
    // Placed like the others but never registered, so removal must report false and leave the list
    // as it was.
    CInstBase* stranger = MakeSender(&synth, kMono);
    Place(synth, stranger);
    EXPECT_FALSE(synth.RemoveVstInput(stranger));
    EXPECT_EQ(synth.m_vstInputs.size(), 2u);

    synth.AddMonoOut(a);
    synth.AddMonoOut(a);
    EXPECT_TRUE(synth.RemoveMonoOut(a));
    EXPECT_EQ(synth.m_monoOuts.size(), 1u);
    EXPECT_FALSE(synth.RemoveMonoOut(stranger));
}

// Senders mix the two list policies: adding the same one twice gives two entries, as with VST
// inputs, but one removal takes out both.
TEST_F(SynthTest, WirelessSendersRefuseNull) {
    CSynth synth;
    CInstBase* a = MakeSender(&synth, kMono);
    Place(synth, a);
    EXPECT_FALSE(synth.AddWirelessOut(nullptr));
    EXPECT_FALSE(synth.RemoveWirelessOut(nullptr));
    EXPECT_TRUE(synth.AddWirelessOut(a));
    EXPECT_TRUE(synth.AddWirelessOut(a));
    EXPECT_EQ(synth.m_wirelessSenders.size(), 2u);
    EXPECT_TRUE(synth.RemoveWirelessOut(a));
    EXPECT_TRUE(synth.m_wirelessSenders.empty());
}

TEST_F(SynthTest, SoundProcessesAreListedAsOftenAsAddedAndRemovedTogether) {
    CSynth synth;
    // Declared after synth and so destroyed before it. The single removal below has to drop both
    // entries, or the engine would be left holding a pointer to a dead object.
    CSoundProcess p(&synth, 4160);
    synth.AddSoundProcess(&p);
    synth.AddSoundProcess(&p);
    EXPECT_EQ(synth.m_soundProcesses.size(), 2u);
    synth.RemoveSoundProcess(&p);
    EXPECT_TRUE(synth.m_soundProcesses.empty());
}

TEST_F(SynthTest, AfterLoadFiresOutputZeroWithAFreshIdEach) {
    CSynth synth;
    CInstBase* a = MakeSender(&synth, 1);
    CInstBase* b = MakeSender(&synth, 1);
    auto* sink = new Sink(&synth, synth.m_pRootModule, 1);
    for (CInstBase* c : {a, b, static_cast<CInstBase*>(sink)}) Place(synth, c);
    Connect(synth, a, sink);
    Connect(synth, b, sink);
    synth.AddAfterLoad(a);
    synth.AddAfterLoad(b);
    // Taken after placing and linking, so only ids handed out by FireAfterLoad count. If it is 20,
    // the sink must see 20 and then 21: each registered component gets an id of its own, not one
    // shared by the whole round.
    const int id = synth.m_nextId;
    synth.FireAfterLoad();
    EXPECT_EQ(sink->triggers, (std::vector<int>{id, id + 1}));
}

// Uses a StreamSource because its ReleaseProcesses counts calls; the count of 1 also shows that
// one registration leads to one request.
TEST_F(SynthTest, ReleasePolyProcessesAsksEveryPolySource) {
    CSynth synth;
    auto* s = new StreamSource(&synth, synth.m_pRootModule);
    Place(synth, s);
    synth.AddPolySource(s);
    synth.ReleasePolyProcesses();
    EXPECT_EQ(s->releases, 1);
}

TEST_F(SynthTest, ModuleIdsCountUpAndSkipTheLastValue) {
    CSynth synth;
    EXPECT_EQ(synth.AllocateModuleId(), 1);
    EXPECT_EQ(synth.AllocateModuleId(), 2);
    // Jumps close to the top of the 16-bit range instead of allocating some 65,000 ids.
    synth.m_nextModuleId = 0xFFFD;
    EXPECT_EQ(synth.AllocateModuleId(), 0xFFFD);
    EXPECT_EQ(synth.AllocateModuleId(), 0xFFFE);
    // Wrapped: the search starts over at 1 and never yields 0xFFFF.
    EXPECT_EQ(synth.m_moduleIdSearch, 1);
    // 1 and 2 come out a second time because the earlier results were never stored in a module;
    // the search goes by the ids that placed modules carry, not by those once handed out.
    EXPECT_EQ(synth.AllocateModuleId(), 1);
    EXPECT_EQ(synth.AllocateModuleId(), 2);
}

TEST_F(SynthTest, AfterTheWrapModuleIdsSkipThoseInUse) {
    CSynth synth;
    // One allocation from here uses up the last id and puts the engine into its searching state.
    synth.m_nextModuleId = 0xFFFE;
    EXPECT_EQ(synth.AllocateModuleId(), 0xFFFE);
    // The ids in use sit in modules nested in each other.
    CInstCustom* a = AddModule(synth, synth.m_pRootModule, 1);
    CInstCustom* b = AddModule(synth, a, 2);
    CInstCustom* c = AddModule(synth, b, 4);
    EXPECT_EQ(synth.AllocateModuleId(), 3);
    EXPECT_EQ(synth.AllocateModuleId(), 5);
    // Near the top the search wraps round to the low ids.
    synth.m_nextModuleId = 0xFFFE;
    // The same three modules now hold 0xFFFE, 1 and 0, which leaves 2 as the lowest free id once
    // the search has wrapped.
    a->m_moduleId = 0xFFFE;
    b->m_moduleId = 1;
    c->m_moduleId = 0;
    EXPECT_EQ(synth.AllocateModuleId(), 2);
    // Every id taken: 0.
    synth.m_nextModuleId = 1;
    // Fills 2 to 0xFFFD; with 1 on b and 0xFFFE on a, no id from 1 to 0xFFFE is left. The result 0
    // therefore means failure and is not a usable id.
    for (unsigned id = 2; id < 0xFFFE; id++) AddModule(synth, synth.m_pRootModule, WORD(id));
    EXPECT_EQ(synth.AllocateModuleId(), 0);
}

TEST_F(SynthTest, EnteringTheRootModuleClearsTheReferenceAndItemBase) {
    CSynth synth;
    CInstBase* ref = MakeSender(&synth, kMono);
    Place(synth, ref);
    synth.m_pCurrentModuleRef = ref;
    synth.m_itemBase = 7;
    // The root is already the current module, so the reset cannot depend on the module actually
    // changing. Item base 7 goes back to -1, the value a new engine starts with.
    synth.SetCurrentModule(synth.m_pRootModule, nullptr, 0, 0, 0.0f);
    EXPECT_EQ(synth.m_pCurrentModuleRef, nullptr);
    EXPECT_EQ(synth.m_itemBase, -1);
    EXPECT_EQ(synth.m_pCurrentModule, synth.m_pRootModule);
}

TEST_F(SynthTest, LeavingAReferencedModuleForTheReferencesParentResetsTheItemBase) {
    CSynth synth;
    auto* outer = static_cast<CInstCustom*>(CreateComponent(&synth, synth.m_pRootModule, 1, 4, 4));
    ASSERT_NE(outer, nullptr);
    Place(synth, outer);
    CInstBase* ref = MakeSender(&synth, kMono);
    // MakeSender made the root its parent. The case under test needs the reference's parent to be
    // the very module being entered.
    ref->m_pParent = outer;
    outer->GetSchematic()->AddComponent(ref);
    synth.m_pCurrentModuleRef = ref;
    synth.m_itemBase = 12;
    synth.SetCurrentModule(outer, nullptr, 0, 0, 0.0f);
    // Differs from entering the root: the item base becomes 0, not -1, and the reference is kept.
    EXPECT_EQ(synth.m_itemBase, 0);
    EXPECT_EQ(synth.m_pCurrentModuleRef, ref);
    EXPECT_EQ(synth.m_pCurrentModule, outer);
    synth.SetCurrentModule(nullptr, nullptr, 0, 0, 0.0f);  // no module: nothing changes
    EXPECT_EQ(synth.m_pCurrentModule, outer);
}

TEST_F(SynthTest, RebuildReinitialisesAndRecompilesUnlessSuppressed) {
    CSynth synth;
    auto* comp = new StreamSource(&synth, synth.m_pRootModule);
    Place(synth, comp);
    // The id counter serves as a compile detector: each compile takes one id, so an unchanged
    // value means none ran and id + 1 means exactly one did.
    const int id = synth.m_nextId;
    synth.m_rebuildSuppressed = 1;
    synth.Rebuild();
    EXPECT_EQ(synth.m_nextId, id);
    EXPECT_EQ(comp->reinits, 0);
    synth.m_rebuildSuppressed = 0;
    synth.Rebuild();
    EXPECT_EQ(synth.m_nextId, id + 1);
    EXPECT_EQ(comp->reinits, 1);
}

// ---- host relays ----

namespace {
// Keeps copies of the argument values, so the checks do not depend on the pointers staying valid
// after the callback returns. value stays 0 for messages other than automate.
struct HostCall {
    UINT message;
    std::vector<int> ints;
    float value;
};
std::vector<HostCall> g_hostCalls;
// Only its address matters: passed to SetCallback, it must come back unchanged as the user
// pointer.
int g_hostUser;

void RecordHost(void* user, UINT message, void** args) {
    // A fatal assertion returns from this function alone, which is why it must be void. On a
    // mismatch the call is not recorded, so the size check in the test fails too.
    ASSERT_EQ(user, &g_hostUser);
    HostCall call{message, {}, 0.0f};
    // The message decides how args is read: four pointers to short for MIDI, an int and a float
    // for automation. For others args is not touched.
    if (message == kSynthMsgMidiOut)
        for (int i = 0; i < 4; i++) call.ints.push_back(*static_cast<short*>(args[i]));
    if (message == kSynthMsgAutomate) {
        call.ints.push_back(*static_cast<int*>(args[0]));
        call.value = *static_cast<float*>(args[1]);
    }
    g_hostCalls.push_back(call);
}
}  // namespace

TEST_F(SynthTest, HostRelaysPassTheirArgumentsInPluginModeOnly) {
    CSynth synth;
    // This list is a global outside the Recorder, so SetUp does not empty it.
    g_hostCalls.clear();
    synth.HostSendMidi(0x90, 1, 60, 100);  // no callback yet
    EXPECT_TRUE(g_hostCalls.empty());

    synth.SetCallback(RecordHost, &g_hostUser);
    synth.HostUpdateDisplay();
    // The expected channels fit channel minus one, cut to four bits: 16 gives 15, and 0 gives -1,
    // whose low four bits are 15 as well.
    synth.HostSendMidi(0x90, 16, 60, 100);
    synth.HostSendMidi(0x80, 0, 61, 0);  // out-of-range channel stays within four bits
    synth.HostSetParameter(3, 0.25f);
    // Exactly four also shows that the message sent before the callback was set was dropped, not
    // queued for later.
    ASSERT_EQ(g_hostCalls.size(), 4u);
    EXPECT_EQ(g_hostCalls[0].message, UINT(kSynthMsgUpdateDisplay));
    EXPECT_EQ(g_hostCalls[1].ints, (std::vector<int>{0x90, 15, 60, 100}));
    EXPECT_EQ(g_hostCalls[2].ints, (std::vector<int>{0x80, 15, 61, 0}));
    EXPECT_EQ(g_hostCalls[3].message, UINT(kSynthMsgAutomate));
    EXPECT_EQ(g_hostCalls[3].ints, (std::vector<int>{3}));
    EXPECT_EQ(g_hostCalls[3].value, 0.25f);

    // The callback stays set, so the mode alone must stop the relay. TearDown puts the earlier
    // mode back.
    g_bPluginMode = 0;
    synth.HostUpdateDisplay();
    EXPECT_EQ(g_hostCalls.size(), 4u);
}
