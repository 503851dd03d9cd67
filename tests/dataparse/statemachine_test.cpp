// State Machine: the map grammar, moves through real links, Init, and the rebuild after load.
#include "components/data/StateMachine.h"
#include "tests/data/data_fixture.h"

namespace {
const int kS = 1, kI = 3, kB = 15, kT = 9;

struct StateRow {
    int id;
    std::vector<std::pair<int, int>> transitions;  // (key, target)
};

std::vector<StateRow> Machine(CInstStateMachine* m) {
    std::vector<StateRow> rows;
    for (int i = 0; i < m->GetStateCount(); i++) {
        StateRow row{m->GetState(i)->m_id, {}};
        for (int t = 0; t < m->GetState(i)->GetTransitionCount(); t++) {
            CStateTransition* tr = m->GetState(i)->GetTransition(t);
            row.transitions.push_back({tr->m_key, tr->m_target});
        }
        rows.push_back(row);
    }
    return rows;
}

bool operator==(const StateRow& a, const StateRow& b) { return a.id == b.id && a.transitions == b.transitions; }

class StateMachineTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        RegisterStateMachineComponents();
        m = PlaceAs<CInstStateMachine>(268);
        // Ctrl, Map, Init sources; sinks on both outputs.
        src = AddProbe({kI, kS, kT});
        Link(src, 0, m, 0);
        Link(src, 1, m, 1);
        Link(src, 2, m, 2);
        states = AddProbe({}, {kI});
        Link(m, 0, states, 0);
        syntax = AddProbe({}, {kB});
        Link(m, 1, syntax, 0);
        states->triggers.clear();
        syntax->triggers.clear();
    }
    void SetMap(const char* text) {
        src->s[1] = text;
        Trigger(m, 1, Id());
    }
    // Sends a Ctrl key; answers whether output 0 fired.
    bool Key(int key) {
        src->i[0] = key;
        size_t before = states->triggers.size();
        Trigger(m, 0, Id());
        return states->triggers.size() > before;
    }
    CInstStateMachine* m = nullptr;
    Probe *src = nullptr, *states = nullptr, *syntax = nullptr;
};
}  // namespace

TEST_F(StateMachineTest, MapGrammar) {
    struct Case {
        const char* map;
        bool whole;
        std::vector<StateRow> machine;
    };
    const Case cases[] = {
        {"s0; 1->2; s2; 1->0;", true, {{0, {{1, 2}}}, {2, {{1, 0}}}}},
        {"", true, {}},
        {" \t\r\n ", true, {}},
        {"  s0 ;1 -> 2 ;\n s2;1->0;  \n", true, {{0, {{1, 2}}}, {2, {{1, 0}}}}},
        // The last separator missing: what matched before stays.
        {"s0; 1->2; s2", false, {{0, {{1, 2}}}}},
        {"s1;s1;", true, {{1, {}}, {1, {}}}},
        {"1->2; s0;", true, {{0, {}}}},  // a transition before any state is dropped
        {"s+4; -1->+7; s-3; +2->-3;", true, {{4, {{-1, 7}}}, {-3, {{2, -3}}}}},
        {"s0; 1- >2;", false, {{0, {}}}},  // a minus and a greater-than apart are no arrow
        {"s0; 1->2", false, {{0, {}}}},
        {"S0;", false, {}},
        {"s2147483647; -2147483648->2147483647;", true, {{2147483647, {{int(0x80000000u), 2147483647}}}}},
        {"s2147483648;", false, {}},  // beyond 32 bits is no integer
        {"s0; 1->2; junk s3;", false, {{0, {{1, 2}}}}},
        {"s0;;", false, {{0, {}}}},
    };
    for (const Case& c : cases) {
        kv::MessageSink::Clear();
        syntax->triggers.clear();
        SetMap(c.map);
        EXPECT_EQ(B(m, 1), c.whole) << c.map;
        EXPECT_TRUE(Machine(m) == c.machine) << c.map;
        EXPECT_EQ(syntax->Count(0), 1) << c.map;
        // A map that is not whole is reported.
        EXPECT_EQ(kv::MessageSink::Messages().size(), c.whole ? 0u : 1u) << c.map;
        if (m->GetStateCount())
            EXPECT_EQ(m->m_pCurrent, m->GetState(0)) << c.map;
        else
            EXPECT_EQ(m->m_pCurrent, nullptr) << c.map;
    }
    EXPECT_NE(kv::MessageSink::Messages().back().find("CInstStateMachine::ParseMap>"), std::string::npos);
}

