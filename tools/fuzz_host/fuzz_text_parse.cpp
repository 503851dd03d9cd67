// Fuzz target of the texts a design parses while it runs: Custom Parser grammars made of rule
// components (with cycles, unlinked rules and any literal), the texts they parse, and State
// Machine maps with the keys that move the machine. The input is a small program:
//   byte 0 even: a grammar. Byte 1 gives the rule count n (1 to 10); three bytes per rule give
//     its kind and the rules its first two Rule outputs lead to (n: unlinked); then a String
//     parameter per rule, each ending at a zero byte; then up to four texts, each ending at a
//     zero byte. Rule 0 is the parser's root.
//   byte 0 odd: a State Machine. The map text ends at a zero byte; then each byte is a step:
//     a key (the next byte, signed), a new map (the same text again) or Init.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/Symbol.h"
#include "components/data/ParseRules.h"
#include "components/data/StateMachine.h"
#include "engine/ConnIn.h"
#include "engine/ConnOut.h"
#include "engine/Link.h"
#include "engine/Schematic.h"
#include "engine/Synth.h"
#include "engine/module/ComponentFactory.h"
#include "engine/module/Module.h"
#include "platform/win/msgsink.h"
#include "tools/fuzz_platform/fuzz.h"

namespace {
const int kString = 1, kInt = 3, kTrigger = 9;
const short kCustomParser = 243, kStateMachine = 268;
const short kRuleKinds[] = {244, 245, 246, 247, 248, 250, 251, 252, 254, 255, 264, 265, 247};

// Feeds texts and numbers to the components it is linked to.
class Source : public CInstBase {
public:
    Source(CSynth* synth, CInstCustom* parent, CSymbol* symbol) : CInstBase(synth, parent, symbol, 0, 0) {}
    CString* R2L_GetString(CString* r, int, int, CInstBase*) override {
        *r = text;
        return r;
    }
    int R2L_GetInt(int, int) override { return number; }
    bool TriggersOnLink(int) override { return false; }
    CString text;
    int number = 0;
};

CSymbol* SourceSymbol(const std::vector<int>& outs) {
    static std::vector<std::unique_ptr<CSymbol>> keep;
    auto* s = new CSymbol();
    s->m_typeId = 900;
    s->SetBounds(0, 0, 6, 2 + 2 * float(outs.size()));
    for (size_t k = 0; k < outs.size(); k++) s->AddOutput(outs[k], 4, 1 + 2 * float(k), "");
    keep.emplace_back(s);
    return s;
}

struct Design {
    CSynth* synth;
    CInstCustom* module;
    Design() : synth(new CSynth()), module(new CInstCustom(synth, nullptr, GetSymbol(1), 0, 0)) {}
    ~Design() {
        delete module;
        delete synth;
    }
    CInstBase* Place(short type) {
        CInstBase* c = CreateComponent(synth, module, type, 10, 10);
        if (c) module->GetSchematic()->AddComponent(c);
        return c;
    }
    Source* AddSource(const std::vector<int>& outs) {
        static CSymbol* strings = SourceSymbol({kString});
        static CSymbol* machine = SourceSymbol({kInt, kString, kTrigger});
        auto* s = new Source(synth, module, outs.size() == 1 ? strings : machine);
        module->GetSchematic()->AddComponent(s);
        return s;
    }
    void Link(CInstBase* from, int out, CInstBase* to, int in) {
        if (out >= from->GetOutputCount() || in >= to->GetInputCount()) return;
        module->CreateLink(from, to, out, in);
        CSchematic* s = module->GetSchematic();
        CLink* link = s->GetLinkAt(s->GetLinkCount() - 1);
        link->m_pOut->OnLinksChanged();
        link->m_pIn->OnLinkAttached();
    }
    int Id() { return synth->m_nextId++; }
};

// Reads bytes up to a zero byte (or the end).
struct Reader {
    const uint8_t* p;
    const uint8_t* end;
    int Byte() { return p < end ? *p++ : 0; }
    std::string Text(size_t limit) {
        std::string s;
        while (p < end && *p != 0) {
            if (s.size() < limit) s += char(*p);
            p++;
        }
        if (p < end) p++;
        return s;
    }
    bool More() const { return p < end; }
};

void RunGrammar(Reader& r) {
    Design d;
    const int n = 1 + r.Byte() % 10;
    std::vector<CInstBase*> rules;
    std::vector<int> targets;
    for (int i = 0; i < n; i++) {
        rules.push_back(d.Place(kRuleKinds[r.Byte() % (sizeof kRuleKinds / sizeof kRuleKinds[0])]));
        targets.push_back(r.Byte() % (n + 1));
        targets.push_back(r.Byte() % (n + 1));
    }
    auto* parser = static_cast<CInstCustomParser*>(d.Place(kCustomParser));
    if (!parser || !rules[0]) return;
    const int ruleCode = parser->GetOutput(0)->GetPinType();
    for (int i = 0; i < n; i++) {
        CInstBase* rule = rules[size_t(i)];
        if (!rule) continue;
        for (int k = 0; k < 2 && k < rule->GetOutputCount(); k++) {
            const int t = targets[size_t(2 * i + k)];
            if (t < n && rules[size_t(t)] && rule->GetOutput(k)->GetPinType() == ruleCode)
                d.Link(rule, k, rules[size_t(t)], 0);
        }
        const std::string param = r.Text(16);
        if (rule->GetInputCount() > 1 && rule->GetInput(1)->GetPinCode() == kString) {
            Source* s = d.AddSource({kString});
            s->text = CString(param);
            d.Link(s, 0, rule, 1);
        }
    }
    Source* text = d.AddSource({kString});
    d.Link(text, 0, parser, 0);
    d.Link(parser, 0, rules[0], 0);
    parser->Reinit();
    for (int k = 0; k < 4 && r.More(); k++) {
        text->text = CString(r.Text(4096));
        parser->L2R_TriggerId(d.Id(), 0);
        parser->GetOutput(1)->R2L_GetBoolean(d.Id());
    }
}

void RunMachine(Reader& r) {
    Design d;
    auto* machine = static_cast<CInstStateMachine*>(d.Place(kStateMachine));
    if (!machine) return;
    Source* src = d.AddSource({kInt, kString, kTrigger});
    for (int k = 0; k < 3; k++) d.Link(src, k, machine, k);
    src->text = CString(r.Text(4096));
    for (int steps = 0; steps < 64 && r.More(); steps++) {
        switch (r.Byte() % 4) {
        case 0:
        case 1:
            src->number = int(int8_t(r.Byte()));
            machine->L2R_TriggerId(d.Id(), 0);
            break;
        case 2: machine->L2R_TriggerId(d.Id(), 1); break;
        default: machine->L2R_TriggerId(d.Id(), 2); break;
        }
        machine->GetOutput(0)->R2L_GetInt(d.Id());
    }
}
}  // namespace