TEST_F(StateMachineTest, KeysMoveTheMachineAndInitReturnsToTheFirstState) {
    // Before any map: 0 --1--> 2 --1--> 0.
    auto* fresh = PlaceAs<CInstStateMachine>(268);
    EXPECT_EQ(Machine(fresh), (std::vector<StateRow>{{0, {{1, 2}}}, {2, {{1, 0}}}}));
    Probe* ctrl = AddProbe({kI});
    Link(ctrl, 0, fresh, 0);
    ctrl->i[0] = 1;
    Trigger(fresh, 0, Id());
    EXPECT_EQ(I(fresh), 2);
    Trigger(fresh, 0, Id());
    EXPECT_EQ(I(fresh), 0);

    Trigger(m, 2, Id());
    SetMap("s7; s0; 1->2; s2; 1->0; 2->9;");
    Trigger(m, 2, Id());
    EXPECT_EQ(I(m), 7);
    SetMap("s0; 1->2; s2; 1->0; 2->9; s7; 1->0;");
    states->triggers.clear();
    EXPECT_EQ(I(m), 7);  // a parse neither changes nor fires the current state id
    EXPECT_TRUE(states->triggers.empty());
    struct Step {
        int key;
        bool fires;
        int state;
    };
    const Step steps[] = {
        {1, true, 2}, {1, true, 0}, {5, false, 0}, {1, true, 2},
        // 9 is no state: output 0 says 9, the keys are still looked up in state 2.
        {2, true, 9}, {1, true, 0}, {1, true, 2},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Key(s.key), s.fires) << s.key;
        EXPECT_EQ(I(m), s.state) << s.key;
    }
    // The trigger carries the request id of the key.
    src->i[0] = 1;
    Trigger(m, 0, 4242);
    EXPECT_EQ(states->triggers.back().first, 4242);

    Trigger(m, 2, Id());  // Init
    EXPECT_EQ(I(m), 0);
    EXPECT_EQ(m->m_pCurrent, m->GetState(0));

    // With two states of one id, a move to that id goes to the last.
    SetMap("s1; 3->1; s1; 3->5; s5;");
    EXPECT_TRUE(Key(3));
    EXPECT_EQ(m->m_pCurrent, m->GetState(1));
    EXPECT_TRUE(Key(3));
    EXPECT_EQ(I(m), 5);

    // Without states, keys change nothing and Init still fires.
    SetMap("");
    EXPECT_FALSE(Key(1));
    size_t fired = states->triggers.size();
    Trigger(m, 2, Id());
    EXPECT_EQ(states->triggers.size(), fired + 1);
    EXPECT_EQ(I(m), 5);
}

TEST_F(StateMachineTest, SyntaxTriggerSeesTheNewMachine) {
    // "Map accepted -> Init": the Init that the parse sets off finds the new first state.
    auto* loop = PlaceAs<CInstStateMachine>(268);
    Probe* map = AddProbe({kS});
    Link(map, 0, loop, 1);
    Link(loop, 1, loop, 2);
    map->s[0] = "s3; 1->4; s4;";
    Trigger(loop, 1, Id());
    EXPECT_EQ(I(loop), 3);
    ASSERT_NE(loop->m_pCurrent, nullptr);
    EXPECT_EQ(loop->m_pCurrent->m_id, 3);
}

TEST_F(StateMachineTest, RebuiltFromTheMapAfterLoadWithNothingSaved) {
    EXPECT_TRUE(SaveData(m).empty());
    EXPECT_TRUE(LoadData(m, Bytes(), 77));
    src->s[1] = "s5; 2->6; s6;";
    m->AfterLoad();
    EXPECT_TRUE(B(m, 1));
    EXPECT_EQ(Machine(m), (std::vector<StateRow>{{5, {{2, 6}}}, {6, {}}}));
    EXPECT_TRUE(Key(2));
    EXPECT_EQ(I(m), 6);
    CString name, description;
    EXPECT_STREQ(m->GetName(&name)->GetString(), "State Machine");
    EXPECT_STREQ(m->GetDescription(&description)->GetString(), "Behaves as a state machine defined by a string");
}