namespace kvfuzz {
std::vector<Bytes> Seeds() {
    auto grammar = [](std::vector<int> rules, std::vector<std::string> params, std::vector<std::string> texts) {
        Bytes b = {0, uint8_t(rules.size() / 3 - 1)};
        for (int v : rules) b.push_back(uint8_t(v));
        for (auto* list : {&params, &texts})
            for (const std::string& s : *list) {
                b.insert(b.end(), s.begin(), s.end());
                b.push_back(0);
            }
        return b;
    };
    // Kinds by index in kRuleKinds: 0 Real, 1 Int, 2 Or, 3 String, 4 Star, 5 Action, 6 Alnum,
    // 7 Sequence, 8 Alpha, 9 Plus, 10 Optional, 11 Range.
    std::vector<Bytes> seeds = {
        // int "," int
        grammar({1, 1, 3, 3, 2, 3, 1, 3, 3}, {"", ",", ""}, {"12, -7", "12;7", "  +12 ,7"}),
        // star of letters; plus of alnum
        grammar({4, 1, 2, 8, 2, 2}, {"", ""}, {"abc", "ab1"}),
        // or of two literals, with a cycle back to the root
        grammar({2, 1, 2, 3, 0, 3, 3, 3, 3}, {"", "ab", "abc"}, {"ab", "abc", "abab"}),
        // optional minus, then a real number; a byte range
        grammar({7, 1, 2, 10, 3, 3, 0, 3, 3, 3, 3, 3, 11, 5, 5}, {"", "", "", "-", "a\xff"}, {"-1.5", "2e3", "--1"}),
        // an action around a sequence
        grammar({5, 1, 3, 7, 2, 3, 1, 3, 3}, {"", "", ""}, {"42", "x"}),
    };
    auto machine = [](const std::string& map, std::vector<int> steps) {
        Bytes b = {1};
        b.insert(b.end(), map.begin(), map.end());
        b.push_back(0);
        for (int v : steps) b.push_back(uint8_t(v));
        return b;
    };
    seeds.push_back(machine("s0; 1->2; s2; 1->0;", {0, 1, 0, 1, 0, 5, 3, 2}));
    seeds.push_back(machine("  s+4; -1->+7; s-3; +2->-3;", {0, 0xFF, 1, 2, 3}));
    seeds.push_back(machine("s2147483647; -2147483648->2147483647;", {2, 0, 1}));
    seeds.push_back(machine("s0; 1->2; junk s3;", {0, 1, 3}));
    return seeds;
}
}  // namespace kvfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (kv::MessageSink::SetQuiet(true), true);
    (void)quiet;
    if (size == 0 || size > 8192) return 0;
    Reader r{data + 1, data + size};
    if (data[0] % 2 == 0) RunGrammar(r);
    else RunMachine(r);
    kv::MessageSink::Clear();
    return 0;
}
